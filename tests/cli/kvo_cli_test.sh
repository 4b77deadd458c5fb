#!/usr/bin/env bash
# The kvo tool, run as a user runs it: malformed arrangements name their line
# and fail; each file the engine cannot take gets its own cause; sounds of
# other formats and rates are converted; outputs are checked before the job;
# status bits, signals, sinks, help, version and exit codes; the pictures.
#   kvo_cli_test.sh KVO DATA_DIR PROBE   (PROBE: tests/cli/probe.cpp built)
set -u
kvo=$(realpath "$1")
data=$(realpath "$2")
probe=$(realpath "$3")
cli=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp/"
mkdir -p "$TMPDIR"
export KVO_AUDIO=null KVO_MIXER=model
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The 32-bit field at a byte offset of a file.
field32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# A WAV file whose header states the bytes it holds.
header_true() {
  local size; size=$(stat -c %s "$1")
  [ "$(field32 "$1" 40)" -eq $((size - 44)) ] && [ "$(field32 "$1" 4)" -eq $((size - 8)) ]
}
# True once COMMAND succeeds, polled every 50 ms; false after SECONDS.
wait_until() { # SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
}
# True when FILE exists and holds more than BYTES.
larger() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -gt "$2" ]; }
# No file of kvo's or of the engine's left in the temporary directory.
temp_clean() { [ -z "$(ls -A "$TMPDIR")" ]; }

expect_error() { # NAME EXIT MESSAGE-PATTERN ARRANGEMENT-TEXT
  printf '%s' "$4" > "$work/$1.arr"
  out=$("$kvo" export "$work/$1.arr" "$work/$1.wav" 2>&1)
  code=$?
  if [ "$code" -ne "$2" ] || ! grep -qE "$3" <<<"$out"; then fail "$1: exit $code, output: $out"; fi
  [ -e "$work/$1.wav" ] && fail "$1: wrote $1.wav"
}

clip="$data/s16_44100_stereo.wav"
expect_error bad_time 1 "bad_time.arr:3: 'x1' is not a time \(seconds 0 to 9999, or BAR:STEP 0:0 to 5832:12\)" \
  $'# c\n0 0 '"$clip"$'\n1 x1 '"$clip"$'\n'
expect_error bad_track 1 "bad_track.arr:1: '16' is neither a track" $'16 0 '"$clip"$'\n'
expect_error bad_gain 1 "bad_gain.arr:2: 'gain=70000' is not" $'\n0 0 '"$clip"$' gain=70000\n'
expect_error bad_option 1 "bad_option.arr:1: 'speed=2' is not" $'0 0 '"$clip"$' speed=2\n'
expect_error bad_place 1 "bad_place.arr:1: expected 'place TRACK" $'place 3 up\n'
expect_error bad_step 1 "bad_step.arr:1: '1:16' is not a time" $'0 1:16 '"$clip"$'\n'
expect_error no_file 1 "no_file.arr:1: a clip needs TRACK START FILE" $'0 0\n'
expect_error open_quote 1 "open_quote.arr:1: a quoted file name is not closed" $'0 0 "a b.wav\n'
many=""
for i in $(seq 0 29); do many+="0 $i $clip"$'\n'; done
expect_error too_many 1 "too_many.arr:30: track 0 already has 29 clips.*at most 29 per track" "$many"
expect_error empty 1 "nothing to export" $'# nothing\n'
# A track pair sets both tracks' placement: one that clashes with another
# line's is an error naming both lines.
expect_error pair_clash 1 "pair_clash.arr:2: the pair '3\+4' places track 3 left, but line 1 placed it centre" \
  $'place 3 centre\n3+4 0 '"$clip"$'\n'
expect_error place_clash 1 "place_clash.arr:3: 'place 4 left' places track 4 left, but line 1 placed it right" \
  $'3+4 0 '"$clip"$'\nplace 3 left\nplace 4 left\n'
expect_error bad_pair 1 "bad_pair.arr:1: '3\+3' is neither a track number 0..15, a pair" $'3+3 0 '"$clip"$'\n'
# The 9999 s limit, stated where it is passed.
expect_error past_limit 1 "past_limit.arr:1: '10000' is not a time \(seconds 0 to 9999" $'0 10000 '"$clip"$'\n'
expect_error past_grid 1 "past_grid.arr:1: '5832:13' is not a time" $'0 5832:13 '"$clip"$'\n'
expect_error past_end 1 "past_end.arr:1: expected 'end TIME'.*9999" $'end 9999.5\n'
# One cause per refusal, with the system's reason.
printf 'hello, not a sound\n' > "$work/text.wav"
head -c 132 "$clip" > "$work/short.wav" # a whole WAV file of 22 frames
printf '\x7c\x00\x00\x00' | dd of="$work/short.wav" bs=1 seek=4 conv=notrunc status=none
printf '\x58\x00\x00\x00' | dd of="$work/short.wav" bs=1 seek=40 conv=notrunc status=none
expect_error missing_clip 1 "missing_clip.arr:2: .*nope.wav: No such file or directory$" \
  $'0 0 '"$clip"$'\n1 0 nope.wav\n'
expect_error text_clip 1 "text_clip.arr:1: .*text.wav: not a WAV or tP file" $'0 0 '"$work/text.wav"$'\n'
expect_error short_clip 1 "short_clip.arr:1: .*short.wav: shorter than 270 bytes: the engine needs at least that much$" \
  $'0 0 '"$work/short.wav"$'\n'
expect_error dir_clip 1 "dir_clip.arr:1: .*: Is a directory$" $'0 0 '"$work"$'\n'
for f in missing.wav text.wav short.wav; do
  out=$("$kvo" info "$work/$f" 2>"$work/info.err") && fail "info of $f succeeded: $out"
  [ -z "$out" ] && [ "$(wc -l < "$work/info.err")" -eq 1 ] || fail "info of $f: $out $(cat "$work/info.err")"
done
"$kvo" export "$work/missing.arr" "$work/x.wav" 2>/dev/null && fail "a missing arrangement exported"

