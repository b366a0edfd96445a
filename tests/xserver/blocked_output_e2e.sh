#!/usr/bin/env bash
# valdoro --test with its output on a pipe nobody reads, filled first, so that every write to it waits:
# no such wait may keep the keyboard or a test mode, and TERM ends the program while one waits.
#   stderr  the desktop's mode deleted during the run, then a key: the run ends as always (the preferred
#           mode shown, the keyboard free) though the line naming that mode cannot be written; TERM then
#           ends the program, status 143
#   stdout  the result line cannot be written after the run: the desktop's mode is back and the keyboard
#           free while it waits, and TERM ends the program, status 143
#   blocked_output_e2e.sh VALDORO GRAB_KEYBOARD CASE...
set -uo pipefail
valdoro=$1 grab_keyboard=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks blocked-output
export XDG_RUNTIME_DIR=$work
desktop=$(output_mode)
output=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
cleanup() {
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
  xrandr --delmode "$output" 1500x800u 2>/dev/null
  xrandr --rmmode 1500x800u 2>/dev/null
  end_processes_and_work
}
trap cleanup EXIT
folder=$work/program
install_program "$folder" && make_picture "$folder/backdrop.bmp" || fail "the program could not be copied"

keyboard_free() { "$grab_keyboard" >/dev/null; }
is_gone() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null); [[ -z $state || $state == Z* ]]; }

# A FIFO held open here (descriptor $fifo) and filled until a write would wait.
full_pipe() {  # full_pipe PATH
  mkfifo "$1" && exec {fifo}<>"$1" || return 1
  python3 -c '
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
try:
    while True:
        os.write(fd, b"x" * 4096)
except BlockingIOError:
    pass' "$1"
}

# TERM to the program waiting in its write: it ends within 3 s with status 143.
term_ends_it() {  # term_ends_it WHAT
  kill -0 "$pid" 2>/dev/null || { fail "$1: the program did not wait on its output (it ended)"; return; }
  kill -TERM "$pid"
  wait_until 3 is_gone "$pid" || { fail "$1: TERM did not end the program waiting on its output"; kill -9 "$pid"; }
  wait "$pid"
  local status=$?
  [[ $status -eq 143 ]] || fail "$1: status $status after TERM, expected 143"
}

case_stderr() {
  full_pipe "$work/stderr.fifo" || { fail "stderr: no pipe"; return; }
  xrandr --newmode 1500x800u 100.00 1500 1560 1712 1924 800 803 813 831 -hsync +vsync &&
    xrandr --addmode "$output" 1500x800u && xrandr --output "$output" --mode 1500x800u ||
    { fail "stderr: the desktop's mode could not be made"; return; }
  "$folder/valdoro" --test 800x600 --seconds 60 >"$work/stderr.out" 2>"$work/stderr.fifo" &
  pid=$!
  pids+=("$pid")
  wait_until 10 shows_mode 800x600 || { fail "stderr: the run did not show 800x600"; return; }
  xrandr --delmode "$output" 1500x800u && xrandr --rmmode 1500x800u || { fail "stderr: the mode could not be deleted"; return; }
  xdotool key space
  wait_until 10 shows_mode "$desktop" || fail "stderr: after the key the output shows $(output_mode), not $desktop"
  wait_until 10 keyboard_free || fail "stderr: after the key the keyboard stays grabbed"
  term_ends_it stderr
  exec {fifo}>&-
}

case_stdout() {
  full_pipe "$work/stdout.fifo" || { fail "stdout: no pipe"; return; }
  "$folder/valdoro" --test 800x600 --seconds 1 >"$work/stdout.fifo" 2>"$work/stdout.err" &
  pid=$!
  pids+=("$pid")
  wait_until 10 shows_mode 800x600 || { fail "stdout: the run did not show 800x600"; return; }
  wait_until 10 shows_mode "$desktop" || fail "stdout: after the run the output shows $(output_mode), not $desktop"
  wait_until 10 keyboard_free || fail "stdout: after the run the keyboard stays grabbed"
  term_ends_it stdout
  exec {fifo}>&-
}

for c in "$@"; do
  "case_$c"
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  pids=()
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
done

grep -sE 'runtime error:|ERROR: AddressSanitizer' "$work"/*.err "$work"/*.out && fail "the program reported a fault"
end_checks "blocked output ($*)"
