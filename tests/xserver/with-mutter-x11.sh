#!/usr/bin/env bash
# Runs one command on the current X display with GNOME's window manager (mutter, as an X11 window and
# compositing manager) managing its windows, and stops the window manager afterwards. Mutter reads its
# settings through GSettings and wants a session bus: it gets a bus, a runtime folder and settings of its
# own. Where it cannot start, the command is skipped (status 77), never passed.
#   with-mutter-x11.sh COMMAND [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v mutter >/dev/null || { echo "SKIP: mutter is not installed"; exit 77; }
config=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-mutter.XXXXXX")
chmod 700 "$config"
# In a process group of its own, so that the session's bus and what it started end with it; NO_AT_BRIDGE:
# no accessibility bus either.
XDG_CONFIG_HOME=$config XDG_DATA_HOME=$config XDG_CACHE_HOME=$config XDG_RUNTIME_DIR=$config NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=memory setsid dbus-run-session -- mutter --x11 --replace --sm-disable >"$config/log" 2>&1 &
wm=$!
trap 'kill -- -"$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -rf "$config"' EXIT
# shellcheck source=window_manager.sh
source "$here/window_manager.sh"
wait_until_managing mutter "$wm" "$config/log" || exit 77
"$@"
