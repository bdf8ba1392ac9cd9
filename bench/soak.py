#!/usr/bin/python3
"""Soak run of the built program: started on its default rig (simulated
analyzers, no rig file) with the SCPI socket on, driven from outside as a
bench script drives it, for as long as asked, while its memory is sampled.

Scenarios (--scenario, several separated by commas):
  a  one channel of 201 points
  b  sixteen channels of sixteen traces of 1601 points, each channel with
     a tracking marker search, a limit test and a time-domain trace
  c  the instrument of (a) with 32 clients polling "FDAT?" and "*IDN?",
     one client flooding commands and one that never reads its replies

In every scenario one client sweeps back to back at the simulator's full
speed on the bus trigger: every "TRIG:SING" measures the next channel and
returns when it is done, so the sweeps (of every channel shown) are
counted exactly. With --free-run the instrument sweeps on its internal
trigger instead, as it does when left alone, and the sweeps are not
counted. Every reply read is checked: "*IDN?" against the first one,
"FDAT?" for its count of finite numbers, the error queues for emptiness.

The resident and the private (anonymous) memory of the program
(/proc/<pid>/smaps_rollup) are sampled
every --interval seconds. After --warmup seconds the growth is measured:
the last sample against the first after the warm-up, and the slope of a
least-squares line through the samples after it, in MB per 10 minutes.
At the end the program saves its state and ends on SIGTERM.

Exit code 0 when every reply was right, the state was saved, the program
ended in order and (with --max-growth-mb) no scenario's private memory grew
by more than that after its warm-up; 1 otherwise.

Usage: soak.py <path of the built ovra> [--scenario a,b,c] [--seconds 60]
               [--warmup 20] [--interval 2] [--max-growth-mb 4] [--free-run]"""
import argparse
import math
import os
import re
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from e2e_program import Program  # noqa: E402


