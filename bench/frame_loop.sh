#!/usr/bin/env bash
# CPU per frame of the test run (`valdoro --test`, its process tree) and of the X server over the same span,
# next to an SDL2 loop drawing the same frame (bench/sdl_loop.cpp), at 1024x768 and 1920x1080: RUNS runs of
# SECONDS each, the two programs in turns, medians. Valdoro's frames are counted from outside
# (present_counter), SDL2's by itself. Prints figures, asserts nothing.
#   bench/frame_loop.sh [BUILD_DIR] [SECONDS] [RUNS]   (defaults: ./build, 5, 5)
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" "$@"
seconds=${2:-5}
runs=${3:-5}
xorg=$XORG_PID

# The prompt as SDL2 draws it: an alpha picture at the toolkit's default font (DejaVu Sans, 9 pt at 96 dpi).
caption=(-background none -fill black -font DejaVu-Sans -pointsize 12 label:'Press Any Key To Continue')
convert "${caption[@]}" -depth 8 "RGBA:$work/caption.rgba"
caption_size=$(convert "${caption[@]}" -format '%wx%h' info:)

# One --test run of size $1, measured for $seconds from its first second on.
measure_valdoro() {
  local pid window tree before after xorg_before figures
  "$valdoro" --test "$1" --seconds "$((seconds + 3))" >"$work/valdoro.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=$(valdoro_window)
  sleep 1  # past the picture's upload and the first frames
  mapfile -t tree < <(process_tree "$pid")
  before=$(cpu_ms "${tree[@]}"); xorg_before=$(cpu_ms "$xorg")
  figures=$("$bin/present_counter" "$window" "$seconds")
  after=$(cpu_ms "${tree[@]}")
  awk -v n="$(field frames <<<"$figures")" -v fps="$(field fps <<<"$figures")" -v a="$before" -v b="$after" \
    -v xa="$xorg_before" -v xb="$(cpu_ms "$xorg")" \
    'BEGIN { if (n > 0) printf "fps=%s own=%.4f xorg=%.4f\n", fps, (b - a) / n, (xb - xa) / n }'
  wait "$pid" || echo "valdoro --test $1 (status $?): $(cat "$work/valdoro.out")" >&2
}

measure_sdl() {
  XORG_PID=$xorg "$bin/sdl_loop" "$1" "$build/src/backdrop.bmp" "$work/caption.rgba" "$caption_size" "$seconds" |
    sed 's/cpu_ms_per_frame/own/; s/xorg_ms_per_frame/xorg/'
  wait_until 10 shows_mode "$desktop" || echo "sdl_loop $1: the desktop mode did not come back" >&2
}

printf '%-10s %-8s %8s %13s %14s %14s\n' size program frames/s "own ms/frame" "Xorg ms/frame" "own+Xorg ms"
for size in 1024x768 1920x1080; do
  : >"$work/valdoro"; : >"$work/sdl"
  for ((r = 0; r < runs; r++)); do
    measure_valdoro "$size" >>"$work/valdoro"
    measure_sdl "$size" >>"$work/sdl"
  done
  for who in valdoro sdl; do
    echo "$size $who $(field fps <"$work/$who" | median) $(field own <"$work/$who" | median)" \
      "$(field xorg <"$work/$who" | median)"
  done | awk '{ printf "%-10s %-8s %8.2f %13.3f %14.3f %14.3f\n", $1, $2, $3, $4, $5, $4 + $5; total[NR] = $4 + $5 }
    END { printf "%-10s valdoro ÷ sdl, own+Xorg: %.3f (target <= 0.5; valdoro own <= 0.1 ms)\n", $1, total[1] / total[2] }'
done
