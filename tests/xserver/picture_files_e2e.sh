#!/usr/bin/env bash
# The test run's picture as users and strangers make it, on the built program in a folder whose name is
# not UTF-8: a top-down BMP shows upright; a file the run cannot show (missing, empty, truncated, no picture,
# a few bytes that claim 8190x8190 pixels, unreadable, a FIFO, a folder) ends the run before the mode
# changes at all (no CRTC change among RandR's events) and with one line on stderr naming the file, its
# folder's bytes escaped; a file rewritten during a run changes nothing of it, and one rewritten all the
# time during short --test runs never fails a run after its mode change nor shows a mix of two versions.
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
elif kind in ("red", "blue"):  # 160x120, 24 bits, one colour
    data = bmp(160, 120, 24, 0, b"", (b"\x00\x00\xff" if kind == "red" else b"\xff\x00\x00") * 160 * 120)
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

# The file rewritten once the run has begun (another picture, cut short): the run shows the picture it read,
# also when it comes back after another program's mode change parked it, which makes its surfaces again.
output=$(xrandr --current | awk '/ connected primary/ {print $1; exit}')
centre_is() { shot rewritten && printf '%s\n' "512 384 $1" "100 700 $1" "900 100 $1" | pixels_are "$shots/rewritten.png"; }
for rewrite in blue truncated; do
  make_file red
  press_command1 "$window"
  if ! wait_until 10 shows_mode 1024x768 || ! wait_until 10 centre_is "255 0 0" >/dev/null; then
    fail "rewritten $rewrite: the run did not show the red picture: $(centre_is "255 0 0") $(cat "$work/err")"
    continue
  fi
  make_file "$rewrite"
  xrandr --output "$output" --mode 1600x900
  wait_until 10 shows_mode 1600x900 || fail "rewritten $rewrite: the other program's 1600x900 did not stay"
  sleep 0.5
  press_command1 "$window"
  wait_until 10 shows_mode 1024x768 || fail "rewritten $rewrite: a click did not bring the run back"
  sleep 0.5
  wait_until 5 centre_is "255 0 0" >/dev/null ||
    fail "rewritten $rewrite: the run came back without the picture it had read: $(centre_is "255 0 0")"
  xdotool key space
  wait_until 10 shows_mode 1600x900 || fail "rewritten $rewrite: the key did not end the run"
  xrandr --output "$output" --mode "$desktop"
  wait_until 10 shows_mode "$desktop" || fail "rewritten $rewrite: the desktop mode did not come back"
done
[[ ! -s $work/err ]] || fail "rewritten: the runs wrote on stderr: $(cat "$work/err")"
: >"$work/err"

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

# Short --test runs while another program rewrites the picture all the time, in place and cut short first
# (red and blue in turn, each written in three steps): a run either shows one whole picture, or is refused
# before the mode changes (no CRTC change among RandR's events) and says it did not start.
python3 - "$picture" <<'PY' &
import struct, sys, time
path = sys.argv[1]
def bmp(pixel):
    pixels = pixel * 160 * 120
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, 160, 120, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)
pictures = [bmp(b"\x00\x00\xff"), bmp(b"\xff\x00\x00")]
open(path, "wb").write(pictures[0])
k = 0
while True:
    data = pictures[k % 2]
    with open(path, "r+b") as f:
        f.truncate(0)
        for part in (data[:54], data[54:30000], data[30000:]):
            f.write(part)
            f.flush()
            time.sleep(0.004)
    time.sleep(0.01)
    k += 1
PY
writer=$!
pids+=("$writer")
shown_whole() {
  shot stress && local top bottom
  top=$(pixel "$shots/stress.png" 512 100) && bottom=$(pixel "$shots/stress.png" 512 700) &&
    [[ $top == "$bottom" && ($top == "255 0 0" || $top == "0 0 255") ]] || { echo "top $top, bottom $bottom"; return 1; }
}
ran=0 refused=0
wait_until 10 test -s "$picture" || fail "the picture's writer did not start"
for k in $(seq 12); do
  before=$(crtc_changes)
  "$folder/valdoro" --test 1024x768 --seconds 1 --max-missed 100000 >"$work/stress.out" 2>"$work/stress.err" &
  run=$!
  pids+=("$run")
  seen=
  if wait_until 3 shows_mode 1024x768; then
    sleep 0.3
    seen=$(shown_whole) || fail "stress run $k showed a picture that is not one whole version: $seen"
  fi
  wait "$run"
  status=$?
  after=$(crtc_changes)
  if [[ $status -eq 0 ]]; then
    ran=$((ran + 1))
    grep -Eq ': ok(;|$)' "$work/stress.out" || fail "stress run $k: status 0 with '$(cat "$work/stress.out")'"
  else
    refused=$((refused + 1))
    [[ $after == "$before" ]] || fail "stress run $k failed after the mode changed: $(cat "$work/stress.out" "$work/stress.err")"
    [[ $(cat "$work/stress.out") == *"failed: $named: "* &&
       $(cat "$work/stress.err") == "valdoro: the test run did not start: $named: "* ]] ||
      fail "stress run $k: status $status with '$(cat "$work/stress.out" "$work/stress.err")'"
  fi
  shows_mode "$desktop" || fail "stress run $k: the desktop mode is not back (shows $(output_mode))"
done
kill "$writer"
echo "rewritten during short runs: $ran ran, $refused refused before the mode changed"
((ran > 0)) || fail "no run of the rewritten picture ran"

end_checks "picture files end to end"
