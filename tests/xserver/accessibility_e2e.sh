#!/usr/bin/env bash
# The main window through AT-SPI, as a screen reader sees and drives it (accessibility_check.py), on an
# accessibility bus of the test's own: a private session bus, at-spi-bus-launcher with its bus and registry,
# all stopped at the end. Skipped where AT-SPI cannot start.
#   accessibility_e2e.sh VALDORO   (DISPLAY is the private test server)
set -uo pipefail
valdoro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
# shellcheck source=session_bus.sh
source "$here/session_bus.sh"
skip() { echo "SKIP: $*"; exit 77; }

launcher=/usr/libexec/at-spi-bus-launcher
[[ -x $launcher ]] || skip "no $launcher (at-spi2-core)"
command -v dbus-daemon >/dev/null || skip "no dbus-daemon"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "no pyatspi for /usr/bin/python3 (python3-pyatspi)"

begin_checks a11y
sessions=()
end_sessions() {
  local s
  for s in "${sessions[@]}"; do pkill -TERM -s "$s" 2>/dev/null; done
  for _ in $(seq 50); do
    left=""
    for s in "${sessions[@]}"; do left+=$(pgrep -s "$s" 2>/dev/null); done
    [[ -z $left ]] && break
    sleep 0.1
  done
  for s in "${sessions[@]}"; do pkill -KILL -s "$s" 2>/dev/null; done
  end_processes_and_work
}
trap end_sessions EXIT
export XDG_RUNTIME_DIR=$work
chmod 700 "$work"

write_session_bus_config "$work/bus.conf" "$work/bus"
setsid dbus-daemon --nofork --config-file="$work/bus.conf" >"$work/dbus.log" 2>&1 &
sessions+=($!)
wait_until 5 test -S "$work/bus" || skip "the session bus did not start: $(tail -n 1 "$work/dbus.log")"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
setsid "$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
sessions+=($!)
bus_up() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
    >/dev/null 2>&1
}
wait_until 10 bus_up || skip "at-spi-bus-launcher gave no accessibility bus: $(tail -n 1 "$work/launcher.log")"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
install_program "$work/program"
start_program "$work/program" || { fail "the window did not appear: $(cat "$work/program/stdout")"; end_checks; exit; }
/usr/bin/python3 "$here/accessibility_check.py" "$window" || fail "the window through AT-SPI"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program/stdout")"
end_checks "accessibility"
