#!/usr/bin/env bash
# Runs one command on a Wayland desktop's X server: weston, drawing into a window of the current X display
# (the tests' Xorg) with its x11 backend, runs Xwayland; the command sees DISPLAY set to Xwayland's, and
# weston and Xwayland are stopped afterwards, whatever the command's outcome.
#   with-weston.sh [--size WxH] COMMAND [ARGS...]
# The command also sees OUTER_DISPLAY (the X display weston's window is on, at 0,0, of that size),
# WESTON_SIZE and WESTON_LOG.
set -uo pipefail

size=1280x800
if [[ ${1:-} == --size ]]; then size=$2; shift 2; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-weston.XXXXXX")
chmod 700 "$work"
# Weston keeps its sockets in a private runtime folder, so parallel tests never meet.
export XDG_RUNTIME_DIR=$work
outer=$DISPLAY

# No panel, no screen lock: the desktop shows only what the programs draw.
printf '[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n' >"$work/weston.ini"
weston --config="$work/weston.ini" --backend=x11-backend.so --use-pixman --width="${size%x*}" --height="${size#*x}" \
  --xwayland --socket=wayland-valdoro --idle-time=0 --log="$work/weston.log" </dev/null >"$work/stdout" 2>&1 &
compositor=$!

stop() {
  kill "$compositor" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$compositor" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$compositor" 2>/dev/null
  wait "$compositor" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT

fail_start() {
  echo "with-weston: $1" >&2
  tail -n 20 "$work/weston.log" "$work/stdout" >&2 2>/dev/null
  exit 1
}

# Weston names Xwayland's display once it listens; Xwayland itself starts with the first client.
display=
for _ in $(seq 100); do
  display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" 2>/dev/null | head -n1)
  [[ -n $display ]] && break
  kill -0 "$compositor" 2>/dev/null || fail_start "weston ended before Xwayland's display was there"
  sleep 0.1
done
[[ -n $display ]] || fail_start "weston named no Xwayland display"

ready() { DISPLAY=$display xrandr --current 2>/dev/null | grep -q '^XWAYLAND[0-9]* connected'; }
for _ in $(seq 100); do ready && break; sleep 0.1; done
ready || fail_start "Xwayland on $display did not answer with its outputs"

export OUTER_DISPLAY=$outer WESTON_SIZE=$size WESTON_LOG=$work/weston.log DISPLAY=$display
"$@"
