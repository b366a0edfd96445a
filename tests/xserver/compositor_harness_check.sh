#!/usr/bin/env bash
# Whether a with-NAME.sh compositor harness keeps its interface, run inside it: Xwayland shows the monitor's
# size; the compositor's own screenshot is a PNG of MONITOR_SIZE that shows a plain X window of one colour,
# all of it, where Xwayland has it (and the colour gone once the window is); COMPOSITOR_KEY's keys reach that
# window once each, press and release. With COMPOSITOR_PROCESSES_FILE set it lists there the compositor's
# processes (the one holding Xwayland's display, its descendants and session, Xwayland), for a check after
# the harness.
#   compositor_harness_check.sh COLOUR_WINDOW   (SHOTS=DIR keeps the screenshots)
set -uo pipefail
colour_window=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks compositor-harness

for v in DISPLAY OUTER_DISPLAY COMPOSITOR MONITOR_SIZE MONITOR_HZ COMPOSITOR_SHOT COMPOSITOR_LOG; do
  [[ -n ${!v:-} ]] || fail "$v is not set"
done
[[ -z ${COMPOSITOR_KEY-unset} || -x ${COMPOSITOR_KEY-} ]] || fail "COMPOSITOR_KEY is neither empty nor an executable"
((failures == 0)) || exit 1
[[ $MONITOR_SIZE =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || fail "MONITOR_SIZE is '$MONITOR_SIZE', not WxH"
[[ $MONITOR_HZ =~ ^[0-9]+\.[0-9]{3}$ && $MONITOR_HZ != 0.000 ]] || fail "MONITOR_HZ is '$MONITOR_HZ', not a refresh like 60.000"
[[ -x $COMPOSITOR_SHOT ]] || fail "COMPOSITOR_SHOT $COMPOSITOR_SHOT is not an executable"
[[ -f $COMPOSITOR_LOG ]] || fail "COMPOSITOR_LOG $COMPOSITOR_LOG is no file"
[[ $DISPLAY != "$OUTER_DISPLAY" ]] || fail "DISPLAY is the outer display $OUTER_DISPLAY, not Xwayland's"
mw=${MONITOR_SIZE%x*} mh=${MONITOR_SIZE#*x}
echo "$COMPOSITOR: monitor $MONITOR_SIZE at $MONITOR_HZ Hz, Xwayland answered ${COMPOSITOR_START_SECONDS:-?} s after the start"

# The compositor's processes, for the check that none outlives the harness.
if [[ -n ${COMPOSITOR_PROCESSES_FILE:-} ]]; then
  holder=$(tr -dc '0-9' <"/tmp/.X${DISPLAY#:}-lock" 2>/dev/null)
  descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do echo "$child"; descendants "$child"; done
  }
  {
    if [[ -n $holder ]]; then
      echo "$holder"
      descendants "$holder"
      # A holder that leads a session of its own: what it started and left to init (double forks) too.
      [[ $(ps -o sid= -p "$holder" | tr -d ' ') == "$holder" ]] && ps -o pid= -s "$holder"
    fi
    ps -o pid=,args= -C Xwayland | awk -v d="$DISPLAY" '{for (i = 2; i <= NF; i++) if ($i == d) print $1}'
  } | sort -u | xargs -r ps -o pid=,comm= -p >"$COMPOSITOR_PROCESSES_FILE"
  [[ -s $COMPOSITOR_PROCESSES_FILE ]] || fail "no process holds Xwayland's display $DISPLAY"
fi

xwayland_size=$(xrandr --current | awk '/^XWAYLAND[0-9]* connected/ {sub(/\+.*/, "", $3); print $3; exit}')
[[ $xwayland_size == "$MONITOR_SIZE" ]] || fail "Xwayland's output is ${xwayland_size:-missing}, not $MONITOR_SIZE"

# A screenshot through the compositor, $shots/NAME.png; its time in ms is added to shot_ms.
shot_ms=() shot_error=
compositor_shot() {
  local start=${EPOCHREALTIME/[.,]/}
  shot_error=$("$COMPOSITOR_SHOT" "$shots/$1.png" 2>&1) || return 1
  shot_ms+=($(((${EPOCHREALTIME/[.,]/} - start) / 1000)))
}
# Where screenshot $1 has the window's colour: "X Y W H COUNT", the box around those pixels (a black
# border first, so that the box is found also where the colour reaches the picture's edge) and how many
# there are; "none" without any.
colour=1fd07a
colour_box() {
  convert "$1" -alpha off -fuzz 4% -fill black +opaque "#$colour" -fill white -opaque "#$colour" \
    -bordercolor black -border 1 -precision 12 -format '%@ %[fx:mean*w*h]' info: 2>/dev/null |
    awk '{ if ($2 + 0 < 1) { print "none"; exit }
           split($1, g, /[x+]/); printf "%d %d %d %d %d\n", g[3] - 1, g[4] - 1, g[1], g[2], $2 + 0.5 }'
}
share_is_none() { [[ $(colour_box "$1") == none ]]; }

compositor_shot before || { fail "the compositor's screenshot failed: $shot_error"; exit 1; }
[[ $(identify -format '%m %wx%h' "$shots/before.png") == "PNG $MONITOR_SIZE" ]] ||
  fail "the screenshot is $(identify -format '%m %wx%h' "$shots/before.png"), not a PNG of $MONITOR_SIZE"
share_is_none "$shots/before.png" || fail "the desktop shows the window's colour before the window is there"

# The window: three fifths of the monitor, a fifth in from its top left corner (where the compositor puts
# it is its own choice; the check follows Xwayland's geometry).
"$colour_window" "$((mw * 3 / 5))x$((mh * 3 / 5))+$((mw / 5))+$((mh / 5))" "$colour" >"$work/window.out" 2>&1 &
window_pid=$!
pids+=("$window_pid")
mapped() { grep -q '^mapped ' "$work/window.out"; }
wait_until 10 mapped || { fail "the colour window was not shown: $(cat "$work/window.out")"; exit 1; }
window=$(sed -n 's/^mapped //p' "$work/window.out")

# "X Y W H" of the window in root coordinates, the part on the monitor.
geometry() {
  xwininfo -id "$window" | awk -v mw="$mw" -v mh="$mh" '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4} /Width:/ {w = $2} /Height:/ {h = $2}
    END {
      if (x < 0) {w += x; x = 0}
      if (y < 0) {h += y; y = 0}
      if (x + w > mw) w = mw - x
      if (y + h > mh) h = mh - y
      print x, y, w, h
    }'
}
# Headless weston 10 never tells Xwayland where its shell put a window (the window stays at 0,0 of its
# frame, while the shell centres it): there only the window's size and colour are compared.
case $COMPOSITOR in
  weston-headless) placed_by_x=false ;;
  *) placed_by_x=true ;;
