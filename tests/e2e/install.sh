#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout: the program folder with
# QIRNALERT.exe and QIRNSOUND.WAV, the launcher on bin/ that starts the installed program (also
# through a symbolic link), the icon, the AppStream description, and the desktop entry, which
# names the launcher even when the prefix holds characters the entry's Exec value must escape.
#
#   install.sh BUILD_DIR
#
# Exit 77 (skipped) when the program is not built.
set -euo pipefail
build=$1
[ -x "$build/program/QIRNALERT.exe" ] || { echo "not built: $build/program/QIRNALERT.exe"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qirn-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix="$tmp/prefix with space \"quote\" \$dollar \`tick\` 100%"
cmake --install "$build" --prefix "$prefix" >/dev/null
folder="$prefix/lib/morvane-tessvik"
[ -x "$folder/QIRNALERT.exe" ] || fail "no program in $folder"
if [ -f "$build/program/QIRNSOUND.WAV" ]; then
  cmp -s "$build/program/QIRNSOUND.WAV" "$folder/QIRNSOUND.WAV" || fail "no alarm sound beside the program"
fi
launcher="$prefix/bin/morvane-tessvik"
[ -x "$launcher" ] || fail "no launcher"
[ -s "$prefix/share/icons/hicolor/64x64/apps/morvane-tessvik.png" ] || fail "no icon"
[ -s "$prefix/share/metainfo/net.kestova.MorvaneTessvik.metainfo.xml" ] || fail "no AppStream description"
desktop="$prefix/share/applications/morvane-tessvik.desktop"
grep -qxF "Type=Application" "$desktop" || fail "desktop entry is not an application"
desktop-file-validate "$desktop" || fail "desktop-file-validate"

# In the Exec value the launcher's path is one quoted argument: ", `, $ and \ each get a backslash,
# which the value's string escaping then doubles, and % is written %%.
exec_line='Exec="'"$tmp"'/prefix with space \\"quote\\" \\$dollar \\`tick\\` 100%%/bin/morvane-tessvik"'
grep -qxF "$exec_line" "$desktop" || fail "desktop entry: $(grep '^Exec=' "$desktop"), expected $exec_line"
# CMake cannot install below a folder name holding a backslash (it takes one for a separator);
# the entry for such a prefix, written by hand:
cmake -DQIRN_DESKTOP_PREFIX='/opt/back\slash' -DQIRN_DESKTOP_FILE="$tmp/backslash.desktop" \
  -P "$(dirname "$0")/../../cmake/desktop-entry.cmake"
grep -qxF 'Exec="/opt/back\\\\slash/bin/morvane-tessvik"' "$tmp/backslash.desktop" ||
  fail "desktop entry: $(grep '^Exec=' "$tmp/backslash.desktop")"
desktop-file-validate "$tmp/backslash.desktop" || fail "desktop-file-validate (backslash)"

# A scheduled start with no stored position ends at once; its trace shows that the launcher,
# called through a link elsewhere, ran the installed program.
ln -s "$launcher" "$tmp/link"
mkdir -m 700 "$tmp/run"
env -u DISPLAY QIRN_REGISTRY="$tmp/registry.sqlite" QIRN_TRACE="$tmp/trace.jsonl" XDG_RUNTIME_DIR="$tmp/run" \
  SDL_AUDIODRIVER=dummy timeout 60 "$tmp/link" AppRunAtTime || fail "the launcher's run failed"
grep -qF '"class":"QIRNALERT_CLASS"' "$tmp/trace.jsonl" || fail "the installed program did not run"
echo "passed: install"
