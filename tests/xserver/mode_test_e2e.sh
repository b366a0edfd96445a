#!/usr/bin/env bash
# valdoro --test on the dummy Xorg, driven from outside: a two-mode run's lines and status, the dummy's 60 Hz
# software pacing measured for a 75 Hz mode and a 60 Hz one and judged for neither, vblanks missed while the
# program is stopped, `all` over every size at each of its rates, the desktop mode back after TERM, ALRM and
# kill -9, and the usage errors of a size, a rate or an output the server does not have.
#   mode_test_e2e.sh VALDORO   (DISPLAY is the private test server)
set -uo pipefail
valdoro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks mode-test
export XDG_RUNTIME_DIR=$work
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
desktop=$(output_mode)
output=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
folder=$work/program
install_program "$folder" && make_picture "$folder/backdrop.bmp" || fail "the program could not be copied"
program=$folder/valdoro

# run NAME ARGS...: the program's status, stdout and stderr in $status, $work/NAME.out, $work/NAME.err.
run() {
  local name=$1; shift
  timeout 120 "$program" "$@" >"$work/$name.out" 2>"$work/$name.err"
  status=$?
}
lines() { wc -l <"$1"; }
# json FILE EXPRESSION: prints EXPRESSION of the document d (python).
json() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }

# Two modes: two lines, each beginning with its size and ending well, and the desktop's mode after them.
# Vblanks missed on a loaded machine are not what these runs are about: --max-missed lets them be.
any=(--max-missed 100000)
run two --test 1024x768,800x600 --seconds 1 "${any[@]}"
[[ $status -eq 0 && $(lines "$work/two.out") -eq 2 ]] || fail "two modes: status $status: $(cat "$work/two.out" "$work/two.err")"
grep -q '^1024x768 60.00 Hz: set in [0-9]* ms, first frame [0-9]* ms, [0-9]* frames at [0-9.]* ± [0-9.]* Hz (σ [0-9.]* ms, longest [0-9.]* ms), [0-9]* vblanks\? missed, desktop back in [0-9]* ms: ok; refresh not measurable (software clock)$' "$work/two.out" &&
  sed -n 2p "$work/two.out" | grep -q '^800x600 60.32 Hz: .*: ok; refresh not measurable (software clock)$' ||
  fail "two modes: the lines are $(cat "$work/two.out")"
shows_mode "$desktop" || fail "two modes: the desktop mode is not back (shows $(output_mode))"

# The dummy server paces Present with a 60 Hz timer of its own whatever the mode: both are measured near
# 60 Hz, and neither is judged, the clock being software.
run pace --test 1024x768@75,1024x768@60 --seconds 2 --json "${any[@]}"
if [[ $status -eq 0 ]]; then
  [[ $(json "$work/pace.out" '[float(t["nominalHz"]) for t in d["tests"]]') == "[75.03, 60.0]" ]] ||
    fail "pacing: nominal rates $(json "$work/pace.out" '[t["nominalHz"] for t in d["tests"]]')"
  [[ $(json "$work/pace.out" '[(t["clock"], t["refreshCheck"], t["refreshNote"]) for t in d["tests"]]') == \
     "[('software', 'not measurable', 'software clock'), ('software', 'not measurable', 'software clock')]" ]] ||
    fail "pacing: checks $(json "$work/pace.out" '[(t["measuredHz"], t["refreshCheck"], t["refreshNote"]) for t in d["tests"]]')"
  [[ $(json "$work/pace.out" 'all(abs(t["measuredHz"] - 60) < 0.3 and t["desktopBack"] and t["endedBy"] == "time" for t in d["tests"])') == True ]] ||
    fail "pacing: $(cat "$work/pace.out")"
  [[ $(json "$work/pace.out" '(d["output"], d["desktop"]["width"], d["desktop"]["height"])') == "('$output', ${desktop%x*}, ${desktop#*x})" ]] ||
    fail "pacing: output and desktop $(json "$work/pace.out" '(d["output"], d["desktop"])')"
  # The desktop's refresh as xrandr shows it for the current mode.
  shown_hz=$(xrandr --current | awk '/\*/ {for (i = 2; i <= NF; i++) if ($i ~ /\*/) {sub(/[*+]+/, "", $i); print $i; exit}}')
  [[ $(json "$work/pace.out" "abs(d['desktop']['refreshHz'] - $shown_hz) < 0.01") == True ]] ||
    fail "pacing: the desktop's refresh $(json "$work/pace.out" 'd["desktop"]["refreshHz"]'), xrandr shows $shown_hz"
