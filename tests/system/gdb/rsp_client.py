#!/usr/bin/env python3
"""A minimal GDB remote protocol client for the stub's system tests: what gdb-multiarch cannot
be made to do on cue (send the 0x03 byte while the core runs, send broken packets).

Usage as a library: c = Client(port); c.cmd('g'); c.send_raw(b'\\x03'); c.reply()
"""
import socket
import sys
import time


class Client:
    def __init__(self, port, timeout=30):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buf = b""

    @staticmethod
    def frame(payload):
        data = payload.encode() if isinstance(payload, str) else payload
        return b"$" + data + b"#" + ("%02x" % (sum(data) & 0xFF)).encode()

    def send_raw(self, data):
        self.s.sendall(data)

    def _byte(self):
        while not self.buf:
            chunk = self.s.recv(4096)
            if not chunk:
                raise EOFError("connection closed")
            self.buf += chunk
        b, self.buf = self.buf[:1], self.buf[1:]
        return b

    def reply(self):
        """The next packet's payload (acks skipped); the checksum is checked."""
        while True:
            b = self._byte()
            if b == b"$":
                break
            if b not in (b"+", b"-"):
                raise ValueError("unexpected byte %r" % b)
        data = b""
        while True:
            b = self._byte()
            if b == b"#":
                break
            data += b
        cs = self._byte() + self._byte()
        if int(cs, 16) != sum(data) & 0xFF:
            raise ValueError("bad checksum in reply")
        self.send_raw(b"+")
        out, i = b"", 0
        while i < len(data):
            if data[i:i + 1] == b"}":
                out += bytes([data[i + 1] ^ 0x20])
                i += 2
            else:
                out += data[i:i + 1]
                i += 1
        return out.decode("latin-1")

    def ack(self):
        """The next acknowledgement byte."""
        while True:
            b = self._byte()
            if b in (b"+", b"-"):
                return b.decode()

    def cmd(self, payload):
        self.send_raw(self.frame(payload))
        return self.reply()

    def reg(self, n):
        v = self.cmd("p%x" % n)
        return int.from_bytes(bytes.fromhex(v), "little")


if __name__ == "__main__":
    c = Client(int(sys.argv[1]))
    for p in sys.argv[2:]:
        if p == "^C":
            time.sleep(0.5)
            c.send_raw(b"\x03")
            print(c.reply())
        elif p.startswith("sleep"):
            time.sleep(float(p[5:]))
        else:
            print(p, "->", c.cmd(p))
