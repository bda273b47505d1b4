#!/bin/bash
# scripts/release in scratch repositories made of the project's files: the
# tag, signed with a throwaway key, the tarball, which holds the tag's
# files but debian/ and is the same bytes from another clone (with another
# umask and time zone), its signature, and each refusal, after which
# nothing is made; then the Debian source package over that release.
# Usage: release_test.sh SOURCE_DIR
here=$(dirname "$0")
. "$here/../scripts/stop.sh"
. "$here/check.sh"
set -u
src=$1
for tool in git gpg xz dpkg-parsechangelog dpkg-source; do
    command -v "$tool" >/dev/null || { echo "release_test.sh: $tool is not installed"; exit 1; }
done
work=$(mktemp -d)
# gpg's agent, started by the signing, is ended by gpgconf.
export GNUPGHOME=$work/g
stop_on_signals 'gpgconf --kill all 2>/dev/null; rm -rf "$work"'
# gpg's agent makes its sockets in the gpg home, the longest
# S.gpg-agent.browser: past 86 bytes of folder it cannot start.
if [ "${#GNUPGHOME}" -gt 86 ]; then
    echo "FAIL gpg_home: $GNUPGHOME is ${#GNUPGHOME} bytes, over the 86 in which gpg's agent can make its sockets; give the test a shorter TMPDIR"
    exit 1
fi
mkdir -m 700 "$GNUPGHOME"
export GIT_CONFIG_NOSYSTEM=1 HOME=$work/home
mkdir "$HOME"
git config --global user.name 'Release Tester'
git config --global user.email 'release@tester.invalid'
git config --global init.defaultBranch main
# No git in the background: newer gits repack after a commit on their own,
# detached, and a clone that copies the objects meanwhile fails ("fatal:
# failed to copy file to .../objects/pack/tmp_pack_...").
git config --global maintenance.auto false
git config --global gc.auto 0

