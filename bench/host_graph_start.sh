#!/usr/bin/env bash
# One table of the paths a user waits on at start and on a large graph: the native host's start and replies,
# the relationships reply and the graph cache read at two sizes, the per-person fold, the graph model's start
# from its cache, the application's start against an empty Qt Widgets program's, and the request pipeline's
# CPU over a bare GET. Medians of each benchmark's repetitions.
#
#   BUILD_DIR=build bash bench/host_graph_start.sh          (pin it for steady figures: taskset -c 2,3 bash ...)
set -euo pipefail

BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
bench="$BUILD_DIR/bench"
for b in nm_host_bench relationships_bench graph_cache_bench graph_people_bench app_startup_bench \
         request_pipeline_bench; do
  [ -x "$bench/$b" ] || { echo "host_graph_start: build first ($bench/$b is missing)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Each case in a process of its own: what one size leaves in the allocator (glibc raises its mmap threshold to the
# largest block freed) would otherwise change how the next size pages its memory in.
n=0
run() { # benchmark filter
  n=$((n + 1))
  "$bench/$1" --benchmark_filter="$2" --benchmark_out="$work/$n-$1.json" --benchmark_out_format=json >/dev/null
}
run nm_host_bench 'BM_StartToFirstReply'
run nm_host_bench 'BM_RepliesOverOneConnection'
for rows in 5000 20000; do
  run relationships_bench "BM_FastParseOnly/$rows/"
  run relationships_bench "BM_FastParseAndDecode/$rows/"
done
for rows in 0 20000; do
  run graph_cache_bench "BM_GraphCacheLoad/$rows/"
  run graph_cache_bench "BM_GraphCacheLoadAtStart/$rows/"
  run graph_cache_bench "BM_GraphModelStartWithCache/$rows/"
done
run graph_people_bench 'BM_AggregateCountAndNudge'
run graph_people_bench 'BM_AggregateOnly'
run app_startup_bench 'BM_AppStartupSignedOut'
run app_startup_bench 'BM_AppStartupSignedIn'
run request_pipeline_bench 'BM_PipelineOverheadRatio'

echo "== host, graph and start-up ($(uptime | sed 's/.*load/load/'))"
python3 - "$work" <<'EOF'
import json, os, statistics, sys

work = sys.argv[1]
runs = {}
for name in os.listdir(work):
    with open(os.path.join(work, name)) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            runs.setdefault(b["run_name"], []).append(b)

def med(run, key):
    """The median of `key` over the run's repetitions (its median aggregate when it has one)."""
    rows = runs[run]
    agg = [b for b in rows if b.get("run_type") == "aggregate"]
    if agg:
        return agg[0][key]
    return statistics.median(b[key] for b in rows)

def ms(run):
    return med(run, "real_time")

row = lambda path, value: print(f"| {path} | {value} |")
print("| path | measured |")
print("|---|---|")
s = "BM_StartToFirstReply/iterations:50/repeats:5"
row("native host start → first reply", f"{ms(s):.1f} ms, host CPU {med(s, 'host_cpu_ms'):.1f} ms")
s = "BM_RepliesOverOneConnection/repeats:5"
row("native host replies, one connection",
    f"{med(s, 'items_per_second') / 1e3:.1f}k/s (wall {med(s, 'wall_replies_per_second') / 1e3:.1f}k/s),"
    f" {med(s, 'host_cpu_us_per_reply'):.1f} µs host CPU each")
small, large = "5000/iterations:10/repeats:5", "20000/iterations:10/repeats:5"
row("relationships reply, fast reader, parse + decode: 5,000 / 20,000 rows",
    f"{ms('BM_FastParseAndDecode/' + small):.1f} / {ms('BM_FastParseAndDecode/' + large):.1f} ms")
row("fast parse only: 5,000 / 20,000 rows",
    f"{ms('BM_FastParseOnly/' + small):.1f} / {ms('BM_FastParseOnly/' + large):.1f} ms")
a, b = "BM_GraphCacheLoad/0/repeats:5", "BM_GraphCacheLoad/20000/repeats:5"
row(f"graph cache read, {med(a, 'bytes') / 1e6:.1f} MB / {med(b, 'bytes') / 1e6:.1f} MB",
    f"{ms(a):.1f} / {ms(b):.1f} ms")
a, b = "BM_GraphCacheLoadAtStart/0/iterations:3/repeats:5", "BM_GraphCacheLoadAtStart/20000/iterations:3/repeats:5"
row("the same read as at start, every page fresh", f"{ms(a):.1f} / {ms(b):.1f} ms")
row("aggregate, counts and going-quiet over 20,000 rows",
    f"{ms('BM_AggregateCountAndNudge/repeats:5'):.1f} ms (fold {ms('BM_AggregateOnly/repeats:5'):.1f})")
a, b = "BM_GraphModelStartWithCache/0/iterations:3/repeats:5", "BM_GraphModelStartWithCache/20000/iterations:3/repeats:5"
row("start → people on the canvas with a cache, the fullest file / 20,000 rows (wall)", f"{ms(a):.1f} / {ms(b):.1f} ms")
for label, s in (("signed out", "BM_AppStartupSignedOut/iterations:9"), ("signed in", "BM_AppStartupSignedIn/iterations:9")):
    row(f"app start, {label}: first idle",
        f"{med(s, 'first_idle_ms'):.0f} ms, empty Qt Widgets program {med(s, 'empty_widgets_first_idle_ms'):.0f} ms,"
        f" ratio {med(s, 'first_idle_ratio'):.2f}")
row("pipeline GET over a bare GET, CPU", f"{med('BM_PipelineOverheadRatio/min_time:3.000/repeats:5', 'cpu_ratio'):.2f}")
EOF
