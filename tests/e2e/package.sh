#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it: its fields and dependencies, its
# file list, the desktop entry and the AppStream description as their validators see them, and
# the installed program, unpacked into a scratch root, run once through its launcher with a
# program folder the user may not write (a scheduled start that alerts and shows the map): the
# feed copy and the map land in the user's data folder, created 0700.
#
#   package.sh BUILD_DIR DEMO_BIN [SANITIZERS]
#
# Exit 77 (skipped) when the program or the demo tools are not built, or when the build is
# sanitized (the package is made from a plain build).
set -euo pipefail
build=$1
export QIRN_DEMO_BIN=$2
sanitizers=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
[ -z "$sanitizers" ] || { echo "sanitized build ($sanitizers): no package made"; exit 77; }
for tool in "$build/program/QIRNALERT.exe" "$QIRN_DEMO_BIN/qirn-demo-server" "$QIRN_DEMO_BIN/qirn-virtual-gps" \
  "$QIRN_DEMO_BIN/qirn-demo-seed"; do
  if [ ! -x "$tool" ]; then echo "not built: $tool"; exit 77; fi
done
# shellcheck source=../../demo/session.sh
source "$here/../../demo/session.sh"
session_begin
chmod 755 "$SESSION_DIR"
root="$SESSION_DIR/root"
# A read-only program folder is restored on the way out, so that the folder can be removed.
trap 'chmod -R u+w "$root" 2>/dev/null || true; session_stop_all' EXIT

(cd "$build" && cpack -G DEB -B "$SESSION_DIR/deb" >"$SESSION_DIR/cpack.log" 2>&1) ||
  session_fail "cpack: $(cat "$SESSION_DIR/cpack.log")"
