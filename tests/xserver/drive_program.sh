# Driving the built program from outside as a user would, with xdotool and xrandr; sourced by the
# end-to-end tests and the benchmark. Positions are the main window's, in pixels at 96 dpi (15 twips each).

# Polls a command until it succeeds, for up to $1 seconds of wall time (however long each try takes):
# nothing here depends on how fast things happen. The command is run anew on every try, so pass a
# function or a command, never "$(...)" (that is expanded once, before the first try).
wait_until() {
  local seconds=$1; shift
  local deadline=$((${EPOCHREALTIME/[.,]/} + seconds * 1000000))
  until "$@"; do
    ((${EPOCHREALTIME/[.,]/} < deadline)) || return 1
    sleep 0.1
  done
}

# "1920x1080" of the screen and of the primary output's CRTC.
screen_size() { xrandr --current | sed -n 's/^Screen 0:.* current \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'; }
output_mode() { xrandr --current | awk '/ connected primary/ {sub(/\+.*/, "", $4); print $4; exit}'; }
shows_mode() { [[ $(screen_size) == "$1" && $(output_mode) == "$1" ]]; }

# The first shown window `xdotool search ARGS...` finds within SECONDS, searched anew on each try: a window
# manager that destroys a closed window's frame while xdotool walks the tree (kwin does, after its close
# animation) makes that one search fail with BadWindow.
#   find_window SECONDS ARGS...
find_window() {
  local seconds=$1
  shift
  wait_until "$seconds" search_window_once "$@" && echo "$found_window"
}
search_window_once() { found_window=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n1); [[ -n $found_window ]]; }

main_window() { xdotool search --onlyvisible --name '^Valdoro$' 2>/dev/null | head -n1; }
main_window_shown() { [[ -n $(main_window) ]]; }

click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
press_command1() { click_at "$1" 238 342; }  # the middle of Command1: 0, 4920, 7155 x 435 twips
# cmbArray's open list: a shown override-redirect window of the program, transient for the main window $1.
mode_list_popup() {
  local owner w
  owner=$(printf '0x%x' "$1")
  for w in $(xdotool search --onlyvisible --maxdepth 1 --classname '' 2>/dev/null); do
    xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -q "# $owner\$" || continue
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && { echo "$w"; return 0; }
  done
  return 1
}
mode_list_open() { mode_list_popup "$1" >/dev/null; }
mode_list_closed() { ! mode_list_open "$1"; }

# Opens cmbArray's list, finds the entry by its first letters ("1024x768") and takes it. While the list
# is open the toolkit sends it every key of the program, so the keys wait only for the list to show;
# Return takes the entry before the list closes.
choose_mode() {
  click_at "$1" 242 82  # the middle of cmbArray: 180, 1080, 6915 x 315 twips in Frame1
  wait_until 10 mode_list_open "$1" || { echo "choose_mode: the mode list did not open" >&2; return 1; }
  xdotool type --delay 50 "$2 "
  xdotool key Return
  wait_until 10 mode_list_closed "$1" || { echo "choose_mode: the mode list did not close" >&2; return 1; }
}

# A picture of four flat quadrants (yellow, cyan / magenta, orange), so that its scaled copy can be
# checked away from the seams and black text on the yellow one stands out.
make_picture() {
  convert -size 160x120 xc:'rgb(255,255,0)' xc:'rgb(0,255,255)' +append \
    \( -size 160x120 xc:'rgb(255,0,255)' xc:'rgb(255,160,0)' +append \) -append BMP3:"$1"
}

# Copies the program ($valdoro) alone into FOLDER, as one copies any single program.
install_program() {
  mkdir -p "$1" && cp "$valdoro" "$1/valdoro"
}

# Starts the copy of the program in FOLDER; sets pid (also added to pids) and window.
start_program() {
  "$1/valdoro" >"$1/stdout" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=$(find_window 20 --name '^Valdoro$')
  [[ -n $window ]]
}

# The start of a test script: a work folder $work, removed at exit once every process in $pids is
# ended; $shots for its screenshots (SHOTS=DIR keeps them); fail counts a failed check.
#   begin_checks NAME
begin_checks() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-$1.XXXXXX") || exit 1
  shots=${SHOTS:-$work}
  mkdir -p "$shots"
  failures=0
  pids=()
  trap end_processes_and_work EXIT
}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
end_processes_and_work() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
# Runs case_NAME for each NAME given. Whatever a case left running is killed (continued first, should it
# be stopped) before the next one starts, and the output gets the desktop's mode back ($output, $desktop),
# or the script's own between_cases does what the next case needs.
run_cases() {
  local c p
  for c in "$@"; do
    "case_$c"
    for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill -9 "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    pids=()
    if declare -F between_cases >/dev/null; then
      between_cases
    else
      xrandr --output "$output" --mode "$desktop" 2>/dev/null
    fi
  done
}
# The last line of a test script: its status, with a line saying so when every check passed.
#   end_checks WHAT
end_checks() {
  ((failures == 0)) || return 1
  echo "$1: all checks passed"
}

