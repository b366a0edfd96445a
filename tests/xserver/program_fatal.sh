#!/usr/bin/env bash
# The fatal path of the built program on a real X server without RandR: the main window is on
# screen, a message box names the error, and once it is dismissed the program ends with status 1.
#   program_fatal.sh VALDORO   (DISPLAY is a private test server started without RANDR)
set -uo pipefail
valdoro=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$valdoro" 2>/dev/null &
pid=$!
# Two visible windows named Valdoro: the main window and, over it, the message box.
for _ in $(seq 100); do
  [[ $(xdotool search --onlyvisible --name '^Valdoro$' 2>/dev/null | wc -l) -ge 2 ]] && break
  sleep 0.1
done
windows=$(xdotool search --onlyvisible --name '^Valdoro$' 2>/dev/null | wc -l)
[[ $windows -eq 2 ]] || fail "expected the main window and a message box, found $windows windows"
kill -0 "$pid" 2>/dev/null || fail "the program ended before the message was dismissed"

box=""
for w in $(xdotool search --onlyvisible --name '^Valdoro$' 2>/dev/null); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  [[ $WIDTH -eq 479 && $HEIGHT -eq 357 ]] || box=$w
done
if [[ -n $box ]]; then
  xdotool windowfocus "$box" key Return
fi
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "the program is still running after the message was dismissed"
  kill "$pid"
fi
wait "$pid"
status=$?
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
[[ $failures -eq 0 ]]
