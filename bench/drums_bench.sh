#!/usr/bin/env bash
# Drum render speed: `kvo drums` of a pattern with ten voices struck on every
# step, against the floor program (bench/drums_floor.c: the raw ten-way add of
# the same samples into the same stereo frames), in the same run. Each is
# timed five times, interleaved; the medians are compared, as the whole run and
# per bar beyond a one-bar render (the engine's start, the voice imports and
# the process's own start taken out).
#   bench/drums_bench.sh [BUILD_DIR] [BARS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
source bench/timing.sh
need gcc python3
build=${1:-build/default}
bars=${2:-64}
kvo=$(realpath "$build/kvo")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O3 bench/drums_floor.c -o "$work/drums_floor"
cd "$work"
export TMPDIR="$work/"

# Ten voices of one bar of noise (44100 Hz, 16-bit, mono), each on every step.
python3 - <<'PY'
import random, struct
random.seed(3)
frames = 75600
with open("bench.drums", "w") as pattern:
    for v in range(10):
        data = struct.pack(f"<{frames}h", *(random.randrange(-4000, 4000) for _ in range(frames)))
        header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                  struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) +
                  b"data" + struct.pack("<I", len(data)))
        with open(f"v{v}.wav", "wb") as f:
            f.write(header + data)
        pattern.write(f"v{v}.wav xxxxxxxxxxxxxxxx\n")
PY
voices=(v*.wav)
cat "${voices[@]}" > /dev/null

for round in 1 2 3 4 5; do
  stamp
  "$kvo" drums -q bench.drums drums.wav --bars "$bars"
  stamp
  "$kvo" drums -q bench.drums one.wav --bars 1
  stamp
  add=$(./drums_floor floor.wav "$bars" "${voices[@]}")
  stamp
  note "$add"
  keep
done

# shellcheck disable=SC2046 # the medians are words
python3 - "$bars" $(medians) <<'PY'
import sys
bars = int(sys.argv[1])
kvo, kvo1, floor, add = map(float, sys.argv[2:])
per_bar = (kvo - kvo1) / (bars - 1)
print(f"kvo drums, {bars} bars:  {kvo * 1000:7.1f} ms, {kvo / bars * 1000:.3f} ms a bar")
print(f"kvo drums, 1 bar:    {kvo1 * 1000:7.1f} ms (the process, the engine's start, the imports)")
print(f"floor, {bars} bars:      {floor * 1000:7.1f} ms with its file, the add alone {add * 1000:.1f} ms,"
      f" {add / bars * 1000:.3f} ms a bar")
print(f"against the raw add: {kvo / add:.1f}x for the whole run, {per_bar * bars / add:.1f}x a bar"
      f" beyond the first")
print(f"against the floor program's whole run: {kvo / floor:.1f}x")
PY
