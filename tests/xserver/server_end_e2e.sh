#!/usr/bin/env bash
# The X server ending under the program (its own test server stopped with TERM): idle, the window ends
# with status 1 and one line naming the display; during a button's run, with status 1 and exactly one
# line; during --test, the mode's result says the connection was lost (not a key), in the line and in
# JSON, with status 1.
#   server_end_e2e.sh VALDORO CASE   (CASE: idle, run, test or json; run by with-xorg.sh, which sets XORG_PID)
set -uo pipefail
valdoro=$1 case=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks server-end
folder=$work/program
install_program "$folder" || { fail "the program could not be copied"; exit 1; }
make_picture "$folder/backdrop.bmp"

# Stops the X server and waits for the program to end: sets status.
end_server() {
  kill "$XORG_PID"
  gone() { ! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid") == Z* ]]; }
  if ! wait_until 10 gone; then
    fail "$case: the program runs on 10 s after the X server ended"
    kill -9 "$pid"
  fi
  wait "$pid"
  status=$?
}
lines() { grep -c '' "$folder/stderr"; }

case $case in
  idle | run)
    "$folder/valdoro" >"$folder/stdout" 2>"$folder/stderr" &
    pid=$!
    pids+=("$pid")
    window=$(find_window 20 --name '^Valdoro$')
    [[ -n $window ]] || { fail "the main window did not appear: $(cat "$folder/stderr")"; exit 1; }
    if [[ $case == run ]]; then
      choose_mode "$window" 1024x768 || fail "run: 1024x768 could not be chosen in the list"
      press_command1 "$window"
      wait_until 10 shows_mode 1024x768 || fail "run: the screen did not switch to 1024x768"
      picture_shown() { shot running && [[ $(pixel "$shots/running.png" 256 288) == "255 255 0" ]]; }
      wait_until 10 picture_shown || fail "run: the picture is not on the screen"
    fi
    display=$DISPLAY
    end_server
    [[ $status -eq 1 ]] || fail "$case: status $status, expected 1"
    [[ $(lines) -eq 1 ]] || fail "$case: stderr has $(lines) lines, expected one: $(cat "$folder/stderr")"
    if [[ $case == idle ]]; then
      [[ $(cat "$folder/stderr") == "valdoro: the connection to the X display \"$display\" was lost" ]] ||
        fail "idle: the line does not name the display $display: $(cat "$folder/stderr")"
    else
      grep -qx 'valdoro: .*connection.*' "$folder/stderr" || fail "run: the line does not say the connection broke: $(cat "$folder/stderr")"
    fi
    ;;
  test | json)
    json=()
    [[ $case == json ]] && json=(--json)
    "$folder/valdoro" --test 1024x768,800x600 --seconds 30 "${json[@]}" >"$folder/stdout" 2>"$folder/stderr" &
    pid=$!
    pids+=("$pid")
    wait_until 10 shows_mode 1024x768 || fail "$case: the screen did not switch to 1024x768"
    sleep 0.5  # frames shown, measured from here on
    end_server
    [[ $status -eq 1 ]] || fail "$case: status $status, expected 1"
    if [[ $case == test ]]; then
      grep -q '^1024x768 .*, connection lost, .*: failed: ' "$folder/stdout" ||
        fail "test: the mode's line does not say the connection was lost: $(cat "$folder/stdout")"
      grep -q 'ended by a key' "$folder/stdout" && fail "test: the mode's line says a key ended it: $(cat "$folder/stdout")"
      [[ $(grep -c '' "$folder/stdout") -eq 1 ]] || fail "test: other modes were tried without the server: $(cat "$folder/stdout")"
    else
      ended=$(python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))["tests"]; print(len(t), t[0]["endedBy"], t[0]["result"])' \
        "$folder/stdout" 2>&1)
      [[ $ended == "1 connectionLost failed" ]] ||
        fail "json: tests, endedBy and result are '$ended', expected '1 connectionLost failed': $(cat "$folder/stdout")"
    fi
    ;;
  *) echo "server_end_e2e: unknown case $case" >&2; exit 2 ;;
esac
end_checks "the X server ending ($case)"
