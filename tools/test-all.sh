#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the include floors,
# the default build (warnings as errors) and its tests, the real sound sinks,
# AddressSanitizer+UndefinedBehaviorSanitizer and ThreadSanitizer builds of the
# same tests, the soak, the fuzz targets, and the Windows DLL built with
# MinGW-w64 and tested under Wine.
# Every stage runs even when one before it failed. Each stage's whole output
# goes to build/test-all/STAGE.log; printed are its summary (ctest's, or the
# lines the stage writes to "$summary") and, when it fails, its failures. The
# run ends with a table of the stages (passed or failed, seconds) and the line
# "N passed, N failed"; the exit is non-zero if any stage failed. KVO_JOBS sets
# the build and test parallelism (default: the number of cores).
set -uo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev curl chromium

jobs=${KVO_JOBS:-$(nproc)}
logs=build/test-all
rm -rf "$logs"
mkdir -p "$logs"
wine_home=${KVO_WINE_HOME:-$HOME/.kvo-wine}

# ---- the stages' bodies; each runs under set -e in a subshell of its own

build() { # PRESET
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}
tests() { # PRESET
  ctest --preset "$1" -j "$jobs" --output-on-failure
}
# The studio's browser test drives Debian's Chromium through playwright-core
# from the npm registry (the package alone: no browser is downloaded), with
# the machine's Node.js; without npm the test is skipped.
studio_node() {
  if ! command -v npm >/dev/null; then
    echo "no npm: the studio's browser test is skipped" >>"$summary"
    return 0
  fi
  [ -d build/studio-node/node_modules/playwright-core ] && return 0
  mkdir -p build/studio-node
  cd build/studio-node
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent playwright-core
}
# The life cycle soak, short form (tools/soak.sh runs 10000 by default).
soak() {
  KVO_JOBS=$jobs bash tools/soak.sh 500
  grep -E '^(cycles|rss kB)' "$logs/soak.log" >"$summary"
}
# One line per target: corpus replayed, executions, coverage, findings.
fuzz() {
  local code=0
  KVO_JOBS=$jobs bash tools/ci-fuzz.sh || code=$?
  cp build/fuzz/summary.txt "$summary" 2>/dev/null
  return "$code"
}
wine_tests() {
  . "$wine_home/env.sh"
  ctest --preset mingw-i686 --output-on-failure
}
# The same export, loop render, matrix render and drum voice import from both
# builds must be the same files, byte for byte.
crosscheck() {
  . "$wine_home/env.sh"
  local cross=build/crosscheck
  mkdir -p "$cross"
  rm -f "$cross"/linux*.wav "$cross"/windows*.wav "$cross"/linux-drum.raw "$cross"/windows-drum.raw
  local filter='*CrossBuildExport:*CrossBuildLoopRender:*CrossBuildMatrixRender:*CrossBuildDrumVoiceImport'
  KVO_CROSSCHECK_OUT="$PWD/$cross/linux.wav" KVO_CROSSCHECK_LOOP_OUT="$PWD/$cross/linux-loop.wav" \
    KVO_CROSSCHECK_MATRIX_OUT="$PWD/$cross/linux-matrix.wav" KVO_CROSSCHECK_DRUM_OUT="$PWD/$cross/linux-drum.raw" \
    build/default/tests/kvo_api_tests --gtest_filter="$filter"
  (cd build/mingw-i686/bin &&
    KVO_CROSSCHECK_OUT="$(winepath -w "$OLDPWD/$cross/windows.wav")" \
    KVO_CROSSCHECK_LOOP_OUT="$(winepath -w "$OLDPWD/$cross/windows-loop.wav")" \
    KVO_CROSSCHECK_MATRIX_OUT="$(winepath -w "$OLDPWD/$cross/windows-matrix.wav")" \
    KVO_CROSSCHECK_DRUM_OUT="$(winepath -w "$OLDPWD/$cross/windows-drum.raw")" wine kvo_api_tests.exe \
      --gtest_filter="$filter")
  local what
  for what in export:linux.wav loop:linux-loop.wav matrix:linux-matrix.wav drum:linux-drum.raw; do
    local linux=$cross/${what#*:}
    cmp "$linux" "${linux/linux/windows}"
    echo "the Linux and Windows ${what%%:*} files are identical ($(stat -c %s "$linux") bytes)" >>"$summary"
  done
}

# ---- the stage runner

names=() results=() times=() details=()
# Runs COMMAND as the stage NAME. Its summary (the lines it wrote to the file
# "$summary", or ctest's) is printed and kept for the table; when it fails, so
# are its failures (ctest's failed tests with their output) or else its last
# lines.
stage() { # NAME COMMAND...
  local name=$1 log=$logs/$1.log start=$SECONDS
  shift
  summary=$logs/$name.summary
  : >"$summary"
  echo "=== $name"
  (set -e; "$@") >"$log" 2>&1
  local code=$?
  grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of' "$log" >>"$summary"
  [ -s "$summary" ] && cat "$summary"
  if [ "$code" -ne 0 ]; then
    if grep -q 'tests failed out of' "$log"; then
      # Each failed test's status line and output, up to the next test's line.
      awk '/^ *[0-9]+\/[0-9]+ Test +#/ { show = /\*\*\*|Failed|Not Run/; n = 0 }
           /^The following tests (FAILED|did not run)/ { show = 1; n = 0 }
           /^ +Start +[0-9]+: / { next }
           show && n++ < 80' "$log"
    else
      tail -n 40 "$log"
    fi
    echo "--- $name failed (exit $code); its whole output: $log"
  fi
  names+=("$name")
  results+=("$([ "$code" -eq 0 ] && echo passed || echo failed)")
  times+=("$((SECONDS - start))")
  details+=("$(cat "$summary")")
}

stage floors bash tools/check-floors.sh
stage default-build build default
stage audio bash tools/ci-audio.sh
stage studio-node studio_node
stage default-tests tests default
stage asan-build build asan
stage asan-tests tests asan
stage tsan-build build tsan
stage tsan-tests tests tsan
stage soak soak
stage fuzz fuzz
# Wine's server and sound server are stopped when the run ends.
trap 'bash .ci/setup-wine.sh --stop >/dev/null 2>&1 || true' EXIT
stage wine-setup bash .ci/setup-wine.sh
stage mingw-build build mingw-i686
stage crosscheck crosscheck
stage wine-tests wine_tests

echo
printf '%-16s %-7s %6s\n' stage result seconds
passed=0 failed=0
for i in "${!names[@]}"; do
  printf '%-16s %-7s %6s\n' "${names[$i]}" "${results[$i]}" "${times[$i]}"
  [ -n "${details[$i]}" ] && sed 's/^/    /' <<<"${details[$i]}"
  if [ "${results[$i]}" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "total $SECONDS s; the logs are in $logs/"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
