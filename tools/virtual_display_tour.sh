#!/usr/bin/env bash
# What ./run.sh shows on a machine without a display, run inside a private Xorg server
# (tests/xserver/with-xorg.sh): the report, then screenshots of the main window and of a test run's
# full-screen frame, saved under OUT_DIR.
#   virtual_display_tour.sh VALDORO OUT_DIR
set -uo pipefail
valdoro=$1
out=$(realpath "$2")
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/xserver/drive_program.sh
source "$here/tests/xserver/drive_program.sh"
runtime=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-run.XXXXXX")
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT

echo "valdoro --report on $DISPLAY:"
"$valdoro" --report || exit 1
echo

"$valdoro" >"$runtime/log" 2>&1 &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
[[ -n $window ]] || { echo "run.sh: the main window did not appear: $(cat "$runtime/log")" >&2; exit 1; }
desktop=$(output_mode)
# shot_shows FILE X Y: a screenshot in which the pixel at X, Y is drawn (not the black of an empty screen).
shot_shows() {
  import -window root "$1" 2>/dev/null &&
    [[ $(convert "$1" -format "%[fx:int(255*p{$2,$3}.intensity)]" info:) -gt 40 ]]
}
# list_filled FILE X Y: a screenshot in which the capability list of the window at X, Y shows text
# (dark on white, neither the empty list nor the black of an unmapped window).
list_filled() {
  import -window root "$1" 2>/dev/null || return 1
  local dark
  dark=$(convert "$1" -crop "440x100+$(($2 + 14))+$(($3 + 210))" +repage -colorspace gray -threshold 50% \
    -format '%[fx:1-mean]' info:)
  awk -v d="$dark" 'BEGIN { exit !(d > 0.02 && d < 0.5) }'
}
# The window fills its lists after it is mapped: wait for the capability list's text.
eval "$(xdotool getwindowgeometry --shell "$window")"
wait_until 10 list_filled "$out/main-window.png" "$X" "$Y" ||
  { echo "run.sh: the main window was not drawn" >&2; exit 1; }
# The picture of the window alone, not of the whole screen around it.
convert "$out/main-window.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$out/main-window.png" ||
  { echo "run.sh: the screenshot could not be cut to the main window" >&2; exit 1; }

choose_mode "$window" 1024x768
press_command1 "$window"
wait_until 10 shows_mode 1024x768 || { echo "run.sh: the test run did not switch the mode" >&2; exit 1; }
wait_until 10 shot_shows "$out/test-run.png" 512 384 || { echo "run.sh: the test run drew no frame" >&2; exit 1; }
xdotool key space
wait_until 10 shows_mode "$desktop" || { echo "run.sh: the desktop mode did not come back" >&2; exit 1; }

echo "Screenshots:"
echo "  $out/main-window.png (the main window)"
echo "  $out/test-run.png (the full-screen test run at 1024x768)"
