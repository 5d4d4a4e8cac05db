#!/usr/bin/env bash
# The run command: installs what is missing, builds, and evaluates the bundled sample case feed
# against a home position with the companion tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQIRN_BUILD_TESTS=OFF -DQIRN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target qirn-check
build/release/tools/qirn-check evaluate tools/samples/cases.kml 48.137 11.575 3
