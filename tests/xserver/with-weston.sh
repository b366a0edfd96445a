#!/usr/bin/env bash
# Runs one command on a Wayland desktop's X server: weston (pixman renderer, its desktop shell with the
# default panel at the top) runs Xwayland; the command sees DISPLAY set to Xwayland's, and weston, its
# clients and Xwayland are stopped afterwards, whatever the command's outcome.
#   with-weston.sh --backend headless|x11 [--size WxH] COMMAND [ARGS...]
# headless: weston draws into memory only; it has no input device, so COMPOSITOR_KEY is empty (nor a
# pointer: a pointer motion sent into Xwayland through XTEST, xdotool mousemove, crashes Xwayland 22.1
# there, and weston starts a new one). Its shell does not tell Xwayland where it puts a window: X windows
# stay at 0,0 of their frames in X, whatever their place on the monitor.
# x11: weston draws into a window at 0,0 of the current X display (the tests' Xorg, OUTER_DISPLAY); its
# keyboard is that window's X keyboard, so COMPOSITOR_KEY sends the key to that window there.
# Both: a window whose client has ended stays on the monitor for about a second before weston fades it out.
# The command also sees COMPOSITOR (weston-headless, weston-x11), MONITOR_SIZE, MONITOR_HZ (weston 10
# gives its outputs 60 Hz, no other rate), COMPOSITOR_SHOT (weston's own screenshooter), COMPOSITOR_LOG
# and COMPOSITOR_START_SECONDS; with the x11 backend also WESTON_WINDOW, weston's window on OUTER_DISPLAY.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=compositor_common.sh
source "$here/compositor_common.sh"

backend=
if [[ ${1:-} == --backend ]]; then backend=${2:-}; shift 2; fi
case $backend in
  headless | x11) ;;
  *) echo "usage: with-weston.sh --backend headless|x11 [--size WxH] COMMAND [ARGS...]" >&2; exit 2 ;;
esac
compositor_setup "weston" "$@"
COMPOSITOR=weston-$backend
compositor_require weston Xwayland weston-screenshooter weston-info xrandr identify
if [[ $backend == x11 ]]; then
  compositor_require xdotool xwininfo
  [[ -n $outer_display ]] || compositor_skip "the x11 backend needs an X display (DISPLAY is not set)"
fi

# Weston keeps its sockets in a private runtime folder, so parallel tests never meet.
export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=wayland-valdoro
# The desktop shell's defaults (the panel on top) without a screen lock or idle blanking.
printf '[core]\nidle-time=0\n[shell]\nlocking=false\n' >"$work/weston.ini"
# --debug lets any client take screenshots (weston 10 serves weston-screenshooter only then).
compositor_launch env DISPLAY="$outer_display" weston --config="$work/weston.ini" --backend="$backend-backend.so" \
  --use-pixman --width="$width" --height="$height" --xwayland --debug --socket="$WAYLAND_DISPLAY" --idle-time=0

# Weston names Xwayland's display in its log once it listens; Xwayland itself starts with the first client.
display=
named_display() {
  display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" | head -n1)
  [[ -n $display ]]
}
compositor_wait_until 20 named_display ||
  compositor_skip "weston named no Xwayland display: $(compositor_last_error)"
compositor_wait_for_xwayland "$display"

read -r MONITOR_SIZE MONITOR_HZ < <(compositor_output_mode env WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
[[ -n ${MONITOR_HZ:-} ]] || compositor_fail "weston-info lists no current mode of weston's output"
COMPOSITOR_SHOT=$work/shot
compositor_tool shot env XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" \
  "$here/compositor_screenshot.sh" weston-screenshooter "$MONITOR_SIZE" "$here/weston_screenshot.sh"

COMPOSITOR_KEY=
if [[ $backend == x11 ]]; then
  WESTON_WINDOW=$(DISPLAY=$outer_display xdotool search --class '^weston' 2>/dev/null | head -n1)
  [[ -n $WESTON_WINDOW ]] || compositor_fail "weston's window is not on $outer_display"
  export WESTON_WINDOW
  # xdotool sends the key to weston's window (it says on stderr that this server's focus looks odd).
  COMPOSITOR_KEY=$work/key
  compositor_tool key "$here/weston_x11_key.sh" "$outer_display" "$WESTON_WINDOW"
fi

unset WAYLAND_DISPLAY
DISPLAY=$display
compositor_run_command