# Two clips, the second one step in: the export lasts until the second ends.
printf '0 0 %s\n1 0:1 %s gain=128\n' "$clip" "$data/u8_22050_mono.wav" > "$work/ok.arr"
out=$("$kvo" export "$work/ok.arr" "$work/ok.wav" 2>&1) || fail "export of ok.arr: $out"
got=$(cd "$work" && "$kvo" info ok.wav)
# A stereo file: what the engine plays of it when a host queues it as it is,
# what kvo does, and the length.
want="ok.wav: WAV 16-bit PCM, stereo, 44100 Hz, 0.157 s; queued as it is, the engine plays its left channel only: \
kvo mixes it to 16-bit mono 44100 Hz for one track ((L+R)/2 with dither) and keeps its left and right for a \
track pair (TRACK+TRACK): 0.157 s, 27724 bytes"
grep -qF "$want" <<<"$got" || fail "exported length: $got (want $want)"
# The progress bar only on a terminal: not here, where stderr is a pipe.
grep -qF '[#' <<<"$out" && fail "a progress bar into a pipe: $out"
if command -v script >/dev/null; then
  tty=$(script -qec "'$kvo' export '$work/ok.arr' '$work/tty.wav'" /dev/null)
  grep -qE 'export \[#{40}\] 100%  0:[0-9]{2} elapsed, 0:[0-9]{2} left, [0-9.]+x real time' <<<"$tty" ||
    fail "no bar with the times and the speed on a terminal: $tty"
  tty=$(script -qec "'$kvo' export -q '$work/ok.arr' '$work/tty.wav'" /dev/null)
  [ -z "$(tr -d '\r\n' <<<"$tty")" ] || fail "-q still printed: $tty"
fi

# An output the export cannot create stops it before it starts, with the
# system's reason.
for case in "$work/no-such-dir/x.wav:No such file or directory" "$work:Is a directory"; do
  target=${case%:*}
  out=$("$kvo" export "$work/ok.arr" "$target" 2>&1)
  code=$?
  [ "$code" -eq 4 ] && grep -qF "cannot create $target: ${case##*:}" <<<"$out" || fail "export to $target: $code $out"
  grep -q "^wrote" <<<"$out" && fail "export to $target claims it wrote: $out"
done
# An output that is an input is refused, and the input stays as it was.
cp "$clip" "$work/mine.wav"
printf '0 0 %s\n' "$work/mine.wav" > "$work/mine.arr"
before=$(cksum < "$work/mine.wav")
for target in "$work/mine.wav" "$work/./mine.wav" "$work/mine.arr"; do
  out=$("$kvo" export "$work/mine.arr" "$target" --type wav 2>&1)
  code=$?
  [ "$code" -eq 1 ] && grep -qE "writing it would destroy it" <<<"$out" || fail "export over $target: $code $out"
done
[ "$(cksum < "$work/mine.wav")" = "$before" ] || fail "the clip was overwritten"
out=$(KVO_AUDIO= "$kvo" play "$work/mine.arr" --out "$work/mine.wav" 2>&1) && fail "play --out over a clip: $out"
# A file that grows past its limit: the export says the write failed.
printf 'end 20\n0 0 %s\n' "$clip" > "$work/long.arr"
out=$(trap '' XFSZ; ulimit -f 64; "$kvo" export "$work/long.arr" "$work/limited.wav" 2>&1)
code=$?
[ "$code" -eq 4 ] && grep -qF "writing the file failed" <<<"$out" || fail "export past a size limit: $code $out"
grep -q "^wrote" <<<"$out" && fail "a failed write claims it wrote: $out"
header_true "$work/limited.wav" || fail "limited.wav's header does not state what it holds"

# Sounds the engine does not play as they are: the same 0.05 s of sound as
# 24-bit (extensible and plain header), float, FLAC and 6-channel WAV (the
# LFE left out) export sample for sample as the 16-bit file does.
printf '0 0 %s\n' "$clip" > "$work/ref.arr"
"$kvo" export -q "$work/ref.arr" "$work/ref.wav" || fail "export of the 16-bit reference"
for f in s24_44100_stereo_ext.wav s24_44100_stereo_plain.wav f32_44100_stereo.wav s16_44100_stereo.flac \
  s16_44100_6ch_ext.wav s16_44100_6ch_plain.wav; do
  printf '0 0 %s\n' "$cli/data/$f" > "$work/conv.arr"
  out=$("$kvo" export "$work/conv.arr" "$work/conv.wav" 2>&1) || fail "export of $f: $out"
  [ "$(grep -c "^kvo: .*$f (.*): a track is mono: mixed to 16-bit mono 44100 Hz, (L+R)/2 with dither" <<<"$out")" \
    -eq 1 ] || fail "no one line about converting $f: $out"
  cmp -s "$work/ref.wav" "$work/conv.wav" || fail "$f exports other samples than the 16-bit file"
  info=$("$kvo" info "$cli/data/$f")
  grep -qE ": (WAV|FLAC).* 44100 Hz, 0.050 s; the engine cannot play it as it is: kvo mixes it to 16-bit mono \
44100 Hz for one track .*: 0.050 s, 8820 bytes" <<<"$info" || fail "info of $f: $info"
done
# Stereo on the engine's mono tracks: a pair plays the left channel on its
# first track, placed left, and the right on its second, placed right; on one
# track a stereo clip is mixed to mono, (L+R)/2, said once in one line, and
# neither channel is lost (a host queuing the file as it is hears only the
# left one). A pair is drawn on both its lanes.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }
near() { awk -v got="$1" -v want="$2" 'BEGIN { split(got, g, " "); n = split(want, w, " ");
  for (i = 1; i <= n; i++) if (g[i] < w[i] - 2 || g[i] > w[i] + 2) exit 1 }'; }
"$probe" sine "$work/pad.wav" 1 220 440 && "$probe" sine "$work/right.wav" 1 0 440 || fail "probe sine"
printf '3+4 0:0 pad.wav\n' > "$work/pair.arr"
out=$("$kvo" export "$work/pair.arr" "$work/pair.wav" 2>&1) || fail "export of a pair: $out"
got=$("$probe" hz "$work/pair.wav")
near "$got" "220 440" || fail "the pair plays $got Hz, want 220 left and 440 right"
grep -qF "its left channel for track 3, its right for track 4" <<<"$out" || fail "the pair's split was not told: $out"
"$kvo" draw -q "$work/pair.arr" "$work/pair.png" --width 640 && [ "$(png_size "$work/pair.png")" = "640x200" ] ||
  fail "the pair is not drawn on two lanes"
