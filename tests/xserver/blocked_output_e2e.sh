#!/usr/bin/env bash
# valdoro --test with its output on a pipe nobody reads, filled first, or on a terminal whose output is
# suspended, so that every write to it waits: no such wait may keep the keyboard or a test mode, and TERM
# ends the program while one waits.
#   stderr  the desktop's mode deleted during the run, then a key: the run ends as always (the preferred
#           mode shown, the keyboard free) though the line naming that mode cannot be written; TERM then
#           ends the program, status 143
#   stdout  the result line cannot be written after the run: the desktop's mode is back and the keyboard
#           free while it waits, and TERM ends the program, status 143
#   terminal  as stderr, with stderr a terminal whose output is suspended (Ctrl+S)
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

# TERM to the program waiting in its write: it ends within 3 s with status 143 (as process $2 tells it, when
# the program is not the script's child).
term_ends_it() {  # term_ends_it WHAT [WAITED]
  kill -0 "$pid" 2>/dev/null || { fail "$1: the program did not wait on its output (it ended)"; return; }
  kill -TERM "$pid"
  wait_until 3 is_gone "$pid" || { fail "$1: TERM did not end the program waiting on its output"; kill -9 "$pid"; }
  wait "${2:-$pid}"
  local status=$?
  [[ $status -eq 143 ]] || fail "$1: status $status after TERM, expected 143"
}

# The program's user mode, its run in 800x600, the mode deleted and a key: the run's end, whose line cannot be
# written. The program is started by the command given, which writes its pid to $work/$1.pid.
deleted_mode_then_key() {  # deleted_mode_then_key NAME COMMAND...
  local name=$1
  shift
  xrandr --newmode 1500x800u 100.00 1500 1560 1712 1924 800 803 813 831 -hsync +vsync &&
    xrandr --addmode "$output" 1500x800u && xrandr --output "$output" --mode 1500x800u ||
    { fail "$name: the desktop's mode could not be made"; return 1; }
  "$@" &
  pids+=("$!")
  wait_until 10 shows_mode 800x600 || { fail "$name: the run did not show 800x600"; return 1; }
  pid=$(cat "$work/$name.pid")
  xrandr --delmode "$output" 1500x800u && xrandr --rmmode 1500x800u || { fail "$name: the mode could not be deleted"; return 1; }
  xdotool key space
  wait_until 10 shows_mode "$desktop" || fail "$name: after the key the output shows $(output_mode), not $desktop"
  wait_until 10 keyboard_free || fail "$name: after the key the keyboard stays grabbed"
}

case_stderr() {
  full_pipe "$work/stderr.fifo" || { fail "stderr: no pipe"; return; }
  deleted_mode_then_key stderr bash -c 'echo $$ >"$1.pid"; exec "$2" --test 800x600 --seconds 60 >"$1.out" 2>"$1.fifo"' \
    _ "$work/stderr" "$folder/valdoro" || return
  term_ends_it stderr
  exec {fifo}>&-
}

# A terminal's output suspended as Ctrl+S suspends it: the program's stderr, which it cannot write then.
case_terminal() {
  deleted_mode_then_key terminal python3 -c '
import os, pty, subprocess, sys, termios
master, slave = pty.openpty()
termios.tcflow(slave, termios.TCOOFF)
child = subprocess.Popen(sys.argv[3:], stdout=open(sys.argv[1], "w"), stderr=slave)
open(sys.argv[2], "w").write(str(child.pid))
status = child.wait()
sys.exit(128 - status if status < 0 else status)' "$work/terminal.out" "$work/terminal.pid" \
    "$folder/valdoro" --test 800x600 --seconds 60 || return
  term_ends_it terminal "${pids[-1]}"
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

run_cases "$@"

grep -sE 'runtime error:|ERROR: AddressSanitizer' "$work"/*.err "$work"/*.out && fail "the program reported a fault"
end_checks "blocked output ($*)"
