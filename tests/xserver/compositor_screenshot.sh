#!/usr/bin/env bash
# A compositor's own screenshot of its whole monitor, as a PNG file: COMMAND writes the picture (PNG) on
# its stdout; FILE is written only when that is a picture of WxH. Status 0 when done, else 1 with one
# line on stderr. (FILE comes last, so that a tool can append it to a fixed command.)
#   compositor_screenshot.sh WxH COMMAND [ARGS...] FILE
set -uo pipefail
(($# >= 3)) || { echo "usage: compositor_screenshot.sh WxH COMMAND [ARGS...] FILE" >&2; exit 2; }
size=$1 file=${!#}
set -- "${@:2:$#-2}"
tmp=$(mktemp "${TMPDIR:-/tmp}/valdoro-shot.XXXXXX") || exit 1
trap 'rm -f "$tmp" "$tmp.err"' EXIT
if ! timeout 20 "$@" >"$tmp" 2>"$tmp.err"; then
  echo "compositor_screenshot: $1 failed: $(tail -n1 "$tmp.err")" >&2
  exit 1
fi
got=$(identify -format '%m %wx%h' "$tmp" 2>/dev/null)
if [[ $got != "PNG $size" ]]; then
  echo "compositor_screenshot: $1 gave ${got:-no picture}, not a PNG of $size" >&2
  exit 1
fi
mv "$tmp" "$file"
