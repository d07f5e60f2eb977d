#!/bin/sh
# Fuzzes each target for a fixed time, starting from its seed corpus.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS TARGET...
# New inputs go to BUILD_DIR/corpus/TARGET (the repository's corpus stays as
# it is), crashing inputs to BUILD_DIR/crashes/TARGET/; any crash, leak or
# sanitizer report ends the run with a failure.
set -eu
build=$1; seconds=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
for target in "$@"; do
    mkdir -p "$build/corpus/$target" "$build/crashes/$target"
    echo "== fuzzing $target for $seconds s"
    # An input of fuzz_hang may keep a call busy up to its deadlines (a
    # report paced just under the read time-out takes some 15 s, then a
    # drain): the target checks those bounds itself, libFuzzer only hangs.
    timeout=10
    [ "$target" = fuzz_hang ] && timeout=60
    "$build/$target" -max_total_time="$seconds" -max_len=16384 -timeout="$timeout" -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$target/" \
        "$build/corpus/$target" "$here/corpus/$target" 2>"$build/$target.log" || {
        tail -n 60 "$build/$target.log"
        echo "fuzzing $target failed; the input is in $build/crashes/$target/" >&2
        exit 1
    }
    grep -E '^#[0-9]+ *DONE|stat::number_of_executed_units' "$build/$target.log" || true
done
