#!/usr/bin/env bash
# Draws every screen a person meets, on the main path and on the failure paths (no receiver, no
# satellites, each download failure, the map failures), with its widest texts, off-screen on the
# emulated screens 240x320, 480x640, 480x800 and 640x480 at 96, 131 and 192 dpi:
#
#   scripts/screens.sh [WIDTHxHEIGHT@DPI ...]
#
# writes build/debug/screenshots/WIDTHxHEIGHT@DPI/NN-<screen>.png for each screen size (all
# twelve when none is named). With tesseract installed (Debian: tesseract-ocr) it prints what it
# reads on the pages that carry the most text.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if [ ! -f build/debug/CMakeCache.txt ]; then
  cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build build/debug -j"$(nproc)" --target test_ui_pages >/dev/null

screens=("$@")
if [ ${#screens[@]} -eq 0 ]; then
  for dpi in 96 131 192; do
    for size in 240x320 480x640 480x800 640x480; do screens+=("$size@$dpi"); done
  done
fi
for screen in "${screens[@]}"; do
  QIRN_SCREEN=$screen SDL_AUDIODRIVER=dummy build/debug/tests/ui/test_ui_pages \
    --gtest_filter=GalleryTest.EveryScreen --gtest_brief=1 | grep '^screens of' || {
    echo "drawing the screens of $screen failed" >&2
    exit 1
  }
done

if command -v tesseract >/dev/null; then
  for screen in "${screens[@]}"; do
    for page in build/debug/screenshots/"$screen"/{01-alert-distance,04-location-running,10-download-widest,19-alert-widest,21-map-view-without-map}.png; do
      echo "== $page"
      # Read at three times the size, as a person would look closely, every colour of text on
      # every background turned into black on white.
      convert "$page" -filter point -resize 300% -colorspace Gray -negate -threshold 40% -negate png:- |
        tesseract stdin stdout 2>/dev/null | grep -v '^\s*$' || true
    done
  done
fi
