#!/usr/bin/env python3
"""An independent peer of the reference server: speaks the log-on frame with credentials over a
plain socket, as a client written from the README's protocol section would, and checks the
accounts and roles: who may log on, and who may change the configuration.

Run from ctest: logon_peer.py SERVER USERS_TOOL TYPES MAIN
"""

import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SERVER, USERS_TOOL, TYPES, MAIN = sys.argv[1:5]

ENGINEER, ENGINEER_PASSWORD = "anna", "correct horse battery"
VIEWER, VIEWER_PASSWORD = "viktor", "viewer's own ключ"
WRONG_PASSWORD = "Tr0ub4dor&3-not-it"

ACCEPTED, WRONG, PLAIN, LATER = 0, 1, 2, 3
ANONYMOUS, ROLE_VIEWER, ROLE_OPERATOR, ROLE_ENGINEER = 0, 1, 2, 3


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def users(path, *args, password=None):
    return subprocess.run([USERS_TOOL, path, *args], input=password, capture_output=True, text=True, timeout=60)


class Server:
    def __init__(self, *extra):
        self.log = tempfile.NamedTemporaryFile("w+", suffix=".log", delete=False)
        self.proc = subprocess.Popen([SERVER, "--port", "0", "--types", TYPES, "--main", MAIN, *extra],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            m = re.search(r"listening on port (\d+)", self.text())
            if m:
                self.port = int(m.group(1))
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("server did not start:\n" + self.text())

    def text(self):
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, pattern, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.text()):
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()
        os.unlink(self.log.name)


class Peer:
    """One connection; source picks the loopback address it comes from (the back-off is per address)."""

    def __init__(self, port, source="127.0.0.1"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))

    def close(self):
        self.sock.close()

    def send(self, kind, payload=b""):
        self.sock.sendall(struct.pack("<BI", kind, len(payload)) + payload)

    def exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed by the server")
            data += chunk
        return data

    def frame(self, kind):
        """The next frame of this type (pushed values in between are skipped)."""
        while True:
            t, n = struct.unpack("<BI", self.exact(5))
            payload = self.exact(n)
            if t == kind:
                return payload

    def logon(self, user=None, password=None, raw_credentials=None):
        payload = struct.pack("<4HIIB", 1, 0, 0, 0, 0, 0, 0)
        assert len(payload) == 17
        if raw_credentials is not None:
            payload += raw_credentials
        elif user is not None:
            u, p = user.encode("utf-8"), password.encode("utf-8")
            payload += struct.pack("<H", len(u)) + u + struct.pack("<H", len(p)) + p
        self.send(1, payload)
        answer = self.frame(1)
        assert len(answer) >= 16
        outcome, second = struct.unpack_from("<II", answer, 8)
        return answer[0], outcome, second

    def main_definitions(self):
        self.send(3)
        return self.frame(3).decode("utf-8")

    def change(self, document):
        """Sends a change document; returns (received, applied, [(index, reason)])."""
        self.send(7, document.encode("utf-8"))
        answer = self.frame(7)
        received, applied = struct.unpack_from("<II", answer, 0)
        refused = []
        if len(answer) > 8:
            (count,) = struct.unpack_from("<I", answer, 8)
            at = 12
            for _ in range(count):
                index, length = struct.unpack_from("<IH", answer, at)
                at += 6
                refused.append((index, answer[at:at + length].decode("utf-8")))
                at += length
        return received, applied, refused


RENAME = '<Changes><Phdev id="1" name="{}"/></Changes>'


def unit_name(document, unit_id="1"):
    m = re.search(r'<Phdev id="%s"[^>]*\bname="([^"]*)"' % unit_id, document)
    return m.group(1) if m else None


