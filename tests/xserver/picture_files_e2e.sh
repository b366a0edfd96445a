#!/usr/bin/env bash
# The test run's picture as users and strangers make it, on the built program in a folder whose name is
# not UTF-8: a top-down BMP shows upright; a file the run cannot show (missing, empty, truncated, no picture,
# a few bytes that claim 8190x8190 pixels, unreadable, a FIFO, a folder) ends the run before the mode
# changes at all (no CRTC change among RandR's events) and with one line on stderr naming the file, its
# folder's bytes escaped.
#   picture_files_e2e.sh VALDORO   (DISPLAY is the private test server; SHOTS=DIR keeps the screenshots)
set -uo pipefail
valdoro=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks pictures
export XDG_RUNTIME_DIR=$work

folder=$work/latin1_$'\xfc\xe9'_dir
picture=$folder/backdrop.bmp
named="$work/latin1_\\xfc\\xe9_dir/backdrop.bmp"  # as the line shows it
install_program "$folder" || fail "the program could not be copied to $folder"

# make_file KIND: writes the picture of that kind.
make_file() {
  python3 - "$1" "$picture" <<'PY'
import struct, sys, zlib
kind, path = sys.argv[1], sys.argv[2]
def bmp(width, height, bits, compression, palette, pixels):
    offset = 14 + 40 + len(palette)
    return (b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                        len(palette) // 4, 0) + palette + pixels)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
if kind == "top-down":  # 160x120, 24 bits, first rows (the top) yellow, the others blue
    rows = [(b"\x00\xff\xff" if y < 60 else b"\xff\x00\x00") * 160 for y in range(120)]
    data = bmp(160, -120, 24, 0, b"", b"".join(rows))
elif kind == "rle8":  # 8190x8190 in a kilobyte: an empty palette, then the end of the bitmap
    data = bmp(8190, 8190, 8, 1, b"\0" * 1024, b"\x00\x01")
elif kind == "png":  # 8190x8190: the header, one empty data chunk
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8190, 8190, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"")) + chunk(b"IEND", b""))
elif kind == "truncated":  # the top-down picture's first 30 rows
    rows = [b"\xff\x00\x00" * 160 for y in range(30)]
    data = bmp(160, -120, 24, 0, b"", b"".join(rows))
elif kind == "text":
    data = b"not a picture\n"
elif kind == "empty":
    data = b""
open(path, "wb").write(data)
PY
}

watch_crtc_changes

"$folder/valdoro" >"$work/out" 2>"$work/err" &
pid=$!
pids+=("$pid")
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1)
[[ -n $window ]] || { fail "the main window did not appear: $(cat "$work/err")"; end_checks pictures; exit 1; }
desktop=$(output_mode)
err_lines() { wc -l <"$work/err"; }
has_lines() { (($(err_lines) >= $1)); }

# The top-down picture fills 1024x768 the right way up.
make_file top-down
choose_mode "$window" 1024x768 || fail "top-down: 1024x768 could not be chosen in the list"
press_command1 "$window"
upright() { shot top-down && printf '%s\n' "512 100 255 255 0" "512 660 0 0 255" | pixels_are "$shots/top-down.png"; }
if wait_until 10 shows_mode 1024x768; then
  wait_until 10 upright >/dev/null || fail "top-down: the picture is not shown upright: $(upright)"
  xdotool key space
else
  fail "top-down: the run did not start: $(cat "$work/err")"
fi
wait_until 10 shows_mode "$desktop" || fail "top-down: the desktop mode did not come back"
[[ ! -s $work/err ]] || fail "top-down: the run wrote on stderr: $(cat "$work/err")"

# Each file the run cannot show: one more line on stderr, naming the file and why, and no mode change.
cases=(
  "missing|cannot be opened (No such file or directory)"
  "empty|is not a picture"
  "truncated|shorter than its BMP header says (truncated)"
  "text|is not a picture"
  "rle8|8190x8190 pixels, more than four times the 2073600 of the output's largest mode"
  "png|8190x8190 pixels, more than four times the 2073600 of the output's largest mode"
  "fifo|is not a regular file"
  "folder|is not a regular file"
)
# Root reads a file whatever its mode bits.
(($(id -u) == 0)) || cases+=("unreadable|cannot be opened (Permission denied)")
choose_mode "$window" 1024x768 || fail "1024x768 could not be chosen in the list"
for c in "${cases[@]}"; do
  kind=${c%%|*}
  why=${c#*|}
  rm -rf "$picture"
  case $kind in
    missing) ;;
    fifo) mkfifo "$picture" ;;
    folder) mkdir "$picture" ;;
    unreadable) make_file top-down && chmod 000 "$picture" ;;
    *) make_file "$kind" ;;
  esac
  before=$(err_lines)
  changes=$(crtc_changes)
  press_command1 "$window"
  if wait_until 10 has_lines $((before + 1)); then
    line=$(tail -n1 "$work/err")
    [[ $line == "valdoro: the test run did not start: "*"$named: "*"$why"* ]] || fail "$kind: the line is '$line'"
  else
    fail "$kind: no line on stderr says why the run did not start"
  fi
  [[ $(crtc_changes) == "$changes" ]] || fail "$kind: the mode changed for a run that could not start"
  shows_mode "$desktop" || fail "$kind: the desktop mode is not shown (shows $(output_mode))"
  kill -0 "$pid" 2>/dev/null || fail "$kind: the program ended"
done
rm -rf "$picture"
[[ $(err_lines) -eq ${#cases[@]} ]] || fail "stderr has more than one line a run: $(cat "$work/err")"
kill "$pid"
wait "$pid" 2>/dev/null

end_checks "picture files end to end"
