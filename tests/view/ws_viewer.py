"""A viewer of `rangefinder view` on Python's standard library alone, for
tests that run it on a host of a test network: it opens the scans'
WebSocket, says "ready" after each scan as the page does, and writes a line
for each thing it gets ("info", "scan SEQUENCE", "ended REASON", "closed")
until the connection closes or the time given passes.

    python3 ws_viewer.py HOST:PORT SECONDS
"""

import os
import socket
import struct
import sys
import time


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def masked(opcode, payload):
    mask = os.urandom(4)
    body = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + body


def main():
    host, seconds = sys.argv[1], float(sys.argv[2])
    address, port = host.rsplit(":", 1)
    end = time.monotonic() + seconds
    conn = socket.create_connection((address, int(port)), timeout=seconds)
    conn.sendall(("GET /scans HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
                  % host).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += read_exactly(conn, 1)
    print(head.split(b"\r\n")[0].decode(), flush=True)
    try:
        while time.monotonic() < end:
            conn.settimeout(max(0.1, end - time.monotonic()))
            first, second = read_exactly(conn, 2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", read_exactly(conn, 2))[0]
            elif length == 127:
                length = struct.unpack(">Q", read_exactly(conn, 8))[0]
            payload = read_exactly(conn, length)
            opcode = first & 0x0F
            if opcode == 2:
                print("scan %d" % struct.unpack_from("<d", payload, 24)[0], flush=True)
                conn.sendall(masked(1, b"ready"))
            elif opcode == 1:
                text = payload.decode()
                if '"kind":"ended"' in text:
                    print("ended " + text, flush=True)
                elif '"kind":"info"' in text:
                    print("info", flush=True)
            elif opcode == 8:
                break
            elif opcode == 9:
                conn.sendall(bytes([0x8A, 0x80 | len(payload)]) + b"\0\0\0\0" + payload)
    except (EOFError, socket.timeout, ConnectionError):
        pass
    print("closed", flush=True)


if __name__ == "__main__":
    main()
