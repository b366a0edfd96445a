#!/usr/bin/env bash
# The built program killed or ended by a signal during a test run, driven from outside (xdotool, xrandr,
# /proc): whatever ends it, the desktop mode comes back.
#   alone     copied alone into a folder (with its picture): the run switches the mode, its watchdog is
#             the program's own executable, and kill -9 of the program brings the desktop mode back
#   replaced  the watchdog killed during a run is reaped and replaced at once: kill -9 of the program
#             then still brings the desktop mode back
#   idle      the watchdog kept between runs killed after a run: it is reaped then (no zombie until the
#             next run), and the next run starts another
#   term      started as nohup starts it: HUP stays ignored, TERM is caught; a flood of TERMs
#             during a run with the watchdog stopped: the program's own handler puts the desktop mode
#             back (before the server destroys its windows) and the program ends with status 143; the
#             stopped watchdog is woken as the program ends, and ends too
#   nosocket  socketpair failing (FAILING_SOCKETPAIR preloaded): standard error says once that signals
#             and once that a kill would leave a test mode on, and the run still switches the mode
#   pkill     pkill -9 valdoro and pkill -9 -f valdoro during valdoro --test, over the sessions of the
#             program and its watchdog: the watchdog is not taken with the program and puts the mode back
#   killall   killall -9 valdoro during valdoro --test, in a PID namespace of the test's own (so that no
#             other program of that name is touched): the same
#   watchdog_e2e.sh VALDORO FAILING_SOCKETPAIR CASE...
set -uo pipefail
valdoro=$1 failing_socketpair=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks watchdog
desktop=$(output_mode)
output=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
stopped=
cleanup() {
  [[ -n $stopped ]] && kill -CONT "$stopped" 2>/dev/null
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
  end_processes_and_work
}
trap cleanup EXIT

# The program's watchdog processes, zombies included.
watchdogs_of() { pgrep -P "$1" -x vd-watchdog; }
one_watchdog() { [[ $(watchdogs_of "$pid" | wc -l) -eq 1 ]]; }
another_watchdog() { one_watchdog && [[ $(watchdogs_of "$pid") != "$1" ]]; }
is_gone() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null); [[ -z $state || $state == Z* ]]; }
no_process() { [[ -z $(ps -o stat= -p "$1" 2>/dev/null) ]]; }
is_stopped() { [[ $(ps -o stat= -p "$1" 2>/dev/null) == T* ]]; }
# Whether signal number $3 is in the set $2 ("SigIgn", "SigCgt") of process $1.
in_signal_set() { (( 0x$(awk -v set="$2:" '$1 == set {print $2}' "/proc/$1/status") & (1 << ($3 - 1)) )); }

# A copy of the program alone in a folder of its own with the picture, started by COMMAND... (a prefix
# such as nohup, or none), and a run in 1024x768; sets folder, pid and window.
start_run() {  # start_run NAME [COMMAND...]
  local name=$1
  shift
  folder=$work/$name
  install_program "$folder" || { fail "$name: the program could not be copied"; return 1; }
  make_picture "$folder/backdrop.bmp"
  "$@" "$folder/valdoro" >"$folder/stdout" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
  [[ -n $window ]] || { fail "$name: the main window did not appear: $(cat "$folder/stdout")"; return 1; }
  choose_mode "$window" 1024x768 || { fail "$name: 1024x768 could not be chosen"; return 1; }
  press_command1 "$window"
  wait_until 10 shows_mode 1024x768 ||
    { fail "$name: the run did not switch to 1024x768 (shows $(output_mode)): $(cat "$folder/stdout")"; return 1; }
}

# The run's one watchdog; sets watchdog.
find_watchdog() {  # find_watchdog NAME
  wait_until 10 one_watchdog || { fail "$1: no single watchdog ($(watchdogs_of "$pid" | xargs))"; return 1; }
  watchdog=$(watchdogs_of "$pid")
}

case_alone() {
  start_run alone && find_watchdog alone || return
  [[ $(readlink "/proc/$watchdog/exe") == "$(readlink "/proc/$pid/exe")" ]] ||
    fail "alone: the watchdog runs $(readlink "/proc/$watchdog/exe"), not the program's own executable"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  wait_until 10 shows_mode "$desktop" || fail "alone: after kill -9 the desktop mode is not back (shows $(output_mode))"
  wait_until 10 no_process "$watchdog" || fail "alone: the watchdog stays after the program"
}

