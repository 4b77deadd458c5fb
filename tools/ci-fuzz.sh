#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time:
# KVO_FUZZ_SECONDS (default 30) per target, corpora kept in build/fuzz/corpus.
# A fixed seed keeps a CI run repeatable; KVO_FUZZ_SEED=0 picks a fresh one.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make clang

seconds=${KVO_FUZZ_SECONDS:-30}
cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVO_FUZZ=ON -DKVO_BUILD_TESTS=OFF -DKVO_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "${KVO_JOBS:-8}" --target kvo_fuzz
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  echo "=== fuzz $name for ${seconds}s"
  mkdir -p "build/fuzz/corpus/$name"
  "$target" -seed="${KVO_FUZZ_SEED:-1}" -max_total_time="$seconds" -print_final_stats=1 \
    "build/fuzz/corpus/$name"
done
