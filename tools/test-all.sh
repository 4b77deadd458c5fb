#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the default build
# (warnings as errors), then AddressSanitizer+UndefinedBehaviorSanitizer and
# ThreadSanitizer builds of the same tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev

jobs=$(nproc)
# The floors: no folder includes one on its own floor or above.
bash tools/check-floors.sh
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
# The same export and the same loop render from both builds must be the same
# files, byte for byte.
echo "=== cross-build export and loop render check"
cross=build/crosscheck
mkdir -p "$cross"
rm -f "$cross"/linux*.wav "$cross"/windows*.wav
KVO_CROSSCHECK_OUT="$PWD/$cross/linux.wav" KVO_CROSSCHECK_LOOP_OUT="$PWD/$cross/linux-loop.wav" \
  build/default/tests/kvo_api_tests --gtest_filter='*CrossBuildExport:*CrossBuildLoopRender' >/dev/null
(cd build/mingw-i686/bin &&
  KVO_CROSSCHECK_OUT="$(winepath -w "$OLDPWD/$cross/windows.wav")" \
  KVO_CROSSCHECK_LOOP_OUT="$(winepath -w "$OLDPWD/$cross/windows-loop.wav")" wine kvo_api_tests.exe \
    --gtest_filter='*CrossBuildExport:*CrossBuildLoopRender' >/dev/null)
cmp "$cross/linux.wav" "$cross/windows.wav"
echo "the Linux and Windows exports are identical ($(stat -c %s "$cross/linux.wav") bytes)"
cmp "$cross/linux-loop.wav" "$cross/windows-loop.wav"
echo "the Linux and Windows loop renders are identical ($(stat -c %s "$cross/linux-loop.wav") bytes)"

echo "=== mingw-i686 tests (Wine)"
ctest --preset mingw-i686
