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

# shellcheck source=x_server.sh
source "$here/x_server.sh"
start_x_server "with-xorg: Xorg" "$work/Xorg.log" "$xorg" -config "$conf" -configdir "$work" -noreset -nolisten tcp \
  -logfile "$work/Xorg.log" -novtswitch -sharevts ${server_args[@]+"${server_args[@]}"}
export XORG_LOG="$work/Xorg.log"
export XORG_PID=$server
unset WAYLAND_DISPLAY

run_and_exit "$@"
