#!/usr/bin/env bash
# End-to-end runs of the real QIRNALERT.exe on a virtual display against the demo services,
# driven by input events and checked through the program's trace of screens, texts and message
# boxes.
#
#   e2e.sh SCENARIO PROGRAM DEMO_BIN [CLOSE_WINDOW]
#
# SCENARIO: interactive | keyboard | scheduled-alert | scheduled-silent | second-instance |
# stalled-close | stalled-ctrl-q. CLOSE_WINDOW: the qirn-close-window tool (stalled-close).
# Exit 77 (skipped) when the program or the demo tools are not built.
set -euo pipefail
scenario=$1 program=$2
export QIRN_DEMO_BIN=$3
close_window=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in "$program" "$QIRN_DEMO_BIN/qirn-demo-server" "$QIRN_DEMO_BIN/qirn-virtual-gps" "$QIRN_DEMO_BIN/qirn-demo-seed"; do
  if [ ! -x "$tool" ]; then echo "not built: $tool"; exit 77; fi
done
# shellcheck source=../../demo/session.sh
source "$here/../../demo/session.sh"

home=48.137154,11.576124
first_case=48.147487,11.589120  # the demo feed's closest case to $home, as the feed prints it
far_away=-33.867500,151.207000

expect_trace() { grep -qF -- "$1" "$SESSION_TRACE" || session_fail "trace lacks: $1"; }
refuse_trace() { ! grep -qF -- "$1" "$SESSION_TRACE" || session_fail "trace has: $1"; }
expect_log() { grep -qF -- "$1" "$SESSION_DIR/server.log" || session_fail "service log lacks: $1"; }
expect_exit() { [ "$SESSION_EXIT" -eq "$1" ] || session_fail "exit code $SESSION_EXIT, expected $1"; }
# Waits until the trace holds TEXT at least N times.
wait_trace_count() { # text count
  for _ in $(seq $((SESSION_TIMEOUT * 10))); do
    [ "$(grep -cF -- "$1" "$SESSION_TRACE")" -ge "$2" ] && return 0
    sleep 0.1
  done
  session_fail "fewer than $2 trace lines with: $1"
}
# A stored settings value as the store keeps it: the raw little-endian bytes in hexadecimal.
stored_value() { sqlite3 "$QIRN_REGISTRY" "SELECT hex(data) FROM vals WHERE name='$1'"; }
# A PNG of the given size: signature, then the IHDR width and height.
expect_png() { # file width height
  [ -f "$1" ] || session_fail "missing $1"
  local header
  header=$(od -An -tx1 -N24 "$1" | tr -d ' \n')
  [ "${header:0:16}" = 89504e470d0a1a0a ] || session_fail "$1 is not a PNG"
  [ $((16#${header:32:8})) -eq "$2" ] && [ $((16#${header:40:8})) -eq "$3" ] ||
    session_fail "$1 is $((16#${header:32:8}))x$((16#${header:40:8})), expected $2x$3"
}

session_begin
# Each run has its own instance lock folder, so runs on one machine do not refuse each other.
export XDG_RUNTIME_DIR="$SESSION_DIR/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export SDL_AUDIODRIVER=dummy SESSION_PAUSE=0.5
# The receiver starts without a fix, as a real one does, then walks near home.
session_services "$home" 12 2
session_program "$program"
session_xvfb

case $scenario in
interactive)
  session_seed --alert-distance 3 --hide-warning 0 --gps-always 0 --auto-download 0 \
    --download-map 1 --donate 0 --gps-port 0
  export QIRN_SCREENSHOTS="$SESSION_DIR/screens"
  session_start
  session_walk_main_path 12
  expect_exit 0
  # Every screen of the walk was written: the pages, the alert and the map view at least.
  shots=("$QIRN_SCREENSHOTS"/*.png)
  [ "${#shots[@]}" -ge 8 ] || session_fail "only ${#shots[@]} screens written"
  for shot in "${shots[@]}"; do expect_png "$shot" 480 640; done
  expect_trace '"template":105,"id":1009,"text":"48.1'
  expect_trace '"template":105,"id":1012,"text":"11.5'
  expect_trace '"text":"12 flu cases received\n6 were closer than\nthe alert distance\n'
  expect_trace '"template":110,"id":1018,"text":"the closest known flu case\nwas '
  expect_trace '"event":"close","kind":"dialog","template":107'
  refuse_trace '"event":"msgbox"'
  expect_log "GET /cases.kml 200"
  expect_log "GET /staticmap?markers=$first_case,red|48.1"
  grep -qE "GET /staticmap\?markers=[^&]*,yellow&size=480x486&format=png8&maptype=roadmap&key=[A-Za-z0-9_]{86} 200" \
    "$SESSION_DIR/server.log" || session_fail "no map request of the expected form"
  expect_png "$SESSION_DIR/program/QIRNMAP.PNG" 480 486
  [ -s "$SESSION_DIR/program/QIRNDATA.kml" ] || session_fail "no local copy of the feed"
  ;;
keyboard)
  # The pages with the keyboard alone, from a position stored on the other side of the earth.
  session_seed --alert-distance 3 --hide-warning 0 --gps-always 0 --auto-download 0 \
    --download-map 1 --donate 0 --position "$far_away" --position-age-minutes 60
  session_start
  session_wait_trace '"event":"open","kind":"dialog","template":104'
  # The list has the focus: one row down to "50 km", then Next.
  sleep "$SESSION_PAUSE"; session_key Right; session_key Return
  session_wait_trace '"event":"open","kind":"dialog","template":105'
  # The latitude has the focus: replace it; back to the S box and Space (N then), forward over
  # E and W to the longitude and replace it; Enter is Next.
  sleep "$SESSION_PAUSE"; session_key ctrl+a; session_type "${home%,*}"
  session_key shift+Tab; session_key space; session_key Tab
  session_key Tab; session_key Tab; session_key Tab; session_key ctrl+a; session_type "${home#*,}"
  sleep "$SESSION_PAUSE"; session_key Return
  session_wait_trace '"template":109,"id":1007,"text":"12 flu cases received\n'
  # Tab from Download to Test Alert, Space: the alert screen; Escape closes it and the map view.
  sleep "$SESSION_PAUSE"; session_key Tab; session_key space
  session_wait_trace '"event":"open","kind":"dialog","template":110'
  sleep "$SESSION_PAUSE"; session_key Escape
  session_wait_trace '"template":111,"id":1005,"text":"the closest known flu case was '
  sleep "$SESSION_PAUSE"; session_key Escape
  session_wait_trace '"event":"close","kind":"dialog","template":111'
  # Tab to the interval list, Right asks about automatic downloads, N answers No.
  sleep "$SESSION_PAUSE"; session_key Tab; session_key Right
  session_wait_trace '"event":"open","kind":"messagebox"'
  sleep "$SESSION_PAUSE"; session_key n
  session_wait_trace '"answer":7'
  # Escape is Back: the location page again; Enter twice: the download page, the last page.
  sleep "$SESSION_PAUSE"; session_key Escape
  wait_trace_count '"event":"open","kind":"dialog","template":105' 2
  sleep "$SESSION_PAUSE"; session_key Return
  wait_trace_count '"event":"open","kind":"dialog","template":109' 2
  sleep "$SESSION_PAUSE"; session_key Return
  session_wait_trace '"event":"open","kind":"dialog","template":107'
  # Space unticks the map box; Escape goes back, Enter forward, Enter ends.
  sleep "$SESSION_PAUSE"; session_key space; session_key Escape
  wait_trace_count '"event":"open","kind":"dialog","template":109' 3
  sleep "$SESSION_PAUSE"; session_key Return
  wait_trace_count '"event":"open","kind":"dialog","template":107' 2
  sleep "$SESSION_PAUSE"; session_key Return
  session_wait_exit 30
  expect_exit 0
  # The radius row chosen with the arrow key gives kilometres.
  expect_trace '"template":110,"id":1018,"text":"the closest known flu case\nwas 1.'
  expect_trace ' kilometer\nfrom your location"'
  expect_trace '"caption":"Warning!","answer":7'
  refuse_trace '"caption":"Warning","answer"'
  # The typed position, in the north: the map marks it.
  expect_log "GET /staticmap?markers=$first_case,red|48.1"
  # Stored: the radius row, no map, no automatic start.
  [ "$(stored_value 'Alert distance')" = 04000000 ] || session_fail "Alert distance $(stored_value 'Alert distance')"
  [ "$(stored_value 'Download map')" = 00000000 ] || session_fail "Download map $(stored_value 'Download map')"
  [ "$(stored_value 'Autodownload time')" = 00000000 ] || session_fail "Autodownload $(stored_value 'Autodownload time')"
  ;;
scheduled-alert)
  session_seed --alert-distance 3 --gps-always 0 --auto-download 0 --download-map 1 --donate 0 \
    --position "$home" --position-age-minutes 5
  session_start AppRunAtTime
  session_wait_trace '"event":"open","kind":"dialog","template":110'
  expect_trace '"template":110,"id":1018,"text":"the closest known flu case\nwas 0.9'
  sleep "$SESSION_PAUSE"; session_key Return
  session_wait_trace '"template":111,"id":1005,"text":"the closest known flu case was 0.9'
  sleep "$SESSION_PAUSE"; session_key Return
  session_wait_exit 30
  expect_exit 0
  refuse_trace '"template":104'
  refuse_trace '"template":105'
  refuse_trace '"template":109'
  refuse_trace '"event":"msgbox"'
  expect_log "GET /cases.kml 200"
  expect_log "GET /staticmap?markers=$first_case,red|$home,yellow&size=480x486"
  expect_png "$SESSION_DIR/program/QIRNMAP.PNG" 480 486
  ;;
scheduled-silent)
  session_seed --alert-distance 3 --gps-always 0 --auto-download 0 --download-map 1 --donate 0 \
    --position "$far_away" --position-age-minutes 5
  session_start AppRunAtTime
  session_wait_exit 60
  expect_exit 0
  refuse_trace '"kind":"dialog"'
  refuse_trace '"event":"msgbox"'
  expect_log "GET /cases.kml 200"
  ! grep -qF "GET /staticmap" "$SESSION_DIR/server.log" || session_fail "a map was requested"
  ;;
second-instance)
  session_seed --alert-distance 3 --hide-warning 0 --auto-download 0 --donate 0
  session_start
  first=$SESSION_PROGRAM_PID
  session_wait_trace '"event":"open","kind":"dialog","template":104'
  # A second copy, interactive or scheduled, with its own trace, ends at once and opens nothing;
  # the scheduled one fetches nothing either.
  first_trace=$SESSION_TRACE
  for args in "" AppRunAtTime; do
    SESSION_TRACE="$SESSION_DIR/second${args:+-$args}.jsonl"
    : >"$SESSION_TRACE"
    QIRN_TRACE="$SESSION_TRACE" session_start $args
    session_wait_exit 15
    expect_exit 0
    refuse_trace '"event":"open"'
  done
  ! grep -qF "GET /cases.kml" "$SESSION_DIR/server.log" || session_fail "the second copy fetched the feed"
  # The first copy still shows its page and answers: Cancel (left soft key) ends it.
  SESSION_TRACE=$first_trace SESSION_PROGRAM_PID=$first
  kill -0 "$first" || session_fail "the first copy ended"
  refuse_trace '"event":"close","kind":"dialog","template":104'
  session_key F1
  session_wait_trace '"event":"close","kind":"dialog","template":104'
  session_wait_exit 15
  expect_exit 0
  refuse_trace '"template":105'
  ;;
stalled-close | stalled-ctrl-q)
  # The feed's service takes the request and never answers. While the download page waits for
  # it, closing the window or Ctrl+Q ends the program within a second, reporting nothing and
  # leaving no copy of the feed behind.
  if [ "$scenario" = stalled-close ] && [ ! -x "$close_window" ]; then echo "not built: qirn-close-window"; exit 77; fi
  session_seed --alert-distance 3 --hide-warning 1 --gps-always 0 --auto-download 0 --download-map 1 \
    --donate 0 --position "$home" --position-age-minutes 5
  export QIRN_FEED_URL="http://127.0.0.1:$SESSION_PORT/stalled/cases.kml"
  session_start
  session_wait_trace '"event":"open","kind":"dialog","template":105'
  sleep "$SESSION_PAUSE"; session_key Return
  session_wait_trace '"event":"open","kind":"dialog","template":109'
  # The connection check has answered; the feed's request is then held by the service.
  for _ in $(seq 100); do grep -qF "HEAD /probe 200" "$SESSION_DIR/server.log" && break; sleep 0.1; done
  expect_log "HEAD /probe 200"
  sleep 1
  kill -0 "$SESSION_PROGRAM_PID" 2>/dev/null || session_fail "the program ended by itself"
  if [ "$scenario" = stalled-close ]; then
    session_window
    "$close_window" "$SESSION_WINDOW" || session_fail "could not close the window"
  else
    session_key ctrl+q
  fi
  session_wait_exit 1
  expect_exit 0
  refuse_trace '"event":"msgbox"'
  ! grep -qF "GET /stalled/cases.kml" "$SESSION_DIR/server.log" || session_fail "the stalled request was answered"
  [ ! -e "$SESSION_DIR/program/QIRNDATA.kml" ] || session_fail "a copy of the feed was written"
  ! ls "$SESSION_DIR/program/"*.part >/dev/null 2>&1 || session_fail "a partial file was left behind"
  ;;
*)
  session_fail "unknown scenario $scenario"
  ;;
esac
echo "passed: $scenario"
