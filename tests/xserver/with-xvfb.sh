#!/usr/bin/env bash
# Runs one command against a private Xvfb server (a virtual framebuffer: no device, its modes carry no
# timing), and stops it afterwards.
#   with-xvfb.sh COMMAND [ARGS...]
# The command sees DISPLAY set to the Xvfb server. Without Xvfb the command is skipped (status 77).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v Xvfb >/dev/null || { echo "with-xvfb: SKIP: Xvfb is not installed (package xvfb)"; exit 77; }
# shellcheck source=x_server.sh
source "$here/x_server.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-xvfb.XXXXXX")
start_x_server "with-xvfb: Xvfb" "$work/stdout" Xvfb -screen 0 1280x1024x24 -nolisten tcp -noreset
unset WAYLAND_DISPLAY

run_and_exit "$@"
