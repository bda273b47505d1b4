# shellcheck shell=bash
# RELEASE-demo, in its root: scripts/demo prints the listing, keeps it and
# the program that draws it on each machine of scripts/machines/, saves
# every picture, and its preview links FLTK (the series the release's
# builds take, 1.3 or 1.4).
. scripts/machine.sh
kept=(invader.asm)
for m in $(machines); do
    kept+=("invader.$("${m}_ext")" "$m.png")
done
kept+=(preview.png)
out=$(mktemp)
status=0
scripts/demo >"$out" 2>&1 || status=$?
cat "$out"
[ "$status" = 0 ] || fail "the demo ended with $status"
grep -q '^  defb [$]' "$out" || fail 'the demo printed no listing'
for f in "${kept[@]}"; do
    test -s "build/demo/$f" || fail "the demo kept no build/demo/$f"
done
links_fltk build/demo/preview/preview_module
sizes=$(cd build/demo && stat -c '%n (%s bytes)' "${kept[@]}") || fail 'a kept file is missing'
echo "summary: the demo printed $(grep -c '^  defb [$]' "$out") defb lines and kept ${sizes//$'\n'/ }"
