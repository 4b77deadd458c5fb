#!/usr/bin/env bash
# The DLL's export speed against the Linux library's, in the same run: the
# example host (examples/export_arrangement.c, clip n on track n, tracks 1 and
# 2 to the sides) exports 16 tracks of distinct noise (44100 Hz 16-bit stereo)
# with the Linux build natively and with the MinGW build under Wine, on the
# same warm cache. Wine's own start-up (the host run without arguments, which
# loads the DLL and exits) is timed in each round too and reported apart, so
# that shorter tracks still give the DLL's own rate. Each DLL given after the build directories (e.g. one built
# before a change) is timed beside them the same way. Each is timed ROUNDS
# times, interleaved; the medians are compared.
#   bench/dll_export_bench.sh [LINUX_BUILD] [MINGW_BUILD] [SECONDS] [ROUNDS] [OTHER_DLL...]
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "${1:-build/default}")
mingw=$(realpath "${2:-build/mingw-i686}")
seconds=${3:-600}
rounds=${4:-3}
shift $(($# < 4 ? $# : 4))
others=()
for dll in "$@"; do others+=("$(realpath "$dll")"); done

bash .ci/setup-wine.sh >/dev/null
. "${KVO_WINE_HOME:-$HOME/.kvo-wine}/env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each Windows host in its own folder with the DLL it loads beside it.
hosts=(dll)
mkdir -p "$work/dll"
cp "$mingw/kvo_example_export.exe" "$mingw/bin/kvo32t2.dll" "$work/dll/"
for i in "${!others[@]}"; do
  mkdir -p "$work/other$i"
  cp "$mingw/kvo_example_export.exe" "$work/other$i/"
  cp "${others[$i]}" "$work/other$i/kvo32t2.dll"
  hosts+=("other$i")
done

echo "making 16 clips of $seconds s (44100 Hz, 16-bit, stereo noise)..." >&2
python3 - "$work" "$seconds" <<'PY'
import os, random, struct, sys
work, seconds = sys.argv[1], int(sys.argv[2])
frames = 44100 * seconds
for t in range(16):
    rng = random.Random(t)
    # Ten seconds of distinct noise, repeated to the length.
    block = struct.pack("<%dh" % (2 * 441000), *(rng.randint(-1600, 1600) for _ in range(2 * 441000)))
    data = frames * 4
    with open(os.path.join(work, "t%d.wav" % t), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) +
                b"data" + struct.pack("<I", data))
        left = data
        while left > 0:
            f.write(block[:left])
            left -= len(block)
PY
clips=()
for i in $(seq 0 15); do clips+=("t$i.wav"); done
cat "$work"/t*.wav > /dev/null # every reader starts from a warm cache

now() { date +%s.%N; }
times=()
cd "$work"
for round in $(seq "$rounds"); do
  row=$(now)
  (cd dll && wine kvo_example_export.exe >/dev/null 2>&1 || true)
  row+=,$(now)
  "$linux/kvo_example_export" linux.wav "${clips[@]}" >/dev/null
  row+=,$(now)
  for h in "${hosts[@]}"; do
    (cd "$h" && wine kvo_example_export.exe out.wav "${clips[@]/#/../}" >/dev/null)
    row+=,$(now)
  done
  times+=("$row")
done
for h in "${hosts[@]}"; do cmp linux.wav "$h/out.wav"; done

python3 - "$seconds" "${#others[@]}" "${times[@]}" <<'PY'
import statistics, sys
seconds, others = float(sys.argv[1]), int(sys.argv[2])
rounds = [list(map(float, r.split(","))) for r in sys.argv[3:]]
def median(k):
    return statistics.median(r[k + 1] - r[k] for r in rounds)
start, linux = median(0), median(1)
print(f"Wine start-up:       {start:.2f} s (the host without arguments)")
print(f"Linux library:       {linux:.2f} s, {seconds / linux:.0f}x real time")
names = ["DLL (Wine)"] + [f"other DLL {i + 1} (Wine)" for i in range(others)]
for k, name in enumerate(names, start=2):
    t = median(k)
    own = max(t - start, 1e-9)
    print(f"{name + ':':<21}{t:.2f} s, {linux / t:.2f} of the Linux library; "
          f"without the start-up {own:.2f} s, {linux / own:.2f} of it")
PY
echo "every export is the same file as the Linux library's"
