#!/usr/bin/env bash
# The built program's command line on a real X server: --report prints what the window lists (the
# window's Ctrl+C and its list's Copy give the same text), --report --json parses and has every key
# (each size's refresh rates as xrandr lists them),
# --help and --version end with their statuses, a wrong option and a failed write with one line each.
#   report_cli.sh VALDORO CLIPBOARD   (DISPLAY is the private test server)
set -uo pipefail
valdoro=$1
clipboard=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks report
export XDG_RUNTIME_DIR=$work
# A sanitizer build lists the suppressions it used on stderr at exit, which would add lines there.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"

# run NAME ARGS...: the program's status, stdout and stderr in $status, $work/NAME.out, $work/NAME.err.
run() {
  local name=$1; shift
  timeout 30 "$@" >"$work/$name.out" 2>"$work/$name.err"
  status=$?
}
lines() { wc -l <"$1"; }
watch_crtc_changes

# Options work without any display.
run help env -u DISPLAY "$valdoro" --help
[[ $status -eq 0 ]] && grep -q -- '--report' "$work/help.out" && grep -q -- '--json' "$work/help.out" ||
  fail "--help: status $status, output: $(cat "$work/help.out" "$work/help.err")"
# The toolkit takes none of the options, so the help promises none of its own.
! grep -qiE 'help-all|Qt' "$work/help.out" || fail "--help promises the toolkit's options: $(grep -iE 'help-all|Qt' "$work/help.out")"
run version env -u DISPLAY "$valdoro" --version
[[ $status -eq 0 ]] && grep -qE '^valdoro [0-9]+\.[0-9]+\.[0-9]+$' "$work/version.out" ||
  fail "--version: status $status, output: $(cat "$work/version.out" "$work/version.err")"
# A wrong option, however it is made, gives one short line naming it, its control characters escaped
# (an argument's longest is 128 KiB).
long=--$(printf 'x%.0s' $(seq 131000))
wrongs=(--frobnicate --json $'--foo\nbar' $'--\e[31mred' -platform "$long" stray --help-all)
named=("'frobnicate'" "--json goes with --report" "'foo\\nbar'" "'\\x1b[31mred'" "'platform'" "'xxxxxxxx" "argument 'stray'"
  "'help-all'")
for i in "${!wrongs[@]}"; do
  for display in "" "$DISPLAY"; do
    extra=()
    [[ ${wrongs[i]} == -platform ]] && extra=(offscreen)  # the toolkit's option as Qt's programs take it
    run wrong env DISPLAY="$display" "$valdoro" "${wrongs[i]}" "${extra[@]}"
    [[ $status -eq 2 && $(lines "$work/wrong.err") -eq 1 && $(wc -c <"$work/wrong.err") -lt 300 && ! -s $work/wrong.out ]] &&
      grep -q '^valdoro: ' "$work/wrong.err" && grep -qF -- "${named[i]}" "$work/wrong.err" ||
      fail "${wrongs[i]:0:40} (DISPLAY='$display'): status $status, stderr '$(head -c 400 "$work/wrong.err" | cat -A)'"
  done
done
[[ -z $(main_window) ]] || fail "a wrong option showed a window"

# The toolkit's own options as the values of ours are values: the toolkit never sees them (it would
# abort on "-platform" with no plugin named "--report", and take "-display" for the display to open).
primary=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
valued=(
  "--output -platform --report|2|--output: .*no lit output is named \"-platform\"; the lit outputs are $primary\$"
  "--output -display --report|2|--output: .*no lit output is named \"-display\"; the lit outputs are $primary\$"
  "--test -platform --output $primary|2|--test: '-platform' is not a mode"
  "--test 1024x768 --seconds -platform|2|--seconds takes a number of seconds above 0, not '-platform'"
  "--output -platformtheme --report|2|--output: .*no lit output is named \"-platformtheme\""
  # A 10 kB name is cut where it is echoed, and the list of the lit outputs still ends the line.
  "--output $(printf 'y%.0s' $(seq 10000)) --report|2|--output: .*no lit output is named \"y\{100\}...\"; the lit outputs are $primary\$"
)
for c in "${valued[@]}"; do
  IFS='|' read -r args want line <<<"$c"
  # shellcheck disable=SC2086
  run valued "$valdoro" $args
  [[ $status -eq $want && $(lines "$work/valued.err") -eq 1 && ! -s $work/valued.out ]] && grep -q "^valdoro: $line" "$work/valued.err" ||
    fail "${args:0:80}: status $status (expected $want), stderr '$(head -c 400 "$work/valued.err" | cat -A | head -n 4)'"
