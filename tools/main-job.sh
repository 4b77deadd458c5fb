#!/usr/bin/env bash
# Installs what is missing, builds the engine, makes the example clips, renders
# the demo arrangement to demo.wav and plays it when a sound device exists.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
./build/default/kvo selfcheck
./build/default/make_examples examples
./build/default/kvo info examples/*.wav examples/*.tp
./build/default/kvo export examples/demo.arr demo.wav
./build/default/kvo info demo.wav
# Exit code 3: no sound device; anything else is a real failure.
status=0
./build/default/kvo play examples/demo.arr 2>/dev/null || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  echo "kvo play failed ($status)" >&2
  exit "$status"
fi