case_replaced() {
  start_run replaced && find_watchdog replaced || return
  kill -9 "$watchdog"
  wait_until 10 another_watchdog "$watchdog" ||
    { fail "replaced: no new watchdog during the run ($(watchdogs_of "$pid" | xargs))"; return; }
  no_process "$watchdog" || fail "replaced: the killed watchdog was not reaped ($(ps -o stat= -p "$watchdog"))"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  wait_until 10 shows_mode "$desktop" ||
    fail "replaced: after kill -9 the desktop mode is not back (shows $(output_mode))"
}

case_idle() {
  start_run idle && find_watchdog idle || return
  xdotool key space
  wait_until 10 shows_mode "$desktop" || { fail "idle: space did not bring back $desktop (shows $(output_mode))"; return; }
  one_watchdog || { fail "idle: the watchdog was not kept after the run ($(watchdogs_of "$pid" | xargs))"; return; }
  kill -9 "$watchdog"
  wait_until 10 no_process "$watchdog" ||
    { fail "idle: the watchdog killed between runs was not reaped ($(ps -o stat= -p "$watchdog"))"; return; }
  press_command1 "$window"
  wait_until 10 shows_mode 1024x768 || { fail "idle: the next run did not switch to 1024x768"; return; }
  wait_until 10 another_watchdog "$watchdog" || fail "idle: the next run has no watchdog of its own"
  xdotool key space
  wait_until 10 shows_mode "$desktop" || fail "idle: the next run did not bring back $desktop (shows $(output_mode))"
}

case_term() {
  watch_crtc_changes substructure
  start_run term nohup && find_watchdog term || return
  in_signal_set "$pid" SigIgn 1 || fail "term: HUP, ignored by nohup, is no longer ignored"
  in_signal_set "$pid" SigCgt 15 || fail "term: TERM is not caught"
  kill -STOP "$watchdog"
  stopped=$watchdog
  wait_until 10 is_stopped "$watchdog" || fail "term: the watchdog did not stop"
  # More than the handler's socket holds: a handler that waited for room would stop every thread for good.
  for _ in $(seq 20000); do kill -TERM "$pid" 2>/dev/null || break; done
  wait_until 10 is_gone "$pid" || { fail "term: the program runs on after TERM"; return; }
  wait "$pid"
  local status=$?
  [[ $status -eq 143 ]] || fail "term: status $status after TERM, expected 143"
  shows_mode "$desktop" || fail "term: the desktop mode is not back after TERM (shows $(output_mode))"
  wait_until 10 no_process "$watchdog" ||
    fail "term: the watchdog stays after the program ($(ps -o stat= -p "$watchdog"), T is stopped)"
  kill -CONT "$watchdog" 2>/dev/null
  stopped=
  # The program's handler, not the watchdog, put the mode back: the last CRTC change comes before the
  # server destroys the program's windows, which it does once the program is gone.
  crtc_changes >/dev/null
  local restored destroyed
  restored=$(grep -n 'XRRCrtcChangeNotifyEvent' "$work/events" | tail -n1 | cut -d: -f1)
  # xev: "DestroyNotify event, serial N, synthetic NO, window ROOT," then "    event ROOT, window W".
  destroyed=$(grep -n -A1 '^DestroyNotify event' "$work/events" | grep -E "^[0-9]+-.*, window $(printf '0x%x' "$window")\$" |
    head -n1 | cut -d- -f1)
  [[ -n $restored && -n $destroyed ]] && ((restored < destroyed)) ||
    fail "term: the desktop mode came back after the program's windows went (events $restored, $destroyed)"
}

