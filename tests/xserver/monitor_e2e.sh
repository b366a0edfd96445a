#!/usr/bin/env bash
# The monitor on the dummy's output: without an EDID, then each real monitor's EDID put on DUMMY0 as a
# driver would. --report --json's monitor against edid-decode; every mode's current, preferred and monitor
# marks (JSON and the --verbose table) against xrandr and the EDID's limits; --test of a mode outside the
# limits warns first and runs; broken EDID properties give their problems.
#   monitor_e2e.sh VALDORO SET_EDID FIXTURE_DIR   (DISPLAY is the private test server)
set -uo pipefail
valdoro=$1
set_edid=$2
fixtures=$3
here=$(cd "$(dirname "$0")" && pwd)
[[ -d $fixtures ]] || { echo "SKIP: no EDID fixtures at $fixtures"; exit 77; }
command -v edid-decode >/dev/null || { echo "SKIP: edid-decode is not installed"; exit 77; }
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks monitor
export XDG_RUNTIME_DIR=$work
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
output=DUMMY0
desktop=$(output_mode)

report() {  # report NAME: --report --json and --report --verbose into $work/NAME.json, NAME.txt, xrandr's view
  timeout 30 "$valdoro" --report --json >"$work/$1.json" 2>"$work/$1.err" || fail "$1: --report --json: $(cat "$work/$1.err")"
  timeout 30 "$valdoro" --report --verbose >"$work/$1.txt" 2>>"$work/$1.err" || fail "$1: --verbose: $(cat "$work/$1.err")"
  xrandr --verbose >"$work/$1.xrandr"
}
json() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(eval(sys.argv[2])))" "$@"; }

# No EDID: monitor and connector null, no word on any mode; the verbose report begins with --report's text.
report none
[[ $(json "$work/none.json" 'd["monitor"], d["connector"]') == '[null, null]' ]] ||
  fail "without an EDID: $(json "$work/none.json" 'd["monitor"], d["connector"]')"
"$here/check_monitor_marks.py" "$work/none.json" "$work/none.txt" "$work/none.xrandr" || fail "marks without an EDID"
timeout 30 "$valdoro" --report >"$work/plain.txt"
cmp -s "$work/plain.txt" <(head -c "$(stat -c %s "$work/plain.txt")" "$work/none.txt") ||
  fail "--verbose does not begin with --report's text"
grep -q "^   No EDID" "$work/none.txt" || fail "no 'No EDID' line: $(sed -n '/^MONITOR/,$p' "$work/none.txt")"

# Each real EDID; the output shows 1024x768 (60 Hz), not its preferred 1920x1080, so that the marks differ.
xrandr --output $output --mode 1024x768 || fail "xrandr could not set 1024x768"
for file in "$fixtures"/*.bin; do
  name=$(basename "$file" .bin)
  "$set_edid" $output "$file" --connector DisplayPort || { fail "$name: set_edid"; continue; }
  report "$name"
  echo "--- $name"
  sed -n '/^MONITOR/,$p' "$work/$name.txt"
  "$here/../support/edid_oracle.py" "$file" "$work/$name.json" || fail "$name: the monitor is not as edid-decode has it"
  words=$("$here/check_monitor_marks.py" "$work/$name.json" "$work/$name.txt" "$work/$name.xrandr" "$file") ||
    fail "$name: marks: $words"
  echo "$name: $words"
  [[ $(json "$work/$name.json" 'd["connector"]') == '"DisplayPort"' ]] || fail "$name: connector"
  case $name in
    05-*) [[ $words == *"in range"* && $words == *"out of range"* && $words == *declared* ]] ||
            fail "$name: the CRT's limits should mark modes in and out of range: $words" ;;
    08-*) [[ $(json "$work/$name.json" 'd["monitor"]["problems"]') == '["the EDID declares 1 extension block, 0 are there"]' ]] ||
            fail "$name: problems $(json "$work/$name.json" 'd["monitor"]["problems"]')" ;;
  esac
done

# --test of a mode outside the CRT's limits (30-54 kHz: 1024x768 at 75 Hz is 60 kHz) warns first and runs;
# one inside them (800x600 at 60.32 Hz, 37.9 kHz, 40 MHz) says nothing.
"$set_edid" $output "$fixtures/05-aoc-ct500g-crt.bin"
# Missed vblanks on a loaded machine are not the point here.
timeout 60 "$valdoro" --test 1024x768@75,800x600 --seconds 0.5 --max-missed 100000 --json >"$work/test.json" 2>"$work/test.err"
status=$?
[[ $status -eq 0 ]] || fail "--test: status $status: $(cat "$work/test.err")"
[[ $(cat "$work/test.err") == "valdoro: 1024x768 75.03 Hz: the monitor's limits are 50–120 Hz, 30–54 kHz, 70 MHz; it may show nothing: any key ends the test" ]] ||
  fail "--test's warning: $(cat "$work/test.err")"
[[ $(json "$work/test.json" '[t["monitor"] for t in d["tests"]], [t["result"] for t in d["tests"]]') == '[["out of range", "in range"], ["ok", "ok"]]' ]] ||
  fail "--test's JSON: $(json "$work/test.json" '[(t["monitor"], t["result"]) for t in d["tests"]]')"
[[ $(output_mode) == 1024x768 ]] || fail "after --test the output shows $(output_mode)"

# Broken properties: each gives its problem, and the rest of the report is there.
head -c 100 "$fixtures/01-dell-u2417h.bin" >"$work/cut.bin"
head -c 40000 /dev/urandom >"$work/noise.bin"
cases=("01 --format 32|format 32, not 8" "cut|100 bytes, less than" "noise|longer than 32768 bytes")
for c in "${cases[@]}"; do
  edid_case=${c%%|*}; problem=${c#*|}
  file=${edid_case%% *}; extra=${edid_case#"$file"}
  [[ -f $work/$file.bin ]] && path=$work/$file.bin || path=$(ls "$fixtures/$file"-*.bin)
  # shellcheck disable=SC2086
  "$set_edid" $output "$path" $extra || { fail "set_edid $edid_case"; continue; }
  timeout 30 "$valdoro" --report --json >"$work/bad.json" 2>"$work/bad.err" || fail "$edid_case: status $?: $(cat "$work/bad.err")"
  json "$work/bad.json" 'd["monitor"]["problems"]' | grep -qF "$problem" ||
    fail "$edid_case: problems $(json "$work/bad.json" 'd["monitor"]["problems"]'), expected '$problem'"
  [[ $(json "$work/bad.json" 'len(d["modes"]) > 0') == true ]] || fail "$edid_case: no modes"
done
"$set_edid" $output --delete
timeout 30 "$valdoro" --report --json >"$work/deleted.json"
[[ $(json "$work/deleted.json" 'd["monitor"]') == null ]] || fail "the EDID deleted: monitor is not null"

xrandr --output $output --mode "$desktop"
end_checks "the monitor"
