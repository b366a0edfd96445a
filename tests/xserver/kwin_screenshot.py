#!/usr/bin/python3
"""KWin's own picture of a whole screen, as a PNG file, through its org.kde.KWin.ScreenShot2 D-Bus API.

  kwin_screenshot.py FILE.png [SCREEN]   (SCREEN: the output's name; the active screen when left out)

KWin writes the raw pixels into a pipe handed over with the call; the reply says their layout. KWin lets
any caller do this only when it was started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1.
"""
import os
import struct
import sys
import threading
import zlib

# QImage formats that KWin hands out, as the byte offsets of red, green and blue in one 4-byte pixel
# (QImage's 32-bit formats are native-endian words: 0xAARRGGBB is B, G, R, A in memory here).
FORMATS = {4: (2, 1, 0), 5: (2, 1, 0), 6: (2, 1, 0), 17: (0, 1, 2), 18: (0, 1, 2), 19: (0, 1, 2)}


def fail(message):
    print(f"kwin_screenshot: {message}", file=sys.stderr)
    sys.exit(1)


def png(width, height, rgb):
    """A PNG file of 8-bit RGB rows."""
    rows = bytearray()
    line = width * 3
    for y in range(height):
        rows += b"\0" + rgb[y * line:(y + 1) * line]

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 1)) + \
        chunk(b"IEND", b"")


def capture(screen):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    # KWin may write before it answers, so the pipe is drained beside the call.
    data = bytearray()

    def drain():
        with os.fdopen(read_end, "rb") as pipe:
            while chunk := pipe.read(1 << 20):
                data.extend(chunk)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    options = {"native-resolution": GLib.Variant("b", True)}
    if screen:
        method, args = "CaptureScreen", GLib.Variant("(sa{sv}h)", (screen, options, 0))
    else:
        method, args = "CaptureActiveScreen", GLib.Variant("(a{sv}h)", (options, 0))
    try:
        reply, _ = bus.call_with_unix_fd_list_sync("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                                   "org.kde.KWin.ScreenShot2", method, args,
                                                   GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000,
                                                   fds, None)
    except GLib.Error as e:
        fail(f"{method} failed: {e.message}")
    finally:
        fds = None  # closes the write end held by the list, so that the reader sees the end
    reader.join(timeout=10)
    if reader.is_alive():
        fail("KWin did not finish writing the picture within 10 s")
    return reply.unpack()[0], data


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: kwin_screenshot.py FILE.png [SCREEN]", file=sys.stderr)
        return 2
    results, data = capture(sys.argv[2] if len(sys.argv) == 3 else "")
    width, height, stride, kind = (results.get(k) for k in ("width", "height", "stride", "format"))
    if results.get("type", "raw") != "raw" or kind not in FORMATS:
        fail(f"a picture of type {results.get('type')} and QImage format {kind}, which this cannot read")
    if not width or not height or stride < width * 4 or len(data) < stride * height:
        fail(f"{len(data)} bytes for {width}x{height} with stride {stride}")
    r, g, b = FORMATS[kind]
    pixels = bytearray()
    for y in range(height):
        pixels += data[y * stride:y * stride + width * 4]
    rgb = bytearray(width * height * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = pixels[r::4], pixels[g::4], pixels[b::4]
    try:
        with open(sys.argv[1], "wb") as f:
            f.write(png(width, height, rgb))
    except OSError as e:
        fail(f"cannot write {sys.argv[1]}: {e.strerror}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
