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

# Copies the program ($valdoro) and the helper programs built beside it (valdoro-*) into FOLDER.
install_program() {
  local folder=$1 helper
  mkdir -p "$folder" && cp "$valdoro" "$folder/valdoro" || return 1
  for helper in "$(dirname "$valdoro")"/valdoro-*; do
    [[ -f $helper && -x $helper ]] || continue
    cp "$helper" "$folder/" || return 1
  done
}

# Starts the copy of the program in FOLDER; sets pid and window.
start_program() {
  "$1/valdoro" >"$1/stdout" 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
  [[ -n $window ]]
}
