#!/usr/bin/env bash
# Proves the GUI harness with a plain Xaw program (xmessage): its window is found by process id
# and by name, photographed, and driven by a key and by a click.  Run under `xharness session`.
set -euo pipefail
X="$(dirname "$0")/xharness"
out=$(mktemp -d /tmp/zaf-smoke.XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() {
  echo "xharness smoke test: $*" >&2
  exit 1
}

# A key: Return presses the default button, whose exit status is 3.
pid=$("$X" launch -- xmessage -buttons okay:3 -default okay "ZAF GUI harness smoke test")
win=$("$X" wait-window --pid "$pid" --timeout 15)
[ "$("$X" title "$win")" = xmessage ] || fail "window $win is not xmessage's"
[ "$("$X" wait-window --name '^xmessage$' --timeout 5)" = "$win" ] || fail "search by name differs"
read -r _ _ w h < <("$X" geometry "$win")
"$X" screenshot "$win" "$out/win.png"
[ -s "$out/win.png" ] || fail "no screenshot"
read -r pw ph colours < <(identify -format '%w %h %k\n' "$out/win.png")
[ "$pw" -ge "$w" ] && [ "$ph" -ge "$h" ] || fail "screenshot ${pw}x$ph smaller than window ${w}x$h"
[ "$colours" -ge 2 ] || fail "screenshot is blank ($colours colour)"
"$X" key "$win" Return
[ "$("$X" wait-exit "$pid" --timeout 10)" = "exit 3" ] || fail "Return did not press the button"

# A click on the button (bottom left of the window) exits with 4.
pid=$("$X" launch -- xmessage -buttons okay:4 "click")
win=$("$X" wait-window --pid "$pid" --timeout 15)
read -r _ _ w h < <("$X" geometry "$win")
"$X" click "$win" 15 $((h - 14))
[ "$("$X" wait-exit "$pid" --timeout 10)" = "exit 4" ] || fail "the click missed the button"

# The whole screen, and a program ended by a signal.
pid=$("$X" launch -- xlogo)
"$X" wait-window --pid "$pid" --timeout 15 >/dev/null
"$X" screenshot root "$out/root.png"
read -r pw ph colours < <(identify -format '%w %h %k\n' "$out/root.png")
[ "$pw" -gt 0 ] && [ "$colours" -ge 2 ] || fail "root screenshot is blank"
"$X" signal "$pid" TERM
[ "$("$X" wait-exit "$pid" --timeout 10)" = "signal 15" ] || fail "xlogo did not end by SIGTERM"
echo "xharness smoke test passed"
