#!/usr/bin/env bash
# What ./run.sh shows without a display: the report, the main window's picture cut to the window (its
# size, the capability list's text in it), the test run's full-screen frame at 1024x768.
#   tour_check.sh TOUR VALDORO   (DISPLAY is the private test server)
set -uo pipefail
tour=$1
valdoro=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks tour

"$tour" "$valdoro" "$work" >"$work/out" 2>&1 || fail "the tour failed: $(tail -n 3 "$work/out")"
grep -q '^GENERAL INFORMATION$' "$work/out" || fail "the tour printed no report"
# 7185 x 5355 twips at 96 dpi.
size=$(identify -format '%wx%h' "$work/main-window.png" 2>/dev/null)
[[ $size == 479x357 ]] || fail "main-window.png is $size, not the window's 479x357"
# The capability list's white field with dark text at its place in the window (180, 2460 + 660 twips).
dark=$(convert "$work/main-window.png" -crop 440x100+14+210 +repage -colorspace gray -threshold 50% \
  -format '%[fx:1-mean]' info: 2>/dev/null)
awk -v d="${dark:-0}" 'BEGIN { exit !(d > 0.02 && d < 0.5) }' || fail "main-window.png shows no capability list ($dark dark)"
size=$(identify -format '%wx%h' "$work/test-run.png" 2>/dev/null)
[[ $size == 1024x768 ]] || fail "test-run.png is $size, not the test mode's 1024x768"
end_checks "the tour"
