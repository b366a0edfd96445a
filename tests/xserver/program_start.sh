#!/usr/bin/env bash
# The built program on a real X server: without a display it says why and exits 1; with one, its
# main window appears with the right title and client size, the toolkit's own notes still reach
# stderr, and closing it ends the program.
#   program_start.sh VALDORO CLOSE_WINDOW   (DISPLAY is the private test server)
set -uo pipefail
valdoro=$1
close_window=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# No display at all, and a display nobody serves: one line on stderr, status 1, no abort.
for display in "" ":4242"; do
  err=$(mktemp)
  if [[ -z $display ]]; then env -u DISPLAY "$valdoro" 2>"$err"; else DISPLAY=$display "$valdoro" 2>"$err"; fi
  status=$?
  [[ $status -eq 1 ]] || fail "DISPLAY='$display': exit status $status, expected 1"
  [[ $(wc -l <"$err") -eq 1 ]] || fail "DISPLAY='$display': expected one line on stderr, got: $(cat "$err")"
  grep -q '^valdoro: ' "$err" || fail "DISPLAY='$display': the line does not name the program: $(cat "$err")"
  rm -f "$err"
done

# Every output switched off: nothing could show the window, so one line says so, status 1.
read -r output mode < <(xrandr --current | awk '/ connected/ {for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) {sub(/\+.*/, "", $i); print $1, $i; exit}}')
xrandr --output "$output" --off
err=$(mktemp)
timeout 20 "$valdoro" 2>"$err"
status=$?
xrandr --output "$output" --mode "$mode"
[[ $status -eq 1 ]] || fail "no lit output: exit status $status, expected 1"
grep -v '^QStandardPaths' "$err" | grep -q '^valdoro: .*no output.*switched on' ||
  fail "no lit output: the line does not say so: $(cat "$err")"
rm -f "$err"

# Without a runtime folder the toolkit notes so while it starts; what it says then still reaches stderr.
notes=$(mktemp)
env -u XDG_RUNTIME_DIR "$valdoro" 2>"$notes" &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
if [[ -z $window ]]; then
  fail "no visible window named Valdoro appeared"
else
  geometry=$(xdotool getwindowgeometry --shell "$window")
  eval "$geometry"
  # 7185 x 5355 twips at 96 dpi.
  [[ $WIDTH -eq 479 && $HEIGHT -eq 357 ]] || fail "client size ${WIDTH}x${HEIGHT}, expected 479x357"
  screen=$(xdpyinfo | awk '/dimensions:/ {print $2}')
  sw=${screen%x*}; sh=${screen#*x}
  [[ $X -eq $(((sw - 479) / 2)) || $X -eq $(((sw - 479 + 1) / 2)) ]] || fail "window not centred: x=$X on width $sw"
  # What a window manager reads: a fixed size, and of the buttons only the close box.
  hints=$(xprop -id "$window" WM_NORMAL_HINTS)
  grep -q 'minimum size: 479 by 357' <<<"$hints" && grep -q 'maximum size: 479 by 357' <<<"$hints" ||
    fail "the size is not fixed at 479x357: $hints"
  read -r _ _ flags functions decorations _ < <(xprop -id "$window" _MOTIF_WM_HINTS | tr -d ',')
  # Motif bits: functions 8 minimise, 16 maximise, 32 close; decorations 32 minimise, 64 maximise.
  (((flags & 3) == 3 && (functions & 1) == 0 && (functions & 24) == 0 && (functions & 32) != 0 &&
    (decorations & 1) == 0 && (decorations & 96) == 0)) ||
    fail "window manager hints allow more than a close box: flags=$flags functions=$functions decorations=$decorations"
  [[ -n ${SCREENSHOT:-} ]] && import -window root "$SCREENSHOT"
  kill -0 "$pid" 2>/dev/null || fail "program ended on its own"
  "$close_window" "$window"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "program still running after its window was closed"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
grep -q 'XDG_RUNTIME_DIR' "$notes" || fail "the toolkit's note about the runtime folder did not reach stderr: $(cat "$notes")"
rm -f "$notes"

[[ $failures -eq 0 ]]
