#!/usr/bin/env bash
# What a build costs: a fresh copy of the tree built from nothing with the compiler cache off.
#
#   bench/build_time.sh [--jobs N] [--rev REV] [--keep]
#
# Prints the CPU time (user + system of every child) and wall time of the build `./x run` needs, of
# the rest, and of the whole; then how many steps rebuild after touching a few widely included
# headers. --rev measures a commit instead of the working tree (uncommitted changes included);
# --keep leaves the copy and its build folder behind. Pin it to cores with taskset to measure a
# smaller machine: `taskset -c 0,1 bench/build_time.sh --jobs 2`.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"
REV=""
KEEP=0
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) JOBS="$2"; shift 2 ;;
    --rev) REV="$2"; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) echo "usage: bench/build_time.sh [--jobs N] [--rev REV] [--keep]" >&2; exit 2 ;;
  esac
done

# What `./x run` builds: the programs it starts and the bundle they run from, icon included.
RUN_TARGETS=(orvane_run)
# Headers whose touch shows how far a change ripples: the engine client, the palette, a wire record.
TOUCHED=(src/engine/EngineClient.h src/uikit/OVPalette.h src/buyer/BuyerPickDetail.h)

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvane-build-time.XXXXXX")"
if [ "$KEEP" -eq 0 ]; then trap 'rm -rf "$WORK"' EXIT; fi
SRC="$WORK/src"
BUILD="$SRC/build"
mkdir -p "$SRC"
if [ -n "$REV" ]; then
  git -C "$ROOT" archive "$REV" | tar -x -C "$SRC"
else
  (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$SRC")
fi

export CCACHE_DISABLE=1
export LC_ALL=C

# Runs "$@" and sets SECONDS_WALL and SECONDS_CPU (user + system of every child it waited for, from
# the shell's own `times`: a command substitution would read a fresh subshell's).
measure() {
  local start end
  times >"$WORK/times.before"
  start="$(date +%s.%N)"
  "$@"
  end="$(date +%s.%N)"
  times >"$WORK/times.after"
  SECONDS_WALL="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')"
  SECONDS_CPU="$(awk -v a="$(children_cpu "$WORK/times.before")" -v b="$(children_cpu "$WORK/times.after")" \
    'BEGIN { printf "%.1f", b - a }')"
}

# The children's line of `times` ("1m2.500s 0m3.000s") in seconds.
children_cpu() {
  tail -1 "$1" | awk '{
    total = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); total += p[1] * 60 + p[2] }
    printf "%.1f", total }'
}

sum() { awk 'BEGIN { t = 0; for (i = 1; i < ARGC; i++) t += ARGV[i]; printf "%.1f", t }' "$@"; }

minutes() { echo "$1" | awk '{ printf "%.1f min", $1 / 60 }'; }

echo "build_time: $( [ -n "$REV" ] && echo "commit $REV" || echo "working tree" ), $JOBS jobs, $(nproc) cores visible, load $(cut -d' ' -f1-3 /proc/loadavg)"

# Without the regeneration rule a dry run (`ninja -n`) lists every step; with it, it stops at the glob check.
measure cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_ASAN=OFF \
  -DCMAKE_SUPPRESS_REGENERATION=ON >/dev/null
configure_wall="$SECONDS_WALL"; configure_cpu="$SECONDS_CPU"
measure ninja -C "$BUILD" -j "$JOBS" "${RUN_TARGETS[@]}" >"$WORK/run.log"
run_wall="$SECONDS_WALL"; run_cpu="$SECONDS_CPU"
run_steps="$(grep -c '^\[' "$WORK/run.log" || true)"
measure ninja -C "$BUILD" -j "$JOBS" >"$WORK/rest.log"
rest_wall="$SECONDS_WALL"; rest_cpu="$SECONDS_CPU"
rest_steps="$(grep -c '^\[' "$WORK/rest.log" || true)"

total_cpu="$(sum "$configure_cpu" "$run_cpu" "$rest_cpu")"
total_wall="$(sum "$configure_wall" "$run_wall" "$rest_wall")"
printf '%-34s %10s %12s %8s\n' "" "CPU" "wall" "steps"
printf '%-34s %10s %12s %8s\n' "configure" "$(minutes "$configure_cpu")" "$(minutes "$configure_wall")" "-"
printf '%-34s %10s %12s %8s\n' "what ./x run needs" "$(minutes "$run_cpu")" "$(minutes "$run_wall")" "$run_steps"
printf '%-34s %10s %12s %8s\n' "the rest (tests, benchmarks)" "$(minutes "$rest_cpu")" "$(minutes "$rest_wall")" "$rest_steps"
printf '%-34s %10s %12s %8s\n' "whole build" "$(minutes "$total_cpu")" "$(minutes "$total_wall")" "$((run_steps + rest_steps))"

# Steps a touch of each header makes ninja run again (a dry run; the file's time is put back).
for f in "${TOUCHED[@]}"; do
  if [ ! -f "$SRC/$f" ]; then
    printf 'rebuild after touching %-40s (absent)\n' "$f"
    continue
  fi
  touch -r "$SRC/$f" "$WORK/mtime"
  touch "$SRC/$f"
  steps="$(ninja -C "$BUILD" -n | grep -c '^\[' || true)"
  touch -r "$WORK/mtime" "$SRC/$f"
  printf 'rebuild after touching %-40s %5s steps\n' "$f" "$steps"
done
[ "$KEEP" -eq 0 ] || echo "build_time: the copy is in $WORK"