done

# What cannot be written is said in one line with status 1, a closed stdout too; a closed stdout takes
# nothing from the X connection (the report went into its socket, and the program waited for good), and
# --test switches no mode for results nobody can read.
for args in --help --version --report "--report --json" "--test 1024x768 --seconds 0.2"; do
  # shellcheck disable=SC2086
  timeout 30 "$valdoro" $args >/dev/full 2>"$work/full.err"
  status=$?
  [[ $status -eq 1 && $(lines "$work/full.err") -eq 1 ]] && grep -q '^valdoro: .*No space left on device' "$work/full.err" ||
    fail "$args >/dev/full: status $status, stderr '$(cat "$work/full.err")'"
  changes=$(crtc_changes)
  # shellcheck disable=SC2086
  timeout 30 "$valdoro" $args >&- 2>"$work/closed.err"
  status=$?
  [[ $status -eq 1 && $(lines "$work/closed.err") -eq 1 ]] &&
    grep -q '^valdoro: cannot write to standard output: it is closed$' "$work/closed.err" ||
    fail "$args >&-: status $status, stderr '$(cat "$work/closed.err")'"
  [[ $(crtc_changes) == "$changes" ]] || fail "$args >&-: the mode was switched for a closed standard output"
done

# The report: the output's sizes in the server's order, each once, an empty line, the 21 report lines.
run report "$valdoro" --report
[[ $status -eq 0 ]] || fail "--report: status $status: $(cat "$work/report.err")"
output=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
bpp=$(xdpyinfo | awk -v d="$(xdpyinfo | awk '/depth of root window/ {print $5; exit}')" \
  '$1 == "depth" && $2 == d"," {sub(",", "", $4); print $4; exit}')
xrandr --current | awk -v out="$output" '$1 == out {on = 1; next} /^[^ ]/ {on = 0} on && $1 ~ /^[0-9]+x[0-9]+$/ {print $1}' |
  awk -v bpp="$bpp" '!seen[$1]++ {print $1 " " bpp "bpp"}' >"$work/expected-modes"
sed '/^$/,$d' "$work/report.out" >"$work/modes"
[[ -s $work/expected-modes ]] && cmp -s "$work/modes" "$work/expected-modes" ||
  fail "--report's modes differ from the server's: $(diff "$work/expected-modes" "$work/modes" | head -5)"
sed '1,/^$/d' "$work/report.out" >"$work/caps"
[[ $(lines "$work/caps") -eq 21 && $(head -n1 "$work/caps") == "GENERAL INFORMATION" &&
   $(sed -n 16p "$work/caps") == "SOFTWARE CAPABILITIES" ]] || fail "--report's capability lines: $(cat "$work/caps")"

# The same report as JSON, for python3 -m json.tool and for scripts.
run json "$valdoro" --report --json
[[ $status -eq 0 ]] || fail "--report --json: status $status: $(cat "$work/json.err")"
python3 -m json.tool "$work/json.out" >/dev/null || fail "--report --json does not parse: $(head -c 300 "$work/json.out")"
# Each size's refresh rates as xrandr lists them on the output ("1024x768 60.00 75.03" a line); a mode
# of our own is named after its size ("1024x768_75").
xrandr --current | awk -v out="$output" '$1 == out {on = 1; next} /^[^ ]/ {on = 0}
  on && $1 ~ /^[0-9]+x[0-9]+(_.*)?$/ {size = $1; sub(/_.*/, "", size); for (i = 2; i <= NF; ++i) {r = $i; gsub(/[*+]/, "", r); if (r != "") rates[size] = rates[size] " " r}}
  END {for (s in rates) print s rates[s]}' >"$work/rates"
