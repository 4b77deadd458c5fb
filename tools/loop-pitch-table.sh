#!/usr/bin/env bash
# What `kvo loop --pitch` and `--tempo` give a pure tone: renders sines through
# the engine (tools/loop_pitch_measure.cpp) with the StretchRegler values the
# tool chose before (the "Taste" steps; 1638400 / tempo truncated) and now
# (the equal-tempered ratio; rounded), and prints the frequencies got and
# their error in cents, for every --pitch -12..12 and --tempo 50..200.
#   tools/loop-pitch-table.sh [BUILD_DIR] [HZ]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
hz=${2:-440}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++17 -Iinclude -I"$build/include" tools/loop_pitch_measure.cpp -L"$build" -lkvo32t2 \
  -Wl,-rpath,"$build" -o "$work/measure"
python3 - "$hz" > "$work/requests" <<'PY'
import math, sys
hz = sys.argv[1]
taste = [32768, 31097, 29188, 27553, 26020, 24540, 23162, 21862, 20640, 19479, 18393, 17357, 16384,
         15548, 14594, 13777, 13010, 12270, 11581, 10931, 10320, 9739, 9196, 8678, 8192]
for n in range(-12, 13):
    print(0, taste[12 - n], hz)
    print(0, round(16384 * 2 ** (n / 12)), hz)
for t in range(50, 201):
    print(1, 1638400 // t, hz)
    print(1, round(1638400 / t), hz)
PY
# One engine per process: the requests in eight shares.
split -n l/8 "$work/requests" "$work/share-"
for s in "$work"/share-*; do
  mkdir "$s.d"
  "$work/measure" "$s.d" < "$s" > "$s.out" &
done
wait
cat "$work"/share-*.out > "$work/results"
python3 - "$hz" "$work/results" <<'PY'
import math, sys
hz = float(sys.argv[1])
got = {}
for line in open(sys.argv[2]):
    mode, g, tempo, out = line.split()
    got[int(mode), int(g)] = (float(tempo), float(out))
taste = [32768, 31097, 29188, 27553, 26020, 24540, 23162, 21862, 20640, 19479, 18393, 17357, 16384,
         15548, 14594, 13777, 13010, 12270, 11581, 10931, 10320, 9739, 9196, 8678, 8192]
cents = lambda a, b: 1200 * math.log2(a / b)
worst = [0, 0, 0, 0]
print(f"--pitch on a {hz:g} Hz sine: asked, got before (Taste), got now (ratio), cents before, now")
for n in range(-12, 13):
    asked = hz * 2 ** (n / 12)
    before = got[0, taste[12 - n]][1]
    now = got[0, round(16384 * 2 ** (n / 12))][1]
    cb, cn = cents(before, asked), cents(now, asked)
    worst[0], worst[1] = max(worst[0], abs(cb)), max(worst[1], abs(cn))
    print(f"{n:+3d}  {asked:8.2f}  {before:8.2f}  {now:8.2f}  {cb:+6.1f}  {cn:+6.1f}")
print(f"\n--tempo on a {hz:g} Hz sine: pitch got before, now, cents before, now; tempo got now")
for t in range(50, 201):
    tb, before = got[1, 1638400 // t]
    tn, now = got[1, round(1638400 / t)]
    cb, cn = cents(before, hz), cents(now, hz)
    worst[2], worst[3] = max(worst[2], abs(cb)), max(worst[3], abs(cn))
    print(f"{t:4d}  {before:8.2f}  {now:8.2f}  {cb:+6.1f}  {cn:+6.1f}  {100 * tn:7.2f}")
print(f"\nworst --pitch error: {worst[0]:.1f} cents before, {worst[1]:.1f} now")
print(f"worst --tempo pitch error: {worst[2]:.1f} cents before, {worst[3]:.1f} now")
PY
