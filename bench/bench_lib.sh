# shellcheck shell=bash
# Helpers of the benchmark scripts, beside tests/xserver/drive_program.sh (sourced first): CPU time read
# precisely from outside, medians, and waits on conditions instead of fixed sleeps.

# CPU time of a process in milliseconds, summed over its threads' schedstat (nanoseconds on the CPU).
cpu_ms() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.3f\n", ns / 1e6 }'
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

# CPU milliseconds of the processes named, all their threads together.
cpu_of_ms() {
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{ ns += $1 } END { printf "%.3f\n", ns / 1e6 }'
}

# The median of the numbers on standard input (the mean of the middle two for an even count).
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit }
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One field ("fps") of a line of key=value figures.
field() { sed -n "s/.*\<$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# Polls a condition every 20 ms for up to $1 seconds.
wait_for() {
  local seconds=$1; shift
  local tries=$((seconds * 50))
  for ((i = 0; i < tries; i++)); do "$@" && return 0; sleep 0.02; done
  "$@"
}

visible_windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
more_windows_than() { (( $(visible_windows_of "$1") > $2 )); }
no_more_windows_than() { (( $(visible_windows_of "$1") <= $2 )); }
window_under_pointer() { xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^WINDOW=//p'; }
focused_window() { xdotool getwindowfocus 2>/dev/null; }
is_focused() { [[ $(focused_window) == "$1" ]]; }
is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# A window other than the main one has the focus: the test run's key window.
run_window_focused() { local f; f=$(focused_window); [[ -n $f && $f != "$1" && $f != 0 && $f != 1 ]]; }
# Frames reach the window (Present completions within a fifth of a second); the caller sets $counter.
shows_frames() { [[ $("$counter" "$1" 0.2) == frames=[1-9]* ]]; }

# Picks an entry of the program's mode list like choose_mode, but waits for the list's popup to open
# and to close instead of sleeping; $1 the main window, $2 the program's pid, $3 the entry's first letters.
pick_mode() {
  local before
  before=$(visible_windows_of "$2")
  click_at "$1" 242 82
  wait_for 5 more_windows_than "$2" "$before" || return 1
  xdotool type --delay 20 "$3 "
  xdotool key Return
  wait_for 5 no_more_windows_than "$2" "$before"
}

# Starts the program where it was built ($1, BUILD_DIR/src, with its backdrop.bmp and any helper beside it),
# its output into $2; sets pid and window once the main window is mapped. Adds the pid to pids if set.
start_valdoro() {
  "$1/valdoro" >"$2" 2>&1 &
  pid=$!
  [[ -v pids ]] && pids+=("$pid")
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
  [[ -n $window ]] && wait_for 10 is_viewable "$window"
}
