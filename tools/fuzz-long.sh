#!/usr/bin/env bash
# The long fuzz run: every libFuzzer target for SECONDS (default 3600) or RUNS
# executions (default 20000000), whichever comes first, CORES targets at a
# time (default 6). Each starts from its corpus in the tree, copied to
# build/fuzz/long/NAME so the tree stays as it is; findings go to
# build/fuzz/long/findings/NAME/. Prints a table of executions, coverage and
# findings per target and fails if anything was found.
#   tools/fuzz-long.sh [SECONDS] [CORES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
cores=${2:-6}
runs=${3:-20000000}

KVO_JOBS=$cores bash tools/ci-fuzz.sh --build-only
out=build/fuzz/long
rm -rf "$out"
mkdir -p "$out/findings"

names=()
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  name=${name#fuzz_}
  names+=("$name")
  mkdir -p "$out/$name" "$out/findings/$name"
  cp fuzz/corpus/"$name"/* "$out/$name"/ 2>/dev/null || true
done

one() {
  local name=$1
  # A fresh seed per target, printed in its log so a finding can be repeated.
  build/fuzz/fuzz/fuzz_"$name" -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
    -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$out/findings/$name/" \
    "$out/$name" >"$out/$name.log" 2>&1 || true
  echo "done $name"
}
export -f one
export out seconds runs
echo "fuzzing ${#names[@]} targets, ${seconds}s or $runs runs each, $cores at a time (logs in $out)"
printf '%s\n' "${names[@]}" | xargs -P "$cores" -I{} bash -c 'one {}'

found=0
printf '%-20s %12s %8s %8s %8s %8s %9s\n' target executions seconds cov ft corpus findings
for name in "${names[@]}"; do
  log=$out/$name.log
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  secs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | tail -1 | grep -o '[0-9]* second' |
    grep -o '[0-9]*' || true)
  status=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(grep -o 'cov: [0-9]*' <<<"$status" | grep -o '[0-9]*' || true)
  ft=$(grep -o 'ft: [0-9]*' <<<"$status" | grep -o '[0-9]*' || true)
  corpus=$(find "$out/$name" -type f | wc -l)
  findings=$(find "$out/findings/$name" -type f | wc -l)
  found=$((found + findings))
  printf '%-20s %12s %8s %8s %8s %8s %9s\n' "$name" "${execs:-?}" "${secs:-?}" "${cov:-?}" \
    "${ft:-?}" "$corpus" "$findings"
done
[ "$found" -eq 0 ]
