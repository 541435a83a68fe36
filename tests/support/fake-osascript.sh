#!/bin/sh
# Stands in for the Messages script runner. Run from a copy in a test's folder, it records each call's arguments
# (args.N, NUL-separated) and its start and end (log), then writes "stderr" to standard error and exits with "status".
dir=$(dirname "$0")
n=$(( $(cat "$dir/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$dir/count"
echo "start $n" >> "$dir/log"
printf '%s\0' "$@" > "$dir/args.$n"
# A call that takes a while shows whether another one runs alongside it.
if [ -f "$dir/pause" ]; then sleep "$(cat "$dir/pause")"; fi
[ -f "$dir/stderr" ] && cat "$dir/stderr" >&2
echo "end $n" >> "$dir/log"
exit "$(cat "$dir/status" 2>/dev/null || echo 0)"
