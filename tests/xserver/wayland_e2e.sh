#!/usr/bin/env bash
# A test run on a Wayland desktop, judged by what the compositor itself shows on its monitor (run inside one
# of the with-COMPOSITOR.sh scripts): the button's run and valdoro --test each fill the whole monitor with
# the picture, above any panel, with the prompt at the top left; a key on the compositor's own keyboard ends
# each, and the desktop comes back. Other X clients keep seeing the monitor's own mode all the while.
#   wayland_e2e.sh VALDORO   (DISPLAY is Xwayland's; COMPOSITOR, MONITOR_SIZE, COMPOSITOR_SHOT and
#   COMPOSITOR_KEY as with-COMPOSITOR.sh sets them; SHOTS=DIR keeps the screenshots)
set -uo pipefail
valdoro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks "wayland-$COMPOSITOR"

mw=${MONITOR_SIZE%x*} mh=${MONITOR_SIZE#*x}
monitor_shot() { "$COMPOSITOR_SHOT" "$shots/$1.png" 2>>"$work/shot.err"; }
# The pixels of a rectangle (W H X Y) of screenshot $1 that are not near colour $2.
count_unlike() {
  convert "$1" -crop "${3}x${4}+${5}+${6}" +repage -fuzz 20% -transparent "$2" -alpha extract \
    -format '%[fx:round(mean*w*h)]' info:
}
# Whether the compositor's screenshot $1 shows the picture stretched over the whole monitor with the prompt
# at its top left and nothing of the compositor's over its top edge, where panels are.
shows_picture() {
  local file=$1 prompt clear
  [[ $(identify -format '%wx%h' "$file") == "$MONITOR_SIZE" ]] || { echo "  screenshot is $(identify -format '%wx%h' "$file")"; return 1; }
  {
    quadrant_points "$mw" "$mh"
    echo "$((mw - 4)) $((mh - 4)) 255 160 0"
    echo "$((mw * 3 / 4)) 2 0 255 255"
    echo "$((mw - 4)) 2 0 255 255"
  } | pixels_are "$file" || return 1
  # The prompt's strokes, whatever the font, in the yellow quadrant's top-left corner, and none in the same
  # band further right, which a panel would cover.
  prompt=$(count_unlike "$file" 'rgb(255,255,0)' $((mw / 4)) $((mh / 16)) 0 0)
  clear=$(count_unlike "$file" 'rgb(255,255,0)' $((mw / 10)) $((mh / 16)) $((mw * 3 / 8)) 0)
  ((prompt > 100 && clear < 10)) || { echo "  prompt pixels $prompt, pixels beside it $clear"; return 1; }
}
monitor_shows_picture() { monitor_shot "$1" && shows_picture "$shots/$1.png" >/dev/null; }
monitor_shows_desktop() {
  monitor_shot "$1" && ! pixels_are "$shots/$1.png" < <(quadrant_points "$mw" "$mh") >/dev/null
}
press_key() {
  if [[ -n $COMPOSITOR_KEY ]]; then "$COMPOSITOR_KEY" "$1"; else xdotool key "$1"; fi
}
[[ -n $COMPOSITOR_KEY ]] || echo "note: $COMPOSITOR has no keyboard of its own; the keys go straight to Xwayland"

# xrandr, another client, sees the monitor's own mode.
real_mode() {
  xrandr --current | sed -n 's/^XWAYLAND[0-9]* connected .*\b\([0-9]*x[0-9]*\)+[0-9]*+[0-9]*.*/\1/p' | head -n1
}
desktop=$(real_mode)
[[ $desktop == "$MONITOR_SIZE" ]] || fail "Xwayland's output shows $desktop, not the monitor's $MONITOR_SIZE"

folder=$work/program
install_program "$folder" || { fail "the program could not be copied to $folder"; exit 1; }
make_picture "$folder/backdrop.bmp"
start_program "$folder" || { fail "the main window did not appear: $(cat "$folder/stdout")"; exit 1; }

# The button's run in the list's first choice, the last entry: a mode smaller than the monitor. A compositor
# without input devices has no pointer either (Xwayland aborts on a pointer event from XTEST there): no
# user could press the button, and only --test runs.
key_window() { xdotool search --onlyvisible --name '^Valdoro$' 2>/dev/null | grep -vx "$window" | head -n1; }
key_window_shown() { [[ -n $(key_window) ]]; }
key_window_gone() { ! key_window_shown; }
# A desktop still settling (Plasma's shell starts beside KWin) may take the first click for its own; a user
# clicks again. A click during the run starts nothing more.
click_until_key_window() {
  local try
  for try in 1 2 3; do
    press_command1 "$window"
    wait_until 5 key_window_shown && return 0
  done
  return 1
}
if [[ -z $COMPOSITOR_KEY ]]; then
  echo "note: $COMPOSITOR has no input devices: the button's run is left out"
elif click_until_key_window; then
  wait_until 10 monitor_shows_picture button-running ||
    fail "button: the monitor does not show the picture: $(shows_picture "$shots/button-running.png")$(tail -n1 "$work/shot.err" 2>/dev/null)"
  [[ $(real_mode) == "$desktop" ]] || fail "button: other clients see the mode $(real_mode), not $desktop"
else
  fail "button: no key window appeared: $(cat "$folder/stdout")"
fi
if [[ -n $COMPOSITOR_KEY ]]; then
  press_key space
  wait_until 10 key_window_gone && main_window_shown ||
    fail "button: the key window is still shown after a key (focus $(xdotool getwindowfocus 2>&1), active" \
      "$(xprop -root _NET_ACTIVE_WINDOW 2>&1 | sed 's/.*# //'), key window $(key_window)): $(cat "$folder/stdout")"
  kill -0 "$pid" 2>/dev/null || fail "button: the program ended: $(cat "$folder/stdout")"
  wait_until 10 monitor_shows_desktop button-after || fail "button: the monitor still shows the picture after the key"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

# --test: the picture shown by the same run, ended by a key, the mode emulated and the monitor's mode back.
# Missed vblanks on a loaded test machine are no concern here: they are allowed.
"$folder/valdoro" --test 1024x768 --seconds 20 --max-missed 100000 --json >"$work/test.json" 2>"$work/test.err" &
test_pid=$!
pids+=("$test_pid")
wait_until 10 monitor_shows_picture test-running ||
  fail "--test: the monitor does not show the picture: $(shows_picture "$shots/test-running.png")$(tail -n1 "$work/shot.err" 2>/dev/null)"
press_key space
for _ in $(seq 100); do kill -0 "$test_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$test_pid" 2>/dev/null; then
  fail "--test: still running 10 s after the key"
  kill "$test_pid"
fi
wait "$test_pid"
status=$?
/usr/bin/python3 - "$work/test.json" <<'PY' || fail "--test: status $status: $(cat "$work/test.json" "$work/test.err")"
import json, sys
t = json.load(open(sys.argv[1]))["tests"][0]
ok = (t["emulated"] and t["result"] == "ok" and t["desktopBack"] and t["frames"] > 10 and t["endedBy"] == "key"
      and t["clock"] == "compositor" and t["refreshCheck"] == "not measurable")
sys.exit(0 if ok else 1)
PY
((status == 0)) || fail "--test: status $status: $(cat "$work/test.err")"
wait_until 10 monitor_shows_desktop test-after || fail "--test: the monitor still shows the picture after the key"
[[ $(real_mode) == "$desktop" ]] || fail "the output shows $(real_mode) after the runs, not $desktop"

grep -sE 'runtime error:|ERROR: AddressSanitizer' "$folder/stdout" "$work/test.err" && fail "the program reported a fault"

end_checks "test runs on $COMPOSITOR"
