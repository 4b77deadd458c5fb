#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
need cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
./build/default/kvo selfcheck
