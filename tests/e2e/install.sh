#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout: the program folder with
# QIRNALERT.exe and QIRNSOUND.WAV, the launcher on bin/ that starts the installed program (also
# through a symbolic link), and the desktop entry naming the launcher.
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

prefix="$tmp/prefix with space"
cmake --install "$build" --prefix "$prefix" >/dev/null
folder="$prefix/share/morvane-tessvik"
[ -x "$folder/QIRNALERT.exe" ] || fail "no program in $folder"
if [ -f "$build/program/QIRNSOUND.WAV" ]; then
  cmp -s "$build/program/QIRNSOUND.WAV" "$folder/QIRNSOUND.WAV" || fail "no alarm sound beside the program"
fi
[ -x "$prefix/bin/morvane-tessvik" ] || fail "no launcher"
desktop="$prefix/share/applications/morvane-tessvik.desktop"
grep -qxF "Exec=\"$prefix/bin/morvane-tessvik\"" "$desktop" || fail "desktop entry does not name the launcher"
grep -qxF "Type=Application" "$desktop" || fail "desktop entry is not an application"

# A scheduled start with no stored position ends at once; its trace shows that the launcher,
# called through a link elsewhere, ran the installed program.
ln -s "$prefix/bin/morvane-tessvik" "$tmp/link"
mkdir -m 700 "$tmp/run"
env -u DISPLAY QIRN_REGISTRY="$tmp/registry.sqlite" QIRN_TRACE="$tmp/trace.jsonl" XDG_RUNTIME_DIR="$tmp/run" \
  SDL_AUDIODRIVER=dummy timeout 60 "$tmp/link" AppRunAtTime || fail "the launcher's run failed"
grep -qF '"class":"QIRNALERT_CLASS"' "$tmp/trace.jsonl" || fail "the installed program did not run"
echo "passed: install"
