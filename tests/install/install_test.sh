#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds consumers against that
# copy alone and runs them against the installed simulated sensor: a C
# program through pkg-config on the static and on the shared library, the
# same through find_package on the shared one, a C++ program through
# find_package, and a C++ program with IDL of its own that includes ours.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [CONSUMER_FLAGS [SERVICES]]
# CONSUMER_FLAGS: what a consumer of this build must compile and link with
# (the sanitizer options of a sanitized build). SERVICES: ON when
# publish/subscribe were built (the ORB's service stubs are installed).
set -euo pipefail
build=$1 source=$2 flags=${3:-} services=${4:-OFF}
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/scip.h include/scipVersion.h include/rangefinder/LaserStub.h bin/rangefinder bin/segkeep bin/segkeep_interface \
    share/rangefinder/udev/99-rangefinder.rules; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
libdir=$(dirname "$(find "$prefix" -name librangefinder.a | head -1)")
[ -f "$libdir/pkgconfig/rangefinder.pc" ] || { echo "no rangefinder.pc in $libdir/pkgconfig"; exit 1; }

# The installed program serves a simulated sensor for both consumers.
"$prefix/bin/rangefinder" sim >"$work/sim.path" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/sim.path" ] && break; sleep 0.1; done
device=$(head -n 1 "$work/sim.path")
[ -n "$device" ] || { echo "the installed rangefinder sim printed no device"; cat "$work/sim.log"; exit 1; }

# C through pkg-config, with nothing of the build tree on the search paths.
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -Wall -Wextra -Werror $flags -o "$work/scan_print" "$source/examples/scan_print.c" \
  $(pkg-config --cflags --libs rangefinder)
"$work/scan_print" "$device" >"$work/scan_print.out" 2>"$work/scan_print.err"
values=$(grep -c '^step ' "$work/scan_print.out")
[ "$values" -eq 682 ] || { echo "scan_print printed $values values, not 682"; exit 1; }
# Told to be quiet, the library prints nothing: the scan is the whole output.
expect_quiet_scan() {
  "$@" --quiet "$device" >"$work/quiet.out" 2>"$work/quiet.err" || { echo "$* failed:"; cat "$work/quiet.err"; exit 1; }
  local lines
  lines=$(wc -l <"$work/quiet.out")
  [ "$lines" -eq 682 ] && [ "$(grep -c '^step ' "$work/quiet.out")" -eq 682 ] && [ ! -s "$work/quiet.err" ] || {
    echo "$* --quiet wrote $lines lines and:"; cat "$work/quiet.err"; exit 1; }
}
needs_shared() { readelf -d "$1" | grep -q 'NEEDED.*librangefinder\.so'; }
expect_quiet_scan "$work/scan_print"
needs_shared "$work/scan_print" && { echo "rangefinder.pc linked the shared library, not the static one"; exit 1; }
# A stream as well, whose parts of the archive need more of the C runtime.
cc -Wall -Wextra -Werror $flags -o "$work/stream_print" "$source/examples/stream_print.c" \
  $(pkg-config --cflags --libs rangefinder)
"$work/stream_print" "$device" 3 >"$work/stream_print.out" 2>"$work/stream_print.err" || {
  echo "stream_print failed:"; cat "$work/stream_print.err"; exit 1; }
[ "$(grep -c '^scan [0-9]* .* ahead [0-9]* mm$' "$work/stream_print.out")" -eq 3 ] || { echo "stream_print wrote:"; cat "$work/stream_print.out"; exit 1; }
pkg-config --exists sensortypes || { echo "sensortypes.pc does not resolve"; exit 1; }

# The shared library: a soname with the version, nothing exported but the
# functions scip.h declares, and a C program through pkg-config that runs on it.
so=$libdir/librangefinder.so
version=$(pkg-config --modversion rangefinder-shared)
soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "librangefinder.so.${version%.*}" ] && [ -f "$libdir/$soname" ] || {
  echo "soname '$soname' for version $version, installed: $(ls "$libdir")"; exit 1; }
declared=$(grep -v '^typedef' "$prefix/include/scip.h" |
  sed -n 's/^[A-Za-z_][A-Za-z0-9_ *]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' | sort -u)
# Names with two leading underscores belong to the compiler's run-time (a sanitizer's).
exported=$(nm -D --defined-only "$so" | awk '{print $3}' | grep -v '^__' | sort -u)
[ "$(echo "$declared" | wc -l)" -gt 30 ] || { echo "found only these declarations in scip.h: $declared"; exit 1; }
[ "$declared" = "$exported" ] || {
  echo "exported (>) beside declared (<):"; diff <(echo "$declared") <(echo "$exported"); exit 1; }
cc -Wall -Wextra -Werror $flags -o "$work/scan_print_shared" "$source/examples/scan_print.c" \
  $(pkg-config --cflags --libs rangefinder-shared)
needs_shared "$work/scan_print_shared" || { echo "rangefinder-shared.pc linked no shared library"; exit 1; }
expect_quiet_scan env LD_LIBRARY_PATH="$libdir" "$work/scan_print_shared"

# C++ through find_package, using the middleware types.
cmake -S "$source/tests/install/laserdata_consumer" -B "$work/consumer" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DEXAMPLE_SOURCE="$source/examples/scan_to_laserdata.cpp" -DSCAN_PRINT_SOURCE="$source/examples/scan_print.c" >/dev/null
cmake --build "$work/consumer" >/dev/null
# The shared target of the package, found at run time through the build's run path.
needs_shared "$work/consumer/scan_print_shared" || { echo "rangefinder::rangefinder_shared is not shared"; exit 1; }
expect_quiet_scan "$work/consumer/scan_print_shared"
"$work/consumer/scan_to_laserdata" "$device" >"$work/laserdata.out" 2>"$work/laserdata.err"
grep -q '^Laserdata at [0-9]*\.[0-9]\{9\} s: ' "$work/laserdata.out" || {
  echo "scan_to_laserdata said:"; cat "$work/laserdata.out" "$work/laserdata.err"; exit 1; }

# C++ with IDL of its own that includes ours, through rangefinder_add_idl();
# the example subscriber with the ORB's service stubs beside it.
[ -n "$(find "$prefix" -name RangefinderIdl.cmake)" ] || { echo "rangefinder_add_idl is not installed"; exit 1; }
[ "$(pkg-config --variable=idldir sensortypes)" -ef "$prefix/share/idl/rangefinder" ] || {
  echo "sensortypes.pc names no idldir of the installed IDL"; exit 1; }
cmake -S "$source/tests/install/idl_consumer" -B "$work/idl_consumer" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" -DEXAMPLE_SOURCE="$source/examples/scan_subscriber.cpp" \
  -DWITH_SERVICES="$services" >/dev/null
cmake --build "$work/idl_consumer" >/dev/null
"$work/idl_consumer/scan_batch" >"$work/scan_batch.out"
grep -q '^ok: batch from front with 2 scans$' "$work/scan_batch.out" || {
  echo "scan_batch said:"; cat "$work/scan_batch.out"; exit 1; }
if [ "$services" = ON ]; then
  [ -x "$work/idl_consumer/scan_subscriber" ] || { echo "the example subscriber was not built"; exit 1; }
fi

kill -TERM "$sim_pid"
wait "$sim_pid" || { echo "the installed rangefinder sim did not end cleanly on SIGTERM"; exit 1; }
sim_pid=
echo "installed copy: C consumers read 682 values (static and shared, pkg-config and find_package), C++ consumer carried a Laserdata in an Any"
