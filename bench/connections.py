#!/usr/bin/env python3
"""The settings server against connections that say nothing or never end their head.

Usage (as root, in a network namespace of its own):
  tests/api/netns.sh python3 -u bench/connections.py ORVANE [HEADER_MB]

Prints, one per line: the page's slowest answer (of 20) while 100 idle connections of user nobody
are kept open; the slowest of 1,000 simultaneous requests for /key and how many got no 200; the
server's resident memory before and after HEADER_MB (default 500) megabytes of short header lines
on one connection, and how much of them it took before it closed that connection.
"""
import os
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time

PORT = 28100
NOBODY = 65534


def connect():
    return socket.create_connection(("127.0.0.1", PORT), timeout=120)


def get(path):
    with connect() as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nConnection: close\r\n\r\n".encode())
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
        return answer


def memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f)
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])


def idle_connections_of_nobody(count):
    """A child, as nobody, that opens `count` connections, sends nothing on them and holds them
    until the pipe it returns is closed."""
    stop_read, stop_write = os.pipe()
    opened_read, opened_write = os.pipe()
    pid = os.fork()
    if pid:
        os.close(stop_read)
        os.close(opened_write)
        os.read(opened_read, 1)
        os.close(opened_read)
        return pid, stop_write
    os.close(stop_write)
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)
    held = [socket.create_connection(("127.0.0.1", PORT)) for _ in range(count)]
    os.write(opened_write, b"o")
    os.read(stop_read, 1)
    os._exit(0 if held else 1)


def page_while_idle():
    child, stop = idle_connections_of_nobody(100)
    slowest = 0.0
    for _ in range(20):
        started = time.monotonic()
        answer = get("/trays/")
        assert answer.startswith(b"HTTP/1.1 200"), answer[:100]
        slowest = max(slowest, time.monotonic() - started)
    os.close(stop)
    os.waitpid(child, 0)
    return slowest


def simultaneous(count):
    sel = selectors.DefaultSelector()
    request = f"GET /key HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nConnection: close\r\n\r\n".encode()
    state = {}
    started = time.monotonic()
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", PORT))
        state[s] = b""
        sel.register(s, selectors.EVENT_WRITE)
    waits = []
    failed = 0
    while state:
        for key, events in sel.select(timeout=120):
            s = key.fileobj
            if events & selectors.EVENT_WRITE:
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    failed += 1
                    sel.unregister(s)
                    s.close()
                    del state[s]
                    continue
                s.send(request)
                sel.modify(s, selectors.EVENT_READ)
                continue
            try:
                chunk = s.recv(65536)
            except ConnectionError:
                chunk = b""
            if chunk:
                state[s] += chunk
                continue
            waits.append(time.monotonic() - started)
            if not state[s].startswith(b"HTTP/1.1 200"):
                failed += 1
            sel.unregister(s)
            s.close()
            del state[s]
    return max(waits), failed


def header_flood(pid, megabytes):
    line = b"X-A: b\r\n"
    block = line * (65536 // len(line))
    total = megabytes * 1024 * 1024
    sent = 0
    with connect() as s:
        s.sendall(b"GET /key HTTP/1.1\r\nHost: 127.0.0.1:28100\r\n")
        try:
            while sent < total:
                sent += s.send(block)
        except OSError:
            pass
        s.settimeout(5)
        try:
            status = s.recv(64).split(b"\r\n")[0].decode()
        except OSError as e:
            status = f"no answer ({e.__class__.__name__})"
    return sent, status, memory_kib(pid)


def main():
    orvane = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    home = tempfile.mkdtemp()
    server = subprocess.Popen([orvane], env={"HOME": home, "PATH": "/nonexistent"},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            try:
                if get("/key").startswith(b"HTTP/1.1 200"):
                    break
            except OSError:
                time.sleep(0.05)
        print(f"page, slowest of 20 answers, 100 idle connections of nobody open: {page_while_idle():.3f} s")
        longest, failed = simultaneous(1000)
        print(f"1,000 simultaneous requests: longest wait {longest:.3f} s, {failed} without 200")
        before = memory_kib(server.pid)
        sent, status, after = header_flood(server.pid, megabytes)
        print(f"memory (VmRSS, VmHWM) before the header lines: {before[0]} KiB, {before[1]} KiB")
        print(f"{megabytes} MB of header lines: {sent} bytes sent before the server closed; answer: {status}; "
              f"after: VmRSS {after[0]} KiB, VmHWM {after[1]} KiB; server running: {server.poll() is None}")
    finally:
        server.send_signal(signal.SIGKILL)
        server.wait()


if __name__ == "__main__":
    main()
