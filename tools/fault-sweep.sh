#!/usr/bin/env bash
# The fault sweep in every build: each of the PRESETS (default: default asan
# tsan) is built and its sweep run with every point printed, so a change of
# verdict shows point by point. The same sweep runs in CI inside ctest.
#   tools/fault-sweep.sh [PRESET...]
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "${KVO_JOBS:-6}" --target kvo_unit_tests >/dev/null
  echo "=== fault sweep ($preset build)"
  KVO_SWEEP_VERBOSE=1 "build/$preset/tests/kvo_unit_tests" --gtest_filter='*FaultSweep*' \
    --gtest_brief=1
done
