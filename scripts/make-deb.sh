#!/bin/sh
# Builds the Debian packages from this tree into BUILD (default build-deb):
# a build of its own with the prefix /usr and the tests off, then CPack's
# DEB generator, then lintian on the packages where it is installed (its
# errors fail the run). The packages land in BUILD/packages/.
set -e
build=${1:-build-deb}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DRF_BUILD_TESTS=OFF -DRF_SANITIZE=OFF -DRF_DEB=ON \
  -DRF_PYTHON_INSTALL_DIR=lib/python3/dist-packages >/dev/null
cmake --build "$build" -j "$jobs"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$PWD/packages" >/dev/null)
rm -rf "$build/packages/_CPack_Packages"
ls "$build"/packages/*.deb
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error --suppress-tags-from-file packaging/lintian-suppressed "$build"/packages/*.deb
fi
