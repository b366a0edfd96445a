# Starting a private X server for one command and stopping it afterwards; sourced by with-xorg.sh and
# with-xephyr.sh.

# start_x_server WHAT LOG SERVER [ARGS...]: starts SERVER ARGS with -displayfd, its output in $work/stdout;
# at exit stops it and removes the folder $work; exports DISPLAY once the server names its display. A
# server that ends first is reported as WHAT with the end of its LOG.
start_x_server() {
  local what=$1 log=$2 fdw
  shift 2
  exec {fdw}>"$work/displayfd"
  "$@" -displayfd "$fdw" </dev/null >"$work/stdout" 2>&1 &
  server=$!
  exec {fdw}>&-
  trap stop_x_server EXIT

  for _ in $(seq 100); do
    [[ -s $work/displayfd ]] && break
    if ! kill -0 "$server" 2>/dev/null; then
      echo "$what failed to start:" >&2; tail -n 20 "$log" >&2 || true; exit 1
    fi
    sleep 0.1
  done
  [[ -s $work/displayfd ]] || { echo "$what gave no display number" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/displayfd")"
}

stop_x_server() {
  kill "$server" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$server" 2>/dev/null || true
  rm -rf "$work"
}

# Runs the command and ends the script with its status, whatever it is (the server goes with the script).
run_and_exit() {
  set +e
  "$@"
  local status=$?
  set -e
  exit "$status"
}
