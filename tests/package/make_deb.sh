#!/usr/bin/env bash
# Builds the .deb from the build tree into BUILD_DIR/deb (replacing an older one) and names it.
#   make_deb.sh CPACK BUILD_DIR
set -euo pipefail
cd "$2"
rm -f deb/valdoro_*.deb
"$1" -G DEB --config CPackConfig.cmake
ls deb/valdoro_*.deb