esac
# Whether screenshot $1 shows the window: a solid box of its colour of the window's size, at the window's
# place (where the compositor keeps it), and the colour nowhere else.
shows_window() {
  local x y w h bx by bw bh count
  read -r x y w h < <(geometry)
  read -r bx by bw bh count < <(colour_box "$1")
  [[ $bx != none ]] || { echo "  the colour is nowhere"; return 1; }
  [[ ${bw}x$bh == "${w}x$h" ]] || { echo "  the coloured box is ${bw}x$bh at $bx,$by, the window ${w}x$h"; return 1; }
  ((count == w * h)) || { echo "  $count pixels have the colour, the window has $((w * h))"; return 1; }
  if $placed_by_x; then
    [[ "$bx,$by" == "$x,$y" ]] || { echo "  the window is at $bx,$by on the monitor, at $x,$y in Xwayland"; return 1; }
  fi
  echo "  the window is at $bx,$by on the monitor, at $x,$y in Xwayland"
}
window_on_monitor() { compositor_shot window && shows_window "$shots/window.png" >"$work/why"; }
if wait_until 10 window_on_monitor; then
  echo "$COMPOSITOR:$(cat "$work/why")"
else
  fail "the screenshot does not show the window of $(geometry): $shot_error$(cat "$work/why")"
fi

# Keys through the compositor's keyboard, to the window it focused.
key_ms=()
if [[ -z ${COMPOSITOR_KEY:-} ]]; then
  echo "$COMPOSITOR offers no keyboard: keys are not checked"
else
  focused() { [[ $(grep '^focus ' "$work/window.out" | tail -n1) == "focus in" ]]; }
  wait_until 10 focused || fail "the compositor did not focus the window"
  # keysym name, its value
  while read -r name value; do
    start=${EPOCHREALTIME/[.,]/}
    "$COMPOSITOR_KEY" "$name" || { fail "COMPOSITOR_KEY $name: status $?"; continue; }
    count() { grep -c "^$1 keysym=$value " "$work/window.out"; }
    pressed_and_released() { [[ $(count KeyPress) -ge 1 && $(count KeyRelease) -ge 1 ]]; }
    if wait_until 5 pressed_and_released; then
      key_ms+=($(((${EPOCHREALTIME/[.,]/} - start) / 1000)))
      sleep 0.5  # a held key would repeat by now
      [[ $(count KeyPress) -eq 1 && $(count KeyRelease) -eq 1 ]] ||
        fail "$name: $(count KeyPress) presses and $(count KeyRelease) releases reached the window, not one each"
    else
      fail "$name ($value): the window saw $(count KeyPress) presses, $(count KeyRelease) releases: $(grep Key "$work/window.out" | tr '\n' ' ')"
    fi
  done <<'KEYS'
space 0x20
a 0x61
Escape 0xff1b
KEYS
fi

kill "$window_pid"
wait "$window_pid" 2>/dev/null
window_gone() { compositor_shot after && share_is_none "$shots/after.png"; }
wait_until 10 window_gone || fail "the screenshot still shows the window's colour after it ended: $shot_error"

echo "$COMPOSITOR: screenshots took ${shot_ms[*]} ms; keys reached the window in ${key_ms[*]:-(none)} ms"
end_checks "$COMPOSITOR harness"