printf '3 0 right.wav\n5 0.5 right.wav\n' > "$work/mono.arr"
out=$("$kvo" export "$work/mono.arr" "$work/mono.wav" 2>&1) || fail "export of stereo on one track: $out"
[ "$(grep -c "right.wav (WAV 16-bit PCM, stereo, 44100 Hz): a track is mono: mixed to 16-bit mono 44100 Hz, \
(L+R)/2 with dither" <<<"$out")" -eq 1 ] || fail "no one line about mixing right.wav to mono: $out"
got=$("$probe" hz "$work/mono.wav")
near "$got" "440 440" || fail "the right channel on one track plays $got Hz, want 440 in the centre"

# 48000 Hz: 2400 frames become 2205 at 44100 Hz, not 2400 played 8.8 % slow;
# the conversion (with its dither) is the same every time. ADPCM is read too.
printf '0 0 %s\n' "$data/s16_48000_stereo.wav" > "$work/r48.arr"
"$kvo" export -q "$work/r48.arr" "$work/r48a.wav" && "$kvo" export -q "$work/r48.arr" "$work/r48b.wav" ||
  fail "export of a 48000 Hz clip"
[ "$(stat -c %s "$work/r48a.wav")" -eq $((44 + 2205 * 4)) ] || fail "r48a.wav is $(stat -c %s "$work/r48a.wav") bytes"
cmp -s "$work/r48a.wav" "$work/r48b.wav" || fail "two conversions of one file differ"
printf '0 0 %s\n' "$data/adpcm_22050_mono.wav" > "$work/adpcm.arr"
"$kvo" export -q "$work/adpcm.arr" "$work/adpcm.wav" || fail "export of an ADPCM clip"
temp_clean || fail "temporary files left: $(ls "$TMPDIR")"

# Clips that would play nowhere are reported: after the end line, or running
# past 9999 s (drawn, which reads the arrangement as export does).
printf 'end 1\n0 0 %s\n0 2 %s\n' "$clip" "$clip" > "$work/late.arr"
out=$("$kvo" export "$work/late.arr" "$work/late.wav" 2>&1)
grep -qF "late.arr:3: warning: the clip starts at 2.000 s, not before the arrangement's end at 1.000 s: it is not played" \
  <<<"$out" || fail "a clip after the end: $out"
printf '0 9998.5 %s length=1\n' "$clip" > "$work/edge.arr"
out=$("$kvo" draw "$work/edge.arr" "$work/edge.png" 2>&1)
grep -qF "edge.arr:1: warning: the clip runs past 9999 s (5832:12)" <<<"$out" || fail "a clip past the limit: $out"

