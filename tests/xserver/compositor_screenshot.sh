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
trap 'rm -f "$tmp" "$tmp.err" "$tmp.png"' EXIT
if ! timeout 20 "$@" >"$tmp" 2>"$tmp.err"; then
  echo "compositor_screenshot: $name failed: $(tail -n1 "$tmp.err")" >&2
  exit 1
fi
got=$(identify -format '%m %wx%h %A' "$tmp" 2>/dev/null)
kind=${got% *}
if [[ $kind != "PNG $size" ]]; then
  echo "compositor_screenshot: $name gave ${kind:-no picture}, not a PNG of $size" >&2
  exit 1
fi
# A monitor shows the colours and ignores the framebuffer's alpha, which weston's picture keeps (0 where
# a window has drawn nothing yet): the file has none.
if [[ ${got##* } != False ]]; then
  convert "$tmp" -alpha off "PNG24:$tmp.png" && mv "$tmp.png" "$tmp" || exit 1
fi
mv "$tmp" "$file"
