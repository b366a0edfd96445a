#!/usr/bin/env bash
# Runs one command on a Wayland desktop's X server: sway, headless (pixman renderer, no input device), with
# a bar at the top and Xwayland; the command sees DISPLAY set to Xwayland's, and sway, its bar, its
# background and Xwayland are stopped afterwards, whatever the command's outcome.
#   with-sway.sh [--size WxH] COMMAND [ARGS...]
# sway refuses to run as root: run as root, the script runs sway, grim and wtype as nobody (their runtime
# folder is nobody's) and lets root's X clients into Xwayland (xhost +si:localuser:root); the command itself
# keeps its user. Otherwise everything runs as the caller.
# The command also sees COMPOSITOR=sway, MONITOR_SIZE, MONITOR_HZ (the output is set to 75 Hz),
# COMPOSITOR_SHOT (grim), COMPOSITOR_KEY (wtype, a virtual keyboard: each key brings its own keymap, so
# Xwayland's keycodes change; it waits half a second for Xwayland to take the keymap before the press, which
# is lost otherwise), COMPOSITOR_LOG and COMPOSITOR_START_SECONDS.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=compositor_common.sh
source "$here/compositor_common.sh"

compositor_setup sway "$@"
COMPOSITOR=sway
compositor_require sway swaybar swaybg Xwayland grim wtype weston-info xrandr identify

runtime=$work/runtime
mkdir -m 700 "$runtime"
as=()
if (($(id -u) == 0)); then
  compositor_require setpriv xhost
  group=$(id -g nobody 2>/dev/null) || compositor_skip "there is no user nobody to run sway as"
  as=(setpriv --reuid=nobody --regid="$group" --clear-groups)
  chmod 711 "$work"
  chown nobody:"$group" "$runtime"
  "${as[@]}" test -w "$runtime" || compositor_fail "nobody cannot reach $runtime (set TMPDIR to a folder others may enter)"
fi

# Our own configuration: the output at the size asked for and 75 Hz, a background of one colour, the bar
# on top (no tray: there is no session bus), Xwayland started at once; the sockets sway makes are written
# to a file once it runs.
cat >"$runtime/config" <<EOF
output HEADLESS-1 mode ${size}@75Hz bg #3b6e8f solid_color
xwayland force
bar {
  position top
  tray_output none
}
exec printf '%s\\n' "\$WAYLAND_DISPLAY" "\$DISPLAY" "\$SWAYSOCK" >"\$XDG_RUNTIME_DIR/sockets.new" && mv "\$XDG_RUNTIME_DIR/sockets.new" "\$XDG_RUNTIME_DIR/sockets"
EOF
((${#as[@]} == 0)) || chown nobody:"$group" "$runtime/config"

base_env=(env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime")
compositor_launch "${base_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as[@]}" sway --config "$runtime/config"

sockets_written() { [[ -s $runtime/sockets ]]; }
compositor_wait_until 20 sockets_written || compositor_skip "sway did not start: $(compositor_last_error)"
{ read -r wayland_display; read -r display; read -r swaysock; } <"$runtime/sockets"
[[ -n $display ]] || compositor_fail "sway started no Xwayland"
# How a client of sway runs: as sway's user, in its runtime folder.
as_sway=("${base_env[@]}" WAYLAND_DISPLAY="$wayland_display" SWAYSOCK="$swaysock" "${as[@]}")
compositor_wait_for_xwayland "$display" "${as_sway[@]}"
if ((${#as[@]} > 0)); then
  "${as_sway[@]}" env DISPLAY="$display" xhost +si:localuser:root >/dev/null ||
    compositor_fail "xhost could not let root into Xwayland on $display"
fi

read -r MONITOR_SIZE MONITOR_HZ < <(compositor_output_mode "${as_sway[@]}")
[[ -n ${MONITOR_HZ:-} ]] || compositor_fail "weston-info lists no current mode of sway's output"
COMPOSITOR_SHOT=$work/shot
compositor_tool shot "$here/compositor_screenshot.sh" grim "$MONITOR_SIZE" "${as_sway[@]}" grim -t png -
COMPOSITOR_KEY=$work/key
compositor_tool key "${as_sway[@]}" wtype -s 500 -k

DISPLAY=$display
compositor_run_command
