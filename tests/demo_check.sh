#!/usr/bin/env bash
# Runs the README's demo command without a display and checks what it promises: the summary,
# a screenshot of every state that shows it, and the server stopped afterwards.
set -uo pipefail
root="$1"
out="$(mktemp -d "${TMPDIR:-/tmp}/zarvenor-demo-check.XXXXXX")"
log="$out/demo.log"
timeout 300 "$root/tools/demo.sh" --headless --no-build --out "$out/demo" >"$log.tmp" 2>&1
status=$?
mv "$log.tmp" "$log"
out="$out/demo"
fail() { echo "demo check: $*"; echo "---- demo output ----"; cat "$log"; exit 1; }
[ "$status" = 0 ] || fail "the demo exited with $status"
grep -q '^==== Zarvenor launcher demo: summary ====' "$log" || fail "no summary"
grep -q '^result: OK' "$log" || fail "the summary does not say OK"
grep -q '^run 1 .*launcher exit 0, 9 file(s) downloaded.*client authorized: yes' "$log" || fail "run 1"
grep -q '^run 2 .*launcher exit 0, 1 file(s) downloaded.*client authorized: yes' "$log" || fail "run 2"
grep -q '^run 3 .*launcher exit 0, 0 file(s) downloaded, 1 updater API request(s), client authorized: yes' "$log" || fail "run 3"
# Each screenshot was taken once the window showed its state (the demo fails otherwise).
for shot in run1-1-interrupted run1-2-downloading run1-3-ready run2-3-ready run3-3-ready; do
  [ -s "$out/screenshots/$shot.png" ] || fail "screenshot $shot.png missing"
done
if compgen -G "$out/screenshots/*NOT-SHOWN*" >/dev/null; then fail "a screenshot does not show its state"; fi
if pgrep -f "zarvenor-devserver --publish-dir $out/" >/dev/null; then fail "the server is still running"; fi
echo "demo check: OK"
rm -rf "$(dirname "$out")"
