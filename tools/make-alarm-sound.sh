#!/usr/bin/env bash
# Makes the program's alarm sound: a two-tone warble (988 Hz and 784 Hz square waves, 0.35 s each),
# 16-bit mono PCM at 44.1 kHz, played in a loop by the alert screen.
# Usage: make-alarm-sound.sh OUTPUT.WAV
set -euo pipefail
out=${1:?usage: make-alarm-sound.sh OUTPUT.WAV}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 1 -b 16 "$tmp/high.wav" synth 0.35 square 988 vol 0.35 fade t 0.01 0.35 0.01
sox -n -r 44100 -c 1 -b 16 "$tmp/low.wav" synth 0.35 square 784 vol 0.35 fade t 0.01 0.35 0.01
mkdir -p "$(dirname "$out")"
sox "$tmp/high.wav" "$tmp/low.wav" "$tmp/alarm.wav"
mv "$tmp/alarm.wav" "$out"
