#!/usr/bin/env python3
"""An X display that misbehaves, for the start's tests: it listens on the abstract socket of the first free
display number from 7300, prints that number, and serves every client as MODE says until it is killed.
  silent   accepts and never answers
  partial  answers the setup request with the first 8 bytes of a successful reply, then nothing
  refuse   refuses the setup as a server without the client's cookie does (the reason ends in a newline)
  errors   accepts the setup (one 24-bit TrueColor screen), then answers every request with error packets
           whose sequence numbers are ahead of the client's requests
  closes   accepts the setup, then closes the connection when the first requests come
  breaks   passes each client on to the real display DISPLAY names, and closes its connection once it asks
           for the XVideo extension (the program's capability probes, after the toolkit has connected)
  fake_x_server.py MODE"""
import os
import re
import socket
import struct
import sys
import threading

mode = sys.argv[1]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
for number in range(7300, 7400):
    try:
        server.bind("\0/tmp/.X11-unix/X%d" % number)
        break
    except OSError:
        continue
else:
    sys.exit("fake_x_server: no free display number")
server.listen(16)
print(number, flush=True)


def setup_reply():
    """A successful setup: one 640x480 screen of depth 24 with one TrueColor visual."""
    vendor = b"valdoro-fake"
    vendor += b"\0" * (-len(vendor) % 4)
    formats = struct.pack("<BBB5x", 24, 32, 32)
    visual = struct.pack("<IBBHIII4x", 0x21, 4, 8, 256, 0xFF0000, 0xFF00, 0xFF)
    depth = struct.pack("<BxH4x", 24, 1) + visual
    screen = struct.pack("<IIIIIHHHHHHIBBBB", 0x100, 0x20, 0xFFFFFF, 0, 0, 640, 480, 169, 127, 1, 1, 0x21, 0, 0, 24,
                         1) + depth
    body = (struct.pack("<IIIIHHBBBBBBBB4x", 0, 0x200000, 0x1FFFFF, 0, len("valdoro-fake"), 65535, 1, 1, 0, 0, 32, 32,
                        8, 255) + vendor + formats + screen)
    return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body


def error_packets(count, first):
    """BadImplementation errors for requests the client has not sent."""
    return b"".join(struct.pack("<BBHIHB21x", 0, 17, (first + k) & 0xFFFF, 0, 0, 1) for k in range(count))


def pass_on(client):
    """Forwards one client to the real display until it asks for XVideo, then closes both ends."""
    number = int(re.match(r"^[^:]*:(\d+)", os.environ["DISPLAY"]).group(1))
    real = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        real.connect("\0/tmp/.X11-unix/X%d" % number)
    except OSError:
        real.connect("/tmp/.X11-unix/X%d" % number)

    def answers():
        try:
            while data := real.recv(65536):
                client.sendall(data)
        except OSError:
            pass

    threading.Thread(target=answers, daemon=True).start()
    try:
        while data := client.recv(65536):
            if b"XVideo" in data:
                break
            real.sendall(data)
    except OSError:
        pass
    for end in (client, real):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        end.close()


clients = []
while True:
    client, _ = server.accept()
    clients.append(client)  # kept open: a closed socket would end the client's wait
    if mode == "silent":
        continue
    if mode == "breaks":
        threading.Thread(target=pass_on, args=(client,), daemon=True).start()
        continue
    client.recv(4096)
    if mode == "partial":
        client.sendall(struct.pack("<BBHHH", 1, 0, 11, 0, 100))
    elif mode == "refuse":
        reason = b"Authorization required, but no authorization protocol specified\n"
        padded = reason + b"\0" * (-len(reason) % 4)
        client.sendall(struct.pack("<BBHHH", 0, len(reason), 11, 0, len(padded) // 4) + padded)
    elif mode == "errors":
        client.sendall(setup_reply())
        try:
            client.recv(4096)
            client.sendall(error_packets(16, 1000))
        except OSError:
            pass
    elif mode == "closes":
        client.sendall(setup_reply())
        client.recv(4096)
        client.close()
        clients.remove(client)
