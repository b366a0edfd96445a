#!/usr/bin/env bash
# Valdoro next to its references, all on one private Xorg dummy server, printed as one table of figures and
# ratios (Valdoro ÷ reference) with the targets they are read against. Prints figures, asserts nothing.
#   bench/compare.sh [BUILD_DIR] [SECONDS] [RUNS] [ROUNDS] [PARTS]   (defaults: ./build, 5, 101, 3, all)
# PARTS is "all" or a comma-separated choice of loop, switch, startup, catalogue (e.g. "switch": about 65 s).
# The parts chosen take turns: each of the ROUNDS rounds makes a frame loop round, a share of the mode switches
# and a share of the start-ups, so that each part samples the machine over the whole run.
# The program is run from BUILD_DIR/src as it was built, so a rebuilt program is measured as it is now.
#
# - Frame loop, at 1024x768 and 1920x1080, SECONDS each (medians): in each of the ROUNDS rounds Valdoro's test
#   run (started with its button) and the bare xcb loop (bench/bare_present_loop.cpp, the floor) twice, an
#   SDL2 loop (bench/sdl_loop.cpp) once. Frames per second and the refresh rate come from Present completions
#   seen from outside (present_counter) for the first two; SDL2 presents without Present, so it counts its
#   own frames. CPU is each program's own (all threads of its process and of the processes it started) and
#   the X server's over the same span.
# - Start-up, RUNS times each over ROUNDS rounds, interleaved (each program first every other time): exec to the main window
#   mapped and to its lists filled, and the peak resident size then, for Valdoro and a bare Qt window with
#   the same controls (bench/bare_qt_window.cpp).
#   "Filled" is seen from outside by bench/startup_probe.cpp: it captures the inner area of the mode list and
#   of the report list each time Damage reports drawing on the window, and waits for dark text on a painted,
#   light background in both.
# - Mode switch, RUNS times each, in pairs side by side (a share of them in each round): a click (XTEST) to the
#   RandR CrtcChange of the test mode and to the first Present completion on the new window, and a key to the
#   CrtcChange back to the desktop's mode (and to the run's window destroyed, which is when the next click
#   counts), timed by bench/mode_observer.cpp for Valdoro and for a bare xcb program that sets the same modes
#   (bench/bare_mode_switch.cpp).
# - Mode catalogue: the driver's GetDisplayModes work with 25, 50, 100 and 200 modes (bench/catalogue_bench.cpp
#   adds made-up modes through RandR last of all, and removes them).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-5}
runs=${3:-101}  # single start-ups and mode switches move by ±15%; with 31 runs the start-up ratio still moved
                # from 1.02 to 1.10 between runs of the script
rounds=${4:-3}
parts=${5:-all}
if [[ -z ${VALDORO_BENCH_SERVER:-} ]]; then
  exec env VALDORO_BENCH_SERVER=1 "$here/../tests/xserver/with-xorg.sh" "$0" "$build" "$seconds" "$runs" "$rounds" \
    "$parts"
fi
# Whether the part named is measured in this run.
part() { [[ $parts == all || ,$parts, == *,$1,* ]]; }
# shellcheck source=../tests/xserver/drive_program.sh
source "$here/../tests/xserver/drive_program.sh"
# shellcheck source=bench_lib.sh
source "$here/bench_lib.sh"

bin=$build/bench
counter=$bin/present_counter
program_dir=$build/src
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-compare.XXXXXX")
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
# shellcheck disable=SC2154  # p is the loop's own variable
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
started=$(date +%s)
sizes=(1024x768 1920x1080)
xorg=$XORG_PID
desktop=$(output_mode)

# The references show the program's own picture, scaled as it scales it, and its prompt at the size of the
# toolkit's default font (DejaVu Sans, 9 points at 96 dpi).
picture=$program_dir/backdrop.bmp
for size in "${sizes[@]}"; do convert "$picture" -resize "$size!" -depth 8 "BGRA:$work/picture-$size.bgra"; done
caption=(-background none -fill black -font DejaVu-Sans -pointsize 12 label:'Press Any Key To Continue')
convert "${caption[@]}" -depth 8 "RGBA:$work/caption.rgba"
caption_size=$(convert "${caption[@]}" -format '%wx%h' info:)

