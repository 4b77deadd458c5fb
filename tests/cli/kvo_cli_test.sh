#!/usr/bin/env bash
# The kvo tool: malformed arrangements name their line and fail; a small
# arrangement exports to a WAV file of the expected length; an output file
# that cannot be created fails the export.
#   kvo_cli_test.sh KVO DATA_DIR
set -u
kvo=$(realpath "$1")
data=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/"
failures=0

expect_error() { # NAME LINE-MESSAGE-PATTERN ARRANGEMENT-TEXT
  printf '%s' "$3" > "$work/$1.arr"
  out=$("$kvo" export "$work/$1.arr" "$work/$1.wav" 2>&1)
  code=$?
  if [ "$code" -eq 0 ] || ! grep -qE "$2" <<<"$out"; then
    echo "FAIL $1: exit $code, output: $out"
    failures=$((failures + 1))
  fi
}

clip="$data/s16_44100_stereo.wav"
expect_error bad_time "bad_time.arr:3: 'x1' is not a time" $'# c\n0 0 '"$clip"$'\n1 x1 '"$clip"$'\n'
expect_error bad_track "bad_track.arr:1: '16' is neither a track" $'16 0 '"$clip"$'\n'
expect_error bad_gain "bad_gain.arr:2: 'gain=70000' is not" $'\n0 0 '"$clip"$' gain=70000\n'
expect_error bad_option "bad_option.arr:1: 'speed=2' is not" $'0 0 '"$clip"$' speed=2\n'
expect_error bad_place "bad_place.arr:1: expected 'place TRACK" $'place 3 up\n'
expect_error bad_step "bad_step.arr:1: '1:16' is not a time" $'0 1:16 '"$clip"$'\n'
expect_error no_file "no_file.arr:1: a clip needs TRACK START FILE" $'0 0\n'
expect_error open_quote "open_quote.arr:1: a quoted file name is not closed" $'0 0 "a b.wav\n'
many=""
for i in $(seq 0 29); do many+="0 $i $clip"$'\n'; done
expect_error too_many "too_many.arr:30: track 0 already has 29 clips" "$many"
expect_error empty "nothing to export" $'# nothing\n'
expect_error missing_clip "missing_clip.arr:2: .*nope.wav cannot be read" $'0 0 '"$clip"$'\n1 0 nope.wav\n'
expect_error adpcm_clip "adpcm_clip.arr:1: .* is a WAV file but not PCM" $'0 0 '"$data/adpcm_22050_mono.wav"$'\n'

if "$kvo" export "$work/missing.arr" "$work/x.wav" 2>/dev/null; then
  echo "FAIL: a missing arrangement exported"; failures=$((failures + 1))
fi
if "$kvo" info "$work/missing.wav" >/dev/null; then
  echo "FAIL: info of a missing file succeeded"; failures=$((failures + 1))
fi

# Two clips, the second one step in: the export lasts until the second ends.
printf '0 0 %s\n1 0:1 %s gain=128\n' "$clip" "$data/u8_22050_mono.wav" > "$work/ok.arr"
if ! "$kvo" export "$work/ok.arr" "$work/ok.wav" 2>/dev/null; then
  echo "FAIL: export of ok.arr"; failures=$((failures + 1))
else
  want="ok.wav: 0.157 s (27724 bytes"
  got=$(cd "$work" && "$kvo" info ok.wav)
  if ! grep -qF "$want" <<<"$got"; then
    echo "FAIL: exported length: $got (want $want)"; failures=$((failures + 1))
  fi
fi
# An output file that cannot be created fails the export and names it.
for target in "$work/no-such-dir/x.wav" "$work"; do
  if out=$("$kvo" export "$work/ok.arr" "$target" 2>&1) || ! grep -qF "cannot create" <<<"$out"; then
    echo "FAIL: export to $target: $out"; failures=$((failures + 1))
  fi
done
# At 50400 Hz the same 6931 frames resample to 6065 (step 74898/65536).
if ! "$kvo" export "$work/ok.arr" "$work/fast.wav" --speed 50400 2>/dev/null; then
  echo "FAIL: export at 50400 Hz"; failures=$((failures + 1))
elif [ "$(stat -c %s "$work/fast.wav")" -ne $((44 + 24260)) ]; then
  echo "FAIL: fast.wav is $(stat -c %s "$work/fast.wav") bytes"; failures=$((failures + 1))
fi
if "$kvo" export "$work/ok.arr" "$work/slow.wav" --speed 30000 2>/dev/null; then
  echo "FAIL: a speed out of range was taken"; failures=$((failures + 1))
fi
# A loop render of a short sound: one block, half a bar of mono.
if ! "$kvo" loop "$clip" "$work/loop.wav" --pitch 2 --slider CutOff=9000 --slider filterled=1 2>/dev/null; then
  echo "FAIL: kvo loop"; failures=$((failures + 1))
elif [ "$(stat -c %s "$work/loop.wav")" -ne $((44 + 75600)) ]; then
  echo "FAIL: loop.wav is $(stat -c %s "$work/loop.wav") bytes"; failures=$((failures + 1))
fi
if "$kvo" loop "$clip" "$work/bad.wav" --slider Volume=3 2>/dev/null || [ -e "$work/bad.wav" ]; then
  echo "FAIL: kvo loop took an unknown slider"; failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "all kvo checks passed"
exit "$failures"
