# shellcheck shell=bash
# What with-mutter.sh and with-kwin.sh share: a private folder for the desktop's sockets, settings and
# logs, a private D-Bus session bus, processes stopped by pid at exit (their children too), and the
# checks that end a harness with a skip. Sourced; the caller sets harness (its name, e.g. with-kwin).
: "${harness:?}"
# shellcheck source=session_bus.sh
source "$(dirname "${BASH_SOURCE[0]}")/session_bus.sh"

# Skips the test: one line saying why, status 77.
skip() {
  echo "SKIP: $harness: $1" >&2
  exit 77
}

# Ends the harness with a failure: one line, then the end of the compositor's log.
fail_start() {
  echo "$harness: $1" >&2
  [[ -n ${COMPOSITOR_LOG:-} ]] && tail -n 20 "$COMPOSITOR_LOG" >&2 2>/dev/null
  exit 1
}

need_commands() {
  local c
  for c in "$@"; do command -v "$c" >/dev/null || skip "$c is not installed"; done
}

# A private folder for everything the desktop keeps: its runtime folder (Wayland, PipeWire and X
# sockets), its settings and state, so that parallel harnesses never meet and none touches the user's.
make_work_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-$1.XXXXXX") || exit 1
  chmod 700 "$work"
  mkdir -p "$work/config" "$work/state" "$work/cache" "$work/data" "$work/home"
  export XDG_RUNTIME_DIR=$work
  # A home of its own too, for what goes there whatever XDG says (Plasma's Desktop folder).
  desktop_env=(HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
    XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data")
  started=()
  trap stop_started EXIT
}

# Starts a command in the background with the desktop's private settings; its pid is added to started.
#   start_process LOG COMMAND [ARGS...]
start_process() {
  local log=$1; shift
  env "${desktop_env[@]}" "$@" </dev/null >>"$log" 2>&1 &
  started+=("$!")
}

# Every process below pid $1, deepest last.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# Stops process $1 and its children (Xwayland, helpers): TERM, up to 5 s for all of them to end (a zombie
# has), then KILL.
stop_process() {
  local all q running
  mapfile -t all < <(echo "$1"; descendants "$1")
  kill "${all[@]}" 2>/dev/null
  for _ in $(seq 50); do
    running=false
    for q in "${all[@]}"; do [[ $(ps -o stat= -p "$q" 2>/dev/null) == [^Z]* ]] && running=true; done
    $running || break
    sleep 0.1
  done
  kill -9 "${all[@]}" 2>/dev/null
  wait "$1" 2>/dev/null
}

# Stops what start_process started, last first. Then the folder goes.
stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do stop_process "${started[i]}"; done
  rm -rf "$work"
}

# Runs the harness's command (its status is the harness's). TERM, INT or HUP to the harness end the
# command too, before the desktop stops, as they would end it in the foreground of a terminal.
run_command() {
  "$@" <&0 &
  command_pid=$!
  trap 'stop_process "$command_pid"; exit 143' TERM
  trap 'stop_process "$command_pid"; exit 130' INT
  trap 'stop_process "$command_pid"; exit 129' HUP
  wait "$command_pid"
}

# A session bus of the harness's own, with no services to start on demand (nothing outside the
# harness starts); sets DBUS_SESSION_BUS_ADDRESS.
start_session_bus() {
  write_session_bus_config "$work/bus.conf" "$work/bus"
  start_process "$work/dbus.log" dbus-daemon --nofork --config-file="$work/bus.conf"
  for _ in $(seq 50); do [[ -S $work/bus ]] && break; sleep 0.1; done
  [[ -S $work/bus ]] || fail_start "the session bus did not start: $(tail -n 1 "$work/dbus.log")"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
}

# Waits up to 15 s for the compositor (pid $1, named $2) to start Xwayland as its child; sets display
# (":N", Xwayland's first argument) and xwayland_auth (the file after -auth, empty without one). A
# compositor that ends first is skipped: it cannot run here.
find_xwayland() {
  local args
  for _ in $(seq 150); do
    args=$(ps -o args= --ppid "$1" 2>/dev/null | awk '$1 ~ /(^|\/)Xwayland$/ {print; exit}')
    display=$(awk '{print $2}' <<<"$args")
    # shellcheck disable=SC2034  # the caller reads it
    xwayland_auth=$(sed -n 's/.* -auth \([^ ]*\).*/\1/p' <<<"$args")
    [[ $display == :* ]] && return 0
    kill -0 "$1" 2>/dev/null || skip "$2 ended at start: $(tail -n 1 "$COMPOSITOR_LOG")"
    sleep 0.1
  done
  fail_start "$2 started no Xwayland within 15 s"
}

# Waits up to $1 seconds for Xwayland on display $2 to list its output; fails when process $3 (the
# compositor) ends first, as a skip: the compositor cannot run here.
wait_for_xwayland() {
  local seconds=$1 display=$2 compositor=$3
  for _ in $(seq $((seconds * 10))); do
    DISPLAY=$display xrandr --current 2>/dev/null | grep -q '^XWAYLAND[0-9]* connected' && return 0
    kill -0 "$compositor" 2>/dev/null || skip "the compositor ended before Xwayland answered: $(tail -n 1 "$COMPOSITOR_LOG")"
    sleep 0.1
  done
  fail_start "Xwayland on $display did not answer with its outputs within $seconds s"
}

# Writes an executable script $1 of the lines that follow (stdin).
write_tool() {
  { echo '#!/usr/bin/env bash'; cat; } >"$1"
  chmod +x "$1"
}

# The seconds since $1 (an EPOCHREALTIME), with two decimals.
seconds_since() {
  local start=${1/[.,]/} now=${EPOCHREALTIME/[.,]/}
  printf '%d.%02d' $(((now - start) / 1000000)) $(((now - start) % 1000000 / 10000))
}
