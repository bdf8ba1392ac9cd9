"""The built program ends in order while a remote client's command waits
inside it: on SIGTERM, from outside as a service manager ends it, on
Ctrl-C (SIGINT), on "SYST:TERM" from another client and on the bus's
SYSTem.TERMinate.

The analyzer sweeps at realistic speed, one sweep of the channel taking
about 20 s. A client asks for a measurement and waits for its reply; a
second client sees the sweep of it run (or the setting the waiting message
makes before its wait); then the end:
- the acquisition of a calibration standard (its sweep runs under the
  program's wait form, in a loop of its own);
- a single sweep triggered over the bus ("TRIG:SING", a wait that pumps
  the program's events), with "*OPC?" behind it in its line or on a line
  of its own (a script's write, then its query);
- a wait for a trigger state that does not come ("TRIG:WAIT MEAS" while
  the channel is held);
- the automation tree's single sweep (TRIGger.SEQuence.SINGle) and
  acquisition of a standard (SENSe.CORRection.COLLect.ACQuire.OPEN),
  called by a client of the program's session bus (SIGTERM).
Each ends within a few seconds, far sooner than the sweep would (the wait
ends with the program), with exit code 0, its autosave state and settings
written whole; nothing of the end runs under the wait, which a sanitized
program would report. The waiting client is never told that its
measurement completed, whichever road ended the program: the SCPI client,
which sent its command with "*OPC?" behind it and then "SYST:ERR?" on a
line of its own, reads no "1" but the error that names why ("-200, The
program is ending: ..."), also for a later "*OPC?", and then the
connection closes; the bus call fails with the reason.
Every line the waiting client sent gets its reply or its error before its
connection closes, whichever road ends the program: a single sweep with
many lines queued behind it in its write, and more lines in writes of their
own while it waits.
Started invisible on the offscreen platform, and with its window on a
real Xvfb (the wait form shown there): the two lanes run side by side.

Usage: e2e_end_during_waits.py <ovra> [--lane offscreen|X]"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
from e2e_program import (Program, check, exit_on_sigterm, free_port, missing_for_group, open_instrument,  # noqa: E402
                         run_lanes, summary, wait_listening, wait_sweeping, whole_ini)

RIG = "[Rig]\nSpeed=Realistic\n[Analyzer 0]\nModel=1\nSerial=1001\nDut=Open\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\nAutoSave=1\r\n"
SANITIZED = any(os.environ.get(v) for v in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
# The end after the signal: well below one sweep of the channel.
END_SECONDS = 15 if SANITIZED else 8
# 201 points at an IF bandwidth of 10 Hz.
SWEEP = "SENS1:SWE:POIN 201;:SENS1:BAND 10"
# What the waiting client's "SYST:ERR?" reads, by the command it waits in.
ENDED = "-200, The program is ending: "
TOLD = {
    "SENS1:CORR:COLL:ACQ:OPEN 1": ENDED + "the measurement of the standard was stopped before it completed; "
                                  "nothing was filed",
    "TRIG:SING": ENDED + "the single sweep was stopped before it completed",
    "TRIG:WAIT MEAS": ENDED + "the wait for the trigger state MEAS ended before the state came",
}


def whole(path, first):
    with open(path, errors="replace", newline="") as f:
        return whole_ini(f.read(), first)


def state_of(inst):
    try:
        return inst.query("TRIG:STAT?")
    except Exception:  # noqa: BLE001 - the program went
        return None


def until(pred, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.05)
    return False


class Waiter:
    """The waiting client, on a plain socket so that every byte the
    program sends it is seen: it sends its lines at once and reads until
    the program closes the connection (or the deadline of read_all)."""

    def __init__(self, port, lines):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.sendall("".join(line + "\n" for line in lines).encode())
        self.got = b""
        self.closed = False

    def early(self):
        """Bytes that came before any end (without waiting for more)."""
        self.sock.setblocking(False)
        try:
            self.got += self.sock.recv(65536)
        except BlockingIOError:
            pass
        finally:
            self.sock.setblocking(True)
        return self.got

    def read_all(self, seconds):
        """Reads until the connection closes; False when it stays open."""
        end = time.time() + seconds
        while time.time() < end:
            self.sock.settimeout(max(0.05, end - time.time()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                chunk = b""
            if not chunk:
                self.closed = True
                break
            self.got += chunk
        self.sock.close()
        return self.closed


# The roads to the end taken while a client waits: by name, what ends the
# program (given the program and the second client).
ENDS = {
    "SIGTERM": lambda prog, b: prog.proc.send_signal(signal.SIGTERM),
    "SIGINT": lambda prog, b: prog.proc.send_signal(signal.SIGINT),
    "SYST:TERM": lambda prog, b: b.write("SYST:TERM"),
}


def ended_in_order(prog, what, end="SIGTERM", b=None, act=None):
    """The end (a name of ENDS, or act() for another road), then the program
    ends in order within END_SECONDS with its autosave state and settings
    whole. False when it did not end."""
    t0 = time.time()
    if act:
        act()
    else:
        ENDS[end](prog, b)
    rc = prog.wait(END_SECONDS)
    took = time.time() - t0
    if rc is None:
        check(False, "%s: %s during the wait ends the program within %d s" % (what, end, END_SECONDS))
        prog.kill(grace=30)
        return False
    check(rc == 0, "%s: %s during the wait ends the program in order (exit code %s, %.2f s)" % (what, end, rc, took))
    autosave = prog.file("State", "Autosave.cfg")
    check(os.path.exists(autosave) and whole(autosave, "[Network analyzer]"),
          "%s: the autosave state is written whole" % what)
    setup = prog.file("System", "Setup.dat")
    check(whole(setup, "[Common]") and "[ViewProperties]" in open(setup, errors="replace").read(),
          "%s: the settings are written whole" % what)
    return True


def start(exe, what, env, args):
    """The program with a second client b, the analyzer sweeping at the
    slow setting: (prog, rm, b), or None when it did not listen."""
    import pyvisa
    prog = Program(exe, prefix="ovra_e2e_end_waits_", rig=RIG, setup=SETUP)
    prog.port = free_port()
    os.makedirs(prog.file("run"), 0o700)
    # Ctrl-C reaches it as in a terminal, whatever this script was started
    # to ignore.
    prog.proc = subprocess.Popen([prog.exe] + args + ["EnableSocket:%d" % prog.port], cwd=prog.folder,
                                 env=dict(env, XDG_RUNTIME_DIR=prog.file("run")), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL,
                                 preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    if not check(wait_listening(prog.port, prog.proc, 120), "%s: the program listens" % what):
        prog.remove()
        return None
    rm = pyvisa.ResourceManager("@py")
    b = open_instrument(rm, prog.port)
    wait_sweeping(b, "%s: the analyzer sweeps" % what)
    b.write(SWEEP)
    return prog, rm, b


def finish(prog, rm, b):
    try:
        b.close()
    except Exception:  # noqa: BLE001 - the program closed the socket
        pass
    rm.close()
    prog.remove()


# The display setting a waiting message makes before its wait: a second
# client that reads it knows that the wait has begun (the units of a
# message run one after the other, and nothing else is served until the
# wait pumps the program's events).
MARK = "DISP:WIND1:Y:DIV 12"


def marked(command):
    return MARK + ";:" + command


def wait_measuring(b):
    return until(lambda: state_of(b) == "MEAS", 30)


def wait_marked(b):
    return until(lambda: query_of(b, "DISP:WIND1:Y:DIV?") == "12", 30)


def query_of(inst, text):
    try:
        return inst.query(text)
    except Exception:  # noqa: BLE001 - the program went
        return None


def case(exe, what, env, args, prepare, lines, begun, end, told):
    """Starts the program, prepares the channel (prepare(b)), sends lines
    in one go from a first client and, once a second client sees its wait
    begun (begun(b)), ends the program (a name of ENDS). The first client
    then reads the lines told (the error that names why, for each
    "SYST:ERR?"), no "1", and the connection closes."""
    started = start(exe, what, env, args)
    if not started:
        return
    prog, rm, b = started
    try:
        prepare(b)
        check(query_of(b, "DISP:WIND1:Y:DIV?") != "12", "%s: the mark is not set yet" % what)
        b.query("*OPC?")
        waiter = Waiter(prog.port, lines)
        check(begun(b), "%s: its wait begins" % what)
        check(waiter.early() == b"", "%s: the command waits (%r)" % (what, waiter.got))
        if not ended_in_order(prog, what, end, b):
            return
        closed = waiter.read_all(30)
        check(closed, "%s: the waiting client's connection closes with the program" % what)
        got = waiter.got.decode(errors="replace").split("\n")
        check(got == told + [""], "%s: the waiting client reads no \"1\": only the error that names why, for each "
              "SYST:ERR? (%r)" % (what, waiter.got))
    finally:
        finish(prog, rm, b)


def held(inst):
    inst.write("INIT:CONT OFF")


def bus_trigger(inst):
    inst.write("TRIG:SOUR BUS")
    until(lambda: state_of(inst) == "WAIT", 60)


ACQUIRE, SINGLE, WAIT = "SENS1:CORR:COLL:ACQ:OPEN 1", "TRIG:SING", "TRIG:WAIT MEAS"
# What is being waited for, how the channel is prepared, the lines the
# waiting client sends in one go, how the second client sees the wait
# begun, and what the waiting client reads.
CASES = [
    ("the acquisition of a standard", held, [ACQUIRE + ";*OPC?", "SYST:ERR?"], wait_measuring, [TOLD[ACQUIRE]]),
    ("a single sweep", bus_trigger, [SINGLE + ";*OPC?", "SYST:ERR?"], wait_measuring, [TOLD[SINGLE]]),
    # A script's write, then its query: the "*OPC?" that asks whether the
    # sweep completed is refused with the same error.
    ("a single sweep, *OPC? on a line of its own", bus_trigger, [SINGLE, "*OPC?", "SYST:ERR?", "SYST:ERR?"],
     wait_measuring, [TOLD[SINGLE]] * 2),
    ("a wait for a state that does not come", held, [marked(WAIT + ";*OPC?"), "SYST:ERR?"], wait_marked,
     [TOLD[WAIT]]),
]
# The same waits ended by another client's "SYST:TERM"; a later "*OPC?"
# of the waiting client is refused too.
TERMINATED = [
    ("the acquisition of a standard", held, [ACQUIRE + ";*OPC?", "SYST:ERR?", "*OPC?", "SYST:ERR?"],
     wait_measuring, [TOLD[ACQUIRE]] * 2),
    ("a single sweep", bus_trigger, [SINGLE + ";*OPC?", "SYST:ERR?", "*OPC?", "SYST:ERR?"], wait_measuring,
     [TOLD[SINGLE]] * 2),
    ("a wait for a state that does not come", held, [marked(WAIT + ";*OPC?"), "SYST:ERR?", "*OPC?", "SYST:ERR?"],
     wait_marked, [TOLD[WAIT]] * 2),
]


# The bus's waits: the child objects from the application object to the
# one called (with the arguments of each), how the channel is prepared, the
# member, its call's flags and arguments, and the description its failure
# carries.
BUS_CASES = [
    ("the bus's single sweep", [("SCPI", ()), ("TRIGger", ()), ("SEQuence", ())], "bus_trigger", "SINGle", 1,
     (), "The program is ending: the single sweep was stopped before it completed"),
    ("the bus's acquisition of a standard",
     [("SCPI", ()), ("SENSe", (1,)), ("CORRection", ()), ("COLLect", ()), ("ACQuire", ())], "held", "OPEN", 4,
     (1,), "The program is ending: the measurement of the standard was stopped before it completed; nothing was "
     "filed"),
]


class OwnBus:
    """A session bus of a case's own (the program started with env() finds
    it) and a client on it (None when the bus never came up)."""

    def __init__(self, env, what):
        from e2e_bus import BusClient, PrivateBus
        self.folder = tempfile.mkdtemp(prefix="ovra_e2e_end_waits_bus_")
        self.daemon = PrivateBus(env, self.folder)
        self.base = env
        self.client = None
        end = time.time() + 20
        while self.client is None and time.time() < end:
            try:
                self.client = BusClient(self.daemon.address)
            except Exception:  # noqa: BLE001 - the daemon is not up yet
                time.sleep(0.1)
        check(self.client is not None, "%s: a session bus of its own" % what)

    def env(self):
        return dict(self.base, DBUS_SESSION_BUS_ADDRESS=self.daemon.address)

    def close(self):
        self.daemon.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def bus_case(exe, what, env, args, children, prepare, member, flags, call_args, told):
    """A member of the automation tree that waits for a measurement, called
    by a client of the program's session bus; SIGTERM while it waits: the
    call fails with the reason, and the program ends in order."""
    bus = OwnBus(env, what)
    try:
        client = bus.client
        if not client:
            return
        started = start(exe, what, bus.env(), args)
        if not started:
            return
        prog, rm, b = started
        try:
            if not check(client.has_program(60), "%s: the program is on the bus" % what):
                return
            hr, path = client.application()
            for name, child_args in children:
                if hr == 0:
                    hr, path = client.child(path, name, [client.long(v) for v in child_args])
            if not check(hr == 0, "%s: the object to call (hr %x)" % (what, hr & 0xFFFFFFFF)):
                return
            {"bus_trigger": bus_trigger, "held": held}[prepare](b)
            b.query("*OPC?")
            replies = []

            def call():
                # On the connection that made the object (the program's
                # objects answer the connection they were made for).
                try:
                    replies.append(client.invoke(path, member, flags, [client.long(v) for v in call_args]))
                except Exception as e:  # noqa: BLE001 - what the bus said instead of a reply
                    replies.append(e)
            waiting = threading.Thread(target=call, daemon=True)
            waiting.start()
            check(until(lambda: state_of(b) == "MEAS", 30), "%s: its sweep runs" % what)
            check(waiting.is_alive(), "%s: the call waits (%r)" % (what, replies))
            if not ended_in_order(prog, what):
                return
            waiting.join(30)
            check(not waiting.is_alive() and len(replies) == 1, "%s: the call has its answer" % what)
            if replies and isinstance(replies[0], tuple):
                hr, description = int(replies[0][0]) & 0xFFFFFFFF, str(replies[0][5])
                check(hr & 0x80000000 and description == told, "%s: the call fails with the reason (hr %x, %r)" %
                      (what, hr, description))
            else:
                check(False, "%s: the call fails with the reason, not without an answer (%r)" % (what, replies))
        finally:
            finish(prog, rm, b)
    finally:
        bus.close()


# The lines of a client that waits in a single sweep: many lines queued
# behind it in the same write, then lines in writes of their own while it
# waits, each after its pause (s).
QUEUED = 30
SPLIT = [(0.01, "*OPC?"), (0.3, "SYST:ERR?"), (1.0, "SENS1:FREQ:STAR?\nSYST:ERR?\nSYST:ERR?")]


def lines_case(exe, what, env, args, end):
    """A client waits in "TRIG:SING" on the slow sweep with QUEUED lines
    behind it in its write and sends more lines in writes of their own while
    it waits; then the end by the road end (a name of ENDS, or "TERMinate":
    the bus's SYSTem.TERMinate, called by a client of the program's session
    bus). Every line it sent gets its reply or its error, in order: the
    queued replies, the sweep's error for a "SYST:ERR?" and again for the
    refused "*OPC?" (no "1"), the start frequency (the channels are there
    while the lines run); then the connection closes. The bus call that
    ended the program reports success."""
    bus = OwnBus(env, what) if end == "TERMinate" else None
    try:
        if bus and not bus.client:
            return
        started = start(exe, what, bus.env() if bus else env, args)
        if not started:
            return
        prog, rm, b = started
        try:
            act = None
            replies = []
            if bus:
                if not check(bus.client.has_program(60), "%s: the program is on the bus" % what):
                    return
                hr, system = bus.client.system()
                if not check(hr == 0, "%s: the SYSTem object (hr %x)" % (what, hr & 0xFFFFFFFF)):
                    return
                act = lambda: replies.append(int(bus.client.invoke(system, "TERMinate", 1)[0]))  # noqa: E731
            bus_trigger(b)
            b.query("*OPC?")
            identity = b.query("*IDN?")
            start_frequency = b.query("SENS1:FREQ:STAR?")
            waiter = Waiter(prog.port, [SINGLE] + ["*IDN?"] * QUEUED)
            check(wait_measuring(b), "%s: its sweep runs" % what)
            for pause, text in SPLIT:
                time.sleep(pause)
                waiter.sock.sendall((text + "\n").encode())
            check(waiter.early() == b"", "%s: the command waits (%r)" % (what, waiter.got))
            if not ended_in_order(prog, what, end, b, act):
                return
            if bus:
                check(replies == [0], "%s: the call that ended the program reports success (%r)" % (what, replies))
            check(waiter.read_all(30), "%s: the waiting client's connection closes with the program" % what)
            got = waiter.got.decode(errors="replace").split("\n")
            told = [identity] * QUEUED + [TOLD[SINGLE], start_frequency, TOLD[SINGLE], "0, No error"]
            check(got == told + [""], "%s: every line the client sent is answered, in order (%d of %d lines; "
                  "after the queued ones: %r)" % (what, len(got) - 1, len(told), got[QUEUED:]))
        finally:
            finish(prog, rm, b)
    finally:
        if bus:
            bus.close()


def lane(exe, where, env, args, lines=False):
    for end, cases in (("SIGTERM", CASES), ("SYST:TERM", TERMINATED)):
        for what, prepare, lines_sent, begun, told in cases:
            case(exe, "%s, %s, %s" % (where, what, end), env, args, prepare, lines_sent, begun, end, told)
    for end in ["SIGTERM", "SIGINT", "SYST:TERM"] if lines else []:
        lines_case(exe, "%s, lines queued and split, %s" % (where, end), env, args, end)
    if not shutil.which("dbus-daemon"):
        missing_for_group("dbus-daemon is needed for the bus's waits and its end: they were left out")
        return
    for what, children, prepare, member, flags, call_args, told in BUS_CASES:
        bus_case(exe, "%s, %s" % (where, what), env, args, children, prepare, member, flags, call_args, told)
    if lines:
        lines_case(exe, "%s, lines queued and split, the bus's TERMinate" % where, env, args, "TERMinate")


def main():
    exe = sys.argv[1]
    if sys.argv[2:3] != ["--lane"]:
        # The two lanes side by side, each in a process of its own (each
        # with pyvisa-py sessions of its own): most of a case is waiting
        # for a program to start and end.
        run_lanes({where: [sys.executable, os.path.abspath(__file__), exe, "--lane", where]
                   for where in ("offscreen", "X")})
        return summary()
    exit_on_sigterm()
    base = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
        base.pop(name, None)
    if sys.argv[3] == "offscreen":
        lane(exe, "offscreen, InvisibleMode", dict(base, QT_QPA_PLATFORM="offscreen"), ["InvisibleMode"], lines=True)
        return summary()
    if not (shutil.which("Xvfb") and shutil.which("openbox")):
        missing_for_group("Xvfb and openbox are needed for the cases on a display: they were left out")
        return summary()
    from gui_session import Screen
    screen = Screen()
    try:
        lane(exe, "X, plain", dict(base, DISPLAY=screen.name), [])
    finally:
        screen.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
