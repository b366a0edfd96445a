#!/usr/bin/env bash
# The ways out of a test run besides a key, driven from outside (xdotool, xrandr, screenshots), with
# or without a window manager:
#   fatal   an error while the run ends: the desktop's size is back, the keyboard is free, the message
#           box is on top of everything and takes the keys; status 1 after it
#   parked  another program changes the mode: the run is parked (minimised, or out of the full-screen
#           state where the window manager cannot minimise; named Valdoro) and that program's mode stays
#           (RandR reports no return to the desktop's); a click on the button brings the test mode and the
#           picture back, and the run's end leaves that program's mode
#   deleted another program deletes the desktop's mode during the run: a key ends it as always (no box,
#           the program runs on), the output shows its preferred mode, and one line on stderr names it
#   place   the main window's position on the screen is the same before and after runs
#   close   closing the main window during a run, or right after the click: the program ends within
#           2 s with status 0 and the desktop mode back
# Every run's key window also asks compositing window managers to leave it unredirected.
#   run_recovery_e2e.sh VALDORO FAILING_RESTORE_VALDORO GRAB_KEYBOARD CLOSE_WINDOW CASE...
# (FAILING_RESTORE_VALDORO is the program with a driver whose run's own restore fails, for the error case.)
set -uo pipefail
valdoro=$1 failing_valdoro=$2 grab_keyboard=$3 close_window=$4
shift 4
program=$valdoro
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks recovery
# Besides ending the programs, give the output its desktop mode back whatever a case left.
cleanup() {
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
  end_processes_and_work
}
trap cleanup EXIT

desktop=$(output_mode)
output=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
wm=none
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && wm=yes