# A screenshot of the whole screen, as $shots/NAME.png.
shot() { import -window root "$shots/$1.png" 2>/dev/null; }
# "R G B" of one pixel of a screenshot.
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}
near() {  # near R G B r g b: every channel within 40
  local a=("$1" "$2" "$3") b=("$4" "$5" "$6") d i
  for i in 0 1 2; do
    d=$((a[i] - b[i]))
    ((d < -40 || d > 40)) && return 1
  done
  return 0
}
# Whether each pixel listed on stdin ("X Y R G B" a line) of screenshot $1 is near its colour; the first
# that is not is named on stdout.
pixels_are() {
  local x y want
  while read -r x y want; do
    # shellcheck disable=SC2046,SC2086
    near $(pixel "$1" "$x" "$y") $want || { echo "  pixel ($x,$y) is $(pixel "$1" "$x" "$y"), want $want"; return 1; }
  done
}
# Whether screenshot $1 (W x H, make_picture's picture scaled to it) shows the prompt at (10, 10): the box
# around whatever differs from the yellow quadrant in its top left part is one line of text starting
# there, and a share of it that text has is dark. Measured on the ink itself, so that any sans-serif
# font at the toolkit's size passes (Noto's strokes are thinner than DejaVu's); a prompt that is missing,
# elsewhere or a block of black does not. Says what it found on stdout when it fails.
#   shows_prompt FILE W H
shows_prompt() {
  local file=$1 w=$2 h=$3 box bw bh bx by dark
  box=$(convert "$file" -crop "$((w / 2 - 8))x$((h / 2 - 8))+0+0" +repage -fuzz 25% -format '%@' info: 2>/dev/null)
  IFS='x+' read -r bw bh bx by <<<"$box"
  if ! ((bw > 0 && bh > 0)) 2>/dev/null; then
    echo "  no prompt near (10,10): the top left is all yellow"
    return 1
  fi
  if ((bx < 10 || bx > 14 || by < 10 || by > 20 || bh < 7 || bh > 30 || bw < 90 || bw > 400)); then
    echo "  the prompt's box near (10,10) is $box, not one line of text starting at (10,10)"
    return 1
  fi
  dark=$(convert "$file" -crop "$box" +repage -colorspace gray -threshold 30% -format '%[fx:1-mean]' info:)
  awk -v d="$dark" 'BEGIN { exit !(d > 0.05 && d < 0.6) }' || { echo "  the prompt's box $box is $dark dark"; return 1; }
}
# A point inside each of make_picture's quadrants once scaled to W x H, with its colour ("X Y R G B" a
# line); the yellow one's is below where the prompt is drawn.
quadrant_points() {
  local w=$1 h=$2
  echo "$((w / 4)) $((h * 3 / 8)) 255 255 0"
  echo "$((w * 3 / 4)) $((h / 4)) 0 255 255"
  echo "$((w / 4)) $((h * 3 / 4)) 255 0 255"
  echo "$((w * 3 / 4)) $((h * 3 / 4)) 255 160 0"
}

# Watches RandR's events on the root as xev prints them (into $work/events), and those of xev's masks
# named (substructure...); a property of ours set on the root marks how far they have come. Call once,
# after begin_checks.
#   watch_crtc_changes [MASK...]
watch_crtc_changes() {
  local masks=() mask
  for mask in "$@"; do masks+=(-event "$mask"); done
  stdbuf -oL xev -root -event randr -event property "${masks[@]}" >"$work/events" 2>&1 &
  pids+=("$!")
  marks=0
}
# A root property of its own for each mark, set until the watcher reports it.
marked() { xprop -root -f "_VALDORO_MARK$marks" 8s -set "_VALDORO_MARK$marks" 1; grep -q "(_VALDORO_MARK$marks)" "$work/events"; }
# The CRTC changes the server has reported so far, every one before this call included.
crtc_changes() {
  marks=$((marks + 1))
  wait_until 10 marked || { echo "the events stopped at mark $marks" >&2; return 1; }
  grep -c 'XRRCrtcChangeNotifyEvent' "$work/events"
}