else
  fail "pacing: status $status: $(cat "$work/pace.err")"
fi

# Stopped for 300 ms during a run: the server's refresh count goes on, about 18 vblanks are missed.
"$program" --test 1024x768 --seconds 3 --json --max-missed 100 >"$work/stop.out" 2>"$work/stop.err" &
pid=$!
pids+=("$pid")
if wait_until 10 shows_mode 1024x768; then
  sleep 1
  kill -STOP "$pid"
  sleep 0.3
  kill -CONT "$pid"
fi
wait "$pid"
status=$?
missed=$(json "$work/stop.out" 'd["tests"][0]["missedVblanks"]' 2>/dev/null)
[[ $status -eq 0 && $missed =~ ^[0-9]+$ ]] && ((missed >= 15 && missed <= 30)) ||
  fail "stopped: status $status, $missed vblanks missed: $(cat "$work/stop.out" "$work/stop.err")"

# all: one test for each size at each of its rates, in the list's order (a size of one rate by its size).
"$program" --report --json >"$work/report.json" 2>&1
json "$work/report.json" '"\n".join(("%dx%d" % (m["width"], m["height"])) + ("" if len(set(m["refreshRates"])) < 2 else "@%g" % r)
  for m in d["modes"] for r in (sorted(set(m["refreshRates"]), key=m["refreshRates"].index) if len(set(m["refreshRates"])) > 1 else [0]))' >"$work/modes"
run all --test all --seconds 0.2 --json "${any[@]}"
json "$work/all.out" '"\n".join(t["requested"] for t in d["tests"])' >"$work/all-modes"
[[ $status -eq 0 && -s $work/modes ]] && cmp -s "$work/modes" "$work/all-modes" && grep -qx '1024x768@75.03' "$work/all-modes" ||
  fail "all: status $status, modes $(tr '\n' ' ' <"$work/all-modes") for $(tr '\n' ' ' <"$work/modes"): $(cat "$work/all.err")"
shows_mode "$desktop" || fail "all: the desktop mode is not back (shows $(output_mode))"

# TERM and kill -9 during a run: the desktop mode comes back (the program's handler, then its watchdog). INT
# would be ignored: a shell starts its background commands with INT ignored, and the program leaves it so.
# The start's time limit is over once the run begins: a SIGALRM then ends the program as TERM does, not as
# a display that did not answer.
declare -A ended_by=([TERM]=143 [ALRM]=142)
for signal in TERM ALRM KILL; do
  "$program" --test 1024x768 --seconds 60 >"$work/$signal.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_until 10 shows_mode 1024x768 || fail "$signal: the run did not switch to 1024x768: $(cat "$work/$signal.out")"
  kill -"$signal" "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  [[ $signal == KILL || $status -eq ${ended_by[$signal]} ]] ||
    fail "$signal: status $status, expected ${ended_by[$signal]}: $(cat "$work/$signal.out")"
  # The mode under way keeps its line, as interrupted.
  [[ $signal == KILL ]] || grep -qx '1024x768 .*, ended by a signal, desktop back in [0-9]* ms: interrupted; .*' "$work/$signal.out" ||
    fail "$signal: the program wrote '$(cat "$work/$signal.out")'"
  wait_until 10 shows_mode "$desktop" || fail "$signal: the desktop mode is not back (shows $(output_mode))"
  xrandr --output "$output" --mode "$desktop" 2>/dev/null
done

