#!/usr/bin/env bash
# Runs one command against a nested Xephyr server on the current X display, and stops Xephyr afterwards.
# Xephyr's one output can be rotated (xrandr --rotate), which the dummy video driver cannot do.
#   with-xephyr.sh [--screen WxH] COMMAND [ARGS...]
# The command sees DISPLAY set to the Xephyr server.
set -euo pipefail
screen=1024x768
while [[ ${1:-} == --* ]]; do
  case $1 in
    --screen) screen=$2 ;;
    *) echo "with-xephyr: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-xephyr.XXXXXX")
exec {fdw}>"$work/displayfd"
Xephyr -screen "$screen" -displayfd "$fdw" -nolisten tcp -noreset </dev/null >"$work/log" 2>&1 &
server=$!
exec {fdw}>&-

stop() {
  kill "$server" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

for _ in $(seq 100); do
  [[ -s $work/displayfd ]] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-xephyr: Xephyr failed to start:" >&2; tail -n 20 "$work/log" >&2 || true; exit 1
  fi
  sleep 0.1
done
[[ -s $work/displayfd ]] || { echo "with-xephyr: Xephyr gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/displayfd")"

set +e
"$@"
status=$?
set -e
exit $status