# At 50400 Hz the same 6931 frames resample to 6065 (step 74898/65536); at
# 37800 Hz to 8087 (56174/65536): the whole arrangement, with a true header.
for case in 50400:6065 37800:8087 44100:6931; do
  speed=${case%:*} frames=${case#*:}
  "$kvo" export -q "$work/ok.arr" "$work/speed.wav" --speed "$speed" || fail "export at $speed Hz"
  [ "$(stat -c %s "$work/speed.wav")" -eq $((44 + 4 * frames)) ] ||
    fail "at $speed Hz: $(stat -c %s "$work/speed.wav") bytes, want $((44 + 4 * frames))"
  header_true "$work/speed.wav" || fail "at $speed Hz the header says $(field32 "$work/speed.wav" 40) bytes"
done
"$kvo" export "$work/ok.arr" "$work/slow.wav" --speed 30000 2>/dev/null
[ $? -eq 2 ] || fail "a speed out of range was not a usage error"

# Ctrl-C (or SIGTERM) stops an export or a play cleanly: the file's header
# states what it holds, no temporary file is left, exit 128 + the signal.
printf 'end 3000\n0 0 %s\n1 0 %s\n' "$clip" "$data/s16_48000_stereo.wav" > "$work/huge.arr"
interrupt() { # SIGNAL EXIT COMMAND...
  local sig=$1 want=$2; shift 2
  "$@" 2>"$work/int.err" &
  local pid=$!
  wait_until 60 larger "$work/int.wav" 100000 || fail "$* wrote no 100000 bytes in 60 s"
  kill -"$sig" "$pid"
  wait "$pid"
  local code=$?
  [ "$code" -eq "$want" ] || fail "$* after SIG$sig: exit $code: $(cat "$work/int.err")"
  header_true "$work/int.wav" || fail "$* after SIG$sig: the header says $(field32 "$work/int.wav" 40) bytes"
  temp_clean || fail "$* after SIG$sig: temporary files left: $(ls "$TMPDIR")"
  rm -f "$work/int.wav"
}
interrupt INT 130 "$kvo" export "$work/huge.arr" "$work/int.wav"
interrupt TERM 143 "$kvo" export "$work/huge.arr" "$work/int.wav"
interrupt INT 130 "$kvo" play "$work/huge.arr" --out "$work/int.wav"
# A closed terminal (SIGHUP) finishes the file as Ctrl-C does; so does a
# closed standard output (SIGPIPE), which leaves nothing behind either.
interrupt HUP 129 "$kvo" export "$work/huge.arr" "$work/int.wav"
printf 'end 20\n0 0 %s\n' "$clip" > "$work/twenty.arr"
"$kvo" export -q "$work/twenty.arr" - 2>/dev/null | head -c 100 >/dev/null
code=${PIPESTATUS[0]}
[ "$code" -eq 141 ] || fail "export into a closed pipe: exit $code"
temp_clean || fail "export into a closed pipe: temporary files left: $(ls "$TMPDIR")"

# kvo play says where the sound goes, and warns when that is nowhere.
out=$(KVO_AUDIO=null "$kvo" play "$work/ok.arr" 2>&1) || fail "play into null: $out"
grep -qF "kvo play: playing through KVO_AUDIO=null" <<<"$out" || fail "play names no sink: $out"
printf '' > "$work/asound.conf"
out=$(env -u KVO_AUDIO PULSE_SERVER="unix:$work/no-server" ALSA_CONFIG_PATH="$work/asound.conf" \
  "$kvo" play "$work/ok.arr" 2>&1) || fail "play without pulse and alsa: $out"
grep -qF "kvo play: warning: neither pulse nor alsa opened (pulse: " <<<"$out" &&
  grep -qF "playing into the null sink" <<<"$out" || fail "no warning of the null sink: $out"
# Quiet, that warning is all: one line naming what was tried, none of the
# sound library's own messages, each refusal once.
out=$(env -u KVO_AUDIO PULSE_SERVER="unix:$work/no-server" ALSA_CONFIG_PATH="$work/asound.conf" \
  "$kvo" play -q "$work/ok.arr" 2>&1)
[ "$(wc -l <<<"$out")" -eq 1 ] && grep -qE "\(pulse: .*, alsa: .*\)" <<<"$out" || fail "play -q without a device said: $out"
out=$(KVO_AUDIO=alsa ALSA_CONFIG_PATH="$work/asound.conf" "$kvo" play -q "$work/ok.arr" 2>&1)
[ $? -eq 3 ] && grep -qF "no sound device" <<<"$out" && [ "$(wc -l <<<"$out")" -eq 1 ] ||
  fail "play on a sink that does not open: $out"

# The output's format is its extension's (or --type's), written through
# libsndfile: FLAC, AIFF and Ogg Vorbis read back as the WAV file (Vorbis
# within its loss), as does `-`, standard output, in a pipe. An extension kvo
# does not write is a usage error and writes nothing; so is a picture that is
# neither PNG nor SVG.
"$kvo" export -q "$work/ok.arr" "$work/fmt.wav" || fail "export to WAV"
for case in fmt.flac:flac fmt.aiff:aiff fmt.aif:aiff fmt.ogg:ogg fmt.data:flac:--type-flac -:wav:stdout \
  -:flac:--type-flac-stdout; do
  IFS=: read -r name kind how <<<"$case"
  args=("$work/$name")
  [ "$name" = - ] && args=(-)
  case $how in --type-flac*) args+=(--type flac) ;; esac
  if [ "$name" = - ]; then
    "$kvo" export -q "$work/ok.arr" "${args[@]}" | cat > "$work/fmt-stdout" || fail "export to $case"
    name=fmt-stdout
  else
    "$kvo" export -q "$work/ok.arr" "${args[@]}" || fail "export to $case"
  fi
  read -r frames_a frames_b most rms level <<<"$("$probe" diff "$work/fmt.wav" "$work/$name")"
  [ "${frames_a:-0}" -eq 6931 ] && [ "${frames_b:-0}" -eq 6931 ] || fail "$case: frames $frames_a, $frames_b"
  if [ "$kind" = ogg ]; then
    awk -v r="$rms" -v l="$level" 'BEGIN { exit !(r * 20 < l) }' || fail "$case: differs by $rms rms of $level"
  else
    [ "$most" -eq 0 ] || fail "$case: differs by up to $most"
  fi
  info=$("$kvo" info "$work/$name")
  want=$(case $kind in flac) echo FLAC ;; aiff) echo AIFF ;; ogg) echo "Ogg Vorbis" ;; wav) echo WAV ;; esac)
  grep -qE ": $want[ ,]" <<<"$info" || fail "$case is no $want file: $info"
done
for command in "export $work/ok.arr $work/fmt.mp3" "export $work/ok.arr $work/fmt" "draw $work/ok.arr $work/fmt.jpg" \
  "loop $clip $work/fmt.mp3" "matrix $clip x $work/fmt.mp3" "play $work/ok.arr --out $work/fmt.mp3"; do
  out=$("$kvo" $command 2>&1)
  code=$?
  [ "$code" -eq 2 ] && grep -qE "names no (format|picture) kvo" <<<"$out" || fail "kvo $command: exit $code: $out"
  [ -e "$work/fmt.mp3" ] || [ -e "$work/fmt.jpg" ] || [ -e "$work/fmt" ] && fail "kvo $command wrote its output"
done
"$kvo" draw -q "$work/ok.arr" "$work/ok.svg" && head -c 200 "$work/ok.svg" | grep -q "<svg" || fail "draw to SVG"
"$kvo" wave -q "$clip" "$work/wave.svg" && head -c 200 "$work/wave.svg" | grep -q "<svg" || fail "wave to SVG"
temp_clean || fail "temporary files left after the formats: $(ls "$TMPDIR")"

# Runs in parallel in one TMPDIR: each has its own directory for the
# engine's files, so each makes the same bytes as it does alone.
jobs_alone() {
  "$kvo" export -q "$work/twenty.arr" "$work/par-$1-export.wav" &&
    "$kvo" loop -q "$clip" "$work/par-$1-loop.wav" --pitch 3 &&
    "$kvo" matrix -q "$clip" 'x.+7.' "$work/par-$1-matrix.wav"
}
jobs_alone alone || fail "the runs alone"
pids=()
for n in 1 2; do
  "$kvo" export -q "$work/twenty.arr" "$work/par-$n-export.wav" & pids+=($!)
  "$kvo" loop -q "$clip" "$work/par-$n-loop.wav" --pitch 3 & pids+=($!)
  "$kvo" matrix -q "$clip" 'x.+7.' "$work/par-$n-matrix.wav" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a run in parallel failed (exit $?)"; done
for n in 1 2; do
  for job in export loop matrix; do
    cmp -s "$work/par-alone-$job.wav" "$work/par-$n-$job.wav" || fail "$job run $n in parallel differs from alone"
  done
done
temp_clean || fail "temporary files left after the parallel runs: $(ls "$TMPDIR")"

