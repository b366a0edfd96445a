#!/usr/bin/env bash
# Start-up of the program next to a bare Qt window with the same two lists filled (bench/bare_qt_window.cpp),
# RUNS times each in turns (each program first every other time): exec to the main window mapped and to both
# lists filled, seen from outside by bench/startup_probe.cpp, and the peak resident size then (VmHWM).
# Prints the medians and the median of the pairs' differences; asserts nothing.
#   bench/startup.sh [BUILD_DIR] [RUNS]   (defaults: ./build, 101; about a second a pair)
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" "$@"
runs=${2:-101}

"$valdoro" --report >"$work/report.txt" 2>/dev/null || { echo "valdoro --report failed" >&2; exit 1; }
start_valdoro() { (cd "$build/src" && "$bin/startup_probe" Valdoro ./valdoro) >>"$work/valdoro"; }
start_bare() { "$bin/startup_probe" Valdoro "$bin/bare_qt_window" "$work/report.txt" >>"$work/bare"; }
: >"$work/valdoro"; : >"$work/bare"
for ((r = 0; r < runs; r++)); do
  if ((r % 2 == 0)); then start_valdoro; start_bare; else start_bare; start_valdoro; fi
done

echo "Start-up, medians of $runs runs each (ms from exec; peak RSS in MiB)"
printf '  %-34s %9s %9s %12s\n' "" valdoro "bare Qt" difference
for row in "mapped_ms exec to main window mapped" "filled_ms exec to lists filled" "vmhwm_kb peak RSS (VmHWM, MiB)"; do
  f=${row%% *}
  paste <(field "$f" <"$work/valdoro") <(field "$f" <"$work/bare") >"$work/pairs"
  scale=1; [[ $f == vmhwm_kb ]] && scale=1024
  awk -v s=$scale '{ print $1 / s, $2 / s, ($1 - $2) / s }' "$work/pairs" >"$work/scaled"
  printf '  %-34s %9.2f %9.2f %+12.2f\n' "${row#* }" "$(cut -d' ' -f1 "$work/scaled" | median)" \
    "$(cut -d' ' -f2 "$work/scaled" | median)" "$(cut -d' ' -f3 "$work/scaled" | median)"
done
echo "  (difference: the median of the pairs' differences; target for lists filled: <= 5 ms)"
