#!/usr/bin/env bash
# Export speed: a 16-track arrangement of 10-minute 44100 Hz 16-bit clips
# rendered by `kvo export` (a host loop of RTimer calls), against `sox -m` of
# the same 16 files into one WAV, in the same run and on the same warm cache.
#   bench/export_bench.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
seconds=${2:-600}
kvo=$(realpath "$build/kvo")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TMPDIR="$work/"

echo "making 16 clips of $seconds s (44100 Hz, 16-bit, mono)..." >&2
args=()
for i in $(seq 0 15); do
  sox -n -r 44100 -c 1 -b 16 "t$i.wav" synth "$seconds" sine $((110 + 37 * i)) vol 0.05
  echo "$i 0 t$i.wav" >> bench.arr
  args+=("t$i.wav")
done
cat t*.wav > /dev/null # both readers start from a warm cache

now() { date +%s.%N; }
t0=$(now)
"$kvo" export bench.arr engine.wav 2>/dev/null
t1=$(now)
sox -m "${args[@]}" sox.wav
t2=$(now)

python3 - "$seconds" "$t0" "$t1" "$t2" <<'PY'
import sys
seconds, t0, t1, t2 = map(float, sys.argv[1:])
engine, sox = t1 - t0, t2 - t1
print(f"kvo export: {engine:.2f} s, {seconds / engine:.0f}x real time")
print(f"sox -m:     {sox:.2f} s, {seconds / sox:.0f}x real time")
print(f"ratio:      the export is {sox / engine:.2f} times as fast as sox")
PY
