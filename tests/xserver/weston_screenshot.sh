#!/usr/bin/env bash
# weston's own screenshot of its outputs (weston-screenshooter, which weston 10 serves to any client only
# when it runs with --debug), as PNG on stdout. WAYLAND_DISPLAY and XDG_RUNTIME_DIR name the compositor.
set -uo pipefail
folder=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-weston-shot.XXXXXX") || exit 1
trap 'rm -rf "$folder"' EXIT
# It writes wayland-screenshot-DATE.png into the current folder.
(cd "$folder" && weston-screenshooter) || exit 1
pictures=("$folder"/*.png)
[[ -f ${pictures[0]} ]] || { echo "weston_screenshot: weston-screenshooter wrote no picture" >&2; exit 1; }
cat "${pictures[0]}"
