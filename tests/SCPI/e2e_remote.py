#!/usr/bin/python3
"""End to end: the built program, copied into a temporary folder, started
headless on simulated analyzers with the socket on, driven by unmodified
pyvisa-py and by lxi-tools in raw mode.

Usage: e2e_remote.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pyvisa

failures = []


START = time.time()


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + "[%5.1f s] " % (time.time() - START) + what, flush=True)
    if not cond:
        failures.append(what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(port, proc, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def open_instrument(rm, port):
    inst = rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % port)
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    inst.timeout = 60000
    return inst


def main():
    program = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="ovra_e2e_")
    exe = os.path.join(folder, "ovra")
    shutil.copy2(program, exe)
    port = free_port()
    # A runtime folder of its own: the simulated analyzers are claimed through
    # lock files there, and other tests' programs must not hold them.
    runtime = os.path.join(folder, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
    proc = subprocess.Popen([exe, "InvisibleMode", "EnableSocket:%d" % port], cwd=folder, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        check(wait_listening(port, proc), "the program listens on port %d" % port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, port)
        b = open_instrument(rm, port)
        idn = a.query("*IDN?")
        check(idn.count(",") == 3, "identity: " + idn)

        # Wait until the analyzers are connected and sweeping, then switch to
        # the bus source: the sweep waits for a trigger.
        end = time.time() + 120
        while a.query("TRIG:STAT?") == "HOLD" and time.time() < end:
            time.sleep(0.05)
        check(a.query("TRIG:STAT?") != "HOLD", "the analyzers are connected and sweeping")
        a.write("TRIG:SOUR BUS")
        end = time.time() + 60
        while a.query("TRIG:STAT?") != "WAIT" and time.time() < end:
            time.sleep(0.01)
        check(a.query("TRIG:STAT?") == "WAIT", "bus source: the sweep waits")
        check(a.query("STAT:OPER:COND?") == "32", "operation condition: waiting for trigger")

        # B watches the operation summary of the measuring bit.
        b.write("STAT:OPER:ENAB 16;PTR 16;:*CLS")
        check(b.query("*STB?") == "0", "status byte clear before the sweep")
        seen = []
        done = threading.Event()

        def poll():
            while not done.is_set():
                seen.append(int(b.query("*STB?")))

        t = threading.Thread(target=poll)
        t.start()
        a.write("TRIG:SING")
        opc = a.query("*OPC?")
        done.set()
        t.join()
        check(opc == "1", "single sweep returns")
        check(len(seen) > 0 and any(v & 0x80 for v in seen + [int(b.query("*STB?"))]),
              "the other client sees the operation summary (%d polls)" % len(seen))
        check(int(b.query("*CLS;*STB?")) & 0x80 == 0, "the summary goes with *CLS")
        check(a.query("SYST:ERR?") == "0, No error", "no error on the triggering client")
        check(a.query("TRIG:SOUR?") == "BUS", "source query")
        a.write("TRIG:SOUR MAN")
        check(a.query("SYST:ERR?").startswith("205,"), "manual source refused with 205")
        a.close()
        b.close()
        rm.close()

        lxi = shutil.which("lxi")
        if lxi is None:
            check(False, "lxi-tools installed (lxi not found)")
        else:
            out = subprocess.run([lxi, "scpi", "-r", "-t", "30", "-a", "127.0.0.1", "-p", str(port), "*IDN?"],
                                 capture_output=True, text=True, timeout=60).stdout.strip()
            check(out == idn, "lxi raw *IDN?: " + out)
            out = subprocess.run([lxi, "scpi", "-r", "-t", "30", "-a", "127.0.0.1", "-p", str(port), "TRIG:STAT?"],
                                 capture_output=True, text=True, timeout=60).stdout.strip()
            check(out in ("WAIT", "MEAS"), "lxi raw TRIG:STAT?: " + out)
            subprocess.run([lxi, "scpi", "-r", "-t", "30", "-a", "127.0.0.1", "-p", str(port), "TRIG:SING"],
                           capture_output=True, text=True, timeout=60)
            out = subprocess.run([lxi, "scpi", "-r", "-t", "30", "-a", "127.0.0.1", "-p", str(port), "STAT:OPER?"],
                                 capture_output=True, text=True, timeout=60).stdout.strip()
            check(out.lstrip("-").isdigit() and int(out) & 0x10, "lxi raw: a single sweep latched the event: " + out)
            bench = subprocess.run([lxi, "benchmark", "-r", "-t", "30", "-a", "127.0.0.1", "-p", str(port), "-c", "200"],
                                   capture_output=True, text=True, timeout=120)
            result = [w for w in bench.stdout.split("Result:")[1:]]
            check(bench.returncode == 0 and result, "lxi raw benchmark:" + (result[0].strip() if result else " none"))

        # An orderly end on SIGTERM saves the socket settings.
        proc.send_signal(signal.SIGTERM)
        try:
            rc = proc.wait(60)
        except subprocess.TimeoutExpired:
            rc = None
        check(rc in (0, -signal.SIGTERM), "the program ends on SIGTERM (rc %s)" % rc)
        if rc == 0:
            setup = os.path.join(folder, "System", "Setup.dat")
            text = open(setup, encoding="latin-1").read() if os.path.exists(setup) else ""
            check("GPIBEnabled=1" in text and ("SocketPort=%d" % port) in text, "[GPIBSetup] saved")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
