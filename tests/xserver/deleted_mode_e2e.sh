#!/usr/bin/env bash
# Two monitors, the desktop in a mode of the user's (1504x850) with DUMMY1 (1024x768) right beside it; that
# mode is deleted during a run of valdoro --test 800x600, and the output's preferred 1920x1080 stands in.
# Whoever puts the desktop back, the larger mode must not reach over DUMMY1: it goes right of it, and the
# screen is sized to both.
#   program   the run ends on its own: the program restores, and stderr names the mode shown instead
#   watchdog  the program is killed (kill -9) after the deletion: its watchdog restores
#   deleted_mode_e2e.sh VALDORO CASE...
set -uo pipefail
valdoro=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks deleted-mode
export XDG_RUNTIME_DIR=$work
folder=$work/program
install_program "$folder" && make_picture "$folder/backdrop.bmp" || fail "the program could not be copied"

# The dummy server's start: DUMMY0 alone at 1920x1080.
single_output() {
  xrandr --output DUMMY1 --off --output DUMMY0 --mode 1920x1080 --pos 0x0 --primary --fb 1920x1080 2>/dev/null
  xrandr --delmode DUMMY0 1504x850_u 2>/dev/null
  xrandr --rmmode 1504x850_u 2>/dev/null
}
cleanup() {
  single_output
  end_processes_and_work
}
trap cleanup EXIT

# "WxH+X+Y" of a lit output; nothing for a dark one.
place_of() { xrandr --current | awk -v o="$1" '$1 == o {for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) {print $i; exit}}'; }
# The lit outputs that overlap, "A B" a pair; nothing when none do.
overlapping() {
  xrandr --current | awk '
    / connected| disconnected/ {
      for (i = 2; i <= NF; i++) if (split($i, p, /[x+]/) == 4) { n++; name[n] = $1; w[n] = p[1]; h[n] = p[2]; x[n] = p[3]; y[n] = p[4]; break }
    }
    END {
      for (a = 1; a <= n; a++) for (b = a + 1; b <= n; b++)
        if (x[a] < x[b] + w[b] && x[b] < x[a] + w[a] && y[a] < y[b] + h[b] && y[b] < y[a] + h[a]) print name[a], name[b]
    }'
}
shows_800x600() { [[ $(place_of DUMMY0) == 800x600+* ]]; }
stand_in_shown() { [[ $(place_of DUMMY0) == 1920x1080+* ]]; }

# The user's layout: DUMMY0 in 1504x850, DUMMY1 right of it, the screen exactly around them.
users_layout() {
  xrandr --addmode DUMMY1 1024x768 2>/dev/null
  xrandr --newmode 1504x850_u 105.00 1504 1592 1744 1984 850 853 863 883 -hsync +vsync &&
    xrandr --addmode DUMMY0 1504x850_u &&
    xrandr --output DUMMY1 --mode 1024x768 --output DUMMY0 --mode 1504x850_u --primary &&
    xrandr --output DUMMY0 --pos 0x0 --output DUMMY1 --pos 1504x0 --fb 2528x850 ||
    { fail "$1: the layout could not be made"; return 1; }
  [[ $(place_of DUMMY0) == 1504x850+0+0 && $(place_of DUMMY1) == 1024x768+1504+0 && $(screen_size) == 2528x850 ]] ||
    { fail "$1: the layout is $(place_of DUMMY0), $(place_of DUMMY1), screen $(screen_size)"; return 1; }
}

# Starts a run in 800x600 for $2 seconds and deletes the desktop's mode once the run shows; sets pid.
run_and_delete() {  # run_and_delete NAME SECONDS
  "$folder/valdoro" --test 800x600 --seconds "$2" >"$work/$1.out" 2>"$work/$1.err" &
  pid=$!
  pids+=("$pid")
  wait_until 10 shows_800x600 || { fail "$1: the run did not show 800x600: $(cat "$work/$1.err")"; return 1; }
  xrandr --delmode DUMMY0 1504x850_u && xrandr --rmmode 1504x850_u || { fail "$1: the mode could not be deleted"; return 1; }
}

# The desktop back with the stand-in: right of DUMMY1, which stays where it was, on a screen around both.
check_put_back() {  # check_put_back NAME
  [[ -z $(overlapping) ]] || fail "$1: monitors overlap: $(overlapping | xargs) ($(place_of DUMMY0), $(place_of DUMMY1))"
  [[ $(place_of DUMMY0) == 1920x1080+2528+0 && $(place_of DUMMY1) == 1024x768+1504+0 ]] ||
    fail "$1: DUMMY0 at $(place_of DUMMY0), DUMMY1 at $(place_of DUMMY1)"
  [[ $(screen_size) == 4448x1080 ]] || fail "$1: the screen is $(screen_size), not 4448x1080"
}

case_program() {
  users_layout program && run_and_delete program 3 || return
  wait "$pid"
  local status=$?
  # The run fails its check that the desktop came back: the stand-in is not the desktop's mode.
  [[ $status -eq 1 ]] || fail "program: status $status, expected 1: $(cat "$work/program.out")"
  grep -q "^valdoro: the desktop's mode 1504x850 at 59.9 Hz of DUMMY0 is gone; 1920x1080 at 60.0 Hz shows instead$" \
    "$work/program.err" || fail "program: stderr does not name the stand-in: $(cat "$work/program.err")"
  check_put_back program
}

case_watchdog() {
  users_layout watchdog && run_and_delete watchdog 60 || return
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  wait_until 10 stand_in_shown || { fail "watchdog: after kill -9 DUMMY0 shows $(place_of DUMMY0)"; return; }
  # The watchdog's changes are one server grab: once the mode shows, the place and the screen do too.
  check_put_back watchdog
}

between_cases() { single_output; }
run_cases "$@"

grep -sE 'runtime error:|ERROR: AddressSanitizer' "$work"/*.err && fail "the program reported a fault"
end_checks "deleted desktop mode beside another monitor ($*)"
