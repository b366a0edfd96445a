#!/usr/bin/env bash
# Runs one command on GNOME's compositor: mutter, headless with one virtual monitor, runs Xwayland; the
# command sees DISPLAY set to Xwayland's, and mutter, Xwayland, the session bus and PipeWire are stopped
# afterwards, whatever the command's outcome.
#   with-mutter.sh [--size WxH] COMMAND [ARGS...]
# The command also sees XAUTHORITY (mutter's Xwayland admits only holders of its cookie), OUTER_DISPLAY
# (the caller's DISPLAY), COMPOSITOR=mutter, MONITOR_SIZE and MONITOR_HZ (the monitor as mutter's
# DisplayConfig shows it; asked for at 75 Hz), COMPOSITOR_LOG, COMPOSITOR_START_SECONDS (from mutter's
# start to Xwayland's answer), and
#   "$COMPOSITOR_SHOT" FILE.png   mutter's own picture of the monitor: one frame of its screen cast
#                                 (org.gnome.Mutter.ScreenCast through PipeWire), without the pointer
#   "$COMPOSITOR_KEY" KEYSYM      one key through mutter's own keyboard (org.gnome.Mutter.RemoteDesktop;
#                                 mutter drops the first key of the session, so the harness spends a Shift)
# Status 77 with one line "SKIP: with-mutter: ..." when mutter cannot run here.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
harness=with-mutter
size=1920x1080
if [[ ${1:-} == --size ]]; then size=$2; shift 2; fi
[[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "$harness: the size '$size' is not WxH" >&2; exit 2; }
(($# > 0)) || { echo "usage: $harness [--size WxH] COMMAND [ARGS...]" >&2; exit 2; }
# shellcheck source=desktop_session.sh
source "$here/desktop_session.sh"

need_commands mutter Xwayland dbus-daemon pipewire wireplumber gst-launch-1.0 gst-inspect-1.0 xrandr
for plugin in pipewiresrc videoconvert pngenc; do
  gst-inspect-1.0 "$plugin" >/dev/null 2>&1 || skip "GStreamer has no $plugin element"
done
/usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null || skip "python3-gi is not installed"

make_work_folder mutter-wayland
outer=${DISPLAY:-}
export COMPOSITOR_LOG=$work/mutter.log
start_session_bus

# PipeWire carries the screen cast; WirePlumber links its consumer to it. The harness's WirePlumber
# leaves sound, camera and Bluetooth devices alone.
mkdir -p "$work/config/wireplumber/main.lua.d" "$work/config/wireplumber/bluetooth.lua.d"
printf 'alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n' \
  >"$work/config/wireplumber/main.lua.d/60-valdoro-no-devices.lua"
echo 'bluez_monitor.enabled = false' >"$work/config/wireplumber/bluetooth.lua.d/60-valdoro-no-devices.lua"
start_process "$work/pipewire.log" pipewire
for _ in $(seq 50); do [[ -S $work/pipewire-0 ]] && break; sleep 0.1; done
[[ -S $work/pipewire-0 ]] || fail_start "PipeWire did not start: $(tail -n 1 "$work/pipewire.log")"
start_process "$work/wireplumber.log" wireplumber

# Settings in memory: mutter's defaults, nothing read from or written to the user's. No animations: a
# window shows at once as it is, and goes at once (mutter's plugin reads no setting for it).
launched=$EPOCHREALTIME
start_process "$COMPOSITOR_LOG" env GSETTINGS_BACKEND=memory MUTTER_DEBUG_DISABLE_ANIMATIONS=1 mutter --headless --wayland \
  --virtual-monitor "$size@75" --wayland-display=wayland-valdoro
compositor=${started[-1]}

# Mutter starts Xwayland at once, with an authority file of its own.
find_xwayland "$compositor" mutter
[[ -n $xwayland_auth ]] || fail_start "mutter started Xwayland without an authority file"
export XAUTHORITY=$xwayland_auth
wait_for_xwayland 30 "$display" "$compositor"
COMPOSITOR_START_SECONDS=$(seconds_since "$launched")
echo "$harness: Xwayland answered $COMPOSITOR_START_SECONDS s after mutter's start" >>"$COMPOSITOR_LOG"

# One remote desktop session with a screen cast of the monitor, kept for the whole run.
mkdir "$work/session"
start_process "$work/session.log" /usr/bin/python3 "$here/mutter_session.py" serve "$work/session"
session=${started[-1]}
for _ in $(seq 150); do
  [[ -e $work/session/node ]] && break
  kill -0 "$session" 2>/dev/null || fail_start "the remote desktop session ended: $(tail -n 1 "$work/session.log")"
  sleep 0.1
done
[[ -e $work/session/node ]] || fail_start "the screen cast gave no PipeWire node within 15 s"
read -r monitor_size monitor_hz <"$work/session/monitor"

write_tool "$work/shot" <<EOF
# mutter's own picture of its monitor: one frame of the screen cast's PipeWire stream, as PNG.
[[ \$# -eq 1 ]] || { echo "usage: \$0 FILE.png" >&2; exit 2; }
export XDG_RUNTIME_DIR='$work' XDG_CACHE_HOME='$work/cache'
if ! timeout 10 gst-launch-1.0 -q pipewiresrc path=$(cat "$work/session/node") num-buffers=1 ! videoconvert ! \\
    pngenc ! filesink location="\$1" >'$work/shot.log' 2>&1 || [[ ! -s \$1 ]]; then
  echo "mutter screenshot: no frame from the screen cast: \$(tail -n 1 '$work/shot.log')" >&2
  exit 1
fi
EOF
write_tool "$work/key" <<EOF
# One key press and release through mutter's own keyboard.
exec /usr/bin/python3 '$here/mutter_session.py' key '$work/session' "\$@"
EOF

export OUTER_DISPLAY=$outer DISPLAY=$display COMPOSITOR=mutter MONITOR_SIZE=$monitor_size MONITOR_HZ=$monitor_hz \
  COMPOSITOR_SHOT=$work/shot COMPOSITOR_KEY=$work/key COMPOSITOR_START_SECONDS
run_command "$@"
