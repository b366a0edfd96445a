#!/usr/bin/env bash
# A test run on a Wayland desktop (run inside with-weston.sh): Xwayland emulates the mode for the program's
# connection only, the key window is exactly that mode's size and is scaled to the whole monitor, which
# keeps its own mode; a key ends the emulation and the program runs on. valdoro --test there says the mode
# was emulated, paced by the compositor and not measurable, reads it back as set and the monitor's mode back
# after it.
#   xwayland_e2e.sh VALDORO   (DISPLAY is Xwayland's, OUTER_DISPLAY the Xorg weston draws on; SHOTS=DIR keeps
#   the screenshots)
set -uo pipefail
valdoro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks xwayland

monitor=${WESTON_SIZE:-1280x800}
mw=${monitor%x*} mh=${monitor#*x}
real_mode() { xrandr --current | awk '/^XWAYLAND[0-9]* connected/ {sub(/\+.*/, "", $3); print $3; exit}'; }
emulated() { xprop -id "$1" _XWAYLAND_RANDR_EMU_MONITOR_RECTS 2>/dev/null | sed -n 's/.* = //p'; }
# The program's viewable window at 0,0 of exactly WxH, if there is one.
window_of_size() {
  local w
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | tr -s ' ' | grep -q "Absolute upper-left X: 0" || continue
    [[ $(xwininfo -id "$w" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}') == "$1" ]] && { echo "$w"; return 0; }
  done
  return 1
}
no_window_of_size() { [[ -z $(window_of_size "$1") ]]; }
emulation_ended() { [[ -z $(emulated "$window") ]]; }
key_window_shown() { key=$(window_of_size "$1"); [[ -n $key && $(emulated "$key") == "0, 0, ${1%x*}, ${1#*x}" ]]; }
# Whether the outer screenshot $1 shows the four quadrants over the whole monitor: the picture scaled to
# the mode, and the mode scaled to the monitor (its far corner included).
shows_scaled_picture() {
  { quadrant_points "$mw" "$mh"; echo "$((mw - 4)) $((mh - 4)) 255 160 0"; } | pixels_are "$1"
}
outer_shot() { DISPLAY=$OUTER_DISPLAY shot "$1"; }
desktop_on_monitor() { outer_shot "$1" && ! shows_scaled_picture "$shots/$1.png" >/dev/null; }
scaled_on_monitor() { outer_shot "$1" && shows_scaled_picture "$shots/$1.png" >/dev/null; }

desktop=$(real_mode)
[[ $desktop == "$monitor" ]] || fail "Xwayland's output shows $desktop, not the monitor's $monitor"

folder=$work/program
install_program "$folder" || { fail "the program could not be copied to $folder"; exit 1; }
make_picture "$folder/backdrop.bmp"
start_program "$folder" || { fail "the main window did not appear: $(cat "$folder/stdout")"; exit 1; }

for mode in 1024x768 800x600; do
  choose_mode "$window" "$mode"
  press_command1 "$window"
  key=
  if wait_until 10 key_window_shown "$mode"; then
    # Only the program's connection sees the mode; xrandr, another client, sees the monitor's.
    [[ $(real_mode) == "$desktop" ]] || fail "$mode: other clients see the mode $(real_mode), not $desktop"
    wait_until 10 scaled_on_monitor "running-$mode" ||
      fail "$mode: the monitor does not show the scaled picture: $(shows_scaled_picture "$shots/running-$mode.png")"
  else
    fail "$mode: no key window of $mode at 0,0 with the emulated mode (window ${key:-none}: $(emulated "${key:-0}"))"
  fi
  xdotool key space
  # The emulation ends for the whole connection: no window of the program carries it any more.
  wait_until 10 emulation_ended || fail "$mode: the emulation did not end: $(emulated "$window")"
  wait_until 10 no_window_of_size "$mode" || fail "$mode: the key window is still shown"
  kill -0 "$pid" 2>/dev/null || { fail "$mode: the program ended: $(cat "$folder/stdout")"; break; }
  wait_until 10 main_window_shown || fail "$mode: the main window is not shown again"
  wait_until 10 desktop_on_monitor "after-$mode" || fail "$mode: the monitor still shows the picture"
done
[[ $(real_mode) == "$desktop" ]] || fail "the output shows $(real_mode) after the runs, not $desktop"

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
XDG_RUNTIME_DIR=$work timeout 60 "$folder/valdoro" --test 800x600 --seconds 1 --json --max-missed 100000 >"$work/test.json" 2>"$work/test.err"
status=$?
python3 - "$work/test.json" "$desktop" <<'PY' || fail "--test: status $status: $(cat "$work/test.json" "$work/test.err")"
import json, sys
t = json.load(open(sys.argv[1]))["tests"][0]
ok = t["emulated"] and t["result"] == "ok" and t["desktopBack"] and t["frames"] > 10 and t["measuredHz"] > 0
# The compositor's rate is measured, but the emulated mode's nominal one is made up: nothing is judged.
ok = ok and t["clock"] == "compositor" and t["refreshCheck"] == "not measurable" and t["refreshNote"] == "emulated mode"
sys.exit(0 if ok else 1)
PY
[[ $status -eq 0 && $(real_mode) == "$desktop" ]] || fail "--test: status $status, the output shows $(real_mode)"

grep -sE 'runtime error:|ERROR: AddressSanitizer' "$folder/stdout" && fail "the program reported a fault"

end_checks "test run on Xwayland"
