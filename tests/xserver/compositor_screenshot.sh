#!/usr/bin/env bash
# A compositor's own screenshot of its whole monitor, as a PNG file: COMMAND (the tool NAME, run as it
# needs) writes the picture (PNG) on its stdout; FILE is written only when that is a picture of WxH.
# Status 0 when done, else 1 with one line on stderr. (FILE comes last, so that a tool can append it to a
# fixed command.)
#   compositor_screenshot.sh NAME WxH COMMAND [ARGS...] FILE
set -uo pipefail
(($# >= 4)) || { echo "usage: compositor_screenshot.sh NAME WxH COMMAND [ARGS...] FILE" >&2; exit 2; }
name=$1 size=$2 file=${!#}
set -- "${@:3:$#-3}"
tmp=$(mktemp "${TMPDIR:-/tmp}/valdoro-shot.XXXXXX") || exit 1
trap 'rm -f "$tmp" "$tmp.err"' EXIT
if ! timeout 20 "$@" >"$tmp" 2>"$tmp.err"; then
  echo "compositor_screenshot: $name failed: $(tail -n1 "$tmp.err")" >&2
  exit 1
fi
got=$(identify -format '%m %wx%h' "$tmp" 2>/dev/null)
if [[ $got != "PNG $size" ]]; then
  echo "compositor_screenshot: $name gave ${got:-no picture}, not a PNG of $size" >&2
  exit 1
fi
mv "$tmp" "$file"