# An output that is an input is refused in every command, the input kept.
cp "$clip" "$work/keep.wav"
before=$(cksum < "$work/keep.wav")
for command in "loop $work/keep.wav $work/keep.wav" "loop $work/keep.wav $work/./keep.wav --pitch 2" \
  "matrix $work/keep.wav x $work/keep.wav" \
  "record $work/mine.wav --over $work/mine.arr" "play $work/mine.arr --out $work/mine.wav"; do
  out=$(KVO_WAVEIN=none "$kvo" $command 2>&1)
  code=$?
  [ "$code" -eq 1 ] && grep -qE "writing it would destroy it" <<<"$out" || fail "kvo $command: exit $code: $out"
done
[ "$(cksum < "$work/keep.wav")" = "$before" ] || fail "an input was overwritten"
# An arrangement that is a directory is said to be one.
out=$("$kvo" export "$work" "$work/x.wav" 2>&1)
[ $? -eq 1 ] && grep -qF "$work: cannot open the arrangement: Is a directory" <<<"$out" || fail "export of a directory: $out"

# Help for every command, the version from the header, the exit codes.
for command in selfcheck export play info wave draw loop matrix drums record mixer; do
  for flag in -h --help; do
    out=$("$kvo" "$command" "$flag" 2>&1) && grep -q "^usage: kvo $command" <<<"$out" ||
      fail "kvo $command $flag: $out"
  done
done
version=$(sed -n 's/^#define KVO32T2_VERSION_STRING "\(.*\)"/\1/p' "$cli/../../include/kvo32t2.h")
out=$("$kvo" --version) && grep -qF "kvo32t2 library $version" <<<"$out" && grep -q "^build: " <<<"$out" ||
  fail "kvo --version: $out (want $version)"
out=$("$kvo" --help)
for code in "0    done" "1    bad input" "2    usage" "3    no sound device" "4    the output" "130  interrupted"; do
  grep -qF "  $code" <<<"$out" || fail "kvo --help lacks exit code '$code'"
done
grep -qF "129 by SIGHUP" <<<"$out" && grep -qF "141 by SIGPIPE" <<<"$out" || fail "kvo --help lacks SIGHUP or SIGPIPE"
"$kvo" export "$work/ok.arr" 2>/dev/null
[ $? -eq 2 ] || fail "a missing argument was not a usage error"

# Pictures: a PNG of the stated size (its IHDR), made by cairo.
"$kvo" wave -q "$clip" "$work/wave.png" --columns 400 || fail "kvo wave IN OUT.png"
[ "$(png_size "$work/wave.png")" = "480x274" ] || fail "wave.png is $(png_size "$work/wave.png")"
"$kvo" wave -q "$cli/data/s16_44100_6ch_ext.wav" --png "$work/wave6.png" || fail "kvo wave --png of 6 channels"
"$kvo" draw -q "$work/ok.arr" "$work/ok.png" --width 640 || fail "kvo draw"
[ "$(png_size "$work/ok.png")" = "640x200" ] || fail "ok.png is $(png_size "$work/ok.png")"
out=$("$kvo" wave "$clip" "$clip" 2>&1) && fail "wave over its own sound: $out"
# Narrow, the picture still holds its title; a stereo sound is drawn in two
# lanes: of a silent left and a loud right the upper half is empty where one
# lane would be filled, the lower half filled where one lane would be empty.
"$kvo" wave -q "$clip" "$work/narrow.png" --columns 20 || fail "kvo wave --columns 20"
width=$(png_size "$work/narrow.png")
[ "${width%x*}" -ge 300 ] || fail "narrow.png is $width: its title is cut"
"$kvo" wave -q "$work/right.wav" "$work/lanes.png" --columns 400 || fail "kvo wave of right.wav"
[ "$("$probe" pixel "$work/lanes.png" 60 100)" = F5F5FA ] && [ "$("$probe" pixel "$work/lanes.png" 60 190)" != F5F5FA ] ||
  fail "right.wav is not drawn in two lanes"
out=$("$kvo" draw "$work/ok.arr" "$work/no-such-dir/x.png" 2>&1)
[ $? -eq 4 ] && grep -qF "No such file or directory" <<<"$out" || fail "draw into a missing directory: $out"
temp_clean || fail "temporary files left after the pictures: $(ls "$TMPDIR")"

# A loop render of a short sound: one block, half a bar of mono; a slider the
# effect commands do not know is a usage error and renders nothing.
"$kvo" loop -q "$clip" "$work/loop.wav" --pitch 2 --slider CutOff=9000 --slider filterled=1 ||
  fail "kvo loop"
[ "$(stat -c %s "$work/loop.wav")" -eq $((44 + 75600)) ] || fail "loop.wav is $(stat -c %s "$work/loop.wav") bytes"
"$kvo" loop "$clip" "$work/bad.wav" --slider Volume=3 2>/dev/null
[ $? -eq 2 ] && [ ! -e "$work/bad.wav" ] || fail "kvo loop took an unknown slider"
temp_clean || fail "temporary files left after the loop: $(ls "$TMPDIR")"

# --pitch is the equal-tempered ratio: on a sine whose grains meet in phase
# (431.8237 Hz at 11 semitones up) the render is the ratio to a cent (the
# "Taste" step was 3.4 cents sharp there). On other sines the grains' phase
# moves a pure tone by as much as --help states: 74 cents for --pitch, 84 for
# --tempo.
cents() { python3 -c "import math, sys; print(abs(1200 * math.log2(float(sys.argv[1]) / float(sys.argv[2]))))" "$@"; }
within() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)" "$@"; }
"$probe" sine "$work/aligned.wav" 3 431.8237 && "$probe" sine "$work/a440.wav" 3 440 || fail "probe sine"
for c in "aligned.wav --pitch 11|815.1746|1" "a440.wav --pitch 3|523.2511|74" "a440.wav --pitch -12|220|74" \
  "a440.wav --tempo 125|440|84" "a440.wav --tempo 60|440|84"; do
  IFS='|' read -r args want most <<<"$c"
  read -r in opts <<<"$args"
  # shellcheck disable=SC2086
  "$kvo" loop -q "$work/$in" "$work/pitched.wav" $opts || fail "kvo loop $args"
  got=$("$probe" pitch "$work/pitched.wav") || fail "no pitch in the render of $args"
  within "$(cents "$got" "$want")" "$most" || fail "kvo loop $args: $got Hz, $want Hz asked (at most $most cents off)"
