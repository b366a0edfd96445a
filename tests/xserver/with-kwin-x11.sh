#!/usr/bin/env bash
# Runs one command on the current X display with KDE's window manager (kwin_x11, its compositor on)
# managing its windows, and stops the window manager afterwards. It gets a session bus, a runtime folder
# and settings of its own. The packaged kwin_x11 carries a file capability (CAP_SYS_NICE) that a container
# may refuse to execute; a copy without it runs the same. Where it cannot start, the command is skipped
# (status 77), never passed.
#   with-kwin-x11.sh COMMAND [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kwin=$(command -v kwin_x11) || { echo "SKIP: kwin_x11 is not installed"; exit 77; }
config=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-kwin.XXXXXX")
chmod 700 "$config"
if ! "$kwin" --version >/dev/null 2>&1; then
  cp "$kwin" "$config/kwin_x11" && kwin=$config/kwin_x11
fi
# In a process group of its own, so that the session's bus and what it started (kglobalaccel) end with it.
XDG_CONFIG_HOME=$config XDG_DATA_HOME=$config XDG_CACHE_HOME=$config XDG_RUNTIME_DIR=$config NO_AT_BRIDGE=1 \
  setsid dbus-run-session -- "$kwin" --replace >"$config/log" 2>&1 &
wm=$!
trap 'kill -- -"$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -rf "$config"' EXIT
# shellcheck source=window_manager.sh
source "$here/window_manager.sh"
wait_until_managing kwin_x11 "$wm" "$config/log" || exit 77
"$@"
