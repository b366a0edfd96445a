#!/usr/bin/env bash
# tests/xserver/compositor_screenshot.sh, the step every compositor's screenshot goes through, with stand-in
# tools: a picture of the monitor's size is written, without the alpha a monitor ignores (weston's pictures
# keep it: 0 where a window has drawn nothing yet); a picture of another size, no picture and a failing tool
# write no file and say why in one line.
#   compositor_screenshot_check.sh COMPOSITOR_SCREENSHOT_SH
set -uo pipefail
screenshot=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-screenshot-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

convert -size 64x48 xc:'rgb(200,100,50)' PNG24:"$work/opaque.png"
convert -size 64x48 xc:'rgba(10,20,30,0)' PNG32:"$work/transparent.png"
convert -size 32x48 xc:'rgb(200,100,50)' PNG24:"$work/narrow.png"
printf 'no picture\n' >"$work/text.png"
# A stand-in tool: prints the named file on stdout, or fails with two lines on stderr.
cat >"$work/tool" <<'TOOL'
#!/bin/sh
case $1 in
  */fail) echo "first line" >&2; echo "tool: cannot reach the compositor" >&2; exit 3 ;;
esac
cat "$1"
TOOL
chmod +x "$work/tool"

# source picture | status | what the file holds ("R G B alpha", or "none") | the one line on stderr, if any
while IFS='|' read -r source status holds message; do
  rm -f "$work/shot.png"
  "$screenshot" tool 64x48 "$work/tool" "$work/$source" "$work/shot.png" 2>"$work/err"
  got=$?
  [[ $got == "$status" ]] || fail "$source: status $got, not $status"
  if [[ $holds == none ]]; then
    [[ ! -e $work/shot.png ]] || fail "$source: a file was written"
  else
    have=$(convert "$work/shot.png" -format '%[fx:int(255*p{5,5}.r+0.5)] %[fx:int(255*p{5,5}.g+0.5)] %[fx:int(255*p{5,5}.b+0.5)] %A' info:)
    [[ $have == "$holds" ]] || fail "$source: the file holds '$have', not '$holds'"
  fi
  [[ $(wc -l <"$work/err") -eq $([[ -n $message ]] && echo 1 || echo 0) ]] ||
    fail "$source: stderr has $(wc -l <"$work/err") lines: $(cat "$work/err")"
  [[ -z $message || $(cat "$work/err") == "$message" ]] || fail "$source: stderr says '$(cat "$work/err")', not '$message'"
done <<'CASES'
opaque.png|0|200 100 50 False|
transparent.png|0|10 20 30 False|
narrow.png|1|none|compositor_screenshot: tool gave PNG 32x48, not a PNG of 64x48
text.png|1|none|compositor_screenshot: tool gave no picture, not a PNG of 64x48
fail|1|none|compositor_screenshot: tool failed: tool: cannot reach the compositor
CASES

((failures == 0)) || exit 1
echo "compositor_screenshot.sh: all checks passed"
