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

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_server.sh
source "$here/x_server.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-xephyr.XXXXXX")
start_x_server "with-xephyr: Xephyr" "$work/stdout" Xephyr -screen "$screen" -nolisten tcp -noreset

set +e
"$@"
status=$?
set -e
exit $status
