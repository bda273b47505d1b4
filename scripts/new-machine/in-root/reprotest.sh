# shellcheck shell=bash
# reprotest, in its root: reprotest builds the package twice, the second
# time with the build environment varied, and compares the .debs.  Varied:
# all but file order, which needs disorderfs, a FUSE file system that a
# root here cannot mount, and the user: the second build, as another user,
# cannot write its ../*.buildinfo ("Operation not permitted").  The host
# and domain names change through sudo.
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || fail "apt-get update"
apt-get install -y -qq --no-install-recommends reprotest faketime dpkg-dev \
    sudo locales-all >/dev/null || fail "installing reprotest"
apt-get build-dep -y -qq --no-install-recommends -P nocheck ./ >/dev/null ||
    fail "installing the build dependencies"
status=0
DEB_BUILD_OPTIONS=nocheck reprotest --min-cpus=2 --no-diffoscope \
    --vary=-fileordering,-user_group,domain_host.use_sudo=1 \
    -c "dpkg-buildpackage -b --no-sign -Pnocheck" . "../*.deb" -- null || status=$?
[ "$status" = 0 ] || fail "reprotest ended with $status"
