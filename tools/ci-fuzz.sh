#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build/fuzz, replays every file of every
# target's corpus in the tree (fuzz/corpus/NAME), then fuzzes each target for
# KVO_FUZZ_SECONDS (default 7) from that corpus, new inputs kept in
# build/fuzz/corpus/NAME. A fixed seed keeps a run repeatable; KVO_FUZZ_SEED=0
# picks a fresh one. --build-only stops after the build.
# Each target's output goes to build/fuzz/logs/NAME.log; what is printed is one
# line per target (corpus replayed, executions, coverage, findings), also kept
# in build/fuzz/summary.txt. Every target runs even when one fails; the exit
# is non-zero if any replay failed or anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make clang

seconds=${KVO_FUZZ_SECONDS:-7}
cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVO_FUZZ=ON -DKVO_BUILD_TESTS=OFF -DKVO_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "${KVO_JOBS:-8}" --target kvo_fuzz >build/fuzz/build.log 2>&1 ||
  { tail -n 40 build/fuzz/build.log; exit 1; }
[ "${1:-}" = --build-only ] && exit 0

logs=build/fuzz/logs
rm -rf "$logs" build/fuzz/summary.txt
mkdir -p "$logs"
failed=0
# The last "name: number" of a libFuzzer log ("cov", "ft", ...).
last() { grep -oE "$1: [0-9]+" "$2" | tail -n 1 | grep -oE '[0-9]+$' || echo '?'; }
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=fuzz/corpus/${name#fuzz_}
  log=$logs/$name.log
  kept=build/fuzz/corpus/$name
  mkdir -p "$kept"
  rm -f build/fuzz/"$name"-*
  # Every corpus file once: a finding mended stays mended.
  replay="no corpus $corpus"
  if [ -d "$corpus" ]; then
    files=("$corpus"/*)
    if "$target" -runs=1 "${files[@]}" >"$log" 2>&1; then
      replay="${#files[@]} replayed"
    else
      replay="replay of ${#files[@]} FAILED"
    fi
  fi
  echo "=== fuzz for ${seconds}s" >>"$log"
  fuzzed=ok
  "$target" -seed="${KVO_FUZZ_SEED:-1}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$name-" "$kept" "$corpus" >>"$log" 2>&1 || fuzzed=FAILED
  findings=$(find build/fuzz -maxdepth 1 -name "$name-*" -type f | wc -l)
  line=$(printf '%-24s %-18s %10s execs  cov %5s  ft %6s  findings %s' "$name" "$replay" \
    "$(last stat::number_of_executed_units "$log")" "$(last cov "$log")" "$(last ft "$log")" "$findings")
  [ "$fuzzed" = ok ] || line="$line  (fuzzing FAILED)"
  case "$replay $fuzzed" in *FAILED* | no*) failed=$((failed + 1)) ;; *) [ "$findings" -eq 0 ] || failed=$((failed + 1)) ;; esac
  echo "$line" | tee -a build/fuzz/summary.txt
done
if [ "$failed" -gt 0 ]; then
  echo "$failed fuzz targets failed:"
  awk '/FAILED|findings [1-9]|no corpus/ {print $1}' build/fuzz/summary.txt | while read -r name; do
    echo "--- build/fuzz/logs/$name.log"
    grep -E '^==[0-9]+==ERROR|^SUMMARY|Test unit written|^INFO: a leak|no such file' "$logs/$name.log" | head -n 10
  done
  exit 1
fi
