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
# Played only where a sound device exists: KVO_AUDIO names a sink, or a
# sound server answers, or the kernel has a playback device.
if [ -n "${KVO_AUDIO:-}" ] || pactl info >/dev/null 2>&1 || ls /dev/snd/pcm*p >/dev/null 2>&1; then
  status=0
  ./build/default/kvo play examples/demo.arr || status=$?
  # Exit code 3: the device could not be opened after all.
  if [ "$status" -eq 3 ]; then
    echo "main job: playback skipped: the sound device did not open (kvo play said why)"
  elif [ "$status" -ne 0 ]; then
    echo "kvo play failed ($status)" >&2
    exit "$status"
  fi
else
  echo "main job: playback skipped: no sound device (KVO_AUDIO unset, no sound server answers, no playback device in /dev/snd)"
fi
