#!/usr/bin/env python3
"""Two clients written from the README's protocol alone talk to the reference server: B's
accepted change reaches A as a push (type 10) with its new revision, never B itself, and A's
edit of the same attribute on the old revision is refused as changed meanwhile.

usage: push_peer.py SERVER USERS_TOOL TYPES MAIN"""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

LOGON, MAIN, CHANGES, PUSH = 1, 3, 7, 10
ENGINEER, PASSWORD = "push-engineer", "push engineer's password"


def frame(kind, payload=b""):
    return struct.pack("<BI", kind, len(payload)) + payload


class Peer:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buffer = b""

    def send(self, kind, payload=b""):
        self.sock.sendall(frame(kind, payload))

    def next(self, timeout=5.0):
        """The next frame as (type, payload), or None when none comes in time."""
        deadline = time.monotonic() + timeout
        while True:
            if len(self.buffer) >= 5:
                kind, length = struct.unpack("<BI", self.buffer[:5])
                if len(self.buffer) >= 5 + length:
                    payload = self.buffer[5:5 + length]
                    self.buffer = self.buffer[5 + length:]
                    return kind, payload
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not data:
                return None
            self.buffer += data

    def expect(self, kind, timeout=5.0):
        while True:
            got = self.next(timeout)
            if got is None:
                return None
            if got[0] == kind:
                return got[1]

    def log_on(self, user=ENGINEER, password=PASSWORD):
        name, secret = user.encode("utf-8"), password.encode("utf-8")
        credentials = struct.pack("<H", len(name)) + name + struct.pack("<H", len(secret)) + secret
        self.send(LOGON, struct.pack("<4HIIB", 4, 0, 0, 0, 0, 0, 0) + credentials)
        answer = self.expect(LOGON)
        assert answer is not None and struct.unpack("<II", answer[8:16]) == (0, 0), answer

    def change(self, document):
        self.send(CHANGES, document.encode("utf-8"))
        answer = self.expect(CHANGES)
        assert answer is not None, "no answer to the changes"
        received, applied = struct.unpack("<II", answer[:8])
        reasons = []
        if len(answer) > 8:
            (count,) = struct.unpack("<I", answer[8:12])
            at = 12
            for _ in range(count):
                index, length = struct.unpack("<IH", answer[at:at + 6])
                reasons.append((index, answer[at + 6:at + 6 + length].decode("utf-8")))
                at += 6 + length
        return received, applied, reasons


def served_channel(peer, unit, register):
    peer.send(MAIN)
    document = peer.expect(MAIN)
    for element in ET.fromstring(document).iter("InUnit"):
        if element.get("parID") == str(unit) and element.get("IDReg") == str(register):
            return element
    raise AssertionError("channel not served")


def main():
    server, users_tool, types, main_file = sys.argv[1:5]
    # Only an engineer's changes are taken: both terminals log on as one.
    accounts = tempfile.mkdtemp()
    users = os.path.join(accounts, "users")
    subprocess.run([users_tool, users, "add", ENGINEER, "engineer"], input=PASSWORD + "\n", text=True, check=True)
    process = subprocess.Popen([server, "--port", "0", "--types", types, "--main", main_file, "--period", "1",
                                "--users", users], stdout=subprocess.PIPE, text=True)
    try:
        port = None
        for line in process.stdout:
            found = re.search(r"listening on port (\d+)", line)
            if found:
                port = int(found.group(1))
                break
        assert port, "the server did not say its port"
        a, b, stranger = Peer(port), Peer(port), Peer(port)
        a.log_on()
        b.log_on()

        base = served_channel(b, 1, 1).get("rev", "0")
        received, applied, reasons = b.change(
            '<Changes><InUnit parID="1" IDReg="1" name="Renamed by B" rev="%s"/></Changes>' % base)
        assert (received, applied, reasons) == (1, 1, []), reasons

        pushed = a.expect(PUSH)
        assert pushed is not None, "A got no push"
        root = ET.fromstring(pushed)
        assert root.tag == "Changes"
        (element,) = list(root)
        assert element.tag == "InUnit" and element.get("name") == "Renamed by B", pushed
        assert int(element.get("rev")) == int(base) + 1, pushed
        assert b.expect(PUSH, 0.7) is None, "B got its own change back"
        assert stranger.expect(PUSH, 0.3) is None, "a connection that did not log on got a push"

        # A, still on the old revision: the name B set is not overwritten, the maximum goes in.
        received, applied, reasons = a.change(
            '<Changes><InUnit parID="1" IDReg="1" name="Renamed by A" rev="%s"/>'
            '<InUnit parID="1" IDReg="2" max="7.5" rev="0"/></Changes>' % base)
        assert (received, applied) == (2, 1), reasons
        assert reasons[0][0] == 0 and "changed meanwhile on another terminal" in reasons[0][1], reasons
        assert a.expect(PUSH, 0.3) is None
        pushed = b.expect(PUSH)
        assert pushed is not None and b'max="7.5"' in pushed and b'rev="1"' in pushed, pushed

        served = served_channel(a, 1, 1)
        assert served.get("name") == "Renamed by B" and served.get("rev") == str(int(base) + 1)
        print("push peer: ok")
    finally:
        process.terminate()
        process.wait(10)
        shutil.rmtree(accounts, ignore_errors=True)


if __name__ == "__main__":
    main()
