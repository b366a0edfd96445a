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
  pick_mode "$window" "$pid" "$mode" || echo "$mode: the mode list did not open" >&2
  press_command1 "$window"
  if ! wait_for 10 shows_mode "$mode" || ! wait_for 10 run_window_focused "$window"; then
    echo "$mode: the test run did not start" >&2
    continue
  fi
  run_window=$(focused_window)
  wait_for 10 shows_frames "$run_window" || echo "$mode: no frames" >&2  # past the picture load
  nominal=$(mode_rate)
  mapfile -t tree < <(process_tree "$pid"); before=$(cpu_of_ms "${tree[@]}"); xorg_before=$(cpu_ms "$xorg")
  figures=$("$counter" "$run_window" "$seconds")
  after=$(cpu_of_ms "${tree[@]}"); xorg_after=$(cpu_ms "$xorg")
  xdotool key space
  wait_for 10 shows_mode "$desktop" || echo "$mode: the desktop mode did not come back" >&2
  wait_for 10 is_focused "$window" || echo "$mode: the main window did not take the focus back" >&2
  awk -v m="$mode" -v f="$(field frames "$figures")" -v fps="$(field fps "$figures")" \
      -v hz="$(field refresh_hz "$figures")" -v n="$nominal" -v a="$before" -v b="$after" \
      -v xa="$xorg_before" -v xb="$xorg_after" 'BEGIN {
    if (f < 1) f = 1
    printf "%-10s %8.2f %19.2f %11s %18.3f %16.3f\n", m, fps, hz, n, (b - a) / f, (xb - xa) / f
  }'
done
