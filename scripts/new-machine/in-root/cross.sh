# shellcheck shell=bash
# ARCH-cross by hand, in its root: the same cross build as sbuild's, by the
# steps that sbuild takes, for ARCH, with DEB_BUILD_OPTIONS, from the source
# package of the committed tree (scripts/source-package: its upstream
# tarball is the release's, which the clone lacks); the log and the
# packages go to /root/out.
mkdir /root/out || fail 'mkdir'
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$(run_cores)"
export DEBIAN_FRONTEND=noninteractive DEB_BUILD_OPTIONS
dpkg --add-architecture "$ARCH" || fail 'dpkg --add-architecture'
apt-get update -qq || fail 'apt-get update'
apt-get install -y -qq --no-install-recommends "crossbuild-essential-$ARCH" dpkg-dev >/dev/null ||
    fail 'installing the cross compilers'
scripts/source-package /root/src || fail 'scripts/source-package'
dpkg-source -x /root/src/*.dsc /root/tree >/dev/null || fail 'dpkg-source -x'
cd /root/tree || fail 'cd'
apt-get build-dep -y -qq --no-install-recommends -a "$ARCH" -P cross ./ >/dev/null ||
    fail 'installing the build dependencies'
dpkg-buildpackage -a "$ARCH" -P cross -us -uc -b >/root/out/sbuild.log 2>&1 ||
    { tail -n 40 /root/out/sbuild.log; fail 'dpkg-buildpackage'; }
cp ../*.deb /root/out/ || fail 'no package was built'