# The project's files, committed once in a repository of its own.
mkdir "$work/origin"
tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/origin" -xf -
git -C "$work/origin" init -q
git -C "$work/origin" add -A
git -C "$work/origin" commit -q -m 'the project'
name=$(sed -n 's/^project(\([a-z0-9-]*\) VERSION .*/\1/p' "$src/CMakeLists.txt")
version=$(sed -n 's/^project([a-z0-9-]* VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
tarball=build/release/$name-$version.tar.xz

# release DIR: scripts/release run in DIR; its output in DIR.out, its
# status in DIR.status.
release() {
    local status=0
    (cd "$1" && scripts/release) >"$1.out" 2>&1 || status=$?
    echo "$status" >"$1.status"
}
said() { tr '\n' '|' <"$1.out"; }
quietly() { "$@" >/dev/null 2>&1; }

# A clone with the throwaway key for its committer.
gpg --batch --quiet --pinentry-mode loopback --passphrase '' --quick-generate-key 'Release Tester <release@tester.invalid>' \
    ed25519 sign never 2>"$work/keygen.err" || { cat "$work/keygen.err"; exit 1; }
git clone -q --no-hardlinks "$work/origin" "$work/a"
release "$work/a"
check signed "ended with $(cat "$work/a.status"): $(said "$work/a")" test "$(cat "$work/a.status")" = 0
check signed_tag "the tag v$version: $(git -C "$work/a" cat-file -t "v$version" 2>&1), $(git -C "$work/a" tag -v "v$version" 2>&1 | tail -n 1)" \
    quietly git -C "$work/a" tag -v "v$version"
check tag_on_head "the tag is on $(git -C "$work/a" rev-parse "v$version^{commit}" 2>&1)" \
    test "$(git -C "$work/a" rev-parse "v$version^{commit}" 2>&1)" = "$(git -C "$work/a" rev-parse HEAD)"
check signature "gpg --verify of the .asc: $(gpg --batch --verify "$work/a/$tarball.asc" "$work/a/$tarball" 2>&1 | tail -n 2 | tr '\n' ' ')" \
    quietly gpg --batch --verify "$work/a/$tarball.asc" "$work/a/$tarball"
check signature_armoured "the .asc begins: $(head -c 40 "$work/a/$tarball.asc" | od -An -c | head -n 2 | tr -s ' \n' ' ')" \
    test "$(head -n 1 "$work/a/$tarball.asc" | tr -d '\0')" = '-----BEGIN PGP SIGNATURE-----'
check prints_what_it_made "it printed: $(said "$work/a")" \
    grep -qxF "release: made $work/a/$tarball.asc" "$work/a.out"
check prints_the_tarball "it printed: $(said "$work/a")" grep -qxF "release: made $work/a/$tarball" "$work/a.out"
tar -tJf "$work/a/$tarball" >"$work/listed" 2>&1
sed "s|^$name-$version/||; /\/$/d; /^$/d" "$work/listed" | LC_ALL=C sort >"$work/in-tarball"
git -C "$work/a" ls-files -- . ':(exclude)debian' | LC_ALL=C sort >"$work/committed"
check tarball_files "the tarball's files against the tag's but debian/: $(diff "$work/committed" "$work/in-tarball" | head -n 5 | tr '\n' ' ')" \
    cmp -s "$work/committed" "$work/in-tarball"
check tarball_folder "every name in the tarball under $name-$version/: $(grep -v "^$name-$version/" "$work/listed" | head -n 3)" \
    test -z "$(grep -v "^$name-$version/" "$work/listed")"
left=$(git -C "$work/a" status --porcelain --ignored | grep -v '^!! build/$')
check leaves_nothing_else "beside build/release: $left" test -z "$left"
check only_the_release "build/ holds: $(cd "$work/a/build" && find . -mindepth 1 | tr '\n' ' ')" \
    test "$(cd "$work/a/build" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')" = \
    "./release ./release/$name-$version.tar.xz ./release/$name-$version.tar.xz.asc "

# Another clone of the tag, without a key, with another umask, time zone and
# git configuration (git archive's modes and line ends): the tag is kept
# and the tarball is the same bytes.
gpgconf --kill all 2>/dev/null
mv "$GNUPGHOME" "$work/with-key"
mkdir -m 700 "$GNUPGHOME"
git clone -q --no-hardlinks "$work/a" "$work/b"
printf '[tar]\n\tumask = user\n[core]\n\tautocrlf = true\n' >"$work/other-gitconfig"
(umask 077 && export TZ=Pacific/Kiritimati GIT_CONFIG_GLOBAL=$work/other-gitconfig && release "$work/b")
check second_run "ended with $(cat "$work/b.status"): $(said "$work/b")" test "$(cat "$work/b.status")" = 0
check tag_kept "it printed: $(said "$work/b")" grep -qxF "release: the tag v$version exists, on HEAD; kept" "$work/b.out"
check same_bytes "the two tarballs differ: $(cmp "$work/a/$tarball" "$work/b/$tarball" 2>&1)" \
    cmp -s "$work/a/$tarball" "$work/b/$tarball"
check no_key_no_signature "it printed: $(said "$work/b")" test ! -e "$work/b/$tarball.asc"
# Made again where the signed one was, without the key: the old signature
# goes with the old tarball.
release "$work/a"
check again_without_key "ended with $(cat "$work/a.status"): $(said "$work/a")" test "$(cat "$work/a.status")" = 0
check again_no_old_signature "the signature of the earlier run is left: $(ls "$work/a/build/release" | tr '\n' ' ')" \
    test ! -e "$work/a/$tarball.asc"

# The tarball of an earlier commit names that commit's version, whatever
# the version of the commit checked out.
git clone -q --no-hardlinks "$work/origin" "$work/bumped"
sed -i "s/^project($name VERSION $version /project($name VERSION 9.9.9 /" "$work/bumped/CMakeLists.txt"
git -C "$work/bumped" commit -q -am 'the next version'
(cd "$work/bumped" && scripts/tarball HEAD~1 "$work/earlier.tar.xz") >"$work/earlier.out" 2>&1
folders=$(tar -tJf "$work/earlier.tar.xz" 2>&1 | sed 's|/.*||' | sort -u | tr '\n' ' ')
check earlier_version "the tarball of the commit before 9.9.9 holds: $folders$(tr '\n' ' ' <"$work/earlier.out")" \
    test "$folders" = "$name-$version "

# No key at all: the tag annotated, not signed, and the reason said.
git clone -q --no-hardlinks "$work/origin" "$work/c"
release "$work/c"
check annotated "ended with $(cat "$work/c.status"): $(said "$work/c")" test "$(cat "$work/c.status")" = 0
check annotated_tag "the tag v$version is a $(git -C "$work/c" cat-file -t "v$version" 2>&1)" \
    test "$(git -C "$work/c" cat-file -t "v$version" 2>&1)" = tag
check annotated_not_signed "the tag holds a signature" \
    test -z "$(git -C "$work/c" cat-file tag "v$version" | grep -e '-----BEGIN PGP SIGNATURE')"
check annotated_reason "it printed: $(said "$work/c")" \
    grep -qxF "release: made the tag v$version, annotated and not signed: git has no user.signingkey and gpg no secret key for the committer (release@tester.invalid)" "$work/c.out"

# The source package after the release: its orig tarball is the release
# tarball, byte for byte, while HEAD changes only debian/ (a new Debian
# revision); a change of upstream's since the tag is refused, nothing made.
# source_package CASE: scripts/source-package DIR from the clone CASE, its
# output in DIR.out and its status in DIR.status, DIR being CASE.dsc.
source_package() {
    local status=0
    mkdir "$work/$1.dsc"
    (cd "$work/$1" && scripts/source-package "$work/$1.dsc") >"$work/$1.dsc.out" 2>&1 || status=$?
    echo "$status" >"$work/$1.dsc.status"
}
kept() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' '); }
orig=${name}_$version.orig.tar.xz
git clone -q --no-hardlinks "$work/a" "$work/released"
source_package released
check source_package "ended with $(cat "$work/released.dsc.status"): $(said "$work/released.dsc")" \
    test "$(cat "$work/released.dsc.status")" = 0