# Figures go into $work/figures as "key value" lines; the table at the end reads them.
put() { echo "$1 $2" >>"$work/figures"; }
# Every value put for a key, in the order put.
values() { awk -v k="$1" '$1 == k { print $2 }' "$work/figures"; }
# A figure put more than once (one per round) reads as its median.
get() { values "$1" | median; }
: >"$work/figures"
note() { echo "compare: $*" >&2; }

# --- Frame loop -------------------------------------------------------------------------------------------

# Measures a running loop from outside: $1 its pid, $2 the window it presents to; puts NAME.SIZE.* figures.
put_loop() {
  local key=$3 figures
  figures=$(measure_loop "$1" "$2" "$seconds") || { note "$key: no frames counted"; return 1; }
  put "$key.fps" "$(field fps "$figures")"
  put "$key.hz" "$(field refresh_hz "$figures")"
  put "$key.own" "$(field own_ms "$figures")"
  put "$key.xorg" "$(field xorg_ms "$figures")"
}

pid=
sdl_renderer=n/a
# Valdoro's test run at size $1, from the instance $pid shows.
loop_valdoro() {
  if begin_test_run "$window" "$1"; then
    put_loop "$pid" "$run" "valdoro.$1"
    end_test_run "$window" "$desktop"
  fi
}
# The bare loop at size $1.
loop_bare() {
  local bare
  "$bin/bare_present_loop" "$1" "$work/picture-$1.bgra" "$work/caption.rgba" "$caption_size" >"$work/bare.out" 2>&1 &
  bare=$!
  pids+=("$bare")
  if wait_until 10 grep -q '^window=' "$work/bare.out"; then
    put_loop "$bare" "$(sed -n 's/^window=//p' "$work/bare.out")" "bare.$1"
  else
    note "bare loop $1 did not start: $(cat "$work/bare.out")"
  fi
  kill "$bare"; wait "$bare"
  wait_until 10 shows_mode "$desktop" || note "bare loop $1: the desktop mode did not come back"
}
# The SDL2 loop at size $1.
loop_sdl() {
  local figures
  figures=$(XORG_PID=$xorg "$bin/sdl_loop" "$1" "$picture" "$work/caption.rgba" "$caption_size" "$seconds")
  if [[ -n $figures ]]; then
    put "sdl.$1.fps" "$(field fps "$figures")"
    put "sdl.$1.hz" "$(sed -n 's/.*mode=[0-9x]*@\([0-9]*\).*/\1/p' <<<"$figures")"
    put "sdl.$1.own" "$(field cpu_ms_per_frame "$figures")"
    put "sdl.$1.xorg" "$(field xorg_ms_per_frame "$figures")"
    sdl_renderer=$(field renderer "$figures")
  else
    note "SDL2 loop $1 failed"
  fi
  wait_until 10 shows_mode "$desktop" || note "SDL2 loop $1: the desktop mode did not come back"
}
# One round of the frame loop, size by size: Valdoro, the bare loop, SDL2, the bare loop, Valdoro. Each of
# Valdoro's figures is paired with the bare loop's next to it (seconds apart: the machine's speed moved the
# bare loop's CPU per frame by 20% from one round to the next, and the X server's by as much within one
# round), and the two pairs of a round, taken in opposite orders, weigh a steady drift of the machine alike.
loop_round() {
  local size
  for size in "${sizes[@]}"; do
    loop_valdoro "$size"; loop_bare "$size"; loop_sdl "$size"; loop_bare "$size"; loop_valdoro "$size"
  done
}

# --- Mode switch ------------------------------------------------------------------------------------------

