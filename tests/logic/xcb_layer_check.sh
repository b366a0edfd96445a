#!/usr/bin/env bash
# Only the X11 driver speaks X: no file under src/ outside src/display_driver/x11/ includes an xcb or
# Xlib header or asks Qt for its X connection, and from the driver's own headers only driver.h and
# run/watchdog_process.h, whose entry points need no X header. Inside the driver each folder includes only
# those below it: base < modes < caps, run, draw (and none of them driver.h).
#   xcb_layer_check.sh SOURCE-DIR
set -uo pipefail
src=$1/src
[[ -d $src ]] || { echo "xcb_layer_check: no folder $src" >&2; exit 2; }
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](xcb/|X11/|display_driver/x11/)|QX11Application' \
  "$src" --include='*.cpp' --include='*.h' | grep -v "^$src/display_driver/x11/" |
  grep -vE '#include "display_driver/x11/(driver|run/watchdog_process)\.h"')
if [[ -n $found ]]; then
  echo "X11 outside src/display_driver/x11/:"
  echo "$found"
  exit 1
fi
x11=$src/display_driver/x11
declare -A below=([base]="" [modes]="base" [caps]="base modes" [run]="base modes" [draw]="base")
upward=
for folder in "${!below[@]}"; do
  allowed="$folder ${below[$folder]}"
  while IFS= read -r line; do
    used=${line#*\"display_driver/x11/}
    used=${used%%[/\"]*}
    [[ " $allowed " == *" $used "* ]] || upward+="$line"$'\n'
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"display_driver/x11/' "$x11/$folder")
done
if [[ -n $upward ]]; then
  echo "A folder of src/display_driver/x11/ includes one above it (base < modes < caps, run, draw):"
  printf '%s' "$upward"
  exit 1
fi
echo "X11 is spoken only inside src/display_driver/x11/, each folder using those below it"
