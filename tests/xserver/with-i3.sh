#!/usr/bin/env bash
# Runs one command on the current X display with a tiling window manager (i3, with a minimal
# configuration of its own) managing its windows, and stops the window manager afterwards.
#   with-i3.sh COMMAND [ARGS...]
set -uo pipefail
config=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-i3.XXXXXX")
cat >"$config/config" <<'CONF'
# i3 config file (v4)
# No bar, no status, no key bindings: only the window management itself.
font pango:monospace 8
focus_follows_mouse no
CONF
i3 -c "$config/config" >"$config/log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -rf "$config"' EXIT
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "with-i3: i3 did not start" >&2; cat "$config/log" >&2; exit 1; }
"$@"
