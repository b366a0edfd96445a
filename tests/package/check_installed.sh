#!/usr/bin/env bash
# The files `cmake --install` puts under a DESTDIR: the validators accept the desktop entry and the
# AppStream data, the program folder and the command's link, icons drawn at each size, the man page
# (unbroken names, the files beside the program).
#   check_installed.sh ROOT APP_ID SOURCE_DIR   (ROOT holds usr/...)
set -uo pipefail
root=$1
id=$2
source_dir=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

desktop=$root/usr/share/applications/$id.desktop
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
out=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $out ]] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(entry Categories) == "System;Monitor;" ]] || fail "Categories=$(entry Categories)"
[[ $(entry Exec) == valdoro && $(entry Icon) == "$id" ]] || fail "Exec=$(entry Exec) Icon=$(entry Icon)"
# Docks match the window to its entry by the window's WM_CLASS (package_smoke reads the running window's).
[[ $(entry StartupWMClass) == valdoro ]] || fail "StartupWMClass=$(entry StartupWMClass)"
grep -q "<id>$id</id>" "$metainfo" && grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream file does not share the desktop entry's id $id"
shot=$(sed -n 's:.*<image[^>]*>\(.*\)</image>.*:\1:p' "$metainfo")
[[ $shot == https://*/docs/main-window.png && -f $source_dir/docs/main-window.png ]] ||
  fail "the screenshot '$shot' is not the repository's docs/main-window.png"
grep -q '<description>' "$metainfo" || fail "the AppStream file has no description"

# The program folder, one executable and its picture, and /usr/bin/valdoro as a relative link into it.
[[ -x $root/usr/lib/valdoro/valdoro && -f $root/usr/lib/valdoro/backdrop.bmp &&
  $(ls "$root/usr/lib/valdoro" | tr '\n' ' ') == "backdrop.bmp valdoro " ]] ||
  fail "usr/lib/valdoro holds $(ls "$root/usr/lib/valdoro" | tr '\n' ' ')"
# Installed as the README says, stripped: a few megabytes, not the build's debugging information.
[[ $(file -b "$root/usr/lib/valdoro/valdoro") == *", stripped"* ]] ||
  fail "the installed program is not stripped: $(file -b "$root/usr/lib/valdoro/valdoro")"
[[ -L $root/usr/bin/valdoro && $(readlink "$root/usr/bin/valdoro") == ../lib/valdoro/valdoro ]] ||
  fail "usr/bin/valdoro is not the link ../lib/valdoro/valdoro: $(ls -l "$root/usr/bin/valdoro")"
[[ $(cd "$root/usr/bin" && realpath valdoro) == $(realpath "$root/usr/lib/valdoro/valdoro") ]] ||
  fail "usr/bin/valdoro does not lead to the program"

# Each size is drawn at that size: a picture scaled up from 32 pixels would be made of flat blocks.
for size in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png
  [[ $(identify -format '%wx%h' "$png" 2>/dev/null) == "${size}x$size" ]] || { fail "icon $png is not ${size}x$size"; continue; }
  if ((size > 32)); then
    blocks=$(convert "$png" \( +clone -sample 32x32 -sample "${size}x$size" \) -metric AE -compare -format '%[distortion]' info:)
    [[ $blocks =~ ^[0-9]+$ ]] && ((blocks > 0)) || fail "the ${size}-pixel icon is a scaled-up 32-pixel one ($blocks)"
  fi
  colours=$(convert "$png" -alpha on -format '%k' info:)
  ((colours >= 3)) || fail "the ${size}-pixel icon has $colours colours"
done

# The man page renders without warnings and has the sections a user looks for.
page=$root/usr/share/man/man1/valdoro.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) && [[ -z $warnings ]] || fail "man page: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
for section in OPTIONS FILES "EXIT STATUS"; do grep -q "^$section" <<<"$text" || fail "the man page has no $section"; done
for option in --report --json --help --version; do grep -q -- "$option" <<<"$text" || fail "the man page omits $option"; done
! grep -q -- --help-all <<<"$text" || fail "the man page names --help-all, which the program does not take"
# Each verdict and note a --test line can end with, as the program words it.
flat=$(tr -s ' \t\n' ' ' <<<"$text")
for said in "failed:" "interrupted" "parked: another program took the screen" "refresh mismatch" \
  "refresh not measurable" "too many vblanks missed" "ended by a key" "connection lost"; do
  grep -qF -- "$said" <<<"$flat" || fail "the man page does not say how a --test line reads '$said'"
done
# Names are never hyphenated at a line's end ("dis-play", "bitsPer-Pixel"), whatever the width.
for width in 60 80 100; do
  broken=$(MANWIDTH=$width man -l "$page" 2>/dev/null | grep -E '[‐-]$')
  [[ -z $broken ]] || fail "the man page breaks words at $width columns: $broken"
done
# FILES names what the program needs beside it.
for file in backdrop.bmp valdoro; do
  sed -n '/^FILES/,/^[A-Z]/p' <<<"$text" | grep -q "/usr/lib/valdoro/$file" || fail "the man page's FILES omits $file"
done

# What Debian policy asks for in the documentation folder.
doc=$root/usr/share/doc/valdoro
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "no machine-readable copyright file"
gzip -t "$doc/changelog.gz" && zcat "$doc/changelog.gz" | head -n1 | grep -q '^valdoro (' ||
  fail "changelog.gz is not a compressed Debian changelog"

[[ $failures -eq 0 ]] && echo "installed files: all checks passed"
[[ $failures -eq 0 ]]
