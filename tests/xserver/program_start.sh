#!/usr/bin/env bash
# The built program on a real X server: where the display cannot be used (none, one that does not answer,
# refuses, answers with errors out of order, closes the connection after its setup or once the program asks
# questions of its own, an authority file that never ends, a server stopped during the start, an 8-bit
# screen) it says why in one line and exits 1, within the start's bound of 10 s; with one, its main window appears with the right title and client size, nothing
# of the toolkit's notes on stderr, and closing it ends the program.
#   program_start.sh VALDORO CLOSE_WINDOW   (DISPLAY is the private test server)
set -uo pipefail
valdoro=$1
close_window=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A sanitizer build lists the suppressions it used on stderr at exit, which would add lines there.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-start.XXXXXX")
helpers=()
trap 'kill "${helpers[@]}" 2>/dev/null; rm -rf "$work"' EXIT

# A misbehaving display per mode of fake_x_server.py; its number in ${fake[MODE]}.
declare -A fake
for mode in silent partial refuse errors closes breaks; do
  python3 "$here/fake_x_server.py" "$mode" >"$work/$mode.number" &
  helpers+=("$!")
  for _ in $(seq 100); do [[ -s $work/$mode.number ]] && break; sleep 0.1; done
  read -r "fake[$mode]" <"$work/$mode.number" || fail "the fake $mode server did not start"
done
mkfifo "$work/fifo"

# Each case: a name, the status and the line's pattern for the window (and --test), then for --report ("-"
# when it prints the report), and the environment it runs in. They run side by side, as the bounded ones take 10 s.
cases=(
  "no-display|1|DISPLAY is not set|1|DISPLAY is not set|env -u DISPLAY"
  "nobody|1|cannot open the X display \":4242\"|1|cannot open the X display|env DISPLAY=:4242"
  "control|1|cannot open the X display \":1\\\\n2\"\$|1|cannot open|env DISPLAY=:1$'\n'2"
  "silent|1|\"[:]${fake[silent]}\" did not answer within 10 s|1|did not answer|env DISPLAY=:${fake[silent]}"
  "partial|1|did not answer within 10 s|1|did not answer|env DISPLAY=:${fake[partial]}"
  "refused|1|display \":${fake[refuse]}\": Authorization required, but no authorization protocol specified\$|1|Authorization required|env DISPLAY=:${fake[refuse]}"
  "errors|1|cannot open the X display \":${fake[errors]}\": \\[xcb\\] Unknown sequence number|1|Unknown sequence number|env DISPLAY=:${fake[errors]}"
  # Xlib's words: "X connection to :N broken (...)", or "XIO: fatal IO error ... on X server \":N\" ...".
  "closes|1|cannot open the X display \":${fake[closes]}\": X.*:${fake[closes]}|1|cannot open the X display \":${fake[closes]}\": X.*:${fake[closes]}|env DISPLAY=:${fake[closes]}"
  # The toolkit connected, then the connection broke as the program asked its first questions of its own.
  "breaks|1|the connection to the X server is broken\$|1|the connection to the X server is broken\$|env DISPLAY=:${fake[breaks]}"
  "auth-zero|1|did not answer within 10 s .*XAUTHORITY|1|did not answer|env XAUTHORITY=/dev/zero"
  "auth-fifo|1|did not answer within 10 s|1|did not answer|env XAUTHORITY=$work/fifo"
  "depth8|1|depth 8 and no TrueColor visual|0|-|$here/with-xorg.sh --depth 8"
)
runs=()
for c in "${cases[@]}"; do
  IFS='|' read -r name _ _ _ _ environment <<<"$c"
  for args in "" --report "--test 1024x768"; do
    (eval "timeout 30 $environment \"\$valdoro\" $args" >"$work/$name$args.out" 2>"$work/$name$args.err"
     echo $? >"$work/$name$args.status") &
    runs+=("$!")
  done
