# Driving the built program from outside as a user would, with xdotool and xrandr; sourced by the
# end-to-end test and the benchmark. Positions are the main window's, in pixels at 96 dpi (15 twips each).

# Polls a condition for up to $1 seconds: nothing here depends on how fast things happen.
wait_until() {
  local seconds=$1; shift
  local tries=$((seconds * 10))
  for ((i = 0; i < tries; i++)); do "$@" && return 0; sleep 0.1; done
  "$@"
}

# "1920x1080" of the screen and of the primary output's CRTC.
screen_size() { xrandr --current | sed -n 's/^Screen 0:.* current \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'; }
output_mode() { xrandr --current | awk '/ connected primary/ {sub(/\+.*/, "", $4); print $4; exit}'; }
shows_mode() { [[ $(screen_size) == "$1" && $(output_mode) == "$1" ]]; }

main_window() { xdotool search --onlyvisible --name '^Valdoro$' 2>/dev/null | head -n1; }

click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
press_command1() { click_at "$1" 238 342; }  # the middle of Command1: 0, 4920, 7155 x 435 twips
# Opens cmbArray's list, finds the entry by its first letters ("1024x768") and takes it.
choose_mode() {
  click_at "$1" 242 82  # the middle of cmbArray: 180, 1080, 6915 x 315 twips in Frame1
  sleep 0.5
  xdotool type --delay 50 "$2 "
  xdotool key Return
  sleep 0.3
}

# A picture of four flat quadrants (yellow, cyan / magenta, orange), so that its scaled copy can be
# checked away from the seams and black text on the yellow one stands out.
make_picture() {
  convert -size 160x120 xc:'rgb(255,255,0)' xc:'rgb(0,255,255)' +append \
    \( -size 160x120 xc:'rgb(255,0,255)' xc:'rgb(255,160,0)' +append \) -append BMP3:"$1"
}

# Starts the copy of the program in FOLDER; sets pid and window.
start_program() {
  "$1/valdoro" >"$1/stdout" 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
  [[ -n $window ]]
}