done
temp_clean || fail "temporary files left after the pitched loops: $(ls "$TMPDIR")"

# Recording with a file as the microphone: the take holds the file's samples
# exactly, then the silence after its end, and its header says so; over an
# arrangement with a count-in it is a take too. No input is exit 3, and a
# count-in without an arrangement a usage error.
mic="$cli/../../examples/kick.wav"
out=$(KVO_WAVEIN="file:$mic" "$kvo" record "$work/take.wav" --seconds 1 2>&1) || fail "kvo record: $out"
grep -qF "no sound lost" <<<"$out" || fail "kvo record did not say whether sound was lost: $out"
header_true "$work/take.wav" || fail "take.wav's header does not state what it holds"
size=$(stat -c %s "$work/take.wav")
[ "$size" -ge $((44 + 88200)) ] && [ "$size" -lt $((44 + 88200 * 2)) ] || fail "take.wav is $size bytes"
cmp -s <(tail -c +45 "$mic") <(tail -c +45 "$work/take.wav" | head -c 22050) ||
  fail "the take is not the microphone's samples"
[ -z "$(tail -c +$((45 + 22050)) "$work/take.wav" | tr -d '\0' | head -c 1)" ] ||
  fail "the take goes on with sound after the microphone's end"
KVO_WAVEIN="file:$mic" "$kvo" record -q "$work/over.wav" --count-in --over "$work/ok.arr" --seconds 0.5 ||
  fail "kvo record --count-in --over"
header_true "$work/over.wav" || fail "over.wav's header does not state what it holds"
# The arrangement recorded over is heard: the device plays its clips.
KVO_AUDIO="wav:$work/heard.wav" KVO_WAVEIN="file:$mic" "$kvo" record -q "$work/over.wav" \
  --over "$work/ok.arr" --seconds 0.5 || fail "kvo record --over"
[ -n "$(tail -c +45 "$work/heard.wav" | tr -d '\0' | head -c 1)" ] ||
  fail "kvo record --over played nothing of the arrangement"
# True once the temporary take holds more than BYTES.
take_holds() { larger "$(find "$TMPDIR" -name kvo32ra.tmp | head -n 1)" "$1"; }
# Records into WAV until the temporary take holds more than the microphone's
# 0.25 s (the file source runs in real time, so that much at least), then
# sends SIGNAL and waits for the tool.
take_until() { # SIGNAL WAV
  KVO_WAVEIN="file:$mic" "$kvo" record -q "$2" &
  local pid=$!
  wait_until 60 take_holds $((44 + 22050)) || fail "the take into $2 did not grow in 60 s"
  kill -"$1" "$pid"
  wait "$pid"
}
# Without --seconds Ctrl-C ends the take, which is finished as any other.
take_until INT "$work/ctrlc.wav"
header_true "$work/ctrlc.wav" && larger "$work/ctrlc.wav" $((44 + 22050)) ||
  fail "a take ended by Ctrl-C is not finished"
# SIGHUP (a closed terminal) finishes the take as Ctrl-C does.
take_until HUP "$work/hup.wav"
header_true "$work/hup.wav" && larger "$work/hup.wav" $((44 + 22050)) ||
  fail "a take ended by SIGHUP is not finished"
# An output that cannot be made is refused before anything is recorded, with
# the system's reason; the microphone's own file is refused as an output.
start=$SECONDS
out=$(KVO_WAVEIN="file:$mic" "$kvo" record "$work/missing/t.wav" --seconds 60 2>&1)
[ $? -eq 4 ] && grep -qF "No such file or directory" <<<"$out" && [ $((SECONDS - start)) -lt 30 ] ||
  fail "record into a missing directory: $out"
cp "$mic" "$work/mic.wav"
out=$(KVO_WAVEIN="file:$work/mic.wav" "$kvo" record "$work/mic.wav" --seconds 1 2>&1)
[ $? -eq 1 ] && grep -qF "is the wave input" <<<"$out" && cmp -s "$mic" "$work/mic.wav" ||
  fail "record over its own input: $out"
# A finished file that cannot be written (its directory gone during the
# take): the take is kept under a name of its own, which the tool names,
# with a header that states what it holds.
mkdir "$work/gone"
KVO_WAVEIN="file:$mic" "$kvo" record "$work/gone/t.wav" --seconds 60 2>"$work/gone.txt" &
pid=$!
wait_until 60 take_holds 44 || fail "the take into gone/t.wav did not grow in 60 s"
rmdir "$work/gone"
kill -INT "$pid"
wait "$pid"
code=$?
out=$(cat "$work/gone.txt")
kept=$(grep -o "kept in [^ ]*" <<<"$out" | cut -c9-)
[ "$code" -eq 4 ] && [ -n "$kept" ] && [ -f "$kept" ] && header_true "$kept" ||
  fail "a take whose file cannot be written is not kept where the tool says: exit $code, $out"
[ -n "$kept" ] && rm -f "$kept"
out=$(KVO_WAVEIN=none "$kvo" record "$work/none.wav" --seconds 1 2>&1)
[ $? -eq 3 ] && grep -qF "no wave input" <<<"$out" || fail "record without an input: $out"
"$kvo" record "$work/x.wav" --count-in 2>/dev/null
[ $? -eq 2 ] || fail "a count-in without an arrangement was not a usage error"
temp_clean || fail "temporary files left after recording: $(ls "$TMPDIR")"

# The mixer's volumes on the engine's scale: set and read back, from the
# mixer it names.
out=$("$kvo" mixer --wave 24576 --mic 32768 --select-mic) || fail "kvo mixer: $out"
grep -qE "^mixer +model$" <<<"$out" && grep -qE "^wave-out +24576 " <<<"$out" &&
  grep -qE "^microphone +32768 " <<<"$out" ||
  fail "kvo mixer read back: $out"
"$kvo" mixer --wave 40000 2>/dev/null
[ $? -eq 2 ] || fail "a volume above 32768 was not a usage error"

