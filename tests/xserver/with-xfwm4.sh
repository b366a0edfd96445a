#!/usr/bin/env bash
# Runs one command on the current X display with Xfce's window manager (xfwm4), its compositor on,
# managing its windows, and stops the window manager afterwards. xfwm4 reads its settings through
# xfconfd, which it reaches on a session bus of its own.
#   with-xfwm4.sh COMMAND [ARGS...]
set -uo pipefail
config=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-xfwm4.XXXXXX")
# In a process group of its own, so that the session's bus daemon and what it started (xfconfd) end with
# it; NO_AT_BRIDGE: no accessibility bus either.
XDG_CONFIG_HOME=$config XDG_RUNTIME_DIR=$config NO_AT_BRIDGE=1 setsid dbus-run-session -- xfwm4 --compositor=on \
  >"$config/log" 2>&1 &
wm=$!
trap 'kill -- -"$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -rf "$config"' EXIT
# Ready once it names itself on the root window and lists the full-screen state it supports.
managing() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN
}
for _ in $(seq 150); do
  managing && break
  sleep 0.1
done
managing || { echo "with-xfwm4: xfwm4 did not start" >&2; cat "$config/log" >&2; exit 1; }
"$@"
