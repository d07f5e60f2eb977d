#!/bin/sh
# Runs the sensor library's test programs under valgrind's memcheck, all at
# once (they mostly wait on the line), and fails if any reports an error or
# a leak. Slow, so not part of make test.
# Usage: scripts/valgrind-tests.sh [BUILD_DIR]   (default: build)
set -u
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$build/valgrind
mkdir -p "$logs"
cmake --build "$build" -j "$(nproc)" --target link_tests scip1_tests scip2_tests robustness_tests \
    replay_fuzz_exchange replay_fuzz_scip2_scan replay_fuzz_scip2_measure replay_fuzz_scip1_scan \
    replay_fuzz_report replay_fuzz_decode >/dev/null || exit 1

memcheck() {
    name=$1; shift
    valgrind --leak-check=full --error-exitcode=1 --errors-for-leak-kinds=definite,indirect \
        --log-file="$logs/$name.log" "$@" >"$logs/$name.out" 2>&1
    echo $? >"$logs/$name.rc"
}

for t in link scip1 scip2 robustness; do
    memcheck "$t" "$build/tests/$t/${t}_tests" &
done
for t in fuzz_exchange fuzz_scip2_scan fuzz_scip2_measure fuzz_scip1_scan fuzz_report fuzz_decode; do
    memcheck "$t" "$build/tests/fuzz_replay/replay_$t" "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t" &
done
wait

failed=0
for rc in "$logs"/*.rc; do
    name=$(basename "$rc" .rc)
    summary=$(grep -E 'ERROR SUMMARY' "$logs/$name.log" | tail -n 1 | sed 's/^==[0-9]*== //')
    if [ "$(cat "$rc")" = 0 ]; then echo "ok      $name: $summary"; else echo "FAILED  $name: $summary (see $logs/$name.log)"; failed=1; fi
done
exit $failed