test_mode=1024x768
: >"$work/switch.valdoro"
: >"$work/switch.bare"
# One mode switch of program $1 (valdoro or bare), numbered $2, by a click about ($3, $4); the clicks alternate
# 40 pixels apart, so that no two make a double click. The pointer is there a tenth of a second before the
# click, so that the other program's hover and the tail of its last run are over: without that pause the
# bare program's key took 1.60 ms after one of Valdoro's switches against 1.50 ms after its own.
observe_switch() {
  local who=$1 x=$(($3 + $2 % 2 * 40 - 20)) y=$4
  xdotool mousemove "$x" "$y"
  sleep 0.1
  "$bin/mode_observer" "$x" "$y" "$test_mode" "$desktop" >>"$work/switch.$who" || note "$who switch: not seen through"
  wait_until 10 shows_mode "$desktop" || note "$who switch: the desktop mode did not come back"
}
# The switches numbered $1 up to $2, a pair each: Valdoro's (from the instance $pid shows) and the bare
# program's, one right after the other and each first every other time. The bare program's key alone took
# 1.21 ms in one run of the script and 1.49 ms in the next, so only switches made side by side compare.
# Its button sits in the desktop's bottom right corner, clear of Valdoro's main window. Its figures were
# the same with Valdoro running beside it as without (key 1.705 and 1.69 ms, 60 switches each).
switch_round() {
  local X Y click_x click_y switcher button_x button_y r  # X and Y come from xdotool
  choose_mode "$window" "$test_mode"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  click_x=$((X + 238)); click_y=$((Y + 342))  # the middle of Command1, as press_command1 clicks it
  button_x=$((${desktop%x*} - 200)); button_y=$((${desktop#*x} - 100))
  "$bin/bare_mode_switch" "$test_mode" "$button_x" "$button_y" >"$work/switch.out" 2>&1 &
  switcher=$!
  pids+=("$switcher")
  wait_until 10 grep -q '^window=' "$work/switch.out" || note "bare switch: not started: $(cat "$work/switch.out")"
  for ((r = $1; r < $2; r++)); do
    if ((r % 2 == 0)); then
      observe_switch valdoro "$r" "$click_x" "$click_y"
      observe_switch bare "$r" "$((button_x + 100))" "$((button_y + 50))"
    else
      observe_switch bare "$r" "$((button_x + 100))" "$((button_y + 50))"
      observe_switch valdoro "$r" "$click_x" "$click_y"
    fi
  done
  kill "$switcher"; wait "$switcher"
}

# --- Start-up ---------------------------------------------------------------------------------------------

: >"$work/start.valdoro"; : >"$work/start.bare"
start_valdoro_once() {
  (cd "$program_dir" && "$bin/startup_probe" Valdoro ./valdoro) >>"$work/start.valdoro" 2>>"$work/start.err" ||
    note "valdoro start-up: not seen filled"
}
start_bare_once() {
  "$bin/startup_probe" Valdoro "$bin/bare_qt_window" "$work/report.txt" >>"$work/start.bare" 2>>"$work/start.err" ||
    note "bare Qt start-up: not seen filled"
}
# The start-ups numbered $1 up to $2, in turns, each program first every other time: whatever the one
# before leaves the server to do weighs on both. No other Valdoro runs meanwhile. Puts each program's
# median of the round (round.WHO.filled_ms).
startup_round() {
  local r before_valdoro before_bare
  before_valdoro=$(wc -l <"$work/start.valdoro")
  before_bare=$(wc -l <"$work/start.bare")
  for ((r = $1; r < $2; r++)); do
    if ((r % 2 == 0)); then start_valdoro_once; start_bare_once; else start_bare_once; start_valdoro_once; fi
  done
  put round.valdoro.filled_ms "$(tail -n "+$((before_valdoro + 1))" "$work/start.valdoro" | field filled_ms | median)"
  put round.bare.filled_ms "$(tail -n "+$((before_bare + 1))" "$work/start.bare" | field filled_ms | median)"
}

# --- The rounds -------------------------------------------------------------------------------------------

# Each round measures every part chosen, so that a slow spell of the machine (single start-ups moved by 15%
# from one minute to the next) weighs on each part's figures for a round only, and on both programs alike.
loop_rounds=$rounds; part loop || loop_rounds=0
# The bare window's lists show the program's own lines for this server.
part startup && { "$program_dir/valdoro" --report >"$work/report.txt" 2>/dev/null || note "valdoro --report failed"; }
for ((round = 0; round < rounds; round++)); do
  from=$((runs * round / rounds)); to=$((runs * (round + 1) / rounds))  # each program's runs in this round
  if { part loop || part switch; } && [[ -z $pid ]]; then
    start_valdoro "$program_dir" "$work/valdoro.out" || { note "Valdoro did not start: $(cat "$work/valdoro.out")"; break; }
  fi
  part loop && loop_round
  part switch && switch_round "$from" "$to"
  [[ -n $pid ]] && { kill "$pid"; wait "$pid"; pid=; }
  part startup && startup_round "$from" "$to"
done
for who in valdoro bare; do
  for f in click_to_mode_ms click_to_frame_ms key_to_desktop_ms key_to_closed_ms; do
    put "$who.$f" "$(field "$f" <"$work/switch.$who" | median)"
  done
  for f in mapped_ms filled_ms vmhwm_kb; do
    put "$who.$f" "$(field "$f" <"$work/start.$who" | median)"
  done
done

# --- Mode catalogue (last: it adds modes to the server) ---------------------------------------------------

if part catalogue; then
  "$bin/catalogue_bench" 101 25 50 100 200 >"$work/catalogue" 2>&1 || note "catalogue bench failed: $(cat "$work/catalogue")"
else
  : >"$work/catalogue"
fi

# --- The table --------------------------------------------------------------------------------------------

# The smallest and largest of the numbers on standard input: "min..max".
min_max() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo ".." hi }'; }
# The smallest and largest value put for a key.
key_spread() { values "$1" | min_max; }
# The smallest and largest of a figure over the runs in $work/FILE.
spread() { field "$2" <"$work/$1" | min_max; }
spreads() {
  local file=$1; shift
  local f
  for f in "$@"; do printf '    %-22s Valdoro %-16s reference %s\n' "$f" "$(spread "$file.valdoro" "$f")" "$(spread "$file.bare" "$f")"; done
}
# The median of the ratios of two lists of figures ($1 and $2, one per line, the pairs in the same order);
# n/a when one of them lacks a figure.
pair_ratio() {
  if [[ -z $1 || $(wc -l <<<"$1") -ne $(wc -l <<<"$2") ]]; then echo "n/a"; return; fi
  paste <(echo "$1") <(echo "$2") | median_ratio
}
# The median of figure $1 ÷ figure $2 over the frame loop's pairs of runs (Valdoro's and the bare loop's
# next to it, seconds apart).
paired_runs() { pair_ratio "$(values "$1")" "$(values "$2")"; }
# Figure $1 ÷ figure $2 for each round in turn, as put round by round.
round_ratios() {
  paste <(values "$1") <(values "$2") |
    awk '{ if ($1 > 0 && $2 > 0) printf "%s%.2f", sep, $1 / $2; else printf "%sn/a", sep; sep = " " }
      END { print (NR == 0 ? "n/a" : "") }'
}
# The median of Valdoro's figure $2 ÷ the reference's, over the pairs of start-ups or mode switches ($1:
# start or switch) made one right after the other: a slow spell of the machine weighs on both of a pair,
# less so on a median of each.
paired_ratio() { pair_ratio "$(field "$2" <"$work/$1.valdoro")" "$(field "$2" <"$work/$1.bare")"; }
# The median of the ratios of the two columns on standard input, as the table shows a ratio.
median_ratio() {
  awk '$1 > 0 && $2 > 0 { print $1 / $2 }' | median | awk '{ if ($1 == "nan") print "n/a"; else printf "%.2f", $1 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan" || b + 0 == 0) print "n/a"; else printf "%.2f", a / b }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan") print "nan"; else printf "%.3f", a + b }'; }
row() { printf '  %-44s %10s %10s %8s   %s\n' "$@"; }
# A row of two figures put and their ratio: LABEL KEY REFERENCE_KEY TARGET.
ratio_row() { row "$1" "$(get "$2")" "$(get "$3")" "$(ratio "$(get "$2")" "$(get "$3")")" "$4"; }
difference() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan") print "n/a"; else printf "%+.2f", a - b }'; }

echo
echo "Valdoro against its references on the dummy Xorg ($(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)); $(date -u +%F)"
echo
echo "Frame loop, median of $((2 * loop_rounds)) runs of $seconds s per program and size ($loop_rounds for SDL2) (ms are CPU milliseconds per frame; SDL2: $sdl_renderer renderer, its own frame count)"
printf '  %-10s %-9s %8s %10s %12s %12s %12s\n' size program frames/s "refresh Hz" "own ms" "Xorg ms" "own+Xorg ms"
for size in "${sizes[@]}"; do
  for who in valdoro bare sdl; do
    printf '  %-10s %-9s %8s %10s %12s %12s %12s\n' "$size" "$who" "$(get "$who.$size.fps")" "$(get "$who.$size.hz")" \
      "$(get "$who.$size.own")" "$(get "$who.$size.xorg")" "$(sum "$(get "$who.$size.own")" "$(get "$who.$size.xorg")")"
  done
done
echo "  spread over the runs (min..max of own ms, Xorg ms):"
for size in "${sizes[@]}"; do
  for who in valdoro bare sdl; do
    printf '    %-10s %-9s %-18s %s\n' "$size" "$who" "$(key_spread "$who.$size.own")" "$(key_spread "$who.$size.xorg")"
  done
done
echo
row "ratio" "Valdoro" "reference" "ratio" "target"
for size in "${sizes[@]}"; do
  ratio_row "$size fps ÷ refresh" "valdoro.$size.fps" "valdoro.$size.hz" "0.99 to 1.01"
  row "$size own CPU per frame (ms)" "$(get "valdoro.$size.own")" "" "" "<= 0.1"
  ratio_row "$size own CPU ÷ bare loop's" "valdoro.$size.own" "bare.$size.own" "-"
  row "  pair by pair: median of the pairs' ratios" "" "" "$(paired_runs "valdoro.$size.own" "bare.$size.own")" "-"
  ratio_row "$size Xorg CPU ÷ bare loop's" "valdoro.$size.xorg" "bare.$size.xorg" "-"
  row "  pair by pair: median of the pairs' ratios" "" "" "$(paired_runs "valdoro.$size.xorg" "bare.$size.xorg")" "-"
  v=$(sum "$(get "valdoro.$size.own")" "$(get "valdoro.$size.xorg")")
  s=$(sum "$(get "sdl.$size.own")" "$(get "sdl.$size.xorg")")
  row "$size own+Xorg CPU ÷ SDL2 loop's" "$v" "$s" "$(ratio "$v" "$s")" "<= 0.5"
done
echo
echo "Start-up, median of $runs runs each (ms from exec; peak RSS in MiB when the lists are filled)"
row "" "Valdoro" "bare Qt" "ratio" "target"
ratio_row "exec to main window mapped" valdoro.mapped_ms bare.mapped_ms "-"
ratio_row "exec to lists filled" valdoro.filled_ms bare.filled_ms "-"
row "  Valdoro less bare Qt (ms)" "" "" "$(difference "$(get valdoro.filled_ms)" "$(get bare.filled_ms)")" "<= 5"
row "  run by run: median of the pairs' ratios" "" "" "$(paired_ratio start filled_ms)" "-"
echo "  round by round (the ratio of each round's medians): $(round_ratios round.valdoro.filled_ms round.bare.filled_ms)"
mib() { awk -v k="$1" 'BEGIN { if (k == "nan") print "nan"; else printf "%.1f", k / 1024 }'; }
row "peak RSS (VmHWM)" "$(mib "$(get valdoro.vmhwm_kb)")" "$(mib "$(get bare.vmhwm_kb)")" \
  "$(ratio "$(get valdoro.vmhwm_kb)" "$(get bare.vmhwm_kb)")" "-"
echo "  spread over the runs (min..max):"
spreads start mapped_ms filled_ms
echo
echo "Mode switch $desktop -> $test_mode -> $desktop, median of $runs runs each (ms)"
row "" "Valdoro" "bare xcb" "ratio" "target"
row "click to first frame shown (ms)" "$(get valdoro.click_to_frame_ms)" "" "" "<= 50"
ratio_row "click to test mode set (CrtcChange)" valdoro.click_to_mode_ms bare.click_to_mode_ms "-"
ratio_row "click to first frame shown" valdoro.click_to_frame_ms bare.click_to_frame_ms "-"
row "  switch by switch: median of the pairs' ratios" "" "" "$(paired_ratio switch click_to_frame_ms)" "-"
ratio_row "key to desktop mode back (CrtcChange)" valdoro.key_to_desktop_ms bare.key_to_desktop_ms "-"
# The bare program's way back is the mode set itself; Valdoro may take up to one refresh more.
row "  Valdoro less bare xcb (ms)" "" "" "$(difference "$(get valdoro.key_to_desktop_ms)" "$(get bare.key_to_desktop_ms)")" \
  "<= one refresh (16.7 at 60 Hz)"
row "  switch by switch: median of the pairs' ratios" "" "" "$(paired_ratio switch key_to_desktop_ms)" "-"
ratio_row "key to the run's window gone" valdoro.key_to_closed_ms bare.key_to_closed_ms "-"
echo "  spread over the runs (min..max):"
spreads switch click_to_mode_ms click_to_frame_ms key_to_desktop_ms key_to_closed_ms
echo
echo "Mode catalogue, the driver's GetDisplayModes work (median of 101 runs; target <= 10 us per mode at 200, linear)"
sed 's/^/  /' "$work/catalogue"
echo
echo "(whole run: $(($(date +%s) - started)) s)"
