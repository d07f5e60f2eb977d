#!/bin/bash
# The Debian packages, built from the tree (scripts/make-deb.sh, lintian
# included) and installed with dpkg into a throwaway copy of this system:
# an overlay of / in a mount namespace of its own, so that the machine is
# never touched. Inside it: the program's version, the manual pages, a C
# consumer through pkg-config (shared and static), the module from
# Debian's /usr/bin/python3, the udev rule, the bash completion; then
# purge, after which no file of the packages may be left.
#
# Usage: package_test.sh SOURCE_DIR WORK_DIR VERSION
# Exit 77 (skipped) where this cannot run: not root, no dpkg, no overlay.
set -u
source_dir=$1
work=$2
version=$3
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" = 0 ] || skip "installing packages needs root"
command -v dpkg >/dev/null && command -v unshare >/dev/null || skip "needs dpkg and unshare"
# Without mount namespaces (a container without CAP_SYS_ADMIN) there is no
# throwaway root, and the machine's own is not for a test to install into.
unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here"

mkdir -p "$work"
build=$work/build
(cd "$source_dir" && JOBS=${JOBS:-4} scripts/make-deb.sh "$build") >"$work/make-deb.log" 2>&1 || {
    tail -40 "$work/make-deb.log"
    echo "FAILED: the packages did not build, or lintian found errors"
    exit 1
}
packages=("$build"/packages/*.deb)
echo "built: ${packages[*]##*/}"

# Every file the build installs is in a package: an install rule without a
# component of the packages would otherwise drop out of them unnoticed.
rm -rf "$work/installed"
DESTDIR="$work/installed" cmake --install "$build" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }
(cd "$work/installed" && find . ! -type d | sed 's|^\./|/|' | sort) >"$work/installed.list"
for deb in "${packages[@]}"; do dpkg-deb -c "$deb"; done | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|' |
    sort >"$work/packaged.list"
missing=$(comm -23 "$work/installed.list" "$work/packaged.list")
if [ -n "$missing" ]; then
    echo "FAILED: installed, but in no package:"
    echo "$missing" | sed 's/^/    /'
    exit 1
fi
echo "ok: every installed file is in a package"

# The throwaway root: an overlay whose upper layer is removed at the end,
# however the test ends; its mounts vanish with the namespace.
ovl=$(mktemp -d /tmp/rf-package-test-XXXXXX)
trap 'rm -rf "$ovl"' EXIT
mkdir -p "$ovl/upper/tmp/packages" "$ovl/work" "$ovl/root"
cp "${packages[@]}" "$ovl/upper/tmp/packages/"
cp "$source_dir/tests/package/in_root.sh" "$ovl/upper/tmp/"
cp "$source_dir/udev/99-rangefinder.rules" "$ovl/upper/tmp/expected.rules"

unshare --mount --propagation private bash -c '
    set -e
    ovl=$1
    mount -t overlay overlay -o "lowerdir=/,upperdir=$ovl/upper,workdir=$ovl/work" "$ovl/root" ||
        { echo "SKIPPED: no overlay file system here"; exit 77; }
    mount --rbind /dev "$ovl/root/dev"
    mount -t proc proc "$ovl/root/proc"
    mount -t tmpfs tmpfs "$ovl/root/run"
    exec chroot "$ovl/root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        /bin/bash /tmp/in_root.sh "$2"
' overlay-root "$ovl" "$version"
