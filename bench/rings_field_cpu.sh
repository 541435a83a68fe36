#!/usr/bin/env bash
# Process CPU time per wall-clock second of an offscreen rings field with 1,000 people and live timers,
# its window active: first with ambient motion on (animating), then with ambient motion off once the
# field has gone idle. Goals: at most 0.5 CPU-seconds per second animating, at most 0.01 idle.
set -euo pipefail

BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
PEOPLE="${PEOPLE:-1000}"
SECONDS_SPAN="${SECONDS_SPAN:-10}"
probe="$BUILD_DIR/bench/rings_field_cpu_probe"
[ -x "$probe" ] || { echo "rings_field_cpu: build first ($probe is missing)" >&2; exit 1; }

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
status=0
check() { # mode goal
  local line value
  line="$("$probe" --people "$PEOPLE" --seconds "$SECONDS_SPAN" --ambient "$1")"
  value="$(sed -n 's/.*cpu_per_second=\([0-9.]*\).*/\1/p' <<<"$line")"
  if awk -v v="$value" -v g="$2" 'BEGIN { exit !(v <= g) }'; then
    echo "$line  goal<=$2 ok"
  else
    echo "$line  goal<=$2 MISSED"
    status=1
  fi
}

echo "== rings field, $PEOPLE people, ${SECONDS_SPAN}s each, offscreen"
check on 0.5
check off 0.01
exit "$status"
