# shellcheck shell=bash
# trixie-nonroot, in its root: scripts/demo as the user builder: first
# without sudo, where it must stop before building with the command for
# root and no apt error; then with sudo, where it must pass and leave only
# files of builder's.  Then scripts/test as builder whom sudo no longer lets
# in: it must end with 1 and one command for root, the build dependencies
# named in it; that command, cut short by INT once dpkg runs, must leave an
# install cut short, and with hostname marked as a package that dpkg was
# stopped unpacking, scripts/test's next command must mend both first
# (dpkg --configure -a, then --reinstall); once root has run it,
# scripts/test must have all it needs (its first line is the fuzzing's) and
# end with 141 when head closes its pipe, leaving nothing of builder's
# running.  With SUITE=yes, then the whole of scripts/test as builder, which
# must pass (trixie-nonroot-suite, on request).  Before the chown, no file
# of the clone may be a hard link to one of the checkout's, whose owner the
# chown would change.
useradd --create-home --shell /bin/bash builder || fail "useradd"
mv "$PWD" /home/builder/ || fail "mv"
cd /home/builder/sprite-modules || fail "cd"
shared=$(find . -type f -links +1 -print -quit)
[ -z "$shared" ] || fail "a file shared by hard link with the checkout, which chown would give to builder: $shared"
chown -R builder:builder . || fail "chown"
# as_builder COMMAND...: COMMAND as builder, in the project's folder.
as_builder() {
    runuser -u builder -- env -C /home/builder/sprite-modules HOME=/home/builder "$@"
}

echo "--- without sudo"
status=0
as_builder scripts/demo >/tmp/out 2>&1 || status=$?
cat /tmp/out
[ "$status" != 0 ] || fail "without sudo, the demo ended with 0"
grep -q "^  apt-get update && apt-get install -y --no-install-recommends .*libfltk1\.4-dev" /tmp/out ||
    fail "without sudo, the demo did not give the command for root"
! grep -qE "^E: |^W: |Permission denied|lock file" /tmp/out || fail "without sudo, apt complained"
[ ! -e build ] || fail "without sudo, the demo built"
echo "summary: without sudo: stopped before building, with the command for root"

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || fail "apt-get update"
apt-get install -y -qq --no-install-recommends sudo >/dev/null || fail "installing sudo"
echo "builder ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/builder
echo "--- with sudo"
status=0
as_builder scripts/demo >/tmp/out 2>&1 || status=$?
cat /tmp/out
[ "$status" = 0 ] || fail "with sudo, the demo ended with $status"
grep -q '^  defb [$]' /tmp/out || fail "with sudo, the demo printed no listing"
[ -s build/demo/preview.png ] || fail "with sudo, the demo kept no preview.png"
others=$(find . ! -user builder -print -quit)
[ -z "$others" ] || fail "files of another user: $others"
echo "summary: with sudo: the demo passed, and all it made belongs to builder"

echo "--- sudo installed, but builder no longer let in"
rm /etc/sudoers.d/builder
status=0
as_builder scripts/test >/tmp/out 2>&1 </dev/null || status=$?
cat /tmp/out
[ "$status" = 1 ] || fail "refused by sudo, scripts/test ended with $status, want 1"
command=$(sed -n 's/^  \(apt-get update && apt-get install -y --no-install-recommends .*\)/\1/p' /tmp/out)
[ -n "$command" ] || fail "refused by sudo, scripts/test printed no command for root"
case " $command " in *" valgrind-if-available "*) ;; *) fail "the command names no build dependency: $command" ;; esac
echo "summary: refused by sudo: scripts/test ended with 1 and printed one command for root, of $(echo "$command" | wc -w) words"

