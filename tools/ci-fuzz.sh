#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build/fuzz, replays every file of every
# target's corpus in the tree (fuzz/corpus/NAME), then fuzzes each target for
# KVO_FUZZ_SECONDS (default 7) from that corpus, new inputs kept in
# build/fuzz/corpus/NAME. A fixed seed keeps a run repeatable; KVO_FUZZ_SEED=0
# picks a fresh one. --build-only stops after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make clang

seconds=${KVO_FUZZ_SECONDS:-7}
cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVO_FUZZ=ON -DKVO_BUILD_TESTS=OFF -DKVO_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "${KVO_JOBS:-8}" --target kvo_fuzz
[ "${1:-}" = --build-only ] && exit 0

targets=()
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done

# Every corpus file once: a finding mended stays mended.
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus=fuzz/corpus/${name#fuzz_}
  [ -d "$corpus" ] || { echo "no corpus $corpus for $name" >&2; exit 1; }
  files=("$corpus"/*)
  echo "=== replay $name: ${#files[@]} files"
  "$target" -runs=1 "${files[@]}" >"build/fuzz/replay-$name.log" 2>&1 ||
    { cat "build/fuzz/replay-$name.log"; exit 1; }
done

for target in "${targets[@]}"; do
  name=$(basename "$target")
  echo "=== fuzz $name for ${seconds}s"
  mkdir -p "build/fuzz/corpus/$name"
  "$target" -seed="${KVO_FUZZ_SEED:-1}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$name-" "build/fuzz/corpus/$name" "fuzz/corpus/${name#fuzz_}"
done
