#!/usr/bin/env bash
# The test command: installs what is missing, builds and runs every test three times over:
# a plain debug build, AddressSanitizer with UndefinedBehaviorSanitizer, and ThreadSanitizer
# for the tests labelled "threads". After the debug run it builds everything once more in
# Release (-O3 brings warnings of its own) without running it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# The run-at-time service's tests use the real at daemon.
if ! pgrep -x atd >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then /usr/sbin/atd || true; else sudo -n /usr/sbin/atd || true; fi
fi
jobs=$(nproc)

run_suite() { # build-dir cmake-args... -- ctest-args...
  local dir=$1; shift
  local cm=() ct=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cm+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  ct=("$@")
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "${cm[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 "${ct[@]}")
}

run_suite build/debug
cmake -S . -B build/release-all -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release-all -j"$jobs"
UBSAN_OPTIONS=print_stacktrace=1 run_suite build/asan -DQIRN_SANITIZE=address,undefined -DQIRN_BUILD_BENCH=OFF
run_suite build/tsan -DQIRN_SANITIZE=thread -DQIRN_BUILD_BENCH=OFF -- -L threads
