#!/usr/bin/python3
"""Mutter's own screen and keyboard for the tests, through its remote desktop D-Bus API.

  mutter_session.py serve DIR      holds one remote desktop session with a screen cast of the monitor;
                                   writes DIR/monitor ("WxH HZ"), then DIR/node (the cast's PipeWire
                                   node) once it answers on DIR/session.sock
  mutter_session.py key DIR KEYSYM one press and release through the session's virtual keyboard

Mutter ends a session when the D-Bus connection that made it closes, so one process keeps it for the
whole harness; each key is one line on the socket, answered "ok" once mutter has taken both events.
"""
import os
import socket
import sys

# Keysyms of the key names the tests send; one Latin-1 character is its own keysym.
KEYSYMS = {
    "space": 0x20, "Escape": 0xff1b, "Return": 0xff0d, "Tab": 0xff09, "BackSpace": 0xff08,
    "Shift_L": 0xffe1, "Control_L": 0xffe3, "Alt_L": 0xffe9, "Left": 0xff51, "Up": 0xff52,
    "Right": 0xff53, "Down": 0xff54,
}


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1 and 0x20 < ord(name) < 0x100:
        return ord(name)
    raise ValueError(f"unknown key name {name!r}")


def serve(folder):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, args=None, reply=None, name="org.gnome.Mutter.RemoteDesktop"):
        return bus.call_sync(name, path, interface, method, args,
                             GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 5000, None)

    rd_path = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession",
                   reply="(o)").unpack()[0]
    rd_iface = "org.gnome.Mutter.RemoteDesktop.Session"
    session_id = call(rd_path, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", (rd_iface, "SessionId")), "(v)").unpack()[0]
    sc_path = call("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
                   GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                   "(o)", name="org.gnome.Mutter.ScreenCast").unpack()[0]
    # The primary monitor (an empty connector), without the pointer: the tests look at what is drawn.
    stream_path = call(sc_path, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                       GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)})), "(o)",
                       name="org.gnome.Mutter.ScreenCast").unpack()[0]

    # The monitor as mutter shows it: its current mode's size and refresh.
    monitors = call("/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig", "GetCurrentState",
                    name="org.gnome.Mutter.DisplayConfig").unpack()[1]
    current = [mode for _ids, modes, _props in monitors for mode in modes if mode[6].get("is-current")]
    if not current:
        print("mutter_session: mutter shows no monitor with a current mode", file=sys.stderr)
        return 1
    _name, width, height, refresh = current[0][:4]
    with open(os.path.join(folder, "monitor"), "w") as f:
        f.write(f"{width}x{height} {refresh:.3f}\n")

    loop = GLib.MainLoop()
    node = []

    def stream_added(_conn, _sender, _path, _iface, _signal, params):
        node.append(params.unpack()[0])
        loop.quit()

    def session_closed(*_args):
        print("mutter_session: mutter closed the remote desktop session", file=sys.stderr)
        os._exit(1)

    bus.signal_subscribe(None, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", stream_path, None,
                         Gio.DBusSignalFlags.NONE, stream_added)
    bus.signal_subscribe(None, rd_iface, "Closed", rd_path, None, Gio.DBusSignalFlags.NONE, session_closed)
    call(rd_path, rd_iface, "Start")
    GLib.timeout_add_seconds(10, loop.quit)
    loop.run()
    if not node:
        print("mutter_session: the screen cast named no PipeWire node within 10 s", file=sys.stderr)
        return 1

    def press(sym):
        for state in (True, False):
            call(rd_path, rd_iface, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, state)))

    # Mutter drops the first event of a new virtual keyboard; a Shift takes that place.
    press(KEYSYMS["Shift_L"])

    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(os.path.join(folder, "session.sock"))
    server.listen(4)

    def answer(_fd, _condition):
        conn, _ = server.accept()
        with conn:
            conn.settimeout(5)
            try:
                words = conn.makefile().readline().split()
                if len(words) != 2 or words[0] != "key":
                    raise ValueError("expected: key KEYSYM")
                press(keysym(words[1]))
                conn.sendall(b"ok\n")
            except (ValueError, GLib.Error, OSError) as e:
                conn.sendall(f"error {e}\n".encode())
        return True

    GLib.io_add_watch(server.fileno(), GLib.IO_IN, answer)
    with open(os.path.join(folder, "node.tmp"), "w") as f:
        f.write(f"{node[0]}\n")
    os.rename(os.path.join(folder, "node.tmp"), os.path.join(folder, "node"))
    GLib.MainLoop().run()
    return 0


def key(folder, name):
    try:
        keysym(name)
    except ValueError as e:
        print(f"mutter_session: {e}", file=sys.stderr)
        return 2
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        try:
            s.connect(os.path.join(folder, "session.sock"))
            s.sendall(f"key {name}\n".encode())
            reply = s.makefile().readline().strip()
        except OSError as e:
            print(f"mutter_session: the session does not answer: {e}", file=sys.stderr)
            return 1
    if reply != "ok":
        print(f"mutter_session: {reply or 'no answer'}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        sys.exit(serve(sys.argv[2]))
    if len(sys.argv) == 4 and sys.argv[1] == "key":
        sys.exit(key(sys.argv[2], sys.argv[3]))
    print("usage: mutter_session.py serve DIR | key DIR KEYSYM", file=sys.stderr)
    sys.exit(2)
