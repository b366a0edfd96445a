#!/usr/bin/env bash
# Installs what is missing, builds Valdoro and starts it on the current X display.
set -euo pipefail
cd "$(dirname "$0")"
.ci/install-deps
cmake -S . -B build -G Ninja
cmake --build build --target valdoro
exec build/src/valdoro