class AccountsFileTool(unittest.TestCase):
    def test_add_list_replace_remove(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "users")
            r = users(path, "add", ENGINEER, "engineer", password=ENGINEER_PASSWORD + "\n")
            self.assertEqual(r.returncode, 0, r.stderr)
            r = users(path, "add", VIEWER, "viewer", password=VIEWER_PASSWORD + "\n")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
            text = read(path)
            self.assertNotIn(ENGINEER_PASSWORD, text)
            self.assertNotIn(VIEWER_PASSWORD, text)
            self.assertEqual(len(re.findall(r"^[^#\n][^:\n]*:\w+:\$argon2id\$", text, re.M)), 2, text)
            r = users(path, "list")
            self.assertEqual(r.stdout.splitlines(), [ENGINEER + " engineer", VIEWER + " viewer"])
            # The same name again replaces the account, with its new role and password.
            r = users(path, "add", VIEWER, "operator", password="another one\n")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(users(path, "list").stdout.splitlines(), [ENGINEER + " engineer", VIEWER + " operator"])
            self.assertNotEqual(read(path), text)
            r = users(path, "remove", ENGINEER)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(users(path, "list").stdout.splitlines(), [VIEWER + " operator"])
            self.assertEqual(sorted(os.listdir(d)), ["users"], "no temporary file is left beside it")

    def test_refusals_change_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "users")
            self.assertEqual(users(path, "add", ENGINEER, "engineer", password="pw\n").returncode, 0)
            before = read(path)
            cases = [
                (("add", "bob", "admin"), "pw\n", "unknown role"),
                (("add", "bo:b", "viewer"), "pw\n", "user name"),
                (("add", "x" * 65, "viewer"), "pw\n", "longer than 64"),
                (("add", "bob", "viewer"), "\n", "empty"),
                (("add", "bob", "viewer"), "", "no password"),
                (("add", "bob", "viewer"), "p" * 257 + "\n", "longer than 256"),
                (("remove", "nobody"), None, "no account"),
            ]
            for args, stdin, why in cases:
                with self.subTest(args=args):
                    r = users(path, *args, password=stdin)
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertIn(why, r.stderr)
                    self.assertEqual(read(path), before)
            # A file with a line that is no account is refused, by the tool and by the server.
            with open(path, "a", encoding="utf-8") as f:
                f.write("mallory:engineer:plaintext-password\n")
            r = users(path, "list")
            self.assertEqual(r.returncode, 1)
            self.assertIn(":3:", r.stderr)
            p = subprocess.run([SERVER, "--port", "0", "--types", TYPES, "--main", MAIN, "--users", path],
                               capture_output=True, text=True, timeout=30)
            self.assertEqual(p.returncode, 1)
            self.assertIn("Argon2id", p.stderr)


