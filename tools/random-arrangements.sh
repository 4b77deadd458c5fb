#!/usr/bin/env bash
# The long form of the random arrangements test: COUNT arrangements (default
# 5000) from SEED (default a fresh one, printed), each played and exported
# and the two compared, in the build PRESET (default "default"). A failing
# arrangement is reported with its seed; rerun it alone with that seed and a
# count of 1.
#   tools/random-arrangements.sh [COUNT] [SEED] [PRESET]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-5000}
seed=${2:-$(( $(date +%s) % 1000000000 ))}
preset=${3:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${KVO_JOBS:-6}" --target kvo_unit_tests >/dev/null
echo "=== $count random arrangements from seed $seed ($preset build)"
start=$(date +%s)
KVO_ARRANGEMENTS=$count KVO_ARRANGEMENT_SEED=$seed \
  "build/$preset/tests/kvo_unit_tests" --gtest_filter='RandomArrangementsTest.*' --gtest_brief=1
echo "=== done in $(( $(date +%s) - start ))s"
