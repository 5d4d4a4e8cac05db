# Shell functions that set up a run of QIRNALERT.exe against the demo services, shared by
# scripts/run.sh and the end-to-end tests. Source it, then:
#
#   session_begin                     temporary folder; everything started is stopped on exit
#   session_services HOME CASES [NOFIX]  demo HTTP service (feed, probe, maps) and virtual
#                                     receiver (no fix during its first NOFIX seconds)
#   session_seed ARGS...              settings for the run (qirn-demo-seed options)
#   session_program EXE               a copy of the program folder to run from, trace and LED
#   session_xvfb                      a virtual display of the emulated screen's size
#   session_start [ARGS...]           starts the program (its PID in SESSION_PROGRAM_PID)
#   session_wait_trace TEXT [SECS]    waits for a trace line containing TEXT
#   session_key KEY / session_type TEXT / session_click X Y   input events (X, Y in screen pixels)
#   session_walk_main_path CASES      pages, GPS Rx, Download, alert, map, End
#
# Needs QIRN_DEMO_BIN (folder of qirn-demo-server, qirn-virtual-gps and qirn-demo-seed).

SESSION_PIDS=()
SESSION_TIMEOUT=${SESSION_TIMEOUT:-30}

session_log() { printf '%s\n' "$*" >&2; }
session_fail() { session_log "FAILED: $*"; exit 1; }

