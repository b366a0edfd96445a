#!/usr/bin/env bash
# Installs what is missing, builds Valdoro and starts it on the current X display. Without a display it
# shows the program on a private virtual X server instead: the report and two screenshots.
set -euo pipefail
cd "$(dirname "$0")"
.ci/install-deps
cmake -S . -B build -G Ninja
cmake --build build --target valdoro
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run.sh: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set); showing Valdoro on a private virtual X server instead"
  exec tests/xserver/with-xorg.sh tools/virtual_display_tour.sh build/src/valdoro build
fi
exec build/src/valdoro
