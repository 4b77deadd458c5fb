# Shared by the studio's tests: a project folder with the examples, and
# `kvo studio` started on it (STUDIO_URL, STUDIO_BASE, STUDIO_TOKEN set).
# Sourced with KVO (the tool) and EXAMPLES (the examples' folder) set.

studio_fail() { echo "FAIL: $*" >&2; exit 1; }

# A fresh folder under $1 holding the examples.
studio_project() {
  mkdir -p "$1"
  cp "$EXAMPLES"/*.wav "$EXAMPLES"/*.arr "$EXAMPLES"/*.drums "$EXAMPLES"/*.tp "$1"/
}

# Starts the studio on folder $1 (further arguments to the environment via
# env), waits up to 20 s for its address.
studio_start() {
  local dir=$1
  shift
  STUDIO_LOG=$(mktemp)
  env "$@" "$KVO" studio "$dir" >"$STUDIO_LOG" 2>"$STUDIO_LOG.err" &
  STUDIO_PID=$!
  local deadline=$((SECONDS + 20))
  until grep -q 'token=' "$STUDIO_LOG"; do
    kill -0 "$STUDIO_PID" 2>/dev/null || { cat "$STUDIO_LOG.err" >&2; studio_fail "kvo studio did not start"; }
    [ $SECONDS -lt $deadline ] || studio_fail "kvo studio printed no address within 20 s"
    sleep 0.05
  done
  STUDIO_URL=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$STUDIO_LOG")
  STUDIO_BASE=${STUDIO_URL%/?token=*}
  STUDIO_TOKEN=${STUDIO_URL#*token=}
}

# Ctrl-C, then the studio must end cleanly (exit 0) within 20 s.
studio_stop() {
  kill -INT "$STUDIO_PID"
  local deadline=$((SECONDS + 20))
  while kill -0 "$STUDIO_PID" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { kill -KILL "$STUDIO_PID"; studio_fail "kvo studio did not end within 20 s of Ctrl-C"; }
    sleep 0.05
  done
  local code=0
  wait "$STUDIO_PID" || code=$?
  [ $code -eq 0 ] || { cat "$STUDIO_LOG.err" >&2; studio_fail "kvo studio ended with exit code $code after Ctrl-C"; }
  grep -q 'ended' "$STUDIO_LOG.err" || studio_fail "kvo studio did not say it ended"
  rm -f "$STUDIO_LOG" "$STUDIO_LOG.err"
}