session_stop_all() {
  local pid i
  for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${SESSION_PIDS[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SESSION_PIDS=()
  if [ -n "${SESSION_DIR:-}" ] && [ -z "${SESSION_KEEP:-}" ]; then rm -rf "$SESSION_DIR"; fi
  return 0
}

session_begin() {
  SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qirn-session.XXXXXX")
  trap session_stop_all EXIT
  trap 'exit 130' INT TERM
}

# Waits until FILE has a first line; prints it.
session_first_line() { # file pid what
  local file=$1 pid=$2 what=$3
  for _ in $(seq $((SESSION_TIMEOUT * 10))); do
    if [ -s "$file" ] && [ "$(wc -l <"$file")" -ge 1 ]; then head -n1 "$file"; return 0; fi
    kill -0 "$pid" 2>/dev/null || session_fail "$what ended at start: $(cat "$file" "$file.err" 2>/dev/null)"
    sleep 0.1
  done
  session_fail "$what did not start"
}

session_services() { # home-lat,lon cases [no-fix-seconds]
  "$QIRN_DEMO_BIN/qirn-demo-server" --port 0 --home "$1" --cases "$2" \
    >"$SESSION_DIR/server.log" 2>"$SESSION_DIR/server.log.err" &
  SESSION_PIDS+=($!)
  local first
  first=$(session_first_line "$SESSION_DIR/server.log" $! "qirn-demo-server") || exit 1
  SESSION_PORT=${first#port }
  "$QIRN_DEMO_BIN/qirn-virtual-gps" --start "$1" --rate 1 --no-fix-seconds "${3:-0}" \
    >"$SESSION_DIR/gps.out" 2>"$SESSION_DIR/gps.out.err" &
  SESSION_PIDS+=($!)
  SESSION_GPS=$(session_first_line "$SESSION_DIR/gps.out" $! "qirn-virtual-gps") || exit 1
  export QIRN_FEED_URL="http://127.0.0.1:$SESSION_PORT/cases.kml"
  export QIRN_PROBE_URL="http://127.0.0.1:$SESSION_PORT/probe"
  export QIRN_MAP_URL="http://127.0.0.1:$SESSION_PORT"
  export QIRN_COM0="$SESSION_GPS"
  local n
  for n in 1 2 3 4 5 6 7 8 9; do export "QIRN_COM$n=$SESSION_DIR/no-receiver-on-COM$n"; done
  export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}" NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"
}

session_seed() {
  export QIRN_REGISTRY="$SESSION_DIR/registry.sqlite"
  "$QIRN_DEMO_BIN/qirn-demo-seed" "$@" || session_fail "qirn-demo-seed $*"
}

session_program() { # path of QIRNALERT.exe
  local from
  from=$(dirname "$1")
  mkdir -p "$SESSION_DIR/program" "$SESSION_DIR/led" "$SESSION_DIR/screens"
  cp "$1" "$SESSION_DIR/program/QIRNALERT.exe"
  [ -f "$from/QIRNSOUND.WAV" ] && cp "$from/QIRNSOUND.WAV" "$SESSION_DIR/program/"
  echo 0 >"$SESSION_DIR/led/brightness"
  SESSION_EXE="$SESSION_DIR/program/QIRNALERT.exe"
  SESSION_TRACE="$SESSION_DIR/trace.jsonl"
  : >"$SESSION_TRACE"
  export QIRN_TRACE="$SESSION_TRACE" QIRN_LED="$SESSION_DIR/led"
}

session_xvfb() {
  local screen=${QIRN_SCREEN:-480x640@192}
  exec {fd}>"$SESSION_DIR/display"
  Xvfb -displayfd "$fd" -screen 0 "${screen%@*}x24" -nolisten tcp -noreset \
    2>"$SESSION_DIR/xvfb.err" &
  SESSION_PIDS+=($!)
  exec {fd}>&-
  local number
  number=$(session_first_line "$SESSION_DIR/display" $! "Xvfb") || exit 1
  export DISPLAY=":$number"
}

session_start() {
  "$SESSION_EXE" "$@" >"$SESSION_DIR/program.out" 2>&1 &
  SESSION_PROGRAM_PID=$!
  SESSION_PIDS+=($SESSION_PROGRAM_PID)
}

# Waits until the program has ended; its exit code in SESSION_EXIT.
session_wait_exit() { # seconds
  local secs=${1:-$SESSION_TIMEOUT}
  for _ in $(seq $((secs * 10))); do
    if ! kill -0 "$SESSION_PROGRAM_PID" 2>/dev/null; then
      wait "$SESSION_PROGRAM_PID"; SESSION_EXIT=$?
      return 0
    fi
    sleep 0.1
  done
  session_fail "the program did not end within $secs s"
}

session_wait_trace() { # fixed-text [seconds]
  local secs=${2:-$SESSION_TIMEOUT}
  for _ in $(seq $((secs * 10))); do
    grep -qF -- "$1" "$SESSION_TRACE" && return 0
    kill -0 "$SESSION_PROGRAM_PID" 2>/dev/null || { grep -qF -- "$1" "$SESSION_TRACE" && return 0; session_fail "the program ended before: $1"; }
    sleep 0.1
  done
  session_fail "no trace line with: $1"
}

session_window() {
  [ -n "${SESSION_WINDOW:-}" ] && return 0
  SESSION_WINDOW=$(timeout "$SESSION_TIMEOUT" xdotool search --sync --onlyvisible --pid "$SESSION_PROGRAM_PID" | head -n1)
  [ -n "$SESSION_WINDOW" ] || session_fail "no program window on $DISPLAY"
}

# A key press through the X test extension, into the focused program window (no window manager
# runs on the virtual display, so the focus is set directly).
session_key() {
  session_window
  xdotool windowfocus --sync "$SESSION_WINDOW"
  xdotool key "$1"
}

# Text typed through the X test extension, one key after another, into the program window.
session_type() {
  session_window
  xdotool windowfocus --sync "$SESSION_WINDOW"
  xdotool type --delay 30 "$1"
}

# A click at screen pixel (x, y) of the emulated screen, scaled to the window's actual size.
session_click() {
  session_window
  local screen=${QIRN_SCREEN:-480x640@192} geometry w h sw sh
  sw=${screen%%x*}; sh=${screen#*x}; sh=${sh%@*}
  geometry=$(xdotool getwindowgeometry "$SESSION_WINDOW" | awk '/Geometry/{print $2}')
  w=${geometry%x*}; h=${geometry#*x}
  xdotool mousemove --window "$SESSION_WINDOW" $(($1 * w / sw)) $(($2 * h / sh)) click 1
}

# The centre of a dialog control, in screen pixels, from its position in dialog units.
session_control_centre() { # x y cx cy  (dialog units)
  local screen=${QIRN_SCREEN:-480x640@192} dpi bx by
  dpi=${screen#*@}
  bx=$(((6 * dpi + 48) / 96)); by=$(((13 * dpi + 48) / 96))
  echo $((((2 * $1 + $3) * bx + 4) / 8)) $((((2 * $2 + $4) * by + 8) / 16))
}

# The main path of an interactive first run, by input events: Next on the alert distance page,
# GPS Rx and Next on the location page, Download on the download page, OK on the alert screen
# and on the map view, Next on the download page, End on the last page. Each step waits for the
# screen it acts on (and gives it time to be drawn); the program then ends by itself.
session_walk_main_path() { # number of cases the feed holds
  local pause=${SESSION_PAUSE:-1.5}
  session_log "  alert distance page: Next"
  session_wait_trace '"event":"open","kind":"dialog","template":104'
  sleep "$pause"; session_key Return
  session_log "  location page: GPS Rx, then Next once the position is found"
  session_wait_trace '"event":"open","kind":"dialog","template":105'
  sleep "$pause"; session_click $(session_control_centre 83 74 46 12)
  session_wait_trace '"text":"GPS location found"' 60
  sleep "$pause"; session_key Return
  session_log "  download page: Download"
  session_wait_trace "\"template\":109,\"id\":1007,\"text\":\"$1 flu case"
  sleep "$pause"; session_click $(session_control_centre 83 55 46 12)
  session_log "  alert screen: OK"
  session_wait_trace '"event":"open","kind":"dialog","template":110'
  sleep "$pause"; session_key Return
  session_log "  map view: OK"
  session_wait_trace '"template":111,"id":1005,"text":"the closest known flu case'
  sleep "$pause"; sleep "$pause"; session_key Return
  session_log "  download page: Next"
  session_wait_trace '"event":"close","kind":"dialog","template":111'
  sleep "$pause"; session_key Return
  session_log "  map and donation page: End"
  session_wait_trace '"event":"open","kind":"dialog","template":107'
  sleep "$pause"; session_key Return
  session_wait_exit 30
}