# unpacking: the process id of a dpkg that unpacks packages, if one runs.
unpacking() {
    local c
    for c in /proc/[0-9]*/cmdline; do
        if tr '\0' ' ' 2>/dev/null <"$c" | grep -q '^/usr/bin/dpkg .*--unpack'; then
            c=${c%/cmdline}
            echo "${c#/proc/}"
            return 0
        fi
    done
    return 1
}
# That command, cut short by INT once dpkg unpacks what apt downloaded, as a
# Ctrl-C at a terminal would: to its process group (INT not ignored, as it
# is in what a script starts in the background), and to dpkg, which apt
# runs on a terminal of its own that a Ctrl-C reaches through apt.
setsid env --default-signal=INT sh -c "$command" >/tmp/install.out 2>&1 </dev/null &
installer=$!
dpkg=
# Within 300 s, a scaled figure.
for _ in $(seq "$(scaled 3000)"); do
    dpkg=$(unpacking) || true
    [ -z "$dpkg" ] && kill -0 "$installer" 2>/dev/null || break
    sleep 0.1
done
[ -n "$dpkg" ] || fail "dpkg did not unpack within $(scaled 300) s of the command: $(tail -n 3 /tmp/install.out)"
kill -INT "$dpkg" 2>/dev/null || true
kill -INT -- "-$installer"
wait "$installer" || true
[ -n "$(ls -A /var/lib/dpkg/updates)$(dpkg --audit)" ] ||
    fail "the INT left no install cut short; apt said: $(tail -n 3 /tmp/install.out)"
echo "summary: INT while dpkg unpacked; apt said: $(grep '^E: ' /tmp/install.out | head -n 2)"
# The INT leaves at times a package that dpkg --configure -a refuses ("in a
# very bad inconsistent state"): stopped while dpkg unpacked it, marked
# reinstreq, yet unpacked.  That state is put on hostname here, so that
# every run mends it.
sed -i '/^Package: hostname$/,/^$/ s/^Status: .*/Status: install reinstreq unpacked/' /var/lib/dpkg/status
hostname_status=$(dpkg-query -W -f='${Status}' hostname)
[ "$hostname_status" = "install reinstreq unpacked" ] || fail "hostname is not marked reinstreq: $hostname_status"

status=0
as_builder scripts/test >/tmp/out 2>&1 </dev/null || status=$?
cat /tmp/out
command=$(sed -n 's/^  \(dpkg --configure -a; apt-get update && apt-get install .*\)/\1/p' /tmp/out)
[ -n "$command" ] || fail "after an install cut short, scripts/test printed no command that mends it first"
case " $command " in *" --reinstall "*) ;; *) fail "the command installs nothing again: $command" ;; esac
case " $command " in *" hostname "*) ;; *) fail "the command does not install hostname again: $command" ;; esac
sh -c "$command" >/tmp/install.out 2>&1 </dev/null || { tail -n 20 /tmp/install.out; fail "the command for root failed"; }
[ -z "$(dpkg --audit)" ] || fail "after the command for root, dpkg --audit said: $(dpkg --audit | head -n 5)"
echo "summary: the install cut short by INT, hostname left halfway; then scripts/test printed the command that mends both first, which passed as root"

status=0
{ as_builder env FUZZ_SECONDS=1 scripts/test </dev/null | head -n 1; } >/tmp/out 2>&1 || status=$?
cat /tmp/out
grep -qE "^speed factor: [0-9]+ " /tmp/out || fail "after the command for root, scripts/test still lacked something"
[ "$status" = 141 ] || fail "scripts/test | head -n 1 ended with $status, want 141"
sleep 1
# grep finds no file when nothing is left, and ends with 1.
left=$({ grep -lE "^Uid:[[:space:]]+$(id -u builder)[[:space:]]" /proc/[0-9]*/status 2>/dev/null || true; } |
    while read -r f; do tr '\0' ' ' 2>/dev/null <"${f%/status}/cmdline"; echo; done)
[ -z "$left" ] || fail "builder's processes a second after scripts/test ended: $left"
echo "summary: then scripts/test had all it needs, and ended with 141 once head closed its pipe, leaving nothing running"

if [ "${SUITE:-}" = yes ]; then
    status=0
    as_builder env FUZZ_SECONDS=10 scripts/test >/tmp/out 2>&1 </dev/null || status=$?
    tail -n 40 /tmp/out
    sed 's/^/summary: /' build/test-summary.txt
    [ "$status" = 0 ] || fail "as builder, with what the command for root installed, scripts/test ended with $status"
fi
