#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the default build
# (warnings as errors), then AddressSanitizer+UndefinedBehaviorSanitizer and
# ThreadSanitizer builds of the same tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev curl chromium
# The studio's browser test drives Debian's Chromium through playwright-core
# from the npm registry (the package alone: no browser is downloaded), with
# the machine's Node.js.
if command -v npm >/dev/null && [ ! -d build/studio-node/node_modules/playwright-core ]; then
  mkdir -p build/studio-node
  (cd build/studio-node && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent playwright-core)
fi

jobs=$(nproc)
bash tools/ci-audio.sh
for preset in default asan tsan; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
# The life cycle soak, short form (tools/soak.sh runs 10000 by default).
KVO_JOBS=$jobs bash tools/soak.sh 500

# libFuzzer targets under ASan+UBSan: every corpus file replayed, then each
# target fuzzed for a few seconds (tools/fuzz-long.sh is the long run).
bash tools/ci-fuzz.sh

# The Windows DLL, built with MinGW-w64 and tested under Wine.
echo "=== mingw-i686 build"
bash .ci/setup-wine.sh
. "${KVO_WINE_HOME:-$HOME/.kvo-wine}/env.sh"
trap 'bash .ci/setup-wine.sh --stop >/dev/null 2>&1 || true' EXIT
cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$jobs"
# The same export, loop render, matrix render and drum voice import from
# both builds must be the same files, byte for byte.
echo "=== cross-build export, loop render, matrix render and drum voice import check"
cross=build/crosscheck
mkdir -p "$cross"
rm -f "$cross"/linux*.wav "$cross"/windows*.wav "$cross"/linux-drum.raw "$cross"/windows-drum.raw
crossTests='*CrossBuildExport:*CrossBuildLoopRender:*CrossBuildMatrixRender:*CrossBuildDrumVoiceImport'
KVO_CROSSCHECK_OUT="$PWD/$cross/linux.wav" KVO_CROSSCHECK_LOOP_OUT="$PWD/$cross/linux-loop.wav" \
  KVO_CROSSCHECK_MATRIX_OUT="$PWD/$cross/linux-matrix.wav" KVO_CROSSCHECK_DRUM_OUT="$PWD/$cross/linux-drum.raw" \
  build/default/tests/kvo_api_tests --gtest_filter="$crossTests" >/dev/null
(cd build/mingw-i686/bin &&
  KVO_CROSSCHECK_OUT="$(winepath -w "$OLDPWD/$cross/windows.wav")" \
  KVO_CROSSCHECK_LOOP_OUT="$(winepath -w "$OLDPWD/$cross/windows-loop.wav")" \
  KVO_CROSSCHECK_MATRIX_OUT="$(winepath -w "$OLDPWD/$cross/windows-matrix.wav")" \
  KVO_CROSSCHECK_DRUM_OUT="$(winepath -w "$OLDPWD/$cross/windows-drum.raw")" wine kvo_api_tests.exe \
    --gtest_filter="$crossTests" >/dev/null)
cmp "$cross/linux.wav" "$cross/windows.wav"
echo "the Linux and Windows exports are identical ($(stat -c %s "$cross/linux.wav") bytes)"
cmp "$cross/linux-loop.wav" "$cross/windows-loop.wav"
echo "the Linux and Windows loop renders are identical ($(stat -c %s "$cross/linux-loop.wav") bytes)"
cmp "$cross/linux-matrix.wav" "$cross/windows-matrix.wav"
echo "the Linux and Windows matrix renders are identical ($(stat -c %s "$cross/linux-matrix.wav") bytes)"
cmp "$cross/linux-drum.raw" "$cross/windows-drum.raw"
echo "the Linux and Windows drum voice imports are identical ($(stat -c %s "$cross/linux-drum.raw") bytes)"

echo "=== mingw-i686 tests (Wine)"
ctest --preset mingw-i686
