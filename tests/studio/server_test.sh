#!/usr/bin/env bash
# kvo studio's server without a browser: every request without the token,
# from a foreign Origin or for a foreign Host, naming a file outside the
# project folder (.., an absolute path, a link out of it), too large or
# malformed is refused with a 4xx and a message, and changes nothing.
# Usage: server_test.sh KVO EXAMPLES_DIR
set -euo pipefail
KVO=$1
EXAMPLES=$2
. "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
trap 'kill -KILL $STUDIO_PID 2>/dev/null || true; rm -rf "$work"' EXIT
dir=$work/project
outside=$work/outside
studio_project "$dir"
mkdir -p "$outside"
echo "keep" >"$outside/secret.wav"
echo "keep" >"$outside/song.arr"
ln -s "$outside/secret.wav" "$dir/link.wav"
ln -s "$outside/song.arr" "$dir/linked.arr"
ln -s "$outside" "$dir/away"
ln -s "$outside/nothing.arr" "$dir/dangling.arr"

studio_start "$dir" KVO_AUDIO=null KVO_WAVEIN=none
host=${STUDIO_BASE#http://}

# The folders' state: names, sizes and contents.
snapshot() { (cd "$1" && find . -printf '%p %y %s\n' | sort && find . -type f -exec md5sum {} + | sort); }
before=$(snapshot "$dir"; snapshot "$outside")

# A good request works: the test's requests below differ from it in one way each.
code=$(curl -s -o "$work/files.json" -w '%{http_code}' -H "X-Kvo-Token: $STUDIO_TOKEN" "$STUDIO_BASE/api/files")
[ "$code" = 200 ] || studio_fail "the file list with the token answered $code"
grep -q '"demo.arr"' "$work/files.json" || studio_fail "the file list lacks demo.arr"
grep -q 'link.wav\|secret' "$work/files.json" && studio_fail "the file list shows a link out of the folder"
code=$(curl -s -o /dev/null -w '%{http_code}' "$STUDIO_URL")
[ "$code" = 200 ] || studio_fail "the page at the printed address answered $code"

big=$work/big.json
head -c $((2 * 1024 * 1024)) /dev/zero | tr '\0' ' ' >"$big"
huge=$work/huge.bin
head -c $((65 * 1024 * 1024)) /dev/zero >"$huge"
tok="X-Kvo-Token: $STUDIO_TOKEN"
# The token with its last digit changed.
last=${STUDIO_TOKEN: -1}
wrong=${STUDIO_TOKEN%?}$([ "$last" = 0 ] && echo 1 || echo 0)
json='Content-Type: application/json'
arr='{"arrangement":{"end":0,"placement":[-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1],"volume":[-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1],"clips":[{"track":CLIPTRACK,"start":0,"file":"CLIPFILE"}]}}'
# expected code | what | curl arguments
cases=(
  "401|no token|$STUDIO_BASE/api/files"
  "401|no token on the page|$STUDIO_BASE/"
  "401|a wrong token|-H|X-Kvo-Token: 00$STUDIO_TOKEN|$STUDIO_BASE/api/files"
  "401|a wrong token cookie|-H|Cookie: kvo_token=$wrong|$STUDIO_BASE/api/files"
  "401|no token, saving|-X|POST|-H|$json|-d|{\"name\":\"new.arr\"}|$STUDIO_BASE/api/arrangement/save"
  "403|a foreign Origin|-H|$tok|-H|Origin: http://evil.example|-X|POST|-d|{\"name\":\"new.arr\"}|$STUDIO_BASE/api/arrangement/save"
  "403|a foreign Origin on another port|-H|$tok|-H|Origin: http://127.0.0.1:1|$STUDIO_BASE/api/files"
  "403|a foreign Host|-H|$tok|-H|Host: evil.example:${host#*:}|$STUDIO_BASE/api/files"
  "403|localhost as Host|-H|$tok|-H|Host: localhost:${host#*:}|$STUDIO_BASE/api/files"
  "400|../ in a saved name|-H|$tok|-X|POST|-d|{\"name\":\"../new.arr\"}|$STUDIO_BASE/api/arrangement/save"
  "400|../ in a read name|-H|$tok|$STUDIO_BASE/api/file?name=../outside/secret.wav"
  "400|a hidden ../ in a name|-H|$tok|$STUDIO_BASE/api/file?name=kick.wav/../../outside/secret.wav"
  "400|an absolute path|-H|$tok|$STUDIO_BASE/api/file?name=$outside/secret.wav"
  "400|an absolute export|-H|$tok|-X|POST|-d|{\"name\":\"$outside/x.wav\"}|$STUDIO_BASE/api/export"
  "403|a link out of the folder, read|-H|$tok|$STUDIO_BASE/api/file?name=link.wav"
  "403|a link out of the folder, opened|-H|$tok|$STUDIO_BASE/api/arrangement?name=linked.arr"
  "403|a link out of the folder, saved over|-H|$tok|-X|POST|-d|{\"name\":\"linked.arr\"}|$STUDIO_BASE/api/arrangement/save"
  "403|a linked folder, exported into|-H|$tok|-X|POST|-d|{\"name\":\"away/x.wav\"}|$STUDIO_BASE/api/export"
  "400|a dangling link, saved over|-H|$tok|-X|POST|-d|{\"name\":\"dangling.arr\"}|$STUDIO_BASE/api/arrangement/save"
  "403|a link out, as a clip|-H|$tok|-X|PUT|-d|$(echo "$arr" | sed 's/CLIPTRACK/0/; s/CLIPFILE/link.wav/')|$STUDIO_BASE/api/arrangement"
  "403|a link out, uploaded to|-H|$tok|-H|Content-Type: application/octet-stream|-X|POST|--data-binary|@$EXAMPLES/kick.wav|$STUDIO_BASE/api/upload?name=away/kick.wav"
  "413|an oversized request|-H|$tok|-X|PUT|-H|$json|--data-binary|@$big|$STUDIO_BASE/api/arrangement"
  "413|an oversized upload|-H|$tok|-H|Content-Type: application/octet-stream|-X|POST|--data-binary|@$huge|$STUDIO_BASE/api/upload?name=huge.wav"
  "400|malformed JSON|-H|$tok|-X|PUT|-d|{\"arrangement\":|$STUDIO_BASE/api/arrangement"
  "400|JSON that is no object|-H|$tok|-X|POST|-d|[1,2]|$STUDIO_BASE/api/play"
  "400|a track out of range|-H|$tok|-X|PUT|-d|$(echo "$arr" | sed 's/CLIPTRACK/16/; s/CLIPFILE/kick.wav/')|$STUDIO_BASE/api/arrangement"
  "404|a missing clip file|-H|$tok|-X|PUT|-d|$(echo "$arr" | sed 's/CLIPTRACK/0/; s/CLIPFILE/none.wav/')|$STUDIO_BASE/api/arrangement"
  "400|a name with a control character|-H|$tok|-X|POST|-d|{\"name\":\"a\\\\nb.arr\"}|$STUDIO_BASE/api/arrangement/save"
  "400|a save that is no .arr|-H|$tok|-X|POST|-d|{\"name\":\"kick.wav\"}|$STUDIO_BASE/api/arrangement/save"
  "400|a drum step out of range|-H|$tok|-X|POST|-d|{\"voice\":0,\"bar\":0,\"step\":16,\"on\":true}|$STUDIO_BASE/api/drums/step"
  "400|a slider that is none|-H|$tok|-X|POST|-d|{\"name\":\"Volume; rm\",\"value\":1}|$STUDIO_BASE/api/loop/set"
  "400|a mixer volume out of range|-H|$tok|-X|POST|-d|{\"wave\":40000}|$STUDIO_BASE/api/mixer"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r -a parts <<<"$c"
  want=${parts[0]}
  what=${parts[1]}
  args=("${parts[@]:2}")
  code=$(curl -s -o "$work/answer" -w '%{http_code}' "${args[@]}")
  if [ "$code" != "$want" ]; then
    echo "FAIL: $what: answered $code, not $want: $(head -c 300 "$work/answer")" >&2
    failed=$((failed + 1))
  elif [ "$want" != 413 ] && ! grep -q '"error":"..' "$work/answer"; then
    echo "FAIL: $what: $code without a message: $(head -c 300 "$work/answer")" >&2
    failed=$((failed + 1))
  fi
done
after=$(snapshot "$dir"; snapshot "$outside")
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; studio_fail "a refused request changed a file"; }
[ $failed -eq 0 ] || studio_fail "$failed of ${#cases[@]} requests were not refused as they should be"

# Still working after all that, and Ctrl-C ends it cleanly.
code=$(curl -s -o /dev/null -w '%{http_code}' -H "$tok" "$STUDIO_BASE/api/files")
[ "$code" = 200 ] || studio_fail "the studio answered $code after the refused requests"
studio_stop
echo "${#cases[@]} passed, 0 failed"
