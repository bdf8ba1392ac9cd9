#!/usr/bin/python3
"""End to end: a storm of short connections on the SCPI socket of the
headless program while it sweeps. A client connects and closes thousands of
times without a word, then a few times after "*IDN?"; the program must
take every connection at once (a connection request it has no room for is
retried by the kernel only a second later), drop each closed one quickly,
answer every query right, and end the storm with no more memory than a
first round of the same storm left it with.

The time to drop a silent connection is taken from the client's side: it
sends its end of the stream (shutdown) and waits for the program to close
the connection.

Usage: e2e_connection_storm.py <path of the built ovra> [cycles]
Exit code 0 when every check passed."""
import os
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, summary  # noqa: E402


def private_mb(pid):
    kb = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name == "Anonymous":
                kb += int(rest.split()[0])
    return kb / 1024.0


def silent_drop_ms(port):
    """Connects, ends its side at once and waits until the program closed
    the connection: milliseconds."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    t0 = time.perf_counter()
    s.shutdown(socket.SHUT_WR)
    try:
        while s.recv(4096):
            pass
    finally:
        s.close()
    return (time.perf_counter() - t0) * 1000.0


def idn(port, expected):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(b"*IDN?\n")
    buf = b""
    while not buf.endswith(b"\n"):
        chunk = s.recv(4096)
        if not chunk:
            break
        buf += chunk
    s.close()
    return expected is None or buf.decode("latin-1").strip() == expected, buf.decode("latin-1").strip()


def storm(port, cycles, expected, connect_ms, wrong):
    """Sequential cycles: connect and close without a word, then a few that
    ask "*IDN?" first."""
    for i in range(cycles):
        try:
            t0 = time.perf_counter()
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            connect_ms.append((time.perf_counter() - t0) * 1000.0)
            s.close()
        except OSError as e:
            wrong.append(str(e))
    for i in range(max(1, cycles // 20)):
        try:
            ok, got = idn(port, expected)
            if not ok:
                wrong.append(got)
        except OSError as e:
            wrong.append(str(e))


def main():
    program = sys.argv[1]
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
    prog = Program(program, prefix="ovra_storm_")
    try:
        if not check(prog.start(), "the program listens"):
            return summary()
        _, expected = idn(prog.port, None)
        check(expected.count(",") == 3, "*IDN? answers four fields: %r" % expected)
        # A first round lets the allocator reach its working size.
        storm(prog.port, cycles // 4, expected, [], [])
        time.sleep(1.0)
        before = private_mb(prog.proc.pid)
        connect_ms, wrong = [], []
        t0 = time.time()
        storm(prog.port, cycles, expected, connect_ms, wrong)
        elapsed = time.time() - t0
        drop_ms = [silent_drop_ms(prog.port) for _ in range(500)]
        time.sleep(1.0)
        after = private_mb(prog.proc.pid)
        check(not wrong, "every *IDN? of the storm is answered right (%d wrong: %s)" % (len(wrong), wrong[:3]))
        print("%d cycles in %.1f s; connects %.3f ms (median), %.1f ms (worst); silent connections dropped "
              "in %.2f ms (median), %.1f ms (worst); private memory %.1f MB before, %.1f MB after"
              % (cycles, elapsed, statistics.median(connect_ms), max(connect_ms), statistics.median(drop_ms),
                 max(drop_ms), before, after))
        # A connection request the program has no room for is dropped by
        # the kernel and retried a second later.
        check(max(connect_ms) < 500, "no connection waits for a retried request (worst %.1f ms)" % max(connect_ms))
        # A connection closed unheard is dropped on its own event, not on a
        # timer or a later sweep (well under a millisecond on a quiet
        # machine; the bound leaves room for a sanitizer build on a busy
        # one).
        check(statistics.median(drop_ms) < 50.0,
              "a silent connection is dropped within 50 ms (median %.2f ms)" % statistics.median(drop_ms))
        # Sweeping goes on beside the storm; what the storm leaves must be
        # small against what thousands of sessions would hold.
        check(after - before < 4.0, "the storm leaves at most 4 MB of private memory (%.1f MB)" % (after - before))
        prog.stop()
    finally:
        prog.remove(grace=5)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
