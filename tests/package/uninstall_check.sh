#!/usr/bin/env bash
# The README's removal of an installed build: installed into a fresh DESTDIR as it says, then every file
# named in install_manifest.txt removed (its paths are the installed ones, here under DESTDIR), which leaves
# no file and no link behind.
#   uninstall_check.sh CMAKE BUILD_DIR DESTDIR
set -uo pipefail
cmake=$1
build=$2
root=$3
rm -rf "$root"
DESTDIR=$root "$cmake" --install "$build" --prefix /usr --strip >/dev/null || { echo "FAIL: cmake --install failed"; exit 1; }
manifest=$build/install_manifest.txt
[[ -s $manifest ]] || { echo "FAIL: no $manifest after the install"; exit 1; }
grep -qx /usr/bin/valdoro "$manifest" || { echo "FAIL: the manifest misses /usr/bin/valdoro"; exit 1; }
sed "s|^|$root|" "$manifest" | xargs rm || { echo "FAIL: xargs rm of install_manifest.txt's files failed"; exit 1; }
left=$(find "$root" ! -type d)
rm -rf "$root"
[[ -z $left ]] || { echo "FAIL: left after the removal: $left"; exit 1; }
echo "uninstall: every installed file removed"
