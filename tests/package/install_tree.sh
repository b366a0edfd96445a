#!/usr/bin/env bash
# Installs the build into a fresh DESTDIR as the README tells users to install it (the /usr prefix,
# stripped), as a package would lay it out.
#   install_tree.sh CMAKE BUILD_DIR DESTDIR
set -euo pipefail
rm -rf "$3"
DESTDIR=$3 "$1" --install "$2" --prefix /usr --strip
