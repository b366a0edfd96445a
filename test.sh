#!/usr/bin/env bash
# Installs what is missing, builds Valdoro and its tests, and runs every test (each X server test
# starts and stops its own Xorg server with the dummy video driver).
set -euo pipefail
cd "$(dirname "$0")"
.ci/install-deps
cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