# The play matrix: whole bars of mono, as many as the steps fill or --bars
# says; steps past the grid are silent, a grid of rests is silence; a grid
# from a file with comments is the same; a sample the engine does not read as
# it is gets converted. Each bad grid or option is refused with its exit code
# and writes nothing.
wav_bytes() { stat -c %s "$1"; }
"$kvo" matrix -q "$clip" 'x... +7.. | -12.x.' "$work/m1.wav" || fail "kvo matrix, one bar"
[ "$(wav_bytes "$work/m1.wav")" -eq $((44 + 151200)) ] && header_true "$work/m1.wav" ||
  fail "m1.wav is $(wav_bytes "$work/m1.wav") bytes"
"$kvo" matrix -q "$clip" 'x...+7..-12.x.......' "$work/m2.wav" --bars 1 2>/dev/null
[ $? -eq 2 ] && [ ! -e "$work/m2.wav" ] || fail "20 steps went into one bar"
"$kvo" matrix -q "$clip" 'x...+7..-12.x...' "$work/m1b.wav" && cmp -s "$work/m1.wav" "$work/m1b.wav" ||
  fail "steps written together or apart differ"
printf '# a comment\nx... +7..  # and another\n| -12.x.\n' > "$work/grid.txt"
"$kvo" matrix -q "$clip" "@$work/grid.txt" "$work/m1c.wav" && cmp -s "$work/m1.wav" "$work/m1c.wav" ||
  fail "the grid from a file differs"
"$kvo" matrix -q "$clip" 'x' "$work/m4.wav" --bars 4 --short || fail "kvo matrix --bars 4 --short"
[ "$(wav_bytes "$work/m4.wav")" -eq $((44 + 604800)) ] || fail "m4.wav is $(wav_bytes "$work/m4.wav") bytes"
# In short mode only the first step sounds.
[ -n "$(od -An -tx1 -j44 -N9450 "$work/m4.wav" | tr -d ' 0\n')" ] || fail "the short strike is silent"
cmp -s <(tail -c $((604800 - 9450)) "$work/m4.wav") <(head -c $((604800 - 9450)) /dev/zero) ||
  fail "more than the short strike sounds"
"$kvo" matrix -q "$clip" '.... .... .... .... .' "$work/m0.wav" || fail "kvo matrix of rests"
[ "$(wav_bytes "$work/m0.wav")" -eq $((44 + 302400)) ] &&
  cmp -s <(tail -c 302400 "$work/m0.wav") <(head -c 302400 /dev/zero) || fail "rests are not two bars of silence"
out=$("$kvo" matrix "$data/s16_48000_stereo.wav" 'x' "$work/m48.wav" 2>&1) || fail "kvo matrix of 48000 Hz: $out"
grep -q "converted from 48000 Hz" <<<"$out" || fail "the conversion of the sample was not told: $out"
grep -q "wrote $work/m48.wav: 1 bar of matrix" <<<"$out" || fail "kvo matrix said: $out"
sixty_five=$(printf 'x%.0s' $(seq 65))
while IFS='|' read -r name code pattern args; do
  eval "set -- $args"
  out=$("$kvo" matrix "$@" 2>&1)
  got=$?
  [ "$got" -eq "$code" ] && grep -qE -- "$pattern" <<<"$out" || fail "matrix $name: exit $got, output: $out"
  [ -e "$work/mbad.wav" ] && fail "matrix $name: wrote mbad.wav" && rm -f "$work/mbad.wav"
done <<EOF2
no step|2|'y' is no step|"$clip" 'x.y' "$work/mbad.wav"
pitch past an octave|2|'\+13' is not a pitch|"$clip" 'x+13' "$work/mbad.wav"
65 steps|2|65 steps; the matrix holds 64|"$clip" $sixty_five "$work/mbad.wav"
five bars|2|--bars: needs a whole number from 1 to 4, not '5'|"$clip" x "$work/mbad.wav" --bars 5
unknown option|2|unknown option '--slow'|"$clip" x "$work/mbad.wav" --slow
missing grid file|1|cannot read .*nogrid.txt|"$clip" @$work/nogrid.txt "$work/mbad.wav"
missing sample|1|nope.wav: No such file or directory|"$work/nope.wav" x "$work/mbad.wav"
sample not a sound|1|text.wav: not a WAV|"$work/text.wav" x "$work/mbad.wav"
output is the sample|1|m1.wav is the sample: writing it would destroy it|"$work/m1.wav" x "$work/m1.wav"
output is the grid|1|grid.txt is the grid|"$clip" "@$work/grid.txt" "$work/grid.txt" --type wav
output in a missing directory|4|No such file or directory|"$clip" x "$work/no-such-dir/m.wav"
EOF2
temp_clean || fail "temporary files left after the matrix: $(ls "$TMPDIR")"

