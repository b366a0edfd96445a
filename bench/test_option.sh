#!/usr/bin/env bash
# valdoro --test measured from outside; prints figures, asserts nothing.
#   bench/test_option.sh [BUILD_DIR] [RUNS]   (defaults: ./build, 3; about a minute a run)
# - Precision: RUNS runs of --test 1024x768 --seconds 5, the refresh the program measured from its own
#   completions against the rate present_counter reads from the server's stamps of the same window over
#   4.5 s of it. Target: within 0.05%.
# - Cost per mode: the wall time of --test all --seconds 1 beyond the modes' seconds, per mode, with the
#   program's start taken out (a run of one mode is subtracted), and the medians of its own figures (to the
#   first frame, to the desktop back). Target: at most 100 ms per mode.
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" "$@"
runs=${2:-3}
ms_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'; }

echo "Precision at 1024x768 (Hz; difference to the server's stamps of the same window)"
for ((r = 0; r < runs; r++)); do
  "$valdoro" --test 1024x768 --seconds 5 --json >"$work/precision.json" 2>"$work/precision.err" &
  pid=$!
  pids+=("$pid")
  server=$("$bin/present_counter" "$(valdoro_window)" 4.5 | field refresh_hz)
  wait "$pid" || { echo "  valdoro --test: $(cat "$work/precision.err")"; continue; }
  measured=$(json "$work/precision.json" 'd["tests"][0]["measuredHz"]')
  awk -v m="$measured" -v s="$server" 'BEGIN {
    printf "  valdoro measured %.4f, the server stamps %.4f: %+.4f%% (target within 0.05%%)\n", m, s, 100 * (m - s) / s }'
done

echo "Cost per mode of --test all --seconds 1 (ms; target <= 100 beyond its second)"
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
    printf "  %d modes: %.1f beyond its second per mode (wall %.0f, one mode %.0f); medians: first frame %.1f, desktop back %.2f\n",
      n, (a - o) / (n - 1) - 1000, a, o, f, b }'
done
