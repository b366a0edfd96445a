#!/usr/bin/env bash
# Runs one command on the current X display with a window manager (Openbox) managing its windows,
# and stops the window manager afterwards.
#   with-openbox.sh COMMAND [ARGS...]
set -uo pipefail
config=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-openbox.XXXXXX")
XDG_CONFIG_HOME=$config openbox --sm-disable >"$config/log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -rf "$config"' EXIT
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "with-openbox: Openbox did not start" >&2; exit 1; }
"$@"
