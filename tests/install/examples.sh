#!/usr/bin/env bash
# Runs the host programs of examples/ on the example clips:
#   examples.sh PLAY_WAV EXPORT_ARRANGEMENT EXAMPLES_DIR
# play_wav plays into the wav sink, which must then hold the clip's sound
# (after the pre-roll's silence); export_arrangement must write a whole WAV
# file whose header states the length it reports.
set -euo pipefail
play=$1 export=$2 clips=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kvo-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work" KVO_SYSTEM_ROOT="$work/"

le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
le16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }

KVO_AUDIO="wav:$work/heard.wav" "$play" "$clips/kick.wav"
heard=$(le32 "$work/heard.wav" 40)
# The kick (16-bit at 44100 Hz) as the sink hears it, in stereo.
kick=$(($(le32 "$clips/kick.wav" 40) * 2 / $(le16 "$clips/kick.wav" 22)))
[ "$heard" -ge "$kick" ] || { echo "play_wav: the sink heard $heard bytes, less than the clip" >&2; exit 1; }
[ "$(tail -c +45 "$work/heard.wav" | tr -d '\000' | wc -c)" -gt 0 ] ||
  { echo "play_wav: the sink heard only silence" >&2; exit 1; }
echo "play_wav: ok ($heard bytes heard)"

out=$("$export" "$work/out.wav" "$clips/kick.wav" "$clips/snare.wav" "$clips/hat.wav" "$clips/bass.wav")
echo "$out"
length=$(echo "$out" | sed -n 's/.*: \([0-9]*\) bytes of sound$/\1/p')
size=$(stat -c %s "$work/out.wav")
[ "$(le32 "$work/out.wav" 40)" = "$length" ] && [ "$size" = $((length + 44)) ] &&
  [ "$(le32 "$work/out.wav" 4)" = $((length + 36)) ] ||
  { echo "export_arrangement: out.wav is not a whole WAV of $length bytes" >&2; exit 1; }
echo "export_arrangement: ok"

# Refusals: bad arguments, a clip the engine cannot play, a file it cannot make.
set +e
"$export" >/dev/null 2>&1; [ $? = 2 ] || { echo "export_arrangement without arguments did not exit 2" >&2; exit 1; }
"$export" "$work/x.wav" "$work/none.wav" 2>/dev/null && { echo "a missing clip was exported" >&2; exit 1; }
"$export" "$work/no/dir/x.wav" "$clips/kick.wav" 2>/dev/null && { echo "an export into a missing directory succeeded" >&2; exit 1; }
exit 0