debs=("$SESSION_DIR"/deb/morvane-tessvik_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || session_fail "no package in $SESSION_DIR/deb"
deb=${debs[0]}

# The fields: the dependencies come from the program's shared libraries (versioned, as
# dpkg-shlibdeps writes them) plus at; gpsd is recommended.
field() { dpkg-deb -f "$deb" "$1"; }
has() { # list name: the package is in the comma-separated list, with or without a version
  local entry
  while IFS= read -r entry; do [ "${entry%% (*}" = "$2" ] && return 0; done < <(sed 's/, /\n/g' <<<"$1")
  session_fail "'$2' not in: $1"
}
[ "$(field Package)" = morvane-tessvik ] || session_fail "package name $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || session_fail "architecture $(field Architecture)"
depends=$(field Depends)
for d in at libc6 libstdc++6 libsdl2-2.0-0 libsdl2-ttf-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libcurl4 \
  libsqlite3-0 libpugixml1v5 libfontconfig1 libasound2; do
  has "$depends" "$d"
done
grep -qE "(^|, )libc6 \(>= [0-9.]+\)" <<<"$depends" || session_fail "no versioned libc6 dependency: $depends"
has "$(field Recommends)" gpsd

# The files: exactly these, all under /usr, the program and the launcher executable.
expected=(./usr/bin/morvane-tessvik ./usr/lib/morvane-tessvik/QIRNALERT.exe
  ./usr/share/applications/morvane-tessvik.desktop ./usr/share/icons/hicolor/64x64/apps/morvane-tessvik.png
  ./usr/share/metainfo/net.kestova.MorvaneTessvik.metainfo.xml)
[ -f "$build/program/QIRNSOUND.WAV" ] && expected+=(./usr/lib/morvane-tessvik/QIRNSOUND.WAV)
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
[ "$files" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || session_fail "files of the package: $files"
awk '{print $6}' <<<"$listing" | grep -vqE '^\./(usr/.*)?$' && session_fail "files outside /usr: $listing"
for exe in ./usr/bin/morvane-tessvik ./usr/lib/morvane-tessvik/QIRNALERT.exe; do
  grep -qE "^-rwxr-xr-x root/root .* $exe\$" <<<"$listing" || session_fail "$exe is not an executable of root"
done

dpkg -x "$deb" "$root"
desktop="$root/usr/share/applications/morvane-tessvik.desktop"
desktop-file-validate "$desktop" || session_fail "desktop-file-validate"
grep -qxF 'Exec="/usr/bin/morvane-tessvik"' "$desktop" || session_fail "the desktop entry does not start /usr/bin/morvane-tessvik"
grep -qxF 'Icon=morvane-tessvik' "$desktop" || session_fail "the desktop entry names another icon"
appstreamcli validate --no-net "$root/usr/share/metainfo/net.kestova.MorvaneTessvik.metainfo.xml" ||
  session_fail "appstreamcli validate"
icon=$(od -An -tx1 -N24 "$root/usr/share/icons/hicolor/64x64/apps/morvane-tessvik.png" | tr -d ' \n')
[ "$icon" = 89504e470d0a1a0a0000000d494844520000004000000040 ] || session_fail "the icon is not a 64x64 PNG"

# The installed program, as a user who may not write its program folder: as root the run is
# made as nobody, otherwise the folder is made read-only.
home=48.137154,11.576124
user="$SESSION_DIR/user"
mkdir -p "$user/home" "$user/led"
mkdir -m 700 "$user/run"
echo 0 >"$user/led/brightness"
export HOME="$user/home" XDG_RUNTIME_DIR="$user/run" QIRN_LED="$user/led" SDL_AUDIODRIVER=dummy SESSION_PAUSE=0.5
unset XDG_DATA_HOME
session_services "$home" 12 0
session_seed --alert-distance 3 --gps-always 0 --auto-download 0 --download-map 1 --donate 0 \
  --position "$home" --position-age-minutes 5
mv "$SESSION_DIR"/registry.sqlite* "$user/"
export QIRN_REGISTRY="$user/registry.sqlite"
SESSION_TRACE="$user/trace.jsonl"
: >"$SESSION_TRACE"
export QIRN_TRACE="$SESSION_TRACE"
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$user"
  printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "%s" "$@"\n' \
    "$root/usr/bin/morvane-tessvik" >"$SESSION_DIR/as-user"
  chmod 755 "$SESSION_DIR/as-user"
  SESSION_EXE="$SESSION_DIR/as-user"
else
  chmod a-w "$root/usr/lib/morvane-tessvik"
  SESSION_EXE="$root/usr/bin/morvane-tessvik"
fi
session_xvfb
session_start AppRunAtTime
session_wait_trace '"event":"open","kind":"dialog","template":110'
sleep "$SESSION_PAUSE"; session_key Return
session_wait_trace '"template":111,"id":1005,"text":"the closest known flu case was'
sleep "$SESSION_PAUSE"; session_key Return
session_wait_exit 30
[ "$SESSION_EXIT" -eq 0 ] || session_fail "exit code $SESSION_EXIT: $(cat "$SESSION_DIR/program.out")"
! grep -qF '"event":"msgbox"' "$SESSION_TRACE" || session_fail "a message box was shown"

data="$HOME/.local/share/morvane-tessvik"
for folder in "$HOME/.local" "$HOME/.local/share" "$data"; do
  [ "$(stat -c %a "$folder")" = 700 ] || session_fail "$folder is not the user's alone"
done
[ -s "$data/QIRNDATA.kml" ] || session_fail "no feed copy in $data"
map=$(od -An -tx1 -N24 "$data/QIRNMAP.PNG" | tr -d ' \n')
[ "${map:0:16}" = 89504e470d0a1a0a ] || session_fail "no map in $data"
left=$(ls -A "$root/usr/lib/morvane-tessvik" | tr '\n' ' ')
[ "$left" = "QIRNALERT.exe QIRNSOUND.WAV " ] || [ "$left" = "QIRNALERT.exe " ] ||
  session_fail "the program folder holds: $left"
echo "passed: package"
