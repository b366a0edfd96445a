#!/usr/bin/env bash
# The built program killed or ended by a signal during a test run, driven from outside (xdotool, xrandr,
# /proc): whatever ends it, the desktop mode comes back.
#   alone     copied alone into a folder (with its picture): the run switches the mode, its watchdog is
#             the program's own executable, and kill -9 of the program brings the desktop mode back
#   replaced  the watchdog killed during a run is reaped and replaced at once: kill -9 of the program
#             then still brings the desktop mode back
#   term      TERM during a run with the watchdog stopped: the program's own handler restores the mode
#             and the program ends with status 143
#   watchdog_e2e.sh VALDORO CASE...
set -uo pipefail
valdoro=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks watchdog
desktop=$(output_mode)
output=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
cleanup() {
  [[ -n ${stopped:-} ]] && kill -CONT "$stopped" 2>/dev/null
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
  end_processes_and_work
}
trap cleanup EXIT

# The program's watchdog processes, zombies included (their names cut to 15 characters).
watchdogs_of() { pgrep -P "$1" -x valdoro-watchdo; }
one_watchdog() { [[ $(watchdogs_of "$pid" | wc -l) -eq 1 ]]; }
another_watchdog() { one_watchdog && [[ $(watchdogs_of "$pid") != "$1" ]]; }
is_gone() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null); [[ -z $state || $state == Z* ]]; }
no_process() { [[ -z $(ps -o stat= -p "$1" 2>/dev/null) ]]; }
is_stopped() { [[ $(ps -o stat= -p "$1" 2>/dev/null) == T* ]]; }

# A copy of the program alone in a folder of its own with the picture, its window and a run in 1024x768
# with one watchdog; sets pid, window and watchdog.
start_run() {  # start_run NAME
  local folder=$work/$1
  install_program "$folder" || { fail "$1: the program could not be copied"; return 1; }
  make_picture "$folder/backdrop.bmp"
  start_program "$folder" || { fail "$1: the main window did not appear: $(cat "$folder/stdout")"; return 1; }
  choose_mode "$window" 1024x768 || { fail "$1: 1024x768 could not be chosen"; return 1; }
  press_command1 "$window"
  wait_until 10 shows_mode 1024x768 ||
    { fail "$1: the run did not switch to 1024x768 (shows $(output_mode)): $(cat "$folder/stdout")"; return 1; }
  wait_until 10 one_watchdog || { fail "$1: no single watchdog ($(watchdogs_of "$pid" | xargs))"; return 1; }
  watchdog=$(watchdogs_of "$pid")
}

case_alone() {
  start_run alone || return
  [[ $(readlink "/proc/$watchdog/exe") == "$(readlink "/proc/$pid/exe")" ]] ||
    fail "alone: the watchdog runs $(readlink "/proc/$watchdog/exe"), not the program's own executable"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  wait_until 10 shows_mode "$desktop" || fail "alone: after kill -9 the desktop mode is not back (shows $(output_mode))"
  wait_until 10 no_process "$watchdog" || fail "alone: the watchdog stays after the program"
}

case_replaced() {
  start_run replaced || return
  kill -9 "$watchdog"
  wait_until 10 another_watchdog "$watchdog" ||
    { fail "replaced: no new watchdog during the run ($(watchdogs_of "$pid" | xargs))"; return; }
  no_process "$watchdog" || fail "replaced: the killed watchdog was not reaped ($(ps -o stat= -p "$watchdog"))"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  wait_until 10 shows_mode "$desktop" ||
    fail "replaced: after kill -9 the desktop mode is not back (shows $(output_mode))"
}

case_term() {
  start_run term || return
  kill -STOP "$watchdog"
  stopped=$watchdog
  wait_until 10 is_stopped "$watchdog" || fail "term: the watchdog did not stop"
  kill -TERM "$pid"
  wait_until 10 is_gone "$pid" || { fail "term: the program runs on after TERM"; return; }
  wait "$pid"
  local status=$?
  [[ $status -eq 143 ]] || fail "term: status $status after TERM, expected 143"
  shows_mode "$desktop" || fail "term: the desktop mode is not back after TERM (shows $(output_mode))"
  is_stopped "$watchdog" || fail "term: the watchdog was not stopped all along"
  kill -CONT "$watchdog"
  stopped=
}

for c in "$@"; do
  "case_$c"
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  pids=()
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
done

for output_file in "$work"/*/stdout; do
  grep -sE 'runtime error:|ERROR: AddressSanitizer' "$output_file" && fail "the program reported a fault in $output_file"
done
end_checks "watchdog ($*)"
