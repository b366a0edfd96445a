#!/usr/bin/env bash
# valdoro --test on Xvfb, a server with no device behind its screen and modes without timing: the run is
# ok, its clock is the server's software timer, and its refresh is not measurable for want of a timing.
#   verdict_xvfb.sh VALDORO   (DISPLAY is the Xvfb server)
set -uo pipefail
valdoro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks verdict-xvfb
export XDG_RUNTIME_DIR=$work
folder=$work/program
install_program "$folder" && make_picture "$folder/backdrop.bmp" || fail "the program could not be copied"
json() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }
size=$(screen_size)
timeout 60 "$folder/valdoro" --test "$size" --seconds 1 --json --max-missed 100000 >"$work/xvfb.out" 2>"$work/xvfb.err"
status=$?
got=$(json "$work/xvfb.out" '[(t["result"], t["clock"], t["refreshCheck"], t["refreshNote"], t["nominalHz"], t["frames"] > 30) for t in d["tests"]]' 2>&1)
[[ $status -eq 0 && $got == "[('ok', 'software', 'not measurable', 'no timing', None, True)]" ]] ||
  fail "Xvfb: status $status, $got: $(cat "$work/xvfb.err")"
timeout 60 "$folder/valdoro" --test "$size" --seconds 1 --max-missed 100000 >"$work/xvfb.txt" 2>&1
grep -q "^$size: .*: ok; refresh not measurable (the mode has no timing)$" "$work/xvfb.txt" ||
  fail "Xvfb: the line is $(cat "$work/xvfb.txt")"
end_checks "the verdict on Xvfb"
