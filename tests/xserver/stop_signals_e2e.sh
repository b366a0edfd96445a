#!/usr/bin/env bash
# The stop signals of a terminal (Ctrl+Z's TSTP, TTIN, TTOU) during a run, driven from outside: while the
# process is stopped the desktop's mode is back and another client can grab the keyboard; continued, the
# run comes back in its mode with the keyboard, or ends cleanly when its time ran out meanwhile.
#   test     valdoro --test 800x600: each of TSTP, TTIN and TTOU, then CONT; the run then ends on time with
#            status 0 and the desktop's mode
#   timeup   valdoro --test whose seconds pass while it is stopped: continued, it ends at once, status 0
#   button   the button's run in 1024x768: TSTP, then CONT; a key then ends the run, the program runs on
#   idle     the main window without a run: TSTP stops the process at once, CONT goes on
#   stop_signals_e2e.sh VALDORO GRAB_KEYBOARD CASE...
set -uo pipefail
valdoro=$1 grab_keyboard=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks stop-signals
export XDG_RUNTIME_DIR=$work
desktop=$(output_mode)
output=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; done
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
  end_processes_and_work
}
trap cleanup EXIT
folder=$work/program
install_program "$folder" && make_picture "$folder/backdrop.bmp" || fail "the program could not be copied"

is_stopped() { [[ $(ps -o stat= -p "$1" 2>/dev/null) == T* ]]; }
is_running() { local s; s=$(ps -o stat= -p "$1" 2>/dev/null); [[ -n $s && $s != T* && $s != Z* ]]; }
keyboard_free() { "$grab_keyboard" >/dev/null; }
keyboard_taken() { ! "$grab_keyboard" >/dev/null; }

# Stops process $2 with signal $3 during a run in mode $4, checks what it gave back, and continues it.
stop_and_continue() {  # stop_and_continue WHAT PID SIGNAL MODE
  local what=$1 p=$2 signal=$3 mode=$4
  kill -"$signal" "$p"
  wait_until 10 is_stopped "$p" || { fail "$what: $signal did not stop the process"; return 1; }
  shows_mode "$desktop" || fail "$what: stopped by $signal, the output shows $(output_mode), not $desktop"
  keyboard_free || fail "$what: stopped by $signal, the keyboard is still grabbed"
  kill -CONT "$p"
  wait_until 10 is_running "$p" || fail "$what: CONT did not continue the process"
  wait_until 10 shows_mode "$mode" || fail "$what: continued after $signal, the run is not back in $mode (shows $(output_mode))"
  wait_until 10 keyboard_taken || fail "$what: continued after $signal, the run has not taken the keyboard again"
}

case_test() {
  local signal
  for signal in TSTP TTIN TTOU; do
    # The vblanks missed while stopped are counted, as they should be: they are allowed here.
    "$folder/valdoro" --test 800x600 --seconds 4 --max-missed 100000 >"$work/test-$signal.out" 2>"$work/test-$signal.err" &
    pid=$!
    pids+=("$pid")
    wait_until 10 shows_mode 800x600 || { fail "test: the run did not show 800x600: $(cat "$work/test-$signal.err")"; continue; }
    stop_and_continue test "$pid" "$signal" 800x600
    wait "$pid"
    local status=$?
    [[ $status -eq 0 ]] || fail "test: status $status after $signal and CONT: $(cat "$work/test-$signal.out" "$work/test-$signal.err")"
    grep -q '^800x600 60.32 Hz: .*desktop back in .*: ok' "$work/test-$signal.out" ||
      fail "test: after $signal and CONT the line is $(cat "$work/test-$signal.out")"
    shows_mode "$desktop" || fail "test: after $signal and CONT the desktop mode is not back (shows $(output_mode))"
    keyboard_free || fail "test: after $signal and CONT the keyboard stays grabbed"
  done
}

case_timeup() {
  "$folder/valdoro" --test 800x600 --seconds 1 --max-missed 100000 >"$work/timeup.out" 2>"$work/timeup.err" &
  pid=$!
  pids+=("$pid")
  wait_until 10 shows_mode 800x600 || { fail "timeup: the run did not show 800x600"; return; }
  kill -TSTP "$pid"
  wait_until 10 is_stopped "$pid" || { fail "timeup: TSTP did not stop the process"; return; }
  shows_mode "$desktop" || fail "timeup: stopped, the output shows $(output_mode)"
  sleep 1.5
  kill -CONT "$pid"
  wait_until 5 eval '! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid") == Z* ]]' ||
    fail "timeup: the run did not end once continued"
  wait "$pid"
  local status=$?
  [[ $status -eq 0 ]] || fail "timeup: status $status: $(cat "$work/timeup.out" "$work/timeup.err")"
  shows_mode "$desktop" || fail "timeup: the desktop mode is not back (shows $(output_mode))"
  keyboard_free || fail "timeup: the keyboard stays grabbed"
}

case_button() {
  start_program "$folder" || { fail "button: the main window did not appear"; return; }
  choose_mode "$window" 1024x768 || { fail "button: 1024x768 could not be chosen"; return; }
  press_command1 "$window"
  wait_until 10 shows_mode 1024x768 || { fail "button: the run did not switch to 1024x768"; return; }
  wait_until 10 keyboard_taken || fail "button: the run did not take the keyboard"
  stop_and_continue button "$pid" TSTP 1024x768 || return
  xdotool key space
  wait_until 10 shows_mode "$desktop" || fail "button: a key after CONT did not bring $desktop back (shows $(output_mode))"
  wait_until 10 keyboard_free || fail "button: the run's end left the keyboard grabbed"
  is_running "$pid" || fail "button: the program ended"
  [[ ! -s $folder/stdout ]] || fail "button: the program wrote $(cat "$folder/stdout")"
  kill "$pid"
}

case_idle() {
  start_program "$folder" || { fail "idle: the main window did not appear"; return; }
  kill -TSTP "$pid"
  wait_until 10 is_stopped "$pid" || fail "idle: TSTP did not stop the process"
  kill -CONT "$pid"
  wait_until 10 is_running "$pid" || fail "idle: CONT did not continue the process"
  kill "$pid"
}

run_cases "$@"

grep -sE 'runtime error:|ERROR: AddressSanitizer' "$work"/*.err "$folder/stdout" && fail "the program reported a fault"
end_checks "stop signals ($*)"
