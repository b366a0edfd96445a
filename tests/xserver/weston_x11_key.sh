#!/usr/bin/env bash
# One press and release of KEYSYM on the keyboard of weston's x11 backend: the key event of weston's window
# on the outer X display, which weston hands to the client it has focused.
#   weston_x11_key.sh OUTER-DISPLAY WESTON-WINDOW KEYSYM
set -uo pipefail
(($# == 3)) || { echo "usage: weston_x11_key.sh OUTER-DISPLAY WESTON-WINDOW KEYSYM" >&2; exit 2; }
# xdotool says on stderr that the outer server reports an odd focus (PointerRoot); that line is no failure.
err=$(DISPLAY=$1 xdotool key --window "$2" "$3" 2>&1 >/dev/null)
status=$?
err=$(grep -v 'XGetInputFocus returned the focused window' <<<"$err" | grep . | head -n1)
((status == 0)) || echo "weston_x11_key: xdotool key $3: ${err:-status $status}" >&2
exit "$status"
