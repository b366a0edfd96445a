# shellcheck shell=bash
# Helpers of the benchmark scripts, beside tests/xserver/drive_program.sh (sourced first, for wait_until,
# choose_mode and the rest): CPU time read precisely from outside, medians, and the steps of a test run.

# CPU milliseconds of the processes named, all their threads together (schedstat: nanoseconds on the CPU).
cpu_ms() {
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{ ns += $1 } END { printf "%.3f\n", ns / 1e6 }'
}

# A process and all its living descendants (helper processes of the program count as the program).
process_tree() {
  awk 'FNR == 1 { line = $0; sub(/^.*\) /, "", line); split(line, f, " "); split(FILENAME, p, "/"); print p[3], f[2] }' \
    /proc/[0-9]*/stat 2>/dev/null |
    awk -v root="$1" '{ parent[$1] = $2 } END {
      n = 1; tree[1] = root
      for (i = 1; i <= n; i++) for (c in parent) if (parent[c] == tree[i]) tree[++n] = c
      for (i = 1; i <= n; i++) print tree[i] }'
}

# The median of the numbers on standard input (the mean of the middle two for an even count).
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit }
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One field ("fps") of lines of key=value figures: of $2, or of standard input, one value per line.
field() {
  if (($# > 1)); then sed -n "s/.*\<$1=\([^ ]*\).*/\1/p" <<<"$2"; else sed -n "s/.*\<$1=\([^ ]*\).*/\1/p"; fi
}

window_under_pointer() { xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p'; }
is_under_pointer() { [[ $(window_under_pointer) == "$1" ]]; }
focused_window() { xdotool getwindowfocus 2>/dev/null; }
is_focused() { [[ $(focused_window) == "$1" ]]; }
is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# A window other than the main one has the focus: the test run's key window.
run_window_focused() { local f; f=$(focused_window); [[ -n $f && $f != "$1" && $f != 0 && $f != 1 ]]; }
# Frames reach the window (Present completions within a fifth of a second); the caller sets $counter.
# shellcheck disable=SC2154
shows_frames() { [[ $("$counter" "$1" 0.2) == frames=[1-9]* ]]; }

# Starts the program where it was built ($1, BUILD_DIR/src, with its backdrop.bmp and any helper beside it),
# its output into $2; sets pid and window once the main window is mapped. Adds the pid to pids if set.
start_valdoro() {
  "$1/valdoro" >"$2" 2>&1 &
  pid=$!
  [[ -v pids ]] && pids+=("$pid")
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
  [[ -n $window ]] && wait_until 10 is_viewable "$window"
}

# Starts a test run of the main window $1 in mode $2 and waits for its frames; sets run to its window.
# Says what went wrong on standard error and fails when the run did not start.
begin_test_run() {
  choose_mode "$1" "$2"
  press_command1 "$1"
  if ! wait_until 10 shows_mode "$2" || ! wait_until 10 run_window_focused "$1"; then
    echo "$2: the test run did not start" >&2
    return 1
  fi
  run=$(focused_window)
  wait_until 10 shows_frames "$run" || echo "$2: no frames" >&2  # past the picture load
}

# Ends the test run with a key and waits for the desktop's mode $2 and the main window $1's focus.
end_test_run() {
  xdotool key space
  wait_until 10 shows_mode "$2" || echo "the desktop mode $2 did not come back" >&2
  wait_until 10 is_focused "$1" || echo "the main window did not take the focus back" >&2
}

# Measures a running frame loop from outside for $3 seconds: $1 its pid, $2 the window it presents to.
# Prints present_counter's figures and own_ms=, xorg_ms= (CPU per frame of the loop's process tree and of
# the X server, $xorg); fails when no frame was counted.
# shellcheck disable=SC2154  # xorg is the caller's
measure_loop() {
  local tree before after xorg_before xorg_after figures frames
  mapfile -t tree < <(process_tree "$1"); before=$(cpu_ms "${tree[@]}"); xorg_before=$(cpu_ms "$xorg")
  figures=$("$counter" "$2" "$3")
  after=$(cpu_ms "${tree[@]}"); xorg_after=$(cpu_ms "$xorg")
  frames=$(field frames "$figures")
  ((${frames:-0} > 0)) || return 1
  awk -v s="$figures" -v a="$before" -v b="$after" -v xa="$xorg_before" -v xb="$xorg_after" -v f="$frames" \
    'BEGIN { printf "%s own_ms=%.4f xorg_ms=%.4f\n", s, (b - a) / f, (xb - xa) / f }'
}
