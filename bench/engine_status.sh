#!/usr/bin/env bash
# Requests per second and latency of GET /status with a valid token, against the real engine on
# loopback, with the load from a second process. Bounded: at most REQUESTS requests or SECONDS seconds.
set -euo pipefail

BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
REQUESTS="${REQUESTS:-20000}"
SECONDS_MAX="${SECONDS_MAX:-30}"
CONNECTIONS="${CONNECTIONS:-4}"

work="$(mktemp -d)"
engine_pid=""
cleanup() {
  if [ -n "$engine_pid" ]; then kill "$engine_pid" 2>/dev/null || true; wait "$engine_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$BUILD_DIR/bin/orvane-engine" --port 0 --db "$work/engine.sqlite" >"$work/engine.out" 2>"$work/engine.log" &
engine_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/engine.out" 2>/dev/null && break
  kill -0 "$engine_pid" 2>/dev/null || { echo "engine_status: the engine did not start" >&2; cat "$work/engine.log" >&2; exit 1; }
  sleep 0.05
done
base="$(sed -n '1s/^listening on //p' "$work/engine.out")"

echo "== engine GET /status, loopback, $CONNECTIONS connections, at most $REQUESTS requests / ${SECONDS_MAX}s"
# A short warm-up, then the measured run.
"$BUILD_DIR/bin/engine_load" --base "$base" --code-file "$work/sign-in-code.json" --requests 200 \
  --connections "$CONNECTIONS" --max-seconds 5 >/dev/null
"$BUILD_DIR/bin/engine_load" --base "$base" --code-file "$work/sign-in-code.json" --requests "$REQUESTS" \
  --connections "$CONNECTIONS" --max-seconds "$SECONDS_MAX"
