#!/usr/bin/env bash
# Checks a Wayland desktop's harness (run inside with-mutter.sh or with-kwin.sh) before the program's tests
# rely on it: the compositor's own screenshot is the monitor's size and shows an X client's window where
# it is, and no longer once it is gone; a key on the compositor's own keyboard reaches the focused X
# client, pressed and released once, in order. Run around the harness, it also checks that none of the
# desktop's processes outlives it.
#   compositor_harness_check_mk.sh COLOUR_WINDOW                   (inside; SHOTS=DIR keeps the screenshots)
#   compositor_harness_check_mk.sh --around WITH_NAME [OPTIONS] COLOUR_WINDOW
#                                      (runs WITH_NAME [OPTIONS] with itself inside)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# A process as "PID START" (its start time in clock ticks since boot), so that a pid used again later is
# not taken for it.
process_id() { echo "$1 $(awk '{print $22}' "/proc/$1/stat" 2>/dev/null)"; }
if [[ ${1:-} == --around ]]; then
  processes=$(mktemp "${TMPDIR:-/tmp}/valdoro-harness-processes.XXXXXX")
  COMPOSITOR_PROCESSES_FILE=$processes "${@:2:$# - 2}" "$0" "${@: -1}"
  status=$?
  left=()
  # A zombie has ended already; only its parent's wait is missing.
  while read -r pid start; do
    [[ -n $start && $(process_id "$pid") == "$pid $start" && $(ps -o stat= -p "$pid") != Z* ]] &&
      left+=("$pid $(ps -o args= -p "$pid")")
  done <"$processes"
  count=$(wc -l <"$processes")
  rm -f "$processes"
  ((status != 0)) && exit $status
  ((count > 0)) || { echo "FAIL: the harness listed none of its processes"; exit 1; }
  ((${#left[@]} == 0)) || { printf 'FAIL: left running after the harness: %s\n' "${left[@]}"; exit 1; }
  echo "none of the desktop's $count processes outlived the harness"
  exit 0
fi

colour_window=$1
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks "harness-${COMPOSITOR:-unknown}"

for v in COMPOSITOR MONITOR_SIZE MONITOR_HZ COMPOSITOR_SHOT COMPOSITOR_KEY COMPOSITOR_LOG OUTER_DISPLAY; do
  [[ -n ${!v:-} ]] || fail "$v is not set"
done
((failures == 0)) || exit 1
[[ $MONITOR_SIZE =~ ^[0-9]+x[0-9]+$ ]] || fail "MONITOR_SIZE is '$MONITOR_SIZE', not WxH"
[[ $MONITOR_HZ =~ ^[0-9]+\.[0-9]{3}$ ]] || fail "MONITOR_HZ is '$MONITOR_HZ', not a refresh with three decimals"
[[ -x $COMPOSITOR_SHOT && -x $COMPOSITOR_KEY ]] || fail "COMPOSITOR_SHOT or COMPOSITOR_KEY is not executable"
[[ -s $COMPOSITOR_LOG ]] || fail "the compositor's log $COMPOSITOR_LOG is empty or missing"
[[ $DISPLAY != "$OUTER_DISPLAY" ]] || fail "DISPLAY is still the outer display $OUTER_DISPLAY"
((failures == 0)) || exit 1
mw=${MONITOR_SIZE%x*} mh=${MONITOR_SIZE#*x}
# Xwayland's output is the monitor the compositor shows.
xwayland=$(xrandr --current | sed -n 's/^XWAYLAND[0-9]* connected.* \([0-9]*x[0-9]*\)+[0-9]*+[0-9]* .*/\1/p' | head -n1)
[[ $xwayland == "$MONITOR_SIZE" ]] || fail "Xwayland's output is $xwayland, the compositor's monitor $MONITOR_SIZE"

green="40 200 90"
# Three quarters of the monitor in its middle; the points checked are well inside it, past any frame.
ww=$((mw * 3 / 4)) wh=$((mh * 3 / 4)) wx=$((mw / 8)) wy=$((mh / 8))
inside() {
  echo "$((mw / 2)) $((mh / 2)) $green"
  echo "$((wx + ww / 5)) $((wy + wh / 3)) $green"
  echo "$((wx + ww * 4 / 5)) $((wy + wh * 4 / 5)) $green"
}
shot_number=0
# Takes the compositor's screenshot $shots/NAME.png; checks that it is a PNG of the monitor's size.
compositor_shot() {
  local file=$shots/$1.png size start=${EPOCHREALTIME/[.,]/}
  "$COMPOSITOR_SHOT" "$file" || return 1
  shot_ms=$(((${EPOCHREALTIME/[.,]/} - start) / 1000))
  size=$(identify -format '%m %wx%h' "$file" 2>/dev/null)
  [[ $size == "PNG $MONITOR_SIZE" ]] || { echo "  $1: the screenshot is '$size', not PNG $MONITOR_SIZE"; return 1; }
}
green_shown() { compositor_shot "window-$((++shot_number))" && inside | pixels_are "$shots/window-$shot_number.png" >/dev/null; }
green_gone() {
  compositor_shot "closed-$((++shot_number))" || return 1
  # shellcheck disable=SC2046,SC2086
  ! near $(pixel "$shots/closed-$shot_number.png" $((mw / 2)) $((mh / 2))) $green
}

# Before the window: a screenshot of the monitor, without the colour.
if compositor_shot before; then
  # shellcheck disable=SC2046,SC2086
  near $(pixel "$shots/before.png" $((mw / 2)) $((mh / 2))) $green && fail "the desktop is already the window's colour"
  echo "screenshot: $shot_ms ms"
else
  fail "the compositor's screenshot failed before any window"
fi
"$COMPOSITOR_SHOT" /nonexistent-folder/shot.png 2>"$work/shot-error" && fail "a screenshot into a missing folder succeeded"
[[ $(wc -l <"$work/shot-error") -eq 1 ]] || fail "a failed screenshot said $(wc -l <"$work/shot-error") lines, not one"

"$colour_window" "${ww}x${wh}+$wx+$wy" 28c85a >"$work/window.out" 2>&1 &
pids+=("$!")
window_shown() { grep -q '^mapped ' "$work/window.out"; }
wait_until 10 window_shown || { fail "the X client's window was not shown: $(cat "$work/window.out")"; exit 1; }
window=$(printf '%d' "$(awk '/^mapped / {print $2}' "$work/window.out")")

# (1) The window, on the compositor's screenshot; outside it, the desktop.
if wait_until 10 green_shown; then
  outside=$(pixel "$shots/window-$shot_number.png" 4 $((mh - 4)))
  # shellcheck disable=SC2086
  near $outside $green && fail "the screenshot shows the window's colour outside it too, at (4,$((mh - 4)))"
else
  fail "the compositor's screenshot does not show the window: $(inside | pixels_are "$shots/window-$shot_number.png")"
fi

# (2) Keys on the compositor's keyboard reach the window once it has the focus, each once and in order.
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$window" ]]; }
wait_until 10 focused || fail "the compositor did not give the window the focus (focus: $(xdotool getwindowfocus 2>&1))"
start=${EPOCHREALTIME/[.,]/}
"$COMPOSITOR_KEY" space || fail "COMPOSITOR_KEY space failed"
got_space() { grep -q '^KeyRelease keysym=0x20 ' "$work/window.out"; }
if wait_until 5 got_space; then
  echo "key: $(((${EPOCHREALTIME/[.,]/} - start) / 1000)) ms from the call to the client"
else
  fail "the window did not get space: $(grep Key "$work/window.out")"
fi
"$COMPOSITOR_KEY" a || fail "COMPOSITOR_KEY a failed"
"$COMPOSITOR_KEY" Escape || fail "COMPOSITOR_KEY Escape failed"
got_three() { [[ $(grep -c '^KeyRelease ' "$work/window.out") -ge 3 ]]; }
wait_until 5 got_three
sleep 0.5  # a repeat of a key held too long would come within this
keys=$(sed -n 's/^\(Key[A-Za-z]*\) keysym=\(0x[0-9a-f]*\) .*/\1 \2/p' "$work/window.out" | tr '\n' ' ')
want="KeyPress 0x20 KeyRelease 0x20 KeyPress 0x61 KeyRelease 0x61 KeyPress 0xff1b KeyRelease 0xff1b "
[[ $keys == "$want" ]] || fail "the window got '$keys', not a press and a release of space, a and Escape"
"$COMPOSITOR_KEY" no-such-key 2>/dev/null && fail "COMPOSITOR_KEY took a key name it cannot know"

# The desktop's processes, for the check after the harness: those of its private runtime folder (the
# compositor, Xwayland, the bus, PipeWire, the harness's helpers) and whatever holds Xwayland's display.
if [[ -n ${COMPOSITOR_PROCESSES_FILE:-} ]]; then
  {
    for environ in /proc/[0-9]*/environ; do
      pid=${environ#/proc/}; pid=${pid%/environ}
      ((pid == $$ || pid == BASHPID)) && continue
      { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" && process_id "$pid"
    done
    holder=$(tr -dc '0-9' <"/tmp/.X${DISPLAY#:}-lock" 2>/dev/null)
    [[ -n $holder ]] && process_id "$holder"
  } | sort -u >"$COMPOSITOR_PROCESSES_FILE"
fi

# The screenshot is taken anew: once the window is gone, it no longer shows it.
kill "${pids[-1]}"
wait_until 10 green_gone || fail "the compositor's screenshot still shows the window after it closed"

end_checks "the $COMPOSITOR harness (monitor $MONITOR_SIZE at $MONITOR_HZ Hz, Xwayland answered ${COMPOSITOR_START_SECONDS:-?} s after the start)"
