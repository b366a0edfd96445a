#!/usr/bin/env bash
# Installs what is missing, builds Valdoro and its tests, and runs every test (each X server test
# starts and stops its own Xorg server with the dummy video driver).
set -euo pipefail
cd "$(dirname "$0")"
.ci/install-deps
cmake -S . -B build -G Ninja
cmake --build build
# At most 8 at once: each X server test runs a server, a program and often a desktop beside it, and their
# timing checks want the cores those need.
jobs=$(nproc)
((jobs > 8)) && jobs=8
ctest --test-dir build --output-on-failure -j "$jobs"
