#!/usr/bin/env bash
# kvo studio in a real browser: headless Chromium (found on PATH) driven by
# playwright-core against `kvo studio` on a fresh folder of the examples, the
# sound going to a WAV sink. Usage: run.sh KVO EXAMPLES_DIR NODE_DIR [SHOTS_DIR]
# NODE_DIR holds node_modules/playwright-core (tools/test-all.sh installs it);
# without it the test is skipped (77). SHOTS_DIR: where the views' pictures go.
set -euo pipefail
KVO=$1
EXAMPLES=$2
NODE_DIR=$3
SHOTS=${4:-}
if [ ! -d "$NODE_DIR/node_modules/playwright-core" ]; then
  echo "kvo studio browser test skipped: playwright-core is not in $NODE_DIR (tools/test-all.sh installs it)"
  exit 77
fi
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || { echo "kvo studio browser test skipped: no chromium on PATH"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project"
cp "$EXAMPLES"/*.wav "$EXAMPLES"/*.arr "$EXAMPLES"/*.drums "$EXAMPLES"/*.tp "$work/project/"
NODE_PATH="$NODE_DIR/node_modules" node "$(dirname "$0")/studio_test.mjs" "$KVO" "$work" "$CHROMIUM" "$SHOTS"