case_nosocket() {
  # A sanitizer's runtime would otherwise refuse to come after the preloaded library.
  start_run nosocket env LD_PRELOAD="$failing_socketpair" ASAN_OPTIONS=verify_asan_link_order=0 || return
  xdotool key space
  wait_until 10 shows_mode "$desktop" || fail "nosocket: space did not bring back $desktop (shows $(output_mode))"
  local signals unwatched
  signals=$(grep -c 'no socket for INT, TERM and HUP (socketpair: Too many open files)' "$folder/stdout")
  unwatched=$(grep -c 'killed now the program would leave its mode on' "$folder/stdout")
  [[ $signals -eq 1 && $unwatched -eq 1 ]] ||
    fail "nosocket: standard error does not say each once ($signals, $unwatched): $(cat "$folder/stdout")"
}

# valdoro --test 800x600 in a session of its own; sets pid and watchdog once the mode shows.
start_test_run() {  # start_test_run NAME
  install_program "$work/$1" || { fail "$1: the program could not be copied"; return 1; }
  make_picture "$work/$1/backdrop.bmp"
  setsid "$work/$1/valdoro" --test 800x600 --seconds 60 >"$work/$1/stdout" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_until 10 shows_mode 800x600 || { fail "$1: the run did not switch to 800x600: $(cat "$work/$1/stdout")"; return 1; }
  [[ $(ps -o sid= -p "$pid" | tr -d ' ') == "$pid" ]] || { fail "$1: the program has no session of its own"; return 1; }
  # Found by its role, whatever its name.
  wait_until 10 eval '[[ $(pgrep -P "$pid" -f -- " --mode-watchdog$" | wc -l) -eq 1 ]]' ||
    { fail "$1: no single watchdog"; return 1; }
  watchdog=$(pgrep -P "$pid" -f -- " --mode-watchdog$")
}

case_pkill() {
  local how
  for how in "" -f; do
    start_test_run "pkill$how" || return
    # Only these two sessions: the program's and the watchdog's (its own), so no other test's program is hit.
    pkill -9 $how -s "$pid,$watchdog" valdoro
    wait "$pid" 2>/dev/null
    wait_until 10 shows_mode "$desktop" ||
      fail "pkill -9 $how valdoro: the desktop mode is not back (shows $(output_mode))"
    wait_until 10 no_process "$watchdog" || fail "pkill -9 $how valdoro: the watchdog stays after putting the mode back"
    xrandr --output "$output" --mode "$desktop" 2>/dev/null
  done
}

# In a PID namespace killall sees only the namespace's processes: the run started inside it and its
# watchdog. The namespace's first process waits for the desktop's mode, as its end would kill the watchdog.
case_killall() {
  local enter=(unshare --pid --fork --mount-proc --kill-child)
  "${enter[@]}" true 2>/dev/null || enter=(unshare --user --map-root-user --pid --fork --mount-proc --kill-child)
  if ! "${enter[@]}" true 2>/dev/null; then
    skipped="killall: no PID namespace can be made here (unshare --pid), and a killall outside one could hit other programs"
    return
  fi
  install_program "$work/killall" && make_picture "$work/killall/backdrop.bmp" ||
    { fail "killall: the program could not be copied"; return; }
  "${enter[@]}" bash -c '
    source "$1"
    "$2/valdoro" --test 800x600 --seconds 60 >"$2/stdout" 2>&1 &
    wait_until 10 shows_mode 800x600 || { echo "the run did not switch to 800x600: $(cat "$2/stdout")"; exit 1; }
    watchdogs() { pgrep -f -- " --mode-watchdog$"; }
    wait_until 10 watchdogs >/dev/null || { echo "no watchdog"; exit 1; }
    killall -9 valdoro
    wait_until 10 shows_mode "$3" || { echo "the desktop mode is not back (shows $(output_mode))"; exit 1; }
    wait_until 10 eval "! watchdogs >/dev/null" || { echo "the watchdog stays after putting the mode back"; exit 1; }
  ' killall "$here/drive_program.sh" "$work/killall" "$desktop" >"$work/killall/result" 2>&1 ||
    fail "killall -9 valdoro: $(cat "$work/killall/result")"
}

run_cases "$@"

for output_file in "$work"/*/stdout; do
  grep -sE 'runtime error:|ERROR: AddressSanitizer' "$output_file" && fail "the program reported a fault in $output_file"
done
if [[ -n ${skipped:-} ]] && ((failures == 0)); then
  echo "SKIP: $skipped"
  exit 77
fi
end_checks "watchdog ($*)"