class WithAccounts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.users = os.path.join(cls.dir.name, "users")
        users(cls.users, "add", ENGINEER, "engineer", password=ENGINEER_PASSWORD + "\n").check_returncode()
        users(cls.users, "add", VIEWER, "viewer", password=VIEWER_PASSWORD + "\n").check_returncode()
        cls.bases = os.path.join(cls.dir.name, "bases")
        cls.server = Server("--users", cls.users, "--bases", cls.bases, "--period", "0.2")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.dir.cleanup()

    def peer(self, source="127.0.0.1"):
        p = Peer(self.server.port, source)
        self.addCleanup(p.close)
        return p

    def test_anonymous_change_is_refused_and_nothing_changes(self):
        p = self.peer("127.0.0.11")
        self.assertEqual(p.logon(), (ANONYMOUS, ACCEPTED, 0))
        before = p.main_definitions()
        received, applied, refused = p.change(RENAME.format("Taken over"))
        self.assertEqual((received, applied), (1, 0))
        self.assertEqual(len(refused), 1)
        self.assertIn("engineer", refused[0][1])
        self.assertEqual(self.peer("127.0.0.11").main_definitions(), before)
        self.assertFalse(os.path.exists(os.path.join(self.bases, "configuration-changes.xml")))

    def test_viewer_change_is_refused_with_a_reason(self):
        p = self.peer("127.0.0.12")
        self.assertEqual(p.logon(VIEWER, VIEWER_PASSWORD), (ROLE_VIEWER, ACCEPTED, 0))
        before = p.main_definitions()
        received, applied, refused = p.change(
            '<Changes><Phdev id="1" name="V"/><InUnit parID="1" IDReg="1" name="W"/></Changes>')
        self.assertEqual((received, applied), (2, 0))
        self.assertEqual([i for i, _ in refused], [0, 1])
        self.assertIn('user "%s" is a viewer' % VIEWER, refused[0][1])
        self.assertEqual(p.main_definitions(), before)

    def test_engineer_change_is_applied(self):
        p = self.peer("127.0.0.13")
        self.assertEqual(p.logon(ENGINEER, ENGINEER_PASSWORD), (ROLE_ENGINEER, ACCEPTED, 0))
        self.assertEqual(p.change(RENAME.format("Boiler by anna")), (1, 1, []))
        self.assertEqual(unit_name(self.peer("127.0.0.13").main_definitions()), "Boiler by anna")
        kept = read(os.path.join(self.bases, "configuration-changes.xml"))
        self.assertIn("Boiler by anna", kept)
        self.assertTrue(self.server.wait_for(r'from 127\.0\.0\.13 accepted, user "anna" \(engineer\)'))

    def test_wrong_password_is_refused_and_logged_without_it(self):
        p = self.peer("127.0.0.14")
        self.assertEqual(p.logon(ENGINEER, WRONG_PASSWORD), (ANONYMOUS, WRONG, 0))
        # Refused means refused: the connection has not logged on, its changes are not taken.
        p.sock.settimeout(1.5)
        with self.assertRaises(TimeoutError):
            p.change(RENAME.format("Sneaked in"))
        self.assertNotEqual(unit_name(self.peer("127.0.0.14").main_definitions()), "Sneaked in")
        self.assertTrue(self.server.wait_for(r'log-on from 127\.0\.0\.14 refused: wrong password for user "anna"'))
        # A name that is no account is not repeated (it may be a password typed in the wrong field).
        q = self.peer("127.0.0.15")
        self.assertEqual(q.logon(WRONG_PASSWORD, "x")[1], WRONG)
        self.assertTrue(self.server.wait_for(r"log-on from 127\.0\.0\.15 refused: unknown user name"))
        log = self.server.text()
        for secret in (WRONG_PASSWORD, ENGINEER_PASSWORD, VIEWER_PASSWORD):
            self.assertNotIn(secret, log)

    def test_overlong_or_malformed_credentials_are_wrong_credentials(self):
        u = ENGINEER.encode()
        cases = {
            "name of 65 bytes": ("é" * 32 + "x", ENGINEER_PASSWORD),
            "password of 257 bytes": (ENGINEER, ENGINEER_PASSWORD + "x" * (257 - len(ENGINEER_PASSWORD))),
        }
        raw = {
            "password length past the frame": struct.pack("<H", len(u)) + u + struct.pack("<H", 500) + b"abc",
            "name length without a password": struct.pack("<H", len(u)) + u,
            "one stray byte": b"\x00",
            "bytes after the password": struct.pack("<H", len(u)) + u + struct.pack("<H", 2) + b"pwEXTRA",
        }
        for n, (name, (user, password)) in enumerate(cases.items()):
            with self.subTest(name):
                self.assertEqual(len(user.encode()) > 64 or len(password.encode()) > 256, True)
                p = self.peer("127.0.1.%d" % (n + 1))
                self.assertEqual(p.logon(user, password), (ANONYMOUS, WRONG, 0))
        # 64 and 256 bytes are still taken (and checked: wrong here, but not for length).
        self.assertEqual(self.peer("127.0.1.9").logon("n" * 64, "p" * 256), (ANONYMOUS, WRONG, 0))
        self.assertTrue(self.server.wait_for(r"127\.0\.1\.9 refused: unknown user name"))
        for n, (name, block) in enumerate(raw.items()):
            with self.subTest(name):
                p = self.peer("127.0.2.%d" % (n + 1))
                self.assertEqual(p.logon(raw_credentials=block), (ANONYMOUS, WRONG, 0))
        self.assertTrue(self.server.wait_for(r"127\.0\.1\.1 refused: user name or password too long"))
        self.assertTrue(self.server.wait_for(r"127\.0\.2\.1 refused: credentials that do not fit the frame"))

    def test_backoff_doubles_per_address_and_other_addresses_are_served(self):
        source = "127.0.0.16"
        self.assertEqual(self.peer(source).logon(ENGINEER, WRONG_PASSWORD)[1], WRONG)
        self.assertTrue(self.server.wait_for(r"127\.0\.0\.16 is checked after 1 s"))
        # While it waits even the right password is answered "try again later", at once.
        started = time.monotonic()
        self.assertEqual(self.peer(source).logon(ENGINEER, ENGINEER_PASSWORD), (ANONYMOUS, LATER, 0))
        self.assertLess(time.monotonic() - started, 0.5)
        # Another address is not held back, and anonymous viewers of the same address neither.
        self.assertEqual(self.peer("127.0.0.17").logon(ENGINEER, ENGINEER_PASSWORD), (ROLE_ENGINEER, ACCEPTED, 0))
        self.assertEqual(self.peer(source).logon(), (ANONYMOUS, ACCEPTED, 0))

        def fail_once_allowed():
            deadline = time.monotonic() + 40
            while time.monotonic() < deadline:
                outcome = self.peer(source).logon(ENGINEER, WRONG_PASSWORD)[1]
                if outcome != LATER:
                    return outcome
                time.sleep(0.1)
            return None

        self.assertEqual(fail_once_allowed(), WRONG)
        self.assertTrue(self.server.wait_for(r"127\.0\.0\.16 is checked after 2 s"))
        started = time.monotonic()
        self.assertEqual(fail_once_allowed(), WRONG)
        self.assertGreater(time.monotonic() - started, 1.5, "the second wait is twice the first")
        self.assertTrue(self.server.wait_for(r"127\.0\.0\.16 is checked after 4 s"))
        # Once the wait is over the right password logs on, and the address starts afresh.
        deadline = time.monotonic() + 10
        while True:
            answer = self.peer(source).logon(ENGINEER, ENGINEER_PASSWORD)
            if answer[1] != LATER or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(answer, (ROLE_ENGINEER, ACCEPTED, 0))
        self.assertEqual(self.peer(source).logon(ENGINEER, WRONG_PASSWORD)[1], WRONG)
        self.assertTrue(self.server.wait_for(r"127\.0\.0\.16 is checked after 4 s[\s\S]*"
                                             r"127\.0\.0\.16 is checked after 1 s"))


    def test_parallel_guesses_from_one_address_get_one_check(self):
        peers = [self.peer("127.0.3.1") for _ in range(4)]
        u, p = ENGINEER.encode(), WRONG_PASSWORD.encode()
        frame = struct.pack("<4HIIB", 1, 0, 0, 0, 0, 0, 0) + struct.pack("<H", len(u)) + u + struct.pack("<H", len(p)) + p
        for q in peers:  # all sent before any answer is read
            q.send(1, frame)
        outcomes = sorted(struct.unpack_from("<I", q.frame(1), 8)[0] for q in peers)
        self.assertEqual(outcomes, [WRONG, LATER, LATER, LATER])


class WithoutAccounts(unittest.TestCase):
    def test_everyone_is_an_anonymous_viewer_and_changes_say_how_to_add_accounts(self):
        server = Server("--period", "0.2")
        self.addCleanup(server.stop)
        p = Peer(server.port)
        self.addCleanup(p.close)
        # Credentials are ignored: anonymous, accepted.
        self.assertEqual(p.logon(ENGINEER, ENGINEER_PASSWORD), (ANONYMOUS, ACCEPTED, 0))
        before = p.main_definitions()
        received, applied, refused = p.change(RENAME.format("Nobody's"))
        self.assertEqual((received, applied), (1, 0))
        self.assertIn("--users", refused[0][1])
        self.assertIn("mervalo_users", refused[0][1])
        self.assertEqual(p.main_definitions(), before)
        # An old terminal's 17 bytes log on as before.
        q = Peer(server.port)
        self.addCleanup(q.close)
        self.assertEqual(q.logon(), (ANONYMOUS, ACCEPTED, 0))
        self.assertNotIn(ENGINEER_PASSWORD, server.text())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
