#!/usr/bin/env python3
"""An X display that misbehaves, for the start's tests: it listens on the abstract socket of the first free
display number from 7300, prints that number, and serves every client as MODE says until it is killed.
  silent   accepts and never answers
  partial  answers the setup request with the first 8 bytes of a successful reply, then nothing
  refuse   refuses the setup as a server without the client's cookie does (the reason ends in a newline)
  fake_x_server.py MODE"""
import socket
import struct
import sys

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
clients = []
while True:
    client, _ = server.accept()
    clients.append(client)  # kept open: a closed socket would end the client's wait
    if mode == "silent":
        continue
    client.recv(4096)
    if mode == "partial":
        client.sendall(struct.pack("<BBHHH", 1, 0, 11, 0, 100))
    elif mode == "refuse":
        reason = b"Authorization required, but no authorization protocol specified\n"
        padded = reason + b"\0" * (-len(reason) % 4)
        client.sendall(struct.pack("<BBHHH", 0, len(reason), 11, 0, len(padded) // 4) + padded)
