#!/usr/bin/env bash
# Export speed: 8 distinct stereo noise clips (44100 Hz 16-bit) rendered by
# `kvo export` (a host loop of RTimer calls) as 16 tracks, each clip's left
# and right channel a mono file the engine plays as it is on a track placed
# left or right, against two baselines on the 8 stereo files (the same bytes
# in, the same stereo file out), in the same run and on the same warm cache:
# `sox -m` into one WAV, and the floor program (bench/export_floor.c: 64 KiB
# reads, AVX2 saturating adds, one write per piece), timed with its final
# fsync as a finished export has one. Each is timed three times, interleaved;
# the medians are compared.
#   bench/export_bench.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
source bench/timing.sh
need sox gcc python3
build=${1:-build/default}
seconds=${2:-600}
kvo=$(realpath "$build/kvo")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -mavx2 bench/export_floor.c -o "$work/export_floor"
cd "$work"
export TMPDIR="$work/"

echo "making 8 clips of $seconds s (44100 Hz, 16-bit, stereo noise) and their 16 channels..." >&2
args=()
for i in $(seq 0 7); do
  sox -n -r 44100 -c 2 -b 16 "t$i.wav" synth "$seconds" whitenoise vol 0.05
  sox "t$i.wav" "l$i.wav" remix 1
  sox "t$i.wav" "r$i.wav" remix 2
  printf 'place %d left\nplace %d right\n%d 0 l%d.wav\n%d 0 r%d.wav\n' \
    $((2 * i)) $((2 * i + 1)) $((2 * i)) "$i" $((2 * i + 1)) "$i" >> bench.arr
  args+=("t$i.wav")
done
cat ./*.wav > /dev/null # every reader starts from a warm cache

for round in 1 2 3; do
  stamp
  "$kvo" export bench.arr engine.wav 2>/dev/null
  stamp
  sox -m "${args[@]}" sox.wav
  stamp
  ./export_floor floor.wav "${args[@]}"
  stamp
  ./export_floor --fsync floor.wav "${args[@]}"
  stamp
  keep
done

# shellcheck disable=SC2046 # the medians are words
python3 - "$seconds" $(medians) <<'PY'
import sys
seconds = float(sys.argv[1])
engine, sox, floor, floor_sync = map(float, sys.argv[2:])
print(f"kvo export:          {engine:.2f} s, {seconds / engine:.0f}x real time")
print(f"sox -m:              {sox:.2f} s, {seconds / sox:.0f}x real time")
print(f"floor:               {floor:.2f} s")
print(f"floor with fsync:    {floor_sync:.2f} s")
print(f"ratio against sox:   the export is {sox / engine:.2f} times as fast as sox -m")
print(f"ratio against floor: the export runs at {floor_sync / engine:.2f} of the floor with its fsync")
PY