# "X Y" of a window's top left corner on the root window.
root_position() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'; }
left_the_screen() { is_unmapped "$1" || ! xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
is_unmapped() { xwininfo -id "$1" | grep -q 'Map State: IsUnMapped'; }
# The key window has given the screen back: as left_the_screen under a window manager; without one, below
# the main window (the root's children are listed top first).
stepped_aside() {
  [[ $wm == yes ]] && { left_the_screen "$key_window"; return; }
  xwininfo -root -children | grep -o '^ *0x[0-9a-f]*' | tr -d ' ' |
    grep -m1 -x -e "$(printf '0x%x' "$window")" -e "$(printf '0x%x' "$key_window")" | grep -qx "$(printf '0x%x' "$window")"
}
# Ended (a zombie still answers kill -0 until it is waited for).
is_gone() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null); [[ -z $state || $state == Z* ]]; }
# The visible windows named Valdoro other than the main window and the key window: the message box.
other_windows() { xdotool search --onlyvisible --name '^Valdoro$' 2>/dev/null | grep -vx -e "$window" -e "${key_window:-0}"; }
one_other_window() { [[ $(other_windows | wc -l) -eq 1 ]]; }
# Whether window $1 is window $2 or one of its ancestors (a window manager's frame).
holds() {
  local w=$2 root parent
  root=$(printf '%d' "$(xwininfo -root | awk '/Window id:/ {print $4}')")
  for _ in $(seq 10); do
    [[ $w == "$1" ]] && return 0
    parent=$(xwininfo -id "$w" -tree | awk '/Parent window id:/ {print $4}')
    w=$(printf '%d' "$parent")
    [[ $w == "$root" || $w == 0 ]] && return 1
  done
  return 1
}
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
focus_moved() { local f; f=$(xdotool getwindowfocus 2>/dev/null); [[ -n $f && $f != "$window" ]]; }
screen_shows_picture() {  # screen_shows_picture NAME MODE: the yellow quadrant of the picture fills the top left
  local w=${2%x*} h=${2#*x}
  shot "$1" || return 1
  [[ $(identify -format '%wx%h' "$shots/$1.png") == "$2" ]] || return 1
  [[ $(pixel "$shots/$1.png" $((w / 4)) $((h * 3 / 8))) == "255 255 0" ]]
}

# A copy of the program in its own folder with the picture; sets pid and window.
launch() {  # launch NAME [PROGRAM]
  local folder=$work/$1
  valdoro=${2:-$program} install_program "$folder" || { fail "$1: the program could not be copied"; return 1; }
  make_picture "$folder/backdrop.bmp"
  start_program "$folder" || { fail "$1: the main window did not appear"; return 1; }
}

# Starts a run in MODE and waits until the picture shows; sets key_window.
start_run() {  # start_run NAME MODE
  choose_mode "$window" "$2"
  press_command1 "$window"
  wait_until 10 shows_mode "$2" || { fail "$1: the screen did not switch to $2 (shows $(output_mode))"; return 1; }
  wait_until 10 screen_shows_picture "$1-running" "$2" || { fail "$1: the picture is not on the screen"; return 1; }
  # The key window has the focus while the run holds the screen.
  wait_until 10 focus_moved || { fail "$1: the focus stayed on the main window"; return 1; }
  key_window=$(xdotool getwindowfocus)
  # Compositing window managers leave the key window unredirected.
  xprop -id "$key_window" _NET_WM_BYPASS_COMPOSITOR | grep -q '= 1$' ||
    fail "$1: the key window does not ask to bypass the compositor ($(xprop -id "$key_window" _NET_WM_BYPASS_COMPOSITOR))"
}

case_fatal() {
  launch fatal "$failing_valdoro" || return
  start_run fatal 800x600 || return
  xdotool key space
  wait_until 10 shows_mode "$desktop" || fail "fatal: the desktop mode $desktop is not back (shows $(output_mode))"
  wait_until 10 one_other_window || { fail "fatal: no message box (windows: $(other_windows | xargs))"; return; }
  local box
  box=$(other_windows)
  is_unmapped "$key_window" || fail "fatal: the key window is still shown"
  wait_until 10 has_focus "$box" || fail "fatal: the message box does not have the focus ($(xdotool getwindowfocus))"
  "$grab_keyboard" >/dev/null || fail "fatal: another program cannot grab the keyboard ($("$grab_keyboard"))"
  # On top: the box's own grey shows at its corners, not the key window's white or the picture.
  shot fatal-box
  eval "$(xdotool getwindowgeometry --shell "$box")"
  local corner
  corner=$(pixel "$shots/fatal-box.png" $((X + 4)) $((Y + HEIGHT - 4)))
  [[ $corner != "255 255 255" && $corner != "255 255 0" && $corner != "255 0 255" ]] ||
    fail "fatal: the message box is covered (pixel $corner at its corner)"
  # A click on it lands on it.
  eval "$(xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) getmouselocation --shell)"
  holds "$WINDOW" "$box" || fail "fatal: the pointer over the message box is on window $WINDOW, not on the box $box"
  xdotool key Return  # to the focused window, as a user's key goes
  wait_until 10 is_gone "$pid" || { fail "fatal: the program runs on after Return on its message"; return; }
  wait "$pid"
  local status=$?
  [[ $status -eq 1 ]] || fail "fatal: status $status after the message, expected 1"
}

case_parked() {
  launch parked || return
  start_run parked 1024x768 || return
  # The CRTC sizes RandR reports from here on, as xev prints them.
  local log=$work/parked-randr.log marks=0
  stdbuf -oL xev -root -event randr -event property >"$log" 2>&1 &
  pids+=("$!")
  # A root property of its own for each mark, set until the watcher reports it.
  marked() { xprop -root -f "_VALDORO_MARK$marks" 8s -set "_VALDORO_MARK$marks" 1; grep -q "(_VALDORO_MARK$marks)" "$log"; }
  # Every event the server sent before this call is in the log once it returns.
  all_events_in() {
    marks=$((marks + 1))
    wait_until 10 marked || fail "parked: the RandR watcher stopped"
  }
  crtc_sizes() {
    grep -A2 XRRCrtcChangeNotifyEvent "$log" | sed -n 's/.*width \([0-9]*\), height \([0-9]*\).*/\1x\2/p' |
      grep -v '^0x0$' | uniq | tr '\n' ' '
  }
  all_events_in
  xrandr --output "$output" --mode 1600x900
  # Minimised, or where the window manager cannot minimise (i3), at least no longer full-screen; without
  # one, under the main window.
  wait_until 10 stepped_aside || fail "parked: the key window still covers the screen"
  xprop -id "$key_window" WM_NAME | grep -q '"Valdoro"' || fail "parked: the key window is not named Valdoro"
  press_command1 "$window"
  wait_until 10 shows_mode 1024x768 || { fail "parked: a click did not bring back 1024x768 (shows $(output_mode))"; return; }
  wait_until 10 screen_shows_picture parked-back 1024x768 || fail "parked: the picture did not come back"
  all_events_in
  [[ $(crtc_sizes) == "1600x900 1024x768 " ]] ||
    fail "parked: the other program's 1600x900 did not stay until the run came back (sizes set: $(crtc_sizes))"
  xdotool key Escape
  wait_until 10 shows_mode 1600x900 || fail "parked: Escape did not end the run on the other program's 1600x900"
  kill -0 "$pid" 2>/dev/null || fail "parked: the program ended"
  kill "$pid"
}

case_deleted() {
  xrandr --newmode 1500x800u 100.00 1500 1560 1712 1924 800 803 813 831 -hsync +vsync
  xrandr --addmode "$output" 1500x800u
  xrandr --output "$output" --mode 1500x800u
  launch deleted || return
  start_run deleted 1024x768 || return
  xrandr --delmode "$output" 1500x800u
  xrandr --rmmode 1500x800u
  xdotool key space
  wait_until 10 shows_mode "$desktop" || fail "deleted: the preferred mode $desktop is not shown (shows $(output_mode))"
  said() { grep -q "the desktop's mode 1500x800 at 62.5 Hz of $output is gone; $desktop at 60.0 Hz shows instead" "$work/deleted/stdout"; }
  wait_until 10 said || fail "deleted: no line names the mode shown instead: $(cat "$work/deleted/stdout")"
  wait_until 10 main_window_shown || fail "deleted: the main window is gone"
  [[ -z $(other_windows) ]] || fail "deleted: a message box shows"
  kill -0 "$pid" 2>/dev/null || fail "deleted: the program ended"
  [[ $(wc -l <"$work/deleted/stdout") -eq 1 ]] || fail "deleted: stderr has more than that line: $(cat "$work/deleted/stdout")"
  kill "$pid"
}

case_place() {
  launch place || return
  local before
  before=$(root_position "$window")
  for mode in 800x600 640x480; do
    start_run "place-$mode" "$mode" || return
    xdotool key space
    wait_until 10 shows_mode "$desktop" || fail "place: the desktop mode did not come back"
    # The window manager's answer to the mode change comes a moment later: wait for it to settle.
    local last="" now settled=0
    for _ in $(seq 30); do
      now=$(root_position "$window")
      [[ $now == "$last" ]] && settled=$((settled + 1)) || settled=0
      ((settled >= 5)) && break
      last=$now
      sleep 0.1
    done
    [[ $now == "$before" ]] || fail "place: after a run in $mode the main window is at $now, not $before"
  done
  kill "$pid"
}

case_close() {
  local when
  for when in running starting; do
    launch "close-$when" || return
    if [[ $when == running ]]; then
      start_run close 1024x768 || return
    else
      choose_mode "$window" 1024x768
      press_command1 "$window"
    fi
    "$close_window" "$window"
    wait_until 2 is_gone "$pid" || { fail "close while $when: the program runs on 2 s after the close"; continue; }
    wait "$pid"
    local status=$?
    [[ $status -eq 0 ]] || fail "close while $when: status $status, expected 0"
    wait_until 5 shows_mode "$desktop" || fail "close while $when: the desktop mode is not back (shows $(output_mode))"
  done
}

for c in "$@"; do
  "case_$c"
  # Whatever a case left behind goes before the next one starts.
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  pids=()
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
done

for output_file in "$work"/*/stdout; do
  grep -sE 'runtime error:|ERROR: AddressSanitizer' "$output_file" && fail "the program reported a fault in $output_file"
done
end_checks "run recovery ($*, window manager: $wm)"
