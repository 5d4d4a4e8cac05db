#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the demo services (case feed, probe
# page and static maps on 127.0.0.1, a virtual GPS receiver on a pseudo-terminal), points the
# program at them and opens QIRNALERT.exe in a window. Without a display ($DISPLAY empty) it runs
# the program on a virtual display, walks the main path (pages, GPS Rx, Download, alert, map) with
# input events and writes a PNG of every screen into build/release/screens.
# Everything it started is stopped when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIRN_BUILD_TESTS=OFF -DQIRN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target QIRNALERT qirn-demo-server qirn-virtual-gps qirn-demo-seed

export QIRN_DEMO_BIN="$root/build/release/demo"
# shellcheck source=demo/session.sh
source demo/session.sh

home=48.137154,11.576124
session_begin
# The receiver looks for satellites for a few seconds before its first fix.
session_services "$home" 12 8
# A first run that shows everything: the disclaimer page, no remembered position (the receiver
# provides it), the map after the alert; no automatic starts and no browser.
session_seed --alert-distance 3 --hide-warning 0 --gps-always 0 --auto-download 0 \
  --download-map 1 --donate 0 --gps-port 0
session_program "$root/build/release/program/QIRNALERT.exe"
echo "Demo service on http://127.0.0.1:$SESSION_PORT, virtual GPS receiver on $SESSION_GPS (COM0:)"

if [ -n "${DISPLAY:-}" ]; then
  echo "Opening QIRNALERT.exe. Enter = action key (Next, OK), Escape = Back/Cancel (on the location page: deletes in the edit box)," \
    "F1/F2 = soft keys, Tab/Shift+Tab = next/previous control, Space = check/press, Y/N = Yes/No, Ctrl+Q = quit (more in README.md)."
  session_start
  wait "$SESSION_PROGRAM_PID" || true
  exit 0
fi

shots="$root/build/release/screens"
rm -rf "$shots"
mkdir -p "$shots"
export QIRN_SCREENSHOTS="$shots" SDL_AUDIODRIVER=dummy
session_xvfb
session_start
session_walk_main_path 12
# The map as the demo service drew it, beside the screens that show it.
cp "$SESSION_DIR/program/QIRNMAP.PNG" "$shots/QIRNMAP.PNG"

echo "Screens of the run, in order:"
ls -1 "$shots"/screen-*.png
echo "They are in $shots (with QIRNMAP.PNG, the map the program downloaded)"