# Drum voices made by the engine's drum voice import: a voice of half a step
# of 8000 and half a step of silence (headerless, the engine's own format),
# struck once. As recorded it plays (x & ~1) * 16383 >> 14 = 7999 for 4725
# samples; reversed its sound comes second (the fade takes its last sample);
# an octave up it is half as long; at gain 0 it is silent. A voice's own
# settings in the pattern win. The echo rings on past the voice; the filter
# and the distortion start it softly (their limiter).
{ for _ in $(seq 4725); do printf '\x40\x1f'; done; head -c 9450 /dev/zero; } > "$work/half.raw"
printf 'half.raw x...............\n' > "$work/one.drums"
printf 'half.raw x............... pitch=12 reverse\n' > "$work/own.drums"
left_at() { od -An -td2 -j $((44 + 4 * $2)) -N2 "$1" | tr -d ' '; }
left_sounding() { od -An -td2 -w4 -v -j44 -N $((9450 * 4)) "$1" | awk '$1 != 0 { n++ } END { print n + 0 }'; }
drum_case() { # NAME PATTERN FIRST-SAMPLE (= or <) SOUNDING (= or >) [OPTIONS...]
  local name=$1 pattern=$2 first=$3 sounding=$4 got
  shift 4
  "$kvo" drums -q "$work/$pattern" "$work/$name.wav" --bars 1 "$@" || { fail "kvo drums $name"; return; }
  [ "$(stat -c %s "$work/$name.wav")" -eq $((44 + 302400)) ] || fail "$name.wav is $(stat -c %s "$work/$name.wav") bytes"
  got=$(left_at "$work/$name.wav" 0)
  case $first in
  \<*) [ "$got" -lt "${first#<}" ] ;;
  *) [ "$got" -eq "$first" ] ;;
  esac || fail "$name: first sample $got, want $first"
  got=$(left_sounding "$work/$name.wav")
  case $sounding in
  \>*) [ "$got" -gt "${sounding#>}" ] ;;
  *) [ "$got" -eq "$sounding" ] ;;
  esac || fail "$name: $got samples sound, want $sounding"
}
drum_case drums_plain one.drums 7999 4725
drum_case drums_reverse one.drums 0 4724 --reverse
drum_case drums_octave one.drums 7999 2363 --pitch 12 --gain 26214
drum_case drums_silent one.drums 0 0 --gain 0
drum_case drums_own own.drums 0 2361 --pitch -5
drum_case drums_echo one.drums '<7999' '>5800' --echo-time 0 --feedback 0
drum_case drums_filter one.drums '<7999' '>4725' --cutoff 32767 --resonance 0
drum_case drums_distortion one.drums '<7999' '>4000' --distortion 32767
# Sixteen bars, a section on every bar, render in well under their 27.4 s
# of play (on the sound device's fast clock), and every bar is struck as the
# first: the clock never ran ahead of the drum machine's refill.
began=$(date +%s%N)
"$kvo" drums -q "$work/one.drums" "$work/long.wav" --bars 16 --song "$(seq -s, 0 15)" ||
  fail "kvo drums: sixteen bars"
took_ms=$((($(date +%s%N) - began) / 1000000))
[ "$took_ms" -lt 9000 ] || fail "sixteen bars took $took_ms ms, a third of their play or more"
[ "$(stat -c %s "$work/long.wav")" -eq $((44 + 16 * 302400)) ] ||
  fail "long.wav is $(stat -c %s "$work/long.wav") bytes"
cmp -s -n 302400 -i 44:$((44 + 15 * 302400)) "$work/long.wav" "$work/long.wav" ||
  fail "the last of sixteen bars differs from the first"
for bar in 0 1 7 15; do
  got=$(left_at "$work/long.wav" $((bar * 75600)))
  [ "$got" -eq 7999 ] || fail "bar $bar of sixteen begins with $got, want 7999"
done
out=$("$kvo" drums "$work/one.drums" "$work/bad.wav" --pitch 13 2>&1)
[ $? -eq 2 ] && grep -qF -- "--pitch: needs a whole number from -12 to 12, not '13'" <<<"$out" && [ ! -e "$work/bad.wav" ] ||
  fail "kvo drums --pitch 13: $out"
printf 'half.raw x............... pitch=20\n' > "$work/bad.drums"
out=$("$kvo" drums "$work/bad.drums" "$work/bad.wav" 2>&1)
[ $? -eq 1 ] && grep -qF "bad.drums:1: 'pitch=20' is not gain=-32767..32767, pitch=-12..12 or reverse" <<<"$out" &&
  [ ! -e "$work/bad.wav" ] || fail "a voice's pitch=20: $out"
temp_clean || fail "temporary files left after the drums: $(ls "$TMPDIR")"

# One parser for every command: a value that is no number or out of its
# range, an unknown option, a missing value or argument, options that exclude
# or need each other are usage errors (exit 2) naming what is wrong, with the
# usage line, and nothing written; `--` ends the options.
while IFS='|' read -r pattern args; do
  eval "set -- $args"
  out=$("$kvo" "$@" 2>&1)
  code=$?
  [ "$code" -eq 2 ] && grep -qF -- "$pattern" <<<"$out" && grep -q "^usage: kvo $1 " <<<"$out" ||
    fail "kvo $*: exit $code, output: $out"
  [ -e "$work/u.wav" ] && fail "kvo $*: wrote u.wav" && rm -f "$work/u.wav"
done <<EOF2
--bars: needs a whole number from 1 to 5000, not 'abc'|drums "$work/one.drums" "$work/u.wav" --bars abc
--bars: needs a whole number from 1 to 5000, not '0'|drums "$work/one.drums" "$work/u.wav" --bars 0
--gain: needs a whole number from -32767 to 32767, not '1.5'|drums "$work/one.drums" "$work/u.wav" --gain 1.5
--speed: needs a whole number from 37800 to 50400, not '44100x'|export "$work/ok.arr" "$work/u.wav" --speed 44100x
--width: needs a whole number from 300 to 20000, not '299'|draw "$work/ok.arr" "$work/u.png" --width 299
--columns: needs a whole number from 1 to 100000, not ''|wave "$clip" --columns ""
--seconds: needs a number above 0, at most 86400, not '-1'|record "$work/u.wav" --seconds -1
--wave: needs a whole number from 0 to 32768, not 'loud'|mixer --wave loud
--pitch excludes --tempo|loop "$clip" "$work/u.wav" --pitch 2 --tempo 80
--count-in requires --over|record "$work/u.wav" --count-in
unknown option '--slow'|export "$work/ok.arr" "$work/u.wav" --slow
unknown option '--slow'|play "$work/ok.arr" --slow
unknown option '--speed'|loop "$clip" "$work/u.wav" --speed 3
unexpected argument '--more'|draw "$work/ok.arr" "$work/u.png" -- --more
unexpected argument 'extra'|selfcheck extra
--speed: 1 required|export "$work/ok.arr" "$work/u.wav" --speed
OUT is required|export "$work/ok.arr"
EOF2
# After `--` a name that starts with '-' is a file, not an option.
cp "$clip" "$work/-dash.wav"
out=$(cd "$work" && "$kvo" info -- -dash.wav) && grep -qF -- "-dash.wav: WAV 16-bit PCM, stereo" <<<"$out" ||
  fail "kvo info -- -dash.wav: $out"

[ "$failures" -eq 0 ] && echo "all kvo checks passed"
exit "$failures"
