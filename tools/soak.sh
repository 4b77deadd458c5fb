#!/usr/bin/env bash
# The soak: CYCLES (default 10000) cycles of AInit, three clips, start, 2-8 ms
# of play with a second host thread calling RTimer, AGetTime and RWaveGetTime
# straight through stop, AEnd and the next AInit, under the ThreadSanitizer
# build. Prints cycles, time, resident memory (first/last/max), descriptors,
# threads and hangs; fails on a data race, a hang (a cycle over 60 s, or the
# whole run over KVO_SOAK_TIMEOUT seconds), a failed AInit or a descriptor or
# thread left behind.
#
#   tools/soak.sh [CYCLES] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=${1:-10000}
seed=${2:-1}
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "${KVO_JOBS:-6}" --target kvo_soak >/dev/null
work=$(mktemp -d /tmp/kvo-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "=== soak: $cycles cycles (tsan)"
start=$(date +%s)
status=0
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  timeout --kill-after=10 "${KVO_SOAK_TIMEOUT:-$((cycles + 600))}" \
  build/tsan/tests/kvo_soak "$cycles" "$work" "$seed" || status=$?
echo "soak: exit $status after $(($(date +%s) - start)) s"
if [ "$status" = 124 ] || [ "$status" = 137 ]; then echo "hangs: the run did not finish"; fi
left=$(find "$work" -name 'kvo32r*.tmp' | wc -l)
echo "temporary files left: $left"
[ "$status" = 0 ] && [ "$left" = 0 ]
