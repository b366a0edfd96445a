#!/usr/bin/env bash
# Runs one command against a private Xorg server (dummy video driver) on a free display,
# and stops the server afterwards, whatever the command's outcome.
#   with-xorg.sh [--depth N] [--without EXTENSION] COMMAND [ARGS...]
# The command sees DISPLAY set to the new server, XORG_PID and XORG_LOG naming its process and log.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
depth=24
server_args=()
while [[ ${1:-} == --* ]]; do
  case $1 in
    --depth) depth=$2 ;;
    --without) server_args+=(-extension "$2") ;;
    *) echo "with-xorg: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

xorg=/usr/lib/xorg/Xorg
[[ -x $xorg ]] || xorg=$(command -v Xorg)
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-xorg.XXXXXX")
conf=$work/xorg.conf
sed "s/^\(  *\)DefaultDepth 24/\1DefaultDepth $depth/; s/^\(  *\)Depth 24/\1Depth $depth/" "$here/xorg-dummy.conf" > "$conf"

exec {fdw}>"$work/displayfd"
"$xorg" -config "$conf" -configdir "$work" -displayfd "$fdw" -noreset -nolisten tcp \
  -logfile "$work/Xorg.log" -novtswitch -sharevts ${server_args[@]+"${server_args[@]}"} </dev/null >"$work/stdout" 2>&1 &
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
    echo "with-xorg: Xorg failed to start:" >&2; tail -n 20 "$work/Xorg.log" >&2 || true; exit 1
  fi
  sleep 0.1
done
[[ -s $work/displayfd ]] || { echo "with-xorg: Xorg gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/displayfd")"
export XORG_LOG="$work/Xorg.log"
export XORG_PID=$server
unset WAYLAND_DISPLAY

set +e
"$@"
status=$?
set -e
exit $status
