#!/usr/bin/env bash
# The full-screen test run of the built program, driven from outside as a user would (xdotool, xrandr,
# screenshots, X-Resource): the mode switch, the picture and prompt, the keys that end it, nothing of a
# run left in the server after it, losing and regaining the focus, a second run, and a missing picture
# (no mode change at all).
#   test_run_e2e.sh VALDORO X_RESOURCES   (DISPLAY is the private test server; SHOTS=DIR keeps the screenshots)
set -uo pipefail
valdoro=$1
x_resources=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks e2e

# Whether screenshot $1 shows the picture scaled to mode $2 with the prompt at (10, 10).
shows_picture() {
  local file=$1 w=${2%x*} h=${2#*x}
  [[ $(identify -format '%wx%h' "$file") == "$2" ]] || { echo "  screenshot is $(identify -format '%wx%h' "$file")"; return 1; }
  # Beside the picture's middle and at its far corner as well: scaled to the whole mode.
  {
    quadrant_points "$w" "$h"
    echo "$((w / 2 - 12)) $((h / 2 - 12)) 255 255 0"
    echo "$((w / 2 + 12)) $((h / 2 + 12)) 255 160 0"
    echo "$((w - 3)) $((h - 3)) 255 160 0"
  } | pixels_are "$file" || return 1
  shows_prompt "$file" "$w" "$h"
}
screen_shows_picture() { shot "$1" && shows_picture "$shots/$1.png" "$2" >/dev/null; }

is_unmapped() { xwininfo -id "$1" | grep -q 'Map State: IsUnMapped'; }
# Unmapped or destroyed.
is_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
window_manager=no
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && window_manager=yes

has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
# The program's connections, pixmaps and their bytes in the server are "$1".
holds_in_server() { [[ $("$x_resources" "$pid") == "$1" ]]; }

# A record of RandR's notifications on the root window, for changes too quick to catch with xrandr.
#   watch_randr FILE   (the watcher has selected its events when it returns)
watch_randr() {
  xev -root -event randr -event property >"$1" 2>&1 &
  pids+=("$!")
  wait_until 10 watcher_ready "$1"
}
# A root property of our own, changed until the watcher reports it, shows that it is listening.
watcher_ready() {
  xprop -root -f _VALDORO_E2E 8s -set _VALDORO_E2E ready
  grep -q '(_VALDORO_E2E)' "$1"
}
# The sizes the CRTCs were set to, in order ("1024x768" a line); a CRTC switched off is left out.
crtc_sizes() {
  grep -A2 XRRCrtcChangeNotifyEvent "$1" | sed -n 's/.*width \([0-9]*\), height \([0-9]*\).*/\1x\2/p' | grep -v '^0x0$'
}
was_set_to() { crtc_sizes "$1" | grep -qx "$2"; }
# The last size set is the desktop's, and the screen shows it.
back_to_desktop() { [[ $(crtc_sizes "$1" | tail -n1) == "$desktop" ]] && shows_mode "$desktop"; }

run_program() {  # run_program FOLDER: the copy of the program in FOLDER, with its window
  start_program "$1" || { fail "the main window did not appear: $(cat "$1/stdout")"; return 1; }
}

# One run in MODE ending with KEY; the picture must show, the desktop mode must come back.
run_once() {  # run_once MODE KEY NAME
  local mode=$1 key=$2 name=$3
  choose_mode "$window" "$mode" || { fail "$name: $mode could not be chosen in the list"; return 1; }
  press_command1 "$window"
  wait_until 10 shows_mode "$mode" || { fail "$name: the screen did not switch to $mode (shows $(output_mode))"; return 1; }
  wait_until 10 screen_shows_picture "$name-running" "$mode" ||
    fail "$name: the picture is not on the screen: $(shows_picture "$shots/$name-running.png" "$mode")"
  local key_window
  key_window=$(xdotool getwindowfocus 2>/dev/null)
  [[ $key_window != "$window" ]] && ! is_gone "$key_window" ||
    fail "$name: the focus is not on a window of the test run but on '$key_window'"
  xdotool key "$key"
  wait_until 10 shows_mode "$desktop" || fail "$name: $key did not bring back $desktop (shows $(output_mode))"
  wait_until 10 is_gone "$key_window" || fail "$name: the test run's window is still shown"
  wait_until 10 main_window_shown || fail "$name: the main window is not shown again"
  wait_until 10 has_focus "$window" || fail "$name: the main window did not get the focus back"
  shot "$name-after"
  kill -0 "$pid" 2>/dev/null || fail "$name: the program ended"
}

desktop=$(output_mode)
[[ $(screen_size) == "$desktop" ]] || fail "the desktop's screen size $(screen_size) is not its mode $desktop"

folder=$work/with-picture
install_program "$folder" || fail "the program could not be copied to $folder"
make_picture "$folder/backdrop.bmp"

if run_program "$folder"; then
  # 1: a key ends it, and the program then holds in the server what it held before (the mode list's
  # popup, opened to choose, is the toolkit's own); 2: Shift alone ends it, and a second run works like the first.
  choose_mode "$window" 1024x768 || fail "first: 1024x768 could not be chosen in the list"
  held_before=$("$x_resources" "$pid")
  run_once 1024x768 space first
  wait_until 10 holds_in_server "$held_before" ||
    fail "first: the run left something in the server: before it $held_before, after it $("$x_resources" "$pid")"
  run_once 800x600 Shift_L second

  # 3: another window takes the focus: the desktop mode comes back while we are away; given back,
  # the test mode and the picture return.
  choose_mode "$window" 1024x768 || fail "away: 1024x768 could not be chosen in the list"
  press_command1 "$window"
  if wait_until 10 shows_mode 1024x768 && wait_until 10 screen_shows_picture away-before 1024x768; then
    dummy=$(xdotool getwindowfocus)
    xmessage -geometry 200x60+300+300 "another program" &
    other=$!
    pids+=("$other")
    other_window=$(timeout 10 xdotool search --sync --onlyvisible --class xmessage | head -n1)
    xdotool windowfocus --sync "$other_window" 2>/dev/null || xdotool windowfocus "$other_window"
    wait_until 10 shows_mode "$desktop" || fail "away: the desktop mode did not come back (shows $(output_mode))"
    # A window manager keeps the test run minimised meanwhile, so no blank window covers the desktop.
    if [[ $window_manager == yes ]]; then
      wait_until 10 is_unmapped "$dummy" || fail "away: the test run's window is still shown on the desktop"
    fi
    shot away
    kill "$other"
    wait "$other" 2>/dev/null
    if [[ $window_manager == yes ]]; then
      xdotool windowactivate "$dummy"  # as the task bar or Alt+Tab does
    else
      xdotool windowfocus "$dummy"
    fi
    wait_until 10 shows_mode 1024x768 || fail "back: the test mode did not come back (shows $(output_mode))"
    wait_until 10 screen_shows_picture back 1024x768 ||
      fail "back: the picture did not come back: $(shows_picture "$shots/back.png" 1024x768)"
    xdotool key Escape
    wait_until 10 shows_mode "$desktop" || fail "back: Escape did not end the run"
  else
    fail "away: the run did not start"
  fi
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the runs"
  kill "$pid"
  wait "$pid" 2>/dev/null
fi

# 4: no picture beside the program: the run ends before the mode changes (RandR reports no CRTC change),
# with one line on stderr; the program runs on and answers, and once the picture is there the same button
# starts a run.
bare=$work/without-picture
install_program "$bare" || fail "the program could not be copied to $bare"
if run_program "$bare"; then
  randr_log=$work/randr-without-picture.log
  watch_randr "$randr_log" || fail "missing picture: the RandR watcher did not start: $(cat "$randr_log")"
  choose_mode "$window" 1024x768 || fail "missing picture: 1024x768 could not be chosen in the list"
  press_command1 "$window"
  said_why() { grep -q 'the test run did not start: .*backdrop.bmp' "$bare/stdout"; }
  wait_until 10 said_why || fail "missing picture: no line says why the run did not start: $(cat "$bare/stdout")"
  # Every event of the server's before this property's change has reached the watcher once it shows.
  events_in() { xprop -root -f _VALDORO_E2E_END 8s -set _VALDORO_E2E_END done; grep -q '(_VALDORO_E2E_END)' "$randr_log"; }
  wait_until 10 events_in || fail "missing picture: the RandR watcher stopped"
  [[ -z $(crtc_sizes "$randr_log") ]] ||
    fail "missing picture: the mode changed (set: $(crtc_sizes "$randr_log" | tr '\n' ' '))"
  kill -0 "$pid" 2>/dev/null || fail "missing picture: the program ended: $(cat "$bare/stdout")"
  wait_until 10 main_window_shown || fail "missing picture: the main window is gone"
  make_picture "$bare/backdrop.bmp"
  run_once 1024x768 space after-missing
  kill "$pid"
  wait "$pid" 2>/dev/null
fi

# A sanitizer build reports what it found on the program's output.
for output in "$folder/stdout" "$bare/stdout"; do
  grep -sE 'runtime error:|ERROR: AddressSanitizer' "$output" && fail "the program reported a fault in $output"
done

end_checks "test run end to end"
