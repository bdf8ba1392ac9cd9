"""The built program ends in order on SIGTERM while a remote client's
command waits inside it, from outside as a service manager ends it.

The analyzer sweeps at realistic speed, one sweep of the channel taking
about 20 s. A client asks for a measurement and waits for its reply; a
second client sees the sweep of it run; then SIGTERM:
- the acquisition of a calibration standard (its sweep runs under the
  program's wait form, in a loop of its own);
- a single sweep triggered over the bus ("TRIG:SING", a wait that pumps
  the program's events);
- a wait for a trigger state that does not come ("TRIG:WAIT MEAS" while
  the channel is held).
Each ends within a few seconds, far sooner than the sweep would (the wait
ends with the program), with exit code 0, its autosave state and settings
written whole; nothing of the end runs under the wait, which a sanitized
program would report. Started invisible on the offscreen platform, and
with its window on a real Xvfb (the wait form shown there).

Usage: e2e_end_during_waits.py <ovra>"""
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
from e2e_program import (Program, check, free_port, missing_for_group, open_instrument, summary,  # noqa: E402
                         wait_listening, wait_sweeping, whole_ini)

RIG = "[Rig]\nSpeed=Realistic\n[Analyzer 0]\nModel=1\nSerial=1001\nDut=Open\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\nAutoSave=1\r\n"
SANITIZED = any(os.environ.get(v) for v in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
# The end after the signal: well below one sweep of the channel.
END_SECONDS = 15 if SANITIZED else 8
# 201 points at an IF bandwidth of 10 Hz.
SWEEP = "SENS1:SWE:POIN 201;:SENS1:BAND 10"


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


def case(exe, what, env, args, prepare, command, wait_measuring=True):
    """Starts the program, prepares the channel (prepare(inst)), sends
    command from a first client and, once a second client sees the sweep
    of it measure (or after 1 s), SIGTERM."""
    import pyvisa
    prog = Program(exe, prefix="ovra_e2e_end_waits_", rig=RIG, setup=SETUP)
    prog.port = free_port()
    os.makedirs(prog.file("run"), 0o700)
    try:
        prog.proc = subprocess.Popen([prog.exe] + args + ["EnableSocket:%d" % prog.port], cwd=prog.folder,
                                     env=dict(env, XDG_RUNTIME_DIR=prog.file("run")), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        if not check(wait_listening(prog.port, prog.proc, 120), "%s: the program listens" % what):
            return
        rm = pyvisa.ResourceManager("@py")
        a, b = open_instrument(rm, prog.port), open_instrument(rm, prog.port)
        wait_sweeping(b, "%s: the analyzer sweeps" % what)
        b.write(SWEEP)
        prepare(b)
        b.query("*OPC?")
        replies = []

        def first():
            try:
                replies.append(a.query(command + ";*OPC?"))
            except Exception as e:  # noqa: BLE001 - the program ends under the wait
                replies.append(repr(e))
        waiting = threading.Thread(target=first, daemon=True)
        waiting.start()
        if wait_measuring:
            check(until(lambda: state_of(b) == "MEAS", 30), "%s: its sweep runs" % what)
        else:
            time.sleep(1.0)
        check(waiting.is_alive(), "%s: the command waits (%s)" % (what, replies))
        t0 = time.time()
        prog.proc.send_signal(signal.SIGTERM)
        rc = prog.wait(END_SECONDS)
        took = time.time() - t0
        if rc is None:
            check(False, "%s: SIGTERM during the wait ends the program within %d s" % (what, END_SECONDS))
            prog.kill(grace=30)
            return
        check(rc == 0, "%s: SIGTERM during the wait ends the program in order (exit code %s, %.2f s)" %
              (what, rc, took))
        autosave = prog.file("State", "Autosave.cfg")
        check(os.path.exists(autosave) and whole(autosave, "[Network analyzer]"),
              "%s: the autosave state is written whole" % what)
        setup = prog.file("System", "Setup.dat")
        check(whole(setup, "[Common]") and "[ViewProperties]" in open(setup, errors="replace").read(),
              "%s: the settings are written whole" % what)
        # The first client's wait has ended with the program.
        waiting.join(30)
        for inst in (a, b):
            try:
                inst.close()
            except Exception:  # noqa: BLE001 - the program closed the socket
                pass
        rm.close()
    finally:
        prog.remove()


def held(inst):
    inst.write("INIT:CONT OFF")


def bus_trigger(inst):
    inst.write("TRIG:SOUR BUS")
    until(lambda: state_of(inst) == "WAIT", 60)


CASES = [
    ("the acquisition of a standard", held, "SENS1:CORR:COLL:ACQ:OPEN 1", True),
    ("a single sweep", bus_trigger, "TRIG:SING", True),
    ("a wait for a state that does not come", held, "TRIG:WAIT MEAS", False),
]


def lane(exe, where, env, args):
    for what, prepare, command, measuring in CASES:
        case(exe, "%s, %s" % (where, what), env, args, prepare, command, measuring)


def main():
    exe = sys.argv[1]
    base = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
        base.pop(name, None)
    screen = None
    jobs = []

    def env_with(**extra):
        return dict(base, **extra)

    jobs.append(lambda: lane(exe, "offscreen, InvisibleMode", env_with(QT_QPA_PLATFORM="offscreen"),
                             ["InvisibleMode"]))
    if shutil.which("Xvfb") and shutil.which("openbox"):
        from gui_session import Screen
        screen = Screen()
        jobs.append(lambda: lane(exe, "X, plain", env_with(DISPLAY=screen.name), []))
    else:
        missing_for_group("Xvfb and openbox are needed for the cases on a display: they were left out")
    try:
        # One after the other: pyvisa-py's sessions are not for clients on
        # several threads at once beyond the one waiting client.
        for job in jobs:
            job()
    finally:
        if screen:
            screen.close()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
