#!/usr/bin/env bash
# Keys pressed in a row at once after the click on the button, as a user hammers the keyboard to end the
# test: thirty separate key presses (each its own xdotool, back to back) from the moment of the click,
# most while the screen switches. The first ends the run and the rest start nothing: 1.5 s later the
# desktop's mode shows, RandR reports one run only (the test mode set once), the keyboard is free and the
# main window has the focus. After a pause, Space on the focused button starts a run again. Then one key
# alone, pressed at once, 50 ms and 200 ms after a click (while the screen switches), ends that run.
#   key_burst_e2e.sh VALDORO GRAB_KEYBOARD   (DISPLAY is the private test server)
set -uo pipefail
valdoro=$1 grab_keyboard=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks key-burst

desktop=$(output_mode)
wm=none
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && wm=yes
folder=$work/program
install_program "$folder" || { fail "the program could not be copied"; exit 1; }
make_picture "$folder/backdrop.bmp"
start_program "$folder" || { fail "the main window did not appear: $(cat "$folder/stdout")"; exit 1; }

# RandR's CRTC changes from here on, and a mark showing that every earlier event is in the log.
log=$work/randr.log
stdbuf -oL xev -root -event randr -event property >"$log" 2>&1 &
pids+=("$!")
marks=0
marked() { xprop -root -f "_VALDORO_MARK$marks" 8s -set "_VALDORO_MARK$marks" 1; grep -aq "(_VALDORO_MARK$marks)" "$log"; }
all_events_in() { marks=$((marks + 1)); wait_until 10 marked || fail "the RandR watcher stopped"; }
# The sizes set, in order, one line each (a CRTC switched off left out).
sizes_set() {
  grep -a -A2 XRRCrtcChangeNotifyEvent "$log" | sed -n 's/.*width \([0-9]*\), height \([0-9]*\).*/\1x\2/p' |
    grep -v '^0x0$' | uniq | tr '\n' ' '
}
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
all_events_in

choose_mode "$window" 1024x768 || fail "1024x768 could not be chosen in the list"
press_command1 "$window"
for _ in $(seq 30); do xdotool key space; done
sleep 1.5
all_events_in
[[ $(output_mode) == "$desktop" ]] || fail "1.5 s after the keys the output shows $(output_mode), not the desktop's $desktop"
[[ $(sizes_set) == "1024x768 $desktop " ]] || fail "the keys did not end one run and start nothing (sizes set: $(sizes_set))"
"$grab_keyboard" >/dev/null || fail "another program cannot grab the keyboard ($("$grab_keyboard"))"
wait_until 5 has_focus "$window" || fail "the main window does not have the focus ($(xdotool getwindowfocus))"

# After a pause the keys are the main window's own again: Space presses the focused button.
sleep 1
xdotool key space
wait_until 10 shows_mode 1024x768 || fail "after a pause Space on the button did not start a run (shows $(output_mode))"
sleep 0.5
xdotool key Escape
wait_until 10 shows_mode "$desktop" || fail "Escape did not end the run started by Space"

for delay in 0 0.05 0.2; do
  sleep 0.6  # a pause: the key is not one of a row after the last run's
  press_command1 "$window"
  sleep "$delay"
  xdotool key space
  sleep 1.5
  [[ $(output_mode) == "$desktop" ]] || {
    fail "a key $delay s after the click did not end the run (shows $(output_mode))"
    xdotool key Escape
    wait_until 10 shows_mode "$desktop"
  }
done
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$folder/stdout")"
grep -sE 'runtime error:|ERROR: AddressSanitizer' "$folder/stdout" && fail "the program reported a fault"
end_checks "keys in a row after the click (window manager: $wm)"