check source_package_files "it kept: $(kept "$work/released.dsc")" \
    test "$(kept "$work/released.dsc")" = "./${name}_$version-1.debian.tar.xz ./${name}_$version-1.dsc ./$orig "
check orig_is_the_release "$orig and the release's tarball differ: $(cmp "$work/a/$tarball" "$work/released.dsc/$orig" 2>&1)" \
    cmp -s "$work/a/$tarball" "$work/released.dsc/$orig"
git clone -q --no-hardlinks "$work/a" "$work/revision"
echo '# a change of the packaging' >>"$work/revision/debian/rules"
git -C "$work/revision" commit -q -am 'the packaging changed'
source_package revision
check revision "ended with $(cat "$work/revision.dsc.status"): $(said "$work/revision.dsc")" \
    test "$(cat "$work/revision.dsc.status")" = 0
check revision_keeps_the_orig "$orig and the release's tarball differ: $(cmp "$work/a/$tarball" "$work/revision.dsc/$orig" 2>&1)" \
    cmp -s "$work/a/$tarball" "$work/revision.dsc/$orig"
rules=$(tar -xJOf "$work/revision.dsc/${name}_$version-1.debian.tar.xz" debian/rules 2>&1 | tail -n 1)
check revision_packs_head_debian "the .debian.tar.xz's debian/rules ends: $rules" \
    test "$rules" = '# a change of the packaging'
git clone -q --no-hardlinks "$work/a" "$work/upstream"
echo 'a change' >>"$work/upstream/README.md"
git -C "$work/upstream" commit -q -am 'an upstream change'
source_package upstream
check upstream_change "ended with $(cat "$work/upstream.dsc.status"), want 1" test "$(cat "$work/upstream.dsc.status")" = 1
check upstream_change_says_why "it printed: $(said "$work/upstream.dsc")" grep -qF \
    "source-package: HEAD changes files outside debian/ since the release v$version (README.md ...); an upstream change needs a new upstream version" \
    "$work/upstream.dsc.out"
check upstream_change_makes_nothing "it made: $(kept "$work/upstream.dsc")" test -z "$(kept "$work/upstream.dsc")"

# Each refusal: status 1, its reason, and no tag and no tarball made.
# refused CASE WHY: scripts/release in the clone CASE, which a change made
# refusable, must refuse for WHY.
refused() {
    release "$work/$1"
    check "$1" "ended with $(cat "$work/$1.status"), want 1" test "$(cat "$work/$1.status")" = 1
    check "${1}_says_why" "it printed: $(said "$work/$1")" grep -qF "$2; nothing was made" "$work/$1.out"
    check "${1}_makes_no_tarball" "it made $tarball" test ! -e "$work/$1/$tarball"
}
git clone -q --no-hardlinks "$work/origin" "$work/modified"
echo 'a change' >>"$work/modified/README.md"
refused modified "the tree has changes that are not committed (git status)"
check modified_makes_no_tag "it made the tag v$version" test -z "$(git -C "$work/modified" tag)"
git clone -q --no-hardlinks "$work/origin" "$work/untracked"
echo 'new' >"$work/untracked/new-file"
refused untracked "the tree has changes that are not committed (git status)"
git clone -q --no-hardlinks "$work/origin" "$work/news"
sed -i "1s/ $version / 0.9.9 /" "$work/news/NEWS"
git -C "$work/news" commit -q -am 'NEWS of another version'
refused news "NEWS begins with \"$(head -n 1 "$work/news/NEWS")\", not with the entry of $name $version"
check news_makes_no_tag "it made the tag v$version" test -z "$(git -C "$work/news" tag)"
git clone -q --no-hardlinks "$work/origin" "$work/changelog"
sed -i "1s/($version-/(0.9.9-/" "$work/changelog/debian/changelog"
git -C "$work/changelog" commit -q -am 'the changelog of another version'
refused changelog "debian/changelog's version $(dpkg-parsechangelog -l "$work/changelog/debian/changelog" -S Version) is not of upstream version $version"
git clone -q --no-hardlinks "$work/a" "$work/moved"
git -C "$work/moved" commit -q --allow-empty -m 'one more commit'
refused moved "the tag v$version exists, on commit $(git -C "$work/a" rev-parse "v$version^{commit}"), not on HEAD"

checked
