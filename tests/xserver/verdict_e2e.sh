#!/usr/bin/env bash
# What valdoro --test's verdict rests on, at the dummy Xorg, driven from outside: the screen saver held off
# for a run's length (the button's too) and no longer, given back by a killed program with the run's hold
# on the display, a stopped program's missed vblanks against --max-missed, a run too short
# to measure, one test run per display at a time, a signal that keeps what was measured, a run another
# program parks, the frames' CSV and plot, and the progress line on a terminal only.
#   verdict_e2e.sh VALDORO SCREENSAVER_STATE [PART...]   (DISPLAY is the private test server; parts: saver
#   button killed stop short two signal parked files progress, all by default)
set -uo pipefail
valdoro=$1
saver_state=$2
shift 2
parts=("$@")
((${#parts[@]})) || parts=(saver button killed stop short two signal parked files progress)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks verdict
export XDG_RUNTIME_DIR=$work
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
desktop=$(output_mode)
folder=$work/program
install_program "$folder" && make_picture "$folder/backdrop.bmp" || fail "the program could not be copied"
program=$folder/valdoro
json() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }
# The program in the background with INT, TERM and HUP at their defaults (a script's background commands
# start with INT ignored); sets pid. start NAME ARGS...: stdout and stderr in $work/NAME.out and .err.
start() {
  local name=$1; shift
  python3 -c 'import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP): signal.signal(s, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$program" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids+=("$pid")
}
finish() { wait "$pid" 2>/dev/null; status=$?; }
saver() { "$saver_state" | awk '{print $1}'; }
# Vblanks missed on a loaded machine are not what most runs here are about: --max-missed lets them be.
any=(--max-missed 100000)
saver_on() { [[ $(saver) == on ]]; }

for part in "${parts[@]}"; do
  case $part in
  saver)
    # With a screen saver of 3 s, an idle server turns it on; during an 8 s run it stays off, and once the
    # run is over it comes on again by itself.
    xset s 3 0
    xset s reset
    wait_until 10 saver_on || fail "saver: with xset s 3 the idle server never turned the screen saver on ($(saver))"
    xset s reset
    start saver --test 1024x768 --seconds 8 "${any[@]}"
    if wait_until 10 shows_mode 1024x768; then
      seen=()
      for _ in $(seq 14); do sleep 0.5; seen+=("$(saver)"); done
      [[ " ${seen[*]} " != *" on "* ]] || fail "saver: the screen saver came on during the run: ${seen[*]}"
    else
      fail "saver: the run did not switch to 1024x768: $(cat "$work/saver.err")"
    fi
    finish
    [[ $status -eq 0 ]] || fail "saver: status $status: $(cat "$work/saver.out" "$work/saver.err")"
    wait_until 10 saver_on || fail "saver: after the run the screen saver never came on again ($(saver))"
    xset s off
    xset s reset
    ;;
  button)
    # The button's run holds the screen saver off and the display too: a --test meanwhile is refused and
    # leaves the mode alone; once a key ends the run, the screen saver comes on again.
    xset s 3 0
    xset s reset
    if start_program "$folder" && choose_mode "$window" 1024x768; then
      program_pid=$pid
      xset s reset
      press_command1 "$window"
      if wait_until 10 shows_mode 1024x768; then
        seen=()
        for _ in $(seq 9); do sleep 0.5; seen+=("$(saver)"); done
        [[ " ${seen[*]} " != *" on "* ]] || fail "button: the screen saver came on during the run: ${seen[*]}"
        start refused --test 800x600 --seconds 1
        finish
        [[ $status -eq 1 && ! -s $work/refused.out ]] && grep -q 'another Valdoro test run has the display' "$work/refused.err" &&
          shows_mode 1024x768 || fail "button: a --test during the run: status $status, $(cat "$work/refused.err"), shows $(output_mode)"
        xdotool key space
        wait_until 10 shows_mode "$desktop" || fail "button: the key did not end the run"
        wait_until 10 saver_on || fail "button: after the run the screen saver never came on again ($(saver))"
      else
        fail "button: the run did not switch to 1024x768: $(cat "$folder/stdout")"
      fi
      kill "$program_pid"
      wait "$program_pid" 2>/dev/null
    else
      fail "button: the main window did not appear or 1024x768 could not be chosen: $(cat "$folder/stdout")"
    fi
    xset s off
    xset s reset
    ;;
  killed)
    # kill -9 during a run: the server gives back the run's selection and the screen saver with the
    # program's connection, so the next run starts and the screen saver comes on again.
    xset s 3 0
    start killed --test 1024x768 --seconds 60
    if wait_until 10 shows_mode 1024x768; then
      kill -KILL "$pid"
      finish
      wait_until 10 shows_mode "$desktop" || fail "killed: the watchdog did not bring $desktop back"
      xset s reset
      wait_until 10 saver_on || fail "killed: the screen saver never came on after the kill ($(saver))"
      start after --test 800x600 --seconds 0.5 "${any[@]}"
      finish
      [[ $status -eq 0 ]] || fail "killed: the next run: status $status: $(cat "$work/after.out" "$work/after.err")"
    else
      fail "killed: the run did not switch to 1024x768: $(cat "$work/killed.err")"
    fi
    xset s off
    xset s reset
    ;;
  stop)
    # Stopped for a second mid-run: about 60 vblanks missed; none allowed fails, a hundred allowed does not.
    for allowed in 0 100; do
      start "stop$allowed" --test 1024x768 --seconds 3 --json --max-missed "$allowed"
      if wait_until 10 shows_mode 1024x768; then
        sleep 1
        kill -STOP "$pid"; sleep 1; kill -CONT "$pid"
      fi
      finish
      missed=$(json "$work/stop$allowed.out" 'd["tests"][0]["missedVblanks"]' 2>/dev/null)
      too_many=$(json "$work/stop$allowed.out" 'd["tests"][0]["tooManyMissed"]' 2>/dev/null)
      want_status=$((allowed == 0 ? 1 : 0)) want_too_many=$([[ $allowed == 0 ]] && echo True || echo False)
      [[ $missed =~ ^[0-9]+$ ]] && ((missed >= 50 && missed <= 95)) && [[ $status -eq $want_status && $too_many == "$want_too_many" ]] ||
        fail "stopped, $allowed allowed: status $status, $missed missed, too many $too_many: $(cat "$work/stop$allowed.out" "$work/stop$allowed.err")"
    done
    ;;
  short)
    # A tenth of a second is a handful of frames: no refresh, and the line says why.
    start short --test 1024x768 --seconds 0.1 --json "${any[@]}"
    finish
    [[ $status -eq 0 && $(json "$work/short.out" '(d["tests"][0]["measuredHz"], d["tests"][0]["measuredHzError"], d["tests"][0]["refreshCheck"])') == "(None, None, 'not measurable')" ]] ||
      fail "short: status $status: $(cat "$work/short.out" "$work/short.err")"
    start shorttext --test 1024x768 --seconds 0.1 "${any[@]}"
    finish
    grep -q '^1024x768 60.00 Hz: .* [0-9]* frames (σ .*: ok; refresh not measurable (software clock)$' "$work/shorttext.out" ||
      fail "short: the line is $(cat "$work/shorttext.out")"
    ;;
  two)
    # A second run while one holds the display: one line says so, the display is left alone, the first is ok.
    start first --test 1024x768 --seconds 4 --json "${any[@]}"
    first=$pid
    if wait_until 10 shows_mode 1024x768; then
      start second --test 800x600 --seconds 1 --json
      finish
      [[ $status -eq 1 && ! -s $work/second.out && $(wc -l <"$work/second.err") -eq 1 ]] &&
        grep -q 'another Valdoro test run has the display' "$work/second.err" ||
        fail "two: the second run: status $status: $(cat "$work/second.out" "$work/second.err")"
      shows_mode 1024x768 || fail "two: the second run changed the mode (shows $(output_mode))"
    else
      fail "two: the first run did not switch to 1024x768: $(cat "$work/first.err")"
    fi
    pid=$first
    finish
    [[ $status -eq 0 && $(json "$work/first.out" '(d["tests"][0]["result"], d["tests"][0]["desktopBack"])') == "('ok', True)" ]] ||
      fail "two: the first run: status $status: $(cat "$work/first.out" "$work/first.err")"
    ;;
  signal)
    # INT during the second of three modes: the first kept, the second interrupted, the third never run,
    # valid JSON, status 130, and the desktop's mode back.
    start int --test 1024x768,800x600,640x480 --seconds 3 --json
    if wait_until 10 shows_mode 1024x768 && wait_until 10 shows_mode 800x600; then
      sleep 1
      kill -INT "$pid"
    fi
    finish
    got=$(json "$work/int.out" '(d["interruptedBy"], [(t["requested"], t["result"], t["endedBy"]) for t in d["tests"]])' 2>&1)
    [[ $status -eq 130 && $got == "('INT', [('1024x768', 'ok', 'time'), ('800x600', 'interrupted', 'signal')])" ]] ||
      fail "signal: status $status, $got: $(cat "$work/int.err")"
    wait_until 10 shows_mode "$desktop" || fail "signal: the desktop mode is not back (shows $(output_mode))"
    # In text, the same: the finished mode's line and the interrupted one's.
    start hup --test 1024x768,800x600 --seconds 3
    wait_until 10 shows_mode 1024x768 && sleep 1 && kill -HUP "$pid"
    finish
    [[ $status -eq 129 && $(wc -l <"$work/hup.out") -eq 1 ]] && grep -q '^1024x768 60.00 Hz: .*, ended by a signal, .*: interrupted; ' "$work/hup.out" ||
      fail "signal: HUP in text: status $status: $(cat "$work/hup.out" "$work/hup.err")"
    ;;
  parked)
    # Another program takes the focus during the run: the run steps aside, and its result is parked.
    start parked --test 1024x768 --seconds 4 --json
    if wait_until 10 shows_mode 1024x768; then
      sleep 1
      xmessage -geometry 200x60+300+300 "another program" &
      other=$!
      pids+=("$other")
      other_window=$(timeout 10 xdotool search --sync --onlyvisible --class xmessage | head -n1)
      xdotool windowfocus "$other_window"
      wait_until 10 shows_mode "$desktop" || fail "parked: the desktop mode did not come back while away"
    fi
    finish
    kill "$other" 2>/dev/null
    [[ $status -eq 1 && $(json "$work/parked.out" 'd["tests"][0]["result"]') == parked ]] ||
      fail "parked: status $status: $(cat "$work/parked.out" "$work/parked.err")"
    ;;
  files)
    # A CSV row per frame with its fields, and a PNG with one panel per mode.
    start files --test 1024x768,800x600 --seconds 1 --json "${any[@]}" --frames "$work/frames.csv" --plot "$work/frames.png"
    finish
    [[ $status -eq 0 && $(head -n1 "$work/frames.csv") == "mode,frame,serial,ust_us,msc,interval_ms,present_mode,counted" ]] ||
      fail "files: status $status, header $(head -n1 "$work/frames.csv" 2>&1)"
    rows=$(json "$work/files.out" 'sum(t["frames"] for t in d["tests"])')
    [[ $(($(wc -l <"$work/frames.csv") - 1)) -eq $rows ]] || fail "files: $(wc -l <"$work/frames.csv") lines for $rows frames"
    awk -F, 'NR > 1 && !($1 ~ /^(1024x768|800x600)$/ && $2 > 0 && $4 > 0 && $5 > 0 && $7 ~ /^(copy|flip|skip|suboptimalCopy)$/ &&
      ($8 == "counted" || ($8 == "warm-up" && $2 <= 2))) { bad = 1; print "  row " NR ": " $0 } END { exit bad }' "$work/frames.csv" ||
      fail "files: rows that do not read as frames"
    [[ $(identify -format '%wx%h' "$work/frames.png" 2>/dev/null) == 960x480 ]] ||
      fail "files: the plot is $(identify -format '%wx%h' "$work/frames.png" 2>&1), not two panels of 960x240"
    [[ -n ${SHOTS:-} ]] && cp "$work/frames.png" "$shots/frames.png"
    # A file that cannot be written: one line, status 1, the JSON still printed.
    start nowrite --test 1024x768 --seconds 0.2 --json "${any[@]}" --plot "$work/no/such/folder/plot.png"
    finish
    [[ $status -eq 1 && $(json "$work/nowrite.out" 'len(d["tests"])') == 1 ]] && grep -q '^valdoro: --plot: cannot write' "$work/nowrite.err" ||
      fail "files: an unwritable plot: status $status: $(cat "$work/nowrite.err")"
    ;;
  progress)
    # On a terminal, stderr shows which mode runs and the time left, and is wiped at the end; elsewhere nothing.
    command -v script >/dev/null || { fail "progress: script(1) is missing"; continue; }
    script -qec "'$program' --test 1024x768,800x600 --seconds 1.5 --max-missed 100000 >'$work/tty.out'" /dev/null </dev/null >"$work/tty.log" 2>&1
    grep -q $'valdoro --test: mode 1 of 2, 1024x768, 0:03 left' "$work/tty.log" &&
      grep -q $'valdoro --test: mode 2 of 2, 800x600, 0:0[12] left' "$work/tty.log" &&
      [[ $(tail -c 4 "$work/tty.log" | od -An -c | tr -d ' ') == '\r033[K' ]] ||
      fail "progress: on a terminal: $(od -c "$work/tty.log" | tail -n 5)"
    start plain --test 1024x768 --seconds 0.5 "${any[@]}"
    finish
    [[ $status -eq 0 && ! -s $work/plain.err ]] || fail "progress: stderr not a terminal has $(od -c "$work/plain.err" | head -n 3)"
    ;;
  *) fail "unknown part $part" ;;
  esac
done

shows_mode "$desktop" || fail "the desktop mode is not back at the end (shows $(output_mode))"
grep -sE 'runtime error:|ERROR: AddressSanitizer' "$work"/*.err "$work"/*.out && fail "the program reported a fault"
end_checks "the verdict's grounds"
