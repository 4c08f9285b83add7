#!/usr/bin/env python3
"""Python's ssl module against the reference server run with a certificate: a log-on over
TLS is answered as accepted and the type definitions arrive whole; a plain client that sends
the same log-on gets no frame.

Usage: tls_peer.py SERVER FIXTURE_DIR WORK_DIR
"""
import os
import re
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import time

server_program, fixtures, work = sys.argv[1:4]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
cert, key = os.path.join(work, "server.pem"), os.path.join(work, "server.key")
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)

types_path = os.path.join(fixtures, "types.xml")
server = subprocess.Popen([server_program, "--port", "0", "--types", types_path,
                           "--main", os.path.join(fixtures, "main.xml"),
                           "--tls-cert", cert, "--tls-key", key],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def read_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("stream ended after %d of %d bytes" % (len(data), count))
        data += chunk
    return data


def read_frame(sock):
    header = read_exact(sock, 5)
    length = struct.unpack("<I", header[1:])[0]
    return header[0], read_exact(sock, length)


# The log-on frame of protocol version 4: 17 bytes, the version in the first four 16-bit words.
LOGON = bytes([1]) + struct.pack("<I", 17) + struct.pack("<4H", 4, 0, 0, 0) + bytes(9)

try:
    port = None
    deadline = time.monotonic() + 10
    while port is None and time.monotonic() < deadline:
        line = server.stdout.readline()
        match = re.search(r"listening on port (\d+)", line)
        if match:
            port = int(match.group(1))
    check(port is not None, "the server did not start")

    # The certificate checked as any TLS client would: it names 127.0.0.1 and is the trust root.
    context = ssl.create_default_context(cafile=cert)
    check(context.minimum_version <= ssl.TLSVersion.TLSv1_2, "python's own floor")
    with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
        with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            check(tls.version() in ("TLSv1.2", "TLSv1.3"), "TLS version %s" % tls.version())
            tls.sendall(LOGON)
            kind, payload = read_frame(tls)
            check(kind == 1 and len(payload) >= 16, "log-on answer of type %d, %d bytes" % (kind, len(payload)))
            refused = struct.unpack("<ii", payload[8:16])
            check(refused == (0, 0), "log-on refused: %s" % (refused,))
            tls.sendall(bytes([2]) + struct.pack("<I", 0))
            kind, payload = read_frame(tls)
            with open(types_path, "rb") as f:
                check(kind == 2 and payload == f.read(), "type definitions differ from the file")

    # A client that does not check the certificate at all still gets TLS 1.2 at least.
    old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    old.check_hostname = False
    old.verify_mode = ssl.CERT_NONE
    old.maximum_version = ssl.TLSVersion.TLSv1_2
    with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
        with old.wrap_socket(raw) as tls:
            check(tls.version() == "TLSv1.2", "TLS 1.2 client got %s" % tls.version())
            tls.sendall(LOGON)
            check(read_frame(tls)[0] == 1, "no log-on answer over TLS 1.2")

    # Plain: the same bytes get no frame, and the server ends the stream.
    with socket.create_connection(("127.0.0.1", port), timeout=10) as plain:
        plain.sendall(LOGON)
        received = b""
        try:
            while True:
                chunk = plain.recv(4096)
                if not chunk:
                    break
                received += chunk
        except (ConnectionResetError, socket.timeout) as e:
            check(not isinstance(e, socket.timeout), "the server kept the plain connection open")
        # At most a TLS alert record (type 21), never a frame of the conversation.
        check(received == b"" or received[0] == 21, "plain client received %r" % received[:16])
finally:
    server.terminate()
    try:
        output, _ = server.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        output, _ = server.communicate()
    print(output)

check("TLS handshake failed" in output, "the server did not log the plain client's failed handshake")
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
