#!/usr/bin/env bash
# The .deb itself: lintian finds no error or warning, the dependencies come from dpkg-shlibdeps plus
# Qt's xcb platform plugin (every xcb library the program uses, linked shared), the program is stripped, the
# documents Debian asks for are there, and Installed-Size is what the files take.
#   check_deb.sh BUILD_DIR
set -uo pipefail
deb=$(ls "$1"/deb/valdoro_*.deb 2>/dev/null | head -n1)
[[ -f $deb ]] || { echo "FAIL: no .deb in $1/deb"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "lintian $(basename "$deb"):"
lintian --info --fail-on error,warning "$deb" 2>&1 | grep -v '^running with root privileges'
[[ ${PIPESTATUS[0]} -eq 0 ]] || fail "lintian reports errors or warnings"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The xcb extensions are shared libraries of their own packages, so that security updates reach them.
for package in qt6-qpa-plugins hwdata libqt6widgets6 libqt6gui6 libqt6core6 libxcb1 libxcb-randr0 libxcb-present0 \
  libxcb-dri3-0 libxcb-dri2-0 libxcb-xv0 libxcb-screensaver0 libc6; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done

tree=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-deb.XXXXXX")
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
file -b "$tree/usr/lib/valdoro/valdoro" | grep -q ', stripped' || fail "the program is not stripped: $(file -b "$tree/usr/lib/valdoro/valdoro")"
for path in usr/share/doc/valdoro/copyright usr/share/doc/valdoro/changelog.gz usr/lib/valdoro/backdrop.bmp \
  usr/share/man/man1/valdoro.1.gz; do
  [[ -f $tree/$path ]] || fail "the package lacks $path"
done
[[ $(readlink "$tree/usr/bin/valdoro") == ../lib/valdoro/valdoro ]] || fail "usr/bin/valdoro is not the relative link"
# Installed-Size as dpkg-gencontrol counts: files and links rounded up to KiB, 1 KiB for each folder.
counted=$(find "$tree" -printf '%y %s\n' | awk '$1 == "f" || $1 == "l" {kib += int(($2 + 1023) / 1024); next} {kib += 1} END {print kib}')
installed=$(dpkg-deb -f "$deb" Installed-Size)
[[ $installed -eq $counted ]] || fail "Installed-Size is $installed KiB for $counted KiB of files and folders"
echo "size: $(stat -c %s "$deb") bytes"

[[ $failures -eq 0 ]]