python3 - "$work/json.out" "$DISPLAY" "$output" "$work/modes" "$work/caps" "$work/rates" <<'PY' || fail "--report --json has wrong content"
import json, sys
doc = json.load(open(sys.argv[1]))
modes = [line.split()[0] for line in open(sys.argv[4]).read().splitlines()]
caps = open(sys.argv[5]).read().splitlines()
problems = []
def check(ok, what):
    if not ok: problems.append(what)
check(sorted(doc) == sorted(["display", "output", "connector", "modes", "videoMemoryTotalBytes",
                             "videoMemoryFreeBytes", "fourccCount", "hardware", "software", "monitor"]),
      "keys %s" % sorted(doc))
check(doc["display"] == sys.argv[2], "display %r" % doc["display"])
check(doc["output"] == sys.argv[3], "output %r" % doc["output"])
check(["%dx%d" % (m["width"], m["height"]) for m in doc["modes"]] == modes, "modes")
check(all(sorted(m) == ["bitsPerPixel", "height", "rates", "refreshRates", "width"] for m in doc["modes"]), "mode keys")
check(all([r["refreshHz"] for r in m["rates"]] == m["refreshRates"] for m in doc["modes"]), "rates beside refreshRates")
rates = {line.split()[0]: sorted(float(r) for r in line.split()[1:]) for line in open(sys.argv[6])}
for m in doc["modes"]:
    size = "%dx%d" % (m["width"], m["height"])
    check(sorted(m["refreshRates"]) == rates.get(size), "%s rates %s, xrandr %s" % (size, m["refreshRates"], rates.get(size)))
check(caps[1].split()[3] == str(doc["videoMemoryTotalBytes"]), "total memory")
check(caps[2].split()[3] == str(doc["videoMemoryFreeBytes"]), "free memory")
check(caps[3] == "   There are %d FourCC codes available" % doc["fourccCount"], "fourcc")
check(len(doc["hardware"]) == 9 and len(doc["software"]) == 5, "capability counts")
check(all(isinstance(v, bool) for g in ("hardware", "software") for v in doc[g].values()), "booleans")
# The dummy server's answers, as the window shows them (no GPU behind it).
check(doc["hardware"]["noHardwareSupport"] == (caps[14] == "   No hardware support"), "noHardwareSupport")
check(doc["hardware"]["gammaCorrection"] == (caps[6] == "   Supports gamma correction"), "gammaCorrection")
check(doc["software"]["wideSurfaces"] == (caps[16] == "   The device supports surfaces wider than the screen"), "wide")
for p in problems: print("  json:", p)
sys.exit(1 if problems else 0)
PY

# In the window: the list's context menu Copy, then Ctrl+C, put the same text on the clipboard.
clipboard_is() { [[ $("$clipboard" get 2>/dev/null) == "$(cat "$1")" ]]; }
holds() { [[ $("$clipboard" get 2>/dev/null) == "$1" ]]; }
folder=$work/program
if ! install_program "$folder" || ! start_program "$folder"; then
  fail "the main window did not appear: $(cat "$folder/stdout" 2>/dev/null)"
else
  # lstHardware: 180, 660, 6855 x 1620 twips in Frame2 at 0, 2460.
  "$clipboard" set before &
  pids+=("$!")
  wait_until 10 holds before || fail "the clipboard helper does not hold the clipboard"
  xdotool mousemove --window "$window" 240 262 click 3
  menu=$(timeout 10 xdotool search --sync --onlyvisible --class valdoro 2>/dev/null | grep -vx "$window" | head -n1)
  [[ -n $menu ]] || fail "no context menu appeared on the capability list"
  xdotool key Down Return
  wait_until 10 clipboard_is "$work/report.out" ||
    fail "the context menu's Copy left '$("$clipboard" get | head -n 3)' on the clipboard"
  "$clipboard" set before &
  pids+=("$!")
  wait_until 10 holds before || fail "the clipboard helper does not hold the clipboard again"
  xdotool mousemove --window "$window" 240 262 click 1
  xdotool key ctrl+c
  wait_until 10 clipboard_is "$work/report.out" ||
    fail "Ctrl+C on the capability list left '$("$clipboard" get | head -n 3)' on the clipboard"
fi

end_checks "report and command line"
