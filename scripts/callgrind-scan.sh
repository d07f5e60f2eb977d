#!/bin/sh
# Instructions per scan of the library beside the plain read loop, counted
# by valgrind's callgrind over the replayed scan rows of the benchmarks
# (their peers compute nothing, so the library's own work stands alone).
# Usage: scripts/callgrind-scan.sh [BUILD_DIR]   (default build-bench)
# Valgrind's processor has no AVX-512: the decoder runs its AVX2 kernel here.
set -eu
build=${1:-build-bench}
bench=$build/bench/rangefinder-bench
[ -x "$bench" ] || { echo "callgrind-scan: build $bench first (make bench)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# row  library function  scans per library call  calls (the row's iterations)
count() {
    row=$1 function=$2 scans=$3 calls=$4
    # Under valgrind every row misses its target: the exit status says
    # nothing here, the count file does.
    rm -f "$out/cg"
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$bench" --benchmark_filter="^$row" \
        >"$out/log" 2>&1 || true
    [ -s "$out/cg" ] || { cat "$out/log" >&2; exit 1; }
    callgrind_annotate --inclusive=yes "$out/cg" >"$out/annotated"
    # Inclusive counts; the plain loop is its send and its read loop.
    inclusive() { grep -E "$1" "$out/annotated" | head -1 | awk '{gsub(",", "", $1); print $1}'; }
    library=$(inclusive "[?]:$function ")
    plain=$(( $(inclusive "bench::PlainLine::send") + $(inclusive "bench::PlainLine::receiveReplyEnds") ))
    awk -v r="$row" -v l="$library" -v p="$plain" -v n="$((scans * calls))" 'BEGIN {
        printf "%-40s library %8.0f  plain loop %6.0f  instructions per scan\n", r, l / n, p / n }'
}
count scan_round_trip/GD_682_values_replayed scip2GetScan 1 1000
count continuous/MD_99_scans_replayed scip2MeasureScan 99 100
