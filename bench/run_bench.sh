#!/usr/bin/env bash
# The test run's pace and cost on the dummy Xorg: frames per second next to the display's refresh rate
# measured from the same frames, and CPU milliseconds per frame of the program and of the X server,
# at 1024x768 and 1920x1080. Prints figures, asserts nothing.
#   bench/run_bench.sh [BUILD_DIR] [SECONDS]   (starts its own server; BUILD_DIR defaults to ./build)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
if [[ -z ${VALDORO_BENCH_SERVER:-} ]]; then
  exec env VALDORO_BENCH_SERVER=1 "$here/../tests/xserver/with-xorg.sh" "$0" "$build" "$seconds"
fi
# shellcheck source=../tests/xserver/drive_program.sh
source "$here/../tests/xserver/drive_program.sh"
# shellcheck source=bench_lib.sh
source "$here/bench_lib.sh"

counter=$build/bench/present_counter
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-bench.XXXXXX")
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
xorg=$XORG_PID

pid=
start_valdoro "$build/src" "$work/stdout" || { echo "bench: the program did not start: $(cat "$work/stdout")" >&2; exit 1; }
desktop=$(output_mode)

# The nominal rate of the mode RandR shows now (the line of the output's modes marked "*").
mode_rate() { xrandr --current | sed -n 's/.* \([0-9.]*\)\*.*/\1/p' | head -n1; }

printf '%-10s %8s %19s %11s %18s %16s\n' mode frames/s "measured refresh Hz" "RandR Hz" "valdoro ms/frame" "Xorg ms/frame"
for mode in 1024x768 1920x1080; do
  begin_test_run "$window" "$mode" || continue
  nominal=$(mode_rate)
  figures=$(measure_loop "$pid" "$run" "$seconds") || echo "$mode: no frames counted" >&2
  end_test_run "$window" "$desktop"
  [[ -n $figures ]] || continue
  printf '%-10s %8.2f %19.2f %11s %18.3f %16.3f\n' "$mode" "$(field fps "$figures")" "$(field refresh_hz "$figures")" \
    "$nominal" "$(field own_ms "$figures")" "$(field xorg_ms "$figures")"
done
