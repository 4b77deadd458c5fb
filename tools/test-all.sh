#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the default build
# (warnings as errors), then AddressSanitizer+UndefinedBehaviorSanitizer and
# ThreadSanitizer builds of the same tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev

jobs=$(nproc)
bash tools/ci-audio.sh
for preset in default asan tsan; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