done
wait "${runs[@]}"
for c in "${cases[@]}"; do
  IFS='|' read -r name window_status window_line report_status report_line _ <<<"$c"
  # --test stops where the window stops.
  for args in "" --report "--test 1024x768"; do
    if [[ $args != --report ]]; then want=$window_status; line=$window_line; else want=$report_status; line=$report_line; fi
    got=$(cat "$work/$name$args.status")
    err=$work/$name$args.err
    if [[ $line == - ]]; then
      [[ $got -eq $want ]] && grep -q 'bpp$' "$work/$name$args.out" ||
        fail "$name ${args:-window}: status $got, expected $want and the report: $(head -c 300 "$err")"
      continue
    fi
    [[ $got -eq $want && $(wc -l <"$err") -eq 1 && ! -s $work/$name$args.out ]] && grep -q "^valdoro: .*$line" "$err" ||
      fail "$name ${args:-window}: status $got (expected $want), stderr: $(head -c 300 "$err" | cat -A | head -n 5)"
  done
done

# The server stopped (SIGSTOP) while the program starts: each start, caught at another point of it (from
# its first 20 ms to its 100th, the whole report taking about 60 ms), ends within the start's bound of 10 s
# with one line, unless it had printed its report before the stop.
if [[ -n ${XORG_PID:-} ]]; then
  trap 'kill -CONT "$XORG_PID"; kill "${helpers[@]}" 2>/dev/null; rm -rf "$work"' EXIT
  starts=()
  for k in $(seq 0 8); do
    (begun=$EPOCHREALTIME
     timeout 40 "$valdoro" --report >"$work/stopped$k.out" 2>"$work/stopped$k.err"
     echo "$? ${begun/[.,]/} ${EPOCHREALTIME/[.,]/}" >"$work/stopped$k.status") &
    starts+=("$!")
    sleep 0.01
  done
  sleep 0.01
  kill -STOP "$XORG_PID"
  stopped_at=${EPOCHREALTIME/[.,]/}
  sleep 14
  kill -CONT "$XORG_PID"
  wait "${starts[@]}"
  for k in $(seq 0 8); do
    read -r got begun ended <"$work/stopped$k.status"
    into=$(((stopped_at - begun) / 1000))
    if [[ $got -eq 0 ]] && grep -q '^SOFTWARE CAPABILITIES$' "$work/stopped$k.out"; then
      ((ended < stopped_at + 2000000)) ||
        fail "stopped $into ms into the start: it waited $(((ended - stopped_at) / 1000)) ms, until the server went on"
      continue
    fi
    ((ended < stopped_at + 12000000)) ||
      fail "stopped $into ms into the start: it waited $(((ended - stopped_at) / 1000)) ms, until the server went on"
    [[ $got -eq 1 && $(wc -l <"$work/stopped$k.err") -eq 1 && ! -s $work/stopped$k.out ]] &&
      grep -q "^valdoro: the X display \"$DISPLAY\" did not answer within 10 s" "$work/stopped$k.err" ||
      fail "stopped $into ms into the start: status $got, stderr: $(head -c 300 "$work/stopped$k.err" | cat -A | head -n 5)"
  done
fi

# Every output switched off: nothing could show the window, so one line says so, status 1.
read -r output mode < <(xrandr --current | awk '/ connected/ {for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) {sub(/\+.*/, "", $i); print $1, $i; exit}}')
xrandr --output "$output" --off
err=$work/unlit.err
timeout 20 "$valdoro" 2>"$err"
status=$?
xrandr --output "$output" --mode "$mode"
[[ $status -eq 1 ]] || fail "no lit output: exit status $status, expected 1"
[[ $(wc -l <"$err") -eq 1 ]] && grep -q '^valdoro: .*no output.*switched on' "$err" ||
  fail "no lit output: not one line saying so: $(cat "$err")"

# Without a runtime folder the toolkit notes so while it starts; the note stays off stderr.
notes=$work/notes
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
[[ ! -s $notes ]] || fail "the window's start wrote on stderr: $(cat "$notes")"

[[ $failures -eq 0 ]]
