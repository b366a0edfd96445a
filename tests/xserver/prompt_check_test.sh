#!/usr/bin/env bash
# The screenshots' prompt check (shows_prompt) against pictures made here: the prompt drawn at (10, 10) in
# DejaVu Sans and in Noto Sans passes; no prompt, a prompt elsewhere and a black block where it belongs fail.
#   prompt_check_test.sh   (needs ImageMagick and the fonts, no X server)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks prompt-check

font_file() { fc-match -f '%{file}' "$1"; }
dejavu=$(font_file 'DejaVu Sans:style=Book')
noto=$(font_file 'Noto Sans:style=Regular')
[[ $dejavu == *DejaVuSans.ttf ]] || { echo "SKIP: DejaVu Sans is not installed"; exit 77; }
[[ $noto == *NotoSans-Regular.ttf ]] || { echo "SKIP: Noto Sans is not installed"; exit 77; }

make_picture "$work/picture.bmp"
convert "$work/picture.bmp" -filter Triangle -resize '1024x768!' "$work/screen.png"
prompt_at() {  # prompt_at FONT X Y OUT: the prompt at 12 pixels, its top left near (X, Y)
  convert "$work/screen.png" -font "$1" -pointsize 12 -fill black -annotate "+$2+$(($3 + 12))" \
    'Press Any Key To Continue' "$4"
}

prompt_at "$dejavu" 10 10 "$work/dejavu.png"
prompt_at "$noto" 10 10 "$work/noto.png"
prompt_at "$noto" 300 200 "$work/elsewhere.png"
prompt_at "$noto" 10 60 "$work/lower.png"
convert "$work/screen.png" -fill black -draw 'rectangle 11,11 160,24' "$work/block.png"

# file            expected
while read -r name expected; do
  if shows_prompt "$work/$name.png" 1024 768 >"$work/$name.out"; then outcome=pass; else outcome=fail; fi
  [[ $outcome == "$expected" ]] || fail "$name: the check says $outcome, expected $expected: $(cat "$work/$name.out")"
done <<'CASES'
dejavu    pass
noto      pass
screen    fail
elsewhere fail
lower     fail
block     fail
CASES

end_checks "prompt check"