# The desktop's own mode deleted during the run, another of its size on the output: that one comes back as
# its stand-in, which stderr names, and the run is as good as after a key.
xrandr --newmode 1500x800u 100.00 1500 1560 1712 1924 800 803 813 831 -hsync +vsync
xrandr --newmode 1500x800v 90.00 1500 1560 1712 1924 800 803 813 831 -hsync +vsync
xrandr --addmode "$output" 1500x800u
xrandr --addmode "$output" 1500x800v
xrandr --output "$output" --mode 1500x800u
"$program" --test 1024x768@60 --seconds 2 "${any[@]}" >"$work/standin.out" 2>"$work/standin.err" &
pid=$!
pids+=("$pid")
if wait_until 10 shows_mode 1024x768; then
  xrandr --delmode "$output" 1500x800u
  xrandr --rmmode 1500x800u
fi
wait "$pid"
status=$?
[[ $status -eq 0 ]] && grep -Eq '^1024x768 60.00 Hz: .*desktop back in [0-9]* ms: ok(;|$)' "$work/standin.out" &&
  [[ $(lines "$work/standin.err") -eq 1 ]] && grep -q "^valdoro: the desktop's mode 1500x800 .* is gone; 1500x800 .* shows instead$" "$work/standin.err" ||
  fail "stand-in: status $status: $(cat "$work/standin.out" "$work/standin.err")"
shows_mode 1500x800 || fail "stand-in: the output shows $(output_mode), not the stand-in of 1500x800"
xrandr --output "$output" --mode "$desktop"
xrandr --delmode "$output" 1500x800v
xrandr --rmmode 1500x800v

# A size the output does not have, and an output the server does not have: status 2 and one line naming it.
run nosize --test 1024x768,1234x567
[[ $status -eq 2 && $(lines "$work/nosize.err") -eq 1 && ! -s $work/nosize.out ]] &&
  grep -q "^valdoro: --test: the output $output has no 1234x567 mode; its sizes are .*1024x768" "$work/nosize.err" ||
  fail "unknown size: status $status: $(cat "$work/nosize.out" "$work/nosize.err")"
run norate --test 640x480@1000
[[ $status -eq 2 && $(lines "$work/norate.err") -eq 1 && ! -s $work/norate.out ]] &&
  grep -q "^valdoro: --test: the output $output has no 640x480 mode at 1000 Hz; its rates at 640x480 are .*Hz$" "$work/norate.err" ||
  fail "unknown rate: status $status: $(cat "$work/norate.out" "$work/norate.err")"
# The verdict's options: each wrong use is status 2 and one line naming it, before the display is touched.
usage=("--tolerance 1" "--test 1024x768 --tolerance abc" "--test 1024x768 --tolerance 101" "--test 1024x768 --max-missed -1"
  "--test 1024x768 --max-missed 1.5" "--test 1024x768 --frames=" "--plot x.png")
said=("--tolerance goes with --test" "--tolerance takes a percentage" "--tolerance takes a percentage"
  "--max-missed takes a count" "--max-missed takes a count" "--frames takes a file name" "--plot goes with --test")
for i in "${!usage[@]}"; do
  # shellcheck disable=SC2086
  run usage ${usage[i]}
  [[ $status -eq 2 && $(lines "$work/usage.err") -eq 1 && ! -s $work/usage.out ]] && grep -qF -- "${said[i]}" "$work/usage.err" ||
    fail "${usage[i]}: status $status: $(cat "$work/usage.err")"
done
for args in "--test 1024x768" "--report" ""; do
  # shellcheck disable=SC2086
  run nooutput --output NOPE-9 $args
  [[ $status -eq 2 && $(lines "$work/nooutput.err") -eq 1 ]] && grep -q "NOPE-9.*the lit outputs are $output" "$work/nooutput.err" ||
    fail "unknown output ($args): status $status: $(cat "$work/nooutput.err")"
done
run named --output "$output" --test 1024x768 --seconds 0.2 --json "${any[@]}"
[[ $status -eq 0 && $(json "$work/named.out" 'd["output"]') == "$output" ]] || fail "--output $output: status $status"
[[ -z $(main_window) ]] || fail "a window of the program is still shown"

grep -sE 'runtime error:|ERROR: AddressSanitizer' "$work"/*.err "$work"/*.out && fail "the program reported a fault"
end_checks "scripted test runs"
