#!/usr/bin/env bash
# Runs one command on KDE's compositor: KWin, on a virtual framebuffer with one output, runs Xwayland; the
# command sees DISPLAY set to Xwayland's, and KWin, Xwayland and the session bus are stopped afterwards,
# whatever the command's outcome.
#   with-kwin.sh [--size WxH] [--plasma] COMMAND [ARGS...]
# --plasma adds Plasma's shell (its wallpaper and its panel along the bottom edge), as a KDE desktop shows.
# The command also sees OUTER_DISPLAY (the caller's DISPLAY), COMPOSITOR=kwin, MONITOR_SIZE and MONITOR_HZ
# (the output as KWin's support information shows it; KWin's virtual output runs at 60 Hz, it offers no
# other), COMPOSITOR_LOG, COMPOSITOR_START_SECONDS (from KWin's start to Xwayland's answer), and
#   "$COMPOSITOR_SHOT" FILE.png   KWin's own picture of the output (org.kde.KWin.ScreenShot2)
#   "$COMPOSITOR_KEY" KEYSYM      one key through KWin's own keyboard (org_kde_kwin_fake_input, the
#                                 program VALDORO_FAKE_INPUT_KEY names, else fake_input_key on PATH)
# Status 77 with one line "SKIP: with-kwin: ..." when KWin cannot run here.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
harness=with-kwin
size=1920x1080
plasma=false
while (($# > 0)); do
  case $1 in
    --size) size=${2:-}; shift 2 ;;
    --plasma) plasma=true; shift ;;
    *) break ;;
  esac
done
[[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "$harness: the size '$size' is not WxH" >&2; exit 2; }
(($# > 0)) || { echo "usage: $harness [--size WxH] [--plasma] COMMAND [ARGS...]" >&2; exit 2; }
# shellcheck source=desktop_session.sh
source "$here/desktop_session.sh"

need_commands kwin_wayland Xwayland dbus-daemon gdbus xrandr
if $plasma; then
  need_commands plasmashell
  activities=$(compgen -G "/usr/lib/*/libexec/kactivitymanagerd" | head -n1)
  [[ -x $activities ]] || skip "kactivitymanagerd (which Plasma's shell needs) is not installed"
fi
/usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null || skip "python3-gi is not installed"
key_tool=${VALDORO_FAKE_INPUT_KEY:-$(command -v fake_input_key)}
[[ -x $key_tool ]] || { echo "$harness: no fake_input_key program (the build's; VALDORO_FAKE_INPUT_KEY names it)" >&2; exit 2; }

make_work_folder kwin-wayland
outer=${DISPLAY:-}
export COMPOSITOR_LOG=$work/kwin.log
start_session_bus

# The installed binary carries a file capability (for realtime scheduling) that a container may refuse
# to start; a copy has none and runs the same.
cp "$(command -v kwin_wayland)" "$work/kwin_wayland" || skip "kwin_wayland cannot be copied"
# No animations: a window shows at once in its place.
printf '[KDE]\nAnimationDurationFactor=0\n' >"$work/config/kdeglobals"
# KWin gives its screenshots and fake input only to programs its desktop files name; the harness's
# tools are none of those.
launched=$EPOCHREALTIME
start_process "$COMPOSITOR_LOG" env KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
  "$work/kwin_wayland" --virtual --xwayland --width "${size%x*}" --height "${size#*x}" --socket wayland-valdoro \
  --no-lockscreen
compositor=${started[-1]}

find_xwayland "$compositor" KWin
wait_for_xwayland 30 "$display" "$compositor"
COMPOSITOR_START_SECONDS=$(seconds_since "$launched")
echo "$harness: Xwayland answered $COMPOSITOR_START_SECONDS s after KWin's start" >>"$COMPOSITOR_LOG"

# The output as KWin shows it: its name, size and refresh (in mHz), from the first screen's section.
info=$(gdbus call --session --dest org.kde.KWin --object-path /KWin --method org.kde.KWin.supportInformation |
  sed 's/\\n/\n/g' | sed -n '/^Screen 0:$/,/^$/p')
output=$(sed -n 's/^Name: //p' <<<"$info" | head -n1)
monitor_size=$(sed -n 's/^Geometry: [-0-9]*,[-0-9]*,//p' <<<"$info" | head -n1)
millihertz=$(sed -n 's/^Refresh Rate: \([0-9]*\)$/\1/p' <<<"$info" | head -n1)
[[ -n $output && $monitor_size =~ ^[0-9]+x[0-9]+$ && -n $millihertz ]] ||
  fail_start "KWin's support information names no output with its geometry and refresh"
monitor_hz=$(printf '%d.%03d' $((millihertz / 1000)) $((millihertz % 1000)))

write_tool "$work/shot" <<EOF
# KWin's own picture of its output, as PNG.
[[ \$# -eq 1 ]] || { echo "usage: \$0 FILE.png" >&2; exit 2; }
DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS' exec /usr/bin/python3 '$here/kwin_screenshot.py' "\$1" '$output'
EOF
write_tool "$work/key" <<EOF
# One key press and release through KWin's own keyboard.
WAYLAND_DISPLAY='$work/wayland-valdoro' exec '$key_tool' "\$@"
EOF

# Plasma's shell, with the activity manager it will not start without (the bus starts no service itself).
if $plasma; then
  plasma_env=(DISPLAY="$display" WAYLAND_DISPLAY="$work/wayland-valdoro" QT_QPA_PLATFORM=wayland)
  start_process "$work/plasma.log" env "${plasma_env[@]}" "$activities"
  start_process "$work/plasma.log" env "${plasma_env[@]}" plasmashell --no-respawn
  # The shell is there once its panel is drawn: KWin alone shows black where the panel goes.
  panel_drawn() {
    "$work/shot" "$work/panel.png" 2>/dev/null &&
      [[ $(convert "$work/panel.png" -crop "100x8+$((${monitor_size%x*} / 2))+$((${monitor_size#*x} - 12))" \
        -format '%[fx:int(255*maxima)]' info:) -gt 40 ]]
  }
  for _ in $(seq 60); do panel_drawn && break; sleep 0.5; done
  panel_drawn || fail_start "Plasma's shell drew no panel within 30 s: $(tail -n 1 "$work/plasma.log")"
fi

export OUTER_DISPLAY=$outer DISPLAY=$display COMPOSITOR=kwin MONITOR_SIZE=$monitor_size MONITOR_HZ=$monitor_hz \
  COMPOSITOR_SHOT=$work/shot COMPOSITOR_KEY=$work/key COMPOSITOR_START_SECONDS
run_command "$@"
