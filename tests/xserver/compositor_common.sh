# shellcheck shell=bash
# What the with-NAME.sh scripts of the Wayland compositors share; sourced by each. A script:
#   compositor_setup NAME "$@"        parses [--size WxH] (sets size, width, height, args), makes $work
#   compositor_require CMD...         skips (status 77, one line) when a command is missing
#   compositor_launch CMD...          starts the compositor in a session of its own, log in $log
#   compositor_wait_for_xwayland DISPLAY [PREFIX...]   waits until Xwayland lists its output
#   compositor_tool NAME CMD...       writes $work/NAME, an executable running CMD with its arguments
#   compositor_run_command            exports the interface's variables and runs the command in $args
# At exit the compositor's session is ended (each process by its pid) and $work removed.

# Ends the script as skipped: one line on stderr saying why.
compositor_skip() {
  echo "SKIP: with-$compositor_name: $1" >&2
  exit 77
}

# Ends the script as failed, with the end of the compositor's log.
compositor_fail() {
  echo "with-$compositor_name: $1" >&2
  tail -n 20 "$log" >&2 2>/dev/null
  exit 1
}

compositor_setup() {
  compositor_name=$1
  shift
  size=1920x1080
  if [[ ${1:-} == --size ]]; then
    size=${2:-}
    shift 2 || true
  fi
  [[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "with-$compositor_name: --size takes WxH, not '$size'" >&2; exit 2; }
  # shellcheck disable=SC2034  # for the scripts that source this
  width=${size%x*} height=${size#*x}
  args=("$@")
  ((${#args[@]} > 0)) || { echo "usage: with-$compositor_name.sh [--size WxH] COMMAND [ARGS...]" >&2; exit 2; }
  compositor_pid=
  work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-$compositor_name.XXXXXX") || exit 1
  chmod 700 "$work"
  log=$work/compositor.log
  : >"$log"
  outer_display=${DISPLAY:-}
  trap compositor_stop EXIT
}

compositor_require() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null || compositor_skip "$c is not installed"
  done
}

# The compositor runs in a session of its own, so that what it starts (Xwayland, panels, helpers) can be
# found and ended with it. Its output goes to $log.
compositor_launch() {
  compositor_started=${EPOCHREALTIME/[.,]/}
  setsid "$@" </dev/null >>"$log" 2>&1 &
  compositor_pid=$!
}

compositor_running() { kill -0 "$compositor_pid" 2>/dev/null; }

# The processes of the compositor's session that have not ended (zombies are ended).
compositor_session_processes() {
  [[ -n $compositor_pid ]] || return 0
  ps -o pid=,stat= -s "$compositor_pid" 2>/dev/null | awk '$2 !~ /^Z/ {print $1}'
}

# TERM to the compositor, which ends its own clients; whatever of its session is left gets TERM, then KILL.
compositor_stop() {
  local status=$? p
  if [[ -n $compositor_pid ]]; then
    kill "$compositor_pid" 2>/dev/null
    for _ in $(seq 50); do compositor_running || break; sleep 0.1; done
    kill -9 "$compositor_pid" 2>/dev/null
    wait "$compositor_pid" 2>/dev/null
    for p in $(compositor_session_processes); do kill "$p" 2>/dev/null; done
    for _ in $(seq 30); do [[ -z $(compositor_session_processes) ]] && break; sleep 0.1; done
    for p in $(compositor_session_processes); do kill -9 "$p" 2>/dev/null; done
    for _ in $(seq 20); do [[ -z $(compositor_session_processes) ]] && break; sleep 0.1; done
  fi
  rm -rf "$work"
  exit "$status"
}

# Waits (20 s at most) until Xwayland on DISPLAY lists its output, asking as PREFIX (e.g. another user);
# sets start_seconds, the time from the compositor's launch. A compositor that ends first is skipped.
compositor_wait_for_xwayland() {
  local display=$1
  shift
  local deadline=$((${EPOCHREALTIME/[.,]/} + 20000000))
  until "$@" env DISPLAY="$display" xrandr --current 2>/dev/null | grep -q '^XWAYLAND[0-9]* connected'; do
    compositor_running || compositor_skip "the compositor ended before Xwayland answered: $(compositor_last_error)"
    ((${EPOCHREALTIME/[.,]/} < deadline)) || compositor_fail "Xwayland on $display did not list its output within 20 s"
    sleep 0.05
  done
  local micros=$((${EPOCHREALTIME/[.,]/} - compositor_started))
  start_seconds=$(printf '%d.%03d' $((micros / 1000000)) $((micros % 1000000 / 1000)))
}

# The last line of the log that looks like an error, else its last line.
compositor_last_error() {
  local line
  line=$(grep -iE 'error|fail|cannot|denied' "$log" 2>/dev/null | tail -n1)
  [[ -n $line ]] || line=$(tail -n1 "$log" 2>/dev/null)
  echo "${line:-no output}"
}

# Polls until a command succeeds, for up to $1 seconds; the compositor ending first stops the wait.
compositor_wait_until() {
  local deadline=$((${EPOCHREALTIME/[.,]/} + $1 * 1000000))
  shift
  until "$@"; do
    compositor_running || return 1
    ((${EPOCHREALTIME/[.,]/} < deadline)) || return 1
    sleep 0.05
  done
}

# WxH and refresh (Hz, three decimals) of the current mode of the first wl_output, as weston-info (a plain
# Wayland client) sees it, asked as PREFIX; prints "WxH HZ".
compositor_output_mode() {
  "$@" weston-info 2>/dev/null | awk '
    /^interface: / { in_output = ($2 == "\047wl_output\047,") }
    in_output && /width: .* px, height: .* px, refresh: / { w = $2; h = $5; hz = $8 }
    in_output && /flags:.*current/ && w != "" { printf "%dx%d %.3f\n", w, h, hz; exit }'
}

# Writes $work/NAME: an executable that runs CMD with its own arguments appended.
compositor_tool() {
  local name=$1
  shift
  {
    echo '#!/usr/bin/env bash'
    printf 'exec'
    printf ' %q' "$@"
    echo ' "$@"'
  } >"$work/$name"
  chmod 755 "$work/$name"
}

# Runs the command with the interface's variables set; its status is the script's.
compositor_run_command() {
  export OUTER_DISPLAY=$outer_display COMPOSITOR_LOG=$log COMPOSITOR_START_SECONDS=$start_seconds
  export COMPOSITOR MONITOR_SIZE MONITOR_HZ COMPOSITOR_SHOT COMPOSITOR_KEY DISPLAY
  "${args[@]}"
}
