#!/usr/bin/env bash
# The packaged program, unpacked into a temporary folder (nothing is installed on the machine), on the
# test server: usr/bin/valdoro --report prints what the built program prints, the window starts through
# the link, and a test run finds the packaged backdrop in usr/lib/valdoro and really switches the mode.
#   installed_smoke.sh BUILD_DIR VALDORO   (DISPLAY is the private test server)
set -uo pipefail
deb=$(ls "$1"/deb/valdoro_*.deb 2>/dev/null | head -n1)
built=$2
[[ -f $deb ]] || { echo "FAIL: no .deb in $1/deb"; exit 1; }
here=$(cd "$(dirname "$0")/../xserver" && pwd)
# shellcheck source=../xserver/drive_program.sh
source "$here/drive_program.sh"
begin_checks smoke
export XDG_RUNTIME_DIR=$work

tree=$work/root
dpkg-deb -x "$deb" "$tree"
"$tree/usr/bin/valdoro" --report >"$work/packaged" 2>"$work/packaged.err" || fail "--report: $(cat "$work/packaged.err")"
"$built" --report >"$work/built" 2>/dev/null
[[ -s $work/packaged ]] && cmp -s "$work/packaged" "$work/built" ||
  fail "the packaged --report differs from the built one: $(diff "$work/built" "$work/packaged" | head -5)"

desktop=$(output_mode)
if start_program "$tree/usr/bin"; then
  exe=$(readlink "/proc/$pid/exe")
  [[ $exe == "$tree/usr/lib/valdoro/valdoro" ]] || fail "the window runs $exe"
  # The menu entry's StartupWMClass is the class of the window's WM_CLASS, so that a dock matches them.
  wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
  startup=$(sed -n 's/^StartupWMClass=//p' "$tree/usr/share/applications/"*.desktop)
  [[ -n $wm_class && $startup == "$wm_class" ]] ||
    fail "the window's WM_CLASS is '$wm_class' and the desktop entry's StartupWMClass '$startup'"
  choose_mode "$window" 1024x768
  press_command1 "$window"
  # Without its picture the run would end at once and the mode would stay as it is.
  wait_until 10 shows_mode 1024x768 || fail "the test run did not switch to 1024x768 (shows $(output_mode))"
  xdotool key space
  wait_until 10 shows_mode "$desktop" || fail "the desktop mode $desktop did not come back (shows $(output_mode))"
  kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$tree/usr/bin/stdout")"
else
  fail "the window did not appear through usr/bin/valdoro: $(cat "$tree/usr/bin/stdout")"
fi

end_checks "packaged program"