class Line:
    """One SCPI connection with line reads."""

    def __init__(self, port, timeout=120.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def write(self, text):
        self.sock.sendall(text.encode("ascii") + b"\n")

    def readline(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("the program closed the connection")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("latin-1")

    def query(self, text):
        self.write(text)
        return self.readline()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def memory(pid):
    """(resident MB, private MB) of the process. Private memory is its
    anonymous memory (heap, stacks, buffers): the clean pages of the files
    it maps count as private only while no other process maps them."""
    rss = private = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name == "Rss":
                rss = int(rest.split()[0])
            elif name == "Anonymous":
                private = int(rest.split()[0])
    return rss / 1024.0, private / 1024.0


def slope_per_10min(samples):
    """Least-squares slope of (seconds, MB) samples, in MB per 10 minutes."""
    if len(samples) < 2:
        return 0.0
    n = len(samples)
    mt = sum(t for t, _ in samples) / n
    mv = sum(v for _, v in samples) / n
    den = sum((t - mt) ** 2 for t, _ in samples)
    if den == 0:
        return 0.0
    return sum((t - mt) * (v - mv) for t, v in samples) / den * 600.0


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.sweeps = 0
        self.replies = 0
        self.wrong = []

    def add(self, replies=0, sweeps=0):
        with self.lock:
            self.replies += replies
            self.sweeps += sweeps

    def fail(self, what):
        with self.lock:
            if len(self.wrong) < 20:
                self.wrong.append(what)


def check_fdata(reply, points):
    values = reply.split(",")
    if len(values) != 2 * points:
        return "FDAT? gave %d numbers, not %d" % (len(values), 2 * points)
    try:
        if not all(math.isfinite(float(v)) for v in values):
            return "FDAT? gave a value that is not finite"
    except ValueError:
        return "FDAT? gave a value that is not a number: %r" % reply[:80]
    return None


def sweeper(port, stop, counters, channels):
    """Sweeps back to back on the bus trigger (one channel a trigger) and
    checks now and then that the error queue stays empty."""
    c = Line(port)
    try:
        c.write("TRIG:SOUR BUS")
        c.write("INIT:CONT ON")
        items = 0
        while not stop.is_set():
            c.write("TRIG:SING")
            reply = c.query("*OPC?")
            items += 1
            counters.add(replies=1, sweeps=1 if items % channels == 0 else 0)
            if reply.strip() != "1":
                counters.fail("*OPC? after a sweep gave %r" % reply)
            if items % 50 == 0:
                err = c.query("SYST:ERR?")
                counters.add(replies=1)
                if not err.startswith("0,"):
                    counters.fail("the error queue holds %r" % err)
    except (OSError, ConnectionError) as e:
        counters.fail("the sweeping client lost its connection: %s" % e)
    finally:
        c.close()


def poller(port, stop, counters, idn, points, period):
    c = Line(port)
    try:
        while not stop.is_set():
            r = c.query("*IDN?")
            if r != idn:
                counters.fail("*IDN? gave %r" % r)
            why = check_fdata(c.query("CALC1:DATA:FDAT?"), points)
            if why:
                counters.fail(why)
            counters.add(replies=2)
            if period:
                stop.wait(period)
    except (OSError, ConnectionError) as e:
        counters.fail("a polling client lost its connection: %s" % e)
    finally:
        c.close()


def flooder(port, stop, counters):
    """Sends settings as fast as the socket takes them, with a query now
    and then that must come back right."""
    c = Line(port)
    n = 0
    try:
        while not stop.is_set():
            batch = "\n".join(["CALC1:PAR1:SEL", "DISP:WIND1:TRAC1:Y:AUTO", "CALC1:MARK1:X?"] * 20)
            c.sock.sendall(batch.encode("ascii") + b"\n")
            for _ in range(20):
                if not re.match(r"^[-+0-9.E]+$", c.readline().strip()):
                    counters.fail("CALC1:MARK1:X? gave no number")
            n += 1
            counters.add(replies=20)
            if n % 10 == 0:
                err = c.query("SYST:ERR?")
                if not err.startswith("0,"):
                    counters.fail("the flooding client's error queue holds %r" % err)
    except (OSError, ConnectionError) as e:
        counters.fail("the flooding client lost its connection: %s" % e)
    finally:
        c.close()


def silent(port, stop):
    """Asks for traces and never reads an answer: the program must hold
    its replies back, not grow."""
    c = Line(port)
    c.sock.settimeout(1.0)
    try:
        while not stop.is_set():
            try:
                c.sock.sendall(b"CALC1:DATA:FDAT?\n" * 64)
            except socket.timeout:
                stop.wait(0.5)
    except OSError:
        pass
    finally:
        c.close()


def configure(c, scenario, free_run):
    """Sets the instrument up for a scenario; the point count of trace 1 of
    channel 1 and the count of channels shown."""
    c.write("SYST:PRES")
    c.query("*OPC?")
    if free_run:
        c.write("TRIG:SOUR INT")
        c.write("INIT:CONT ON")
    if scenario in ("a", "c"):
        c.write("DISP:SPL 1")
        c.write("SENS1:SWE:POIN 201")
        points, channels = 201, 1
    else:
        channels = 16
        points = 1601
        c.write("DISP:SPL 12")
        for ch in range(1, 17):
            # Each channel its own stimulus, so that every one is a scan
            # item of its own.
            c.write("SENS%d:SWE:POIN %d" % (ch, points))
            c.write("SENS%d:FREQ:STAR %d" % (ch, 100000000 + 1000000 * ch))
            c.write("CALC%d:PAR:COUN 16" % ch)
            c.write("DISP:WIND%d:SPL 12" % ch)
            c.write("CALC%d:PAR1:SEL" % ch)
            c.write("CALC%d:MARK1 ON" % ch)
            c.write("CALC%d:MARK1:FUNC:TYPE MAX" % ch)
            c.write("CALC%d:MARK1:FUNC:TRAC ON" % ch)
            c.write("CALC%d:MARK2 ON" % ch)
            c.write("CALC%d:PAR2:SEL" % ch)
            c.write("CALC%d:LIM:DATA 2,1,1e8,3e9,0,0,2,1e8,3e9,-60,-60" % ch)
            c.write("CALC%d:LIM ON" % ch)
            c.write("CALC%d:PAR16:SEL" % ch)
            c.write("CALC%d:TRAN:TIME:STAT ON" % ch)
            c.write("CALC%d:PAR1:SEL" % ch)
    err = c.query("SYST:ERR?")
    if not err.startswith("0,"):
        raise RuntimeError("setting scenario %s up left the error %r" % (scenario, err))
    return points, channels


def run_scenario(prog, scenario, seconds, warmup, interval, free_run):
    counters = Counters()
    main = Line(prog.port)
    points, channels = configure(main, scenario, free_run)
    idn = main.query("*IDN?")
    stop = threading.Event()
    threads = []
    if not free_run:
        threads.append(threading.Thread(target=sweeper, args=(prog.port, stop, counters, channels)))
    if scenario == "c":
        for i in range(32):
            threads.append(threading.Thread(target=poller, args=(prog.port, stop, counters, idn, points, 0.05)))
        threads.append(threading.Thread(target=flooder, args=(prog.port, stop, counters)))
        threads.append(threading.Thread(target=silent, args=(prog.port, stop)))
    else:
        threads.append(threading.Thread(target=poller, args=(prog.port, stop, counters, idn, points, 0.5)))
    for t in threads:
        t.daemon = True
        t.start()
    start = time.time()
    samples = []
    print("scenario %s: %d s, warm-up %d s" % (scenario, seconds, warmup), flush=True)
    print("   time     RSS MB  private MB   sweeps  replies", flush=True)
    while True:
        now = time.time() - start
        rss, private = memory(prog.proc.pid)
        samples.append((now, rss, private))
        print("%7.1f %10.1f %11.1f %8d %8d" % (now, rss, private, counters.sweeps, counters.replies), flush=True)
        if now >= seconds or prog.proc.poll() is not None:
            break
        time.sleep(min(interval, max(0.0, seconds - now)))
    stop.set()
    for t in threads:
        t.join(30)
    main.close()
    after = [(t, p) for t, _, p in samples if t >= warmup]
    after_rss = [(t, r) for t, r, _ in samples if t >= warmup]
    growth = after[-1][1] - after[0][1] if len(after) >= 2 else 0.0
    result = {
        "scenario": scenario,
        "sweeps": counters.sweeps,
        "replies": counters.replies,
        "wrong": list(counters.wrong),
        "private_mb": samples[-1][2],
        "rss_mb": samples[-1][1],
        "growth_mb": growth,
        "slope_mb_per_10min": slope_per_10min(after),
        "rss_slope_mb_per_10min": slope_per_10min(after_rss),
        "seconds": samples[-1][0],
    }
    print("scenario %s: %d sweeps, %d replies checked, %d wrong; private %.1f MB (RSS %.1f MB); "
          "after the warm-up private %+.2f MB, slope %+.2f MB/10 min (RSS %+.2f MB/10 min)"
          % (scenario, result["sweeps"], result["replies"], len(result["wrong"]), result["private_mb"],
             result["rss_mb"], growth, result["slope_mb_per_10min"], result["rss_slope_mb_per_10min"]),
          flush=True)
    for w in result["wrong"]:
        print("  wrong: " + w, flush=True)
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program")
    ap.add_argument("--scenario", default="a,b,c")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--warmup", type=float, default=20)
    ap.add_argument("--interval", type=float, default=2)
    ap.add_argument("--max-growth-mb", type=float, default=None)
    ap.add_argument("--free-run", action="store_true")
    args = ap.parse_args()

    prog = Program(args.program, prefix="ovra_soak_")
    ok = True
    try:
        if not prog.start():
            print("the program did not start listening")
            return 1
        c = Line(prog.port)
        end = time.time() + 120
        while c.query("TRIG:STAT?") == "HOLD" and time.time() < end:
            time.sleep(0.1)
        c.close()
        results = []
        for s in args.scenario.split(","):
            results.append(run_scenario(prog, s.strip(), args.seconds, args.warmup, args.interval, args.free_run))
        for r in results:
            if r["wrong"]:
                ok = False
            if r["sweeps"] == 0 and not args.free_run:
                print("scenario %s: no sweep was done" % r["scenario"])
                ok = False
            if args.max_growth_mb is not None and r["growth_mb"] > args.max_growth_mb:
                print("scenario %s: the private memory grew by %.2f MB after the warm-up (at most %.2f allowed)"
                      % (r["scenario"], r["growth_mb"], args.max_growth_mb))
                ok = False
        # The work is still saved at the end.
        c = Line(prog.port)
        c.write('MMEM:STOR:STAT "soak.cfg"')
        err = c.query("SYST:ERR?")
        c.close()
        saved = prog.file("State", "soak.cfg")
        if not err.startswith("0,") or not os.path.exists(saved) or os.path.getsize(saved) == 0:
            print("the state was not saved at the end: %r" % err)
            ok = False
        else:
            print("the state was saved at the end (%d bytes)" % os.path.getsize(saved))
        prog.proc.send_signal(signal.SIGTERM)
        rc = prog.wait(120)
        if rc not in (0, -signal.SIGTERM):
            print("the program did not end in order on SIGTERM (rc %s)" % rc)
            ok = False
    finally:
        prog.remove(grace=5)
    print("soak: " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
