#!/usr/bin/env bash
# valdoro --test against references on one private Xorg dummy server; prints figures, asserts nothing.
#   bench/measure_bench.sh [BUILD_DIR] [RUNS]   (defaults: ./build, 3)
# - Precision: RUNS runs of --test 1024x768 --seconds 5; the refresh the program measured from its own
#   completions against the rate present_counter reads from the server's stamps of the same window over
#   4.5 s of it, and against the same rate of the bare Present loop (bench/bare_present_loop.cpp) over 5 s.
#   Target: within 0.05%.
# - Cost per mode: --test all --seconds 1 over the catalogue, the wall time beyond the modes' seconds per
#   mode (the program's start taken out: a run of one mode is subtracted), and the medians of its own
#   figures (to the first frame, to the desktop back); next to a bare mode switch (bench/bare_mode_switch.cpp
#   timed by bench/mode_observer.cpp: a click to its first frame and a key to its window gone), RUNS times.
#   Target: at most 100 ms per mode.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
if [[ -z ${VALDORO_BENCH_SERVER:-} ]]; then
  exec env VALDORO_BENCH_SERVER=1 "$here/../tests/xserver/with-xorg.sh" "$0" "$build" "$runs"
fi
# shellcheck source=../tests/xserver/drive_program.sh
source "$here/../tests/xserver/drive_program.sh"
# shellcheck source=bench_lib.sh
source "$here/bench_lib.sh"
bin=$build/bench
counter=$bin/present_counter
valdoro=$build/src/valdoro
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-measure.XXXXXX")
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
# shellcheck disable=SC2154  # p is the loop's own variable
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
desktop=$(output_mode)
json() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }
ms_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'; }

echo "Precision at 1024x768 (Hz; difference to the server's rate of the same window)"
convert "$build/src/backdrop.bmp" -resize '1024x768!' -depth 8 "BGRA:$work/picture.bgra"
caption=(-background none -fill black -font DejaVu-Sans -pointsize 12 label:'Press Any Key To Continue')
convert "${caption[@]}" -depth 8 "RGBA:$work/caption.rgba"
caption_size=$(convert "${caption[@]}" -format '%wx%h' info:)
for ((r = 0; r < runs; r++)); do
  "$valdoro" --test 1024x768 --seconds 5 --json >"$work/precision.json" 2>"$work/precision.err" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
  server=$(field refresh_hz "$("$counter" "$window" 4.5)")
  wait "$pid"
  measured=$(json "$work/precision.json" 'd["tests"][0]["measuredHz"]')
  "$bin/bare_present_loop" 1024x768 "$work/picture.bgra" "$work/caption.rgba" "$caption_size" >"$work/bare.out" 2>&1 &
  bare=$!
  wait_until 10 grep -q '^window=' "$work/bare.out"
  bare_hz=$(field refresh_hz "$("$counter" "$(sed -n 's/^window=//p' "$work/bare.out")" 5)")
  kill "$bare"; wait "$bare"
  wait_until 10 shows_mode "$desktop"
  awk -v m="$measured" -v s="$server" -v b="$bare_hz" 'BEGIN {
    printf "  valdoro measured %.4f, server stamps of its window %.4f (%+.4f%%), of the bare loop %.4f (%+.4f%%)\n",
      m, s, 100 * (m - s) / s, b, 100 * (m - b) / b }'
done

echo "Cost per mode of --test all --seconds 1 (ms)"
for ((r = 0; r < runs; r++)); do
  start=$EPOCHREALTIME
  "$valdoro" --test 1024x768 --seconds 1 >/dev/null 2>&1
  one=$(ms_since "$start")
  start=$EPOCHREALTIME
  "$valdoro" --test all --seconds 1 --json >"$work/all.json" 2>/dev/null
  all=$(ms_since "$start")
  modes=$(json "$work/all.json" 'len(d["tests"])')
  first=$(json "$work/all.json" '"\n".join(str(t["firstFrameMs"]) for t in d["tests"])' | median)
  back=$(json "$work/all.json" '"\n".join(str(t["restoreMs"]) for t in d["tests"])' | median)
  awk -v a="$all" -v o="$one" -v n="$modes" -v f="$first" -v b="$back" 'BEGIN {
    printf "  %d modes: %.1f beyond its seconds per mode (wall %.0f, one mode %.0f); medians: first frame %.1f, desktop back %.2f\n",
      n, (a - o) / (n - 1) - 1000, a, o, f, b }'
done
: >"$work/bare.switch"
"$bin/bare_mode_switch" 1024x768 "$((${desktop%x*} - 200))" "$((${desktop#*x} - 100))" >"$work/switch.out" 2>&1 &
switcher=$!
pids+=("$switcher")
wait_until 10 grep -q '^window=' "$work/switch.out"
for ((r = 0; r < runs; r++)); do
  x=$((${desktop%x*} - 100 + r % 2 * 40 - 20)); y=$((${desktop#*x} - 50))
  xdotool mousemove "$x" "$y"; sleep 0.1
  "$bin/mode_observer" "$x" "$y" 1024x768 "$desktop" >>"$work/bare.switch"
  wait_until 10 shows_mode "$desktop"
done
kill "$switcher"; wait "$switcher"
awk -v f="$(field click_to_frame_ms <"$work/bare.switch" | median)" -v k="$(field key_to_closed_ms <"$work/bare.switch" | median)" \
  'BEGIN { printf "  bare mode switch (medians): click to first frame %.1f, key to its window gone %.1f, together %.1f\n", f, k, f + k }'
