#!/usr/bin/env bash
# The harness on the real program: zaf, pointed at the session's private INN server, shows its
# main window, which is found by process id and photographed.  Run under
# `xharness session --inn` with ZAF set (zaf_gui_test in CMakeLists.txt does both); a model for
# the zaf GUI tests that drive the program further.
set -euo pipefail
X=${XHARNESS:-"$(dirname "$0")/xharness"}
home=$(mktemp -d /tmp/zaf-gui.XXXXXX)
trap 'rm -rf "$home"' EXIT
fail() {
  echo "zaf window test: $*" >&2
  exit 1
}

pid=$("$X" launch --env HOME="$home" --env DOTDIR="$home" -- \
  "$ZAF" -nntpServer 127.0.0.1 -xrm "Zaf.nntpPort: $INN_PORT")
win=$("$X" wait-window --pid "$pid" --name '^zaf' --timeout 30) ||
  fail "no zaf window; its output: $(cat "$XHARNESS_SESSION/launch-$pid.log")"
case "$("$X" title "$win")" in
  "zaf - version "*) ;;
  *) fail "main window named '$("$X" title "$win")'" ;;
esac
read -r _ _ w h < <("$X" geometry "$win")
"$X" screenshot "$win" "$home/zaf.png"
read -r pw ph colours < <(identify -format '%w %h %k\n' "$home/zaf.png")
[ "$pw" -ge "$w" ] && [ "$ph" -ge "$h" ] && [ "$colours" -ge 2 ] ||
  fail "screenshot ${pw}x$ph with $colours colours of a ${w}x$h window"
"$X" signal "$pid" KILL
[ "$("$X" wait-exit "$pid")" = "signal 9" ] || fail "zaf did not end"
echo "zaf window test passed"
