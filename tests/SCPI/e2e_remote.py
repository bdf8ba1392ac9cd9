#!/usr/bin/python3
"""End to end: the built program, copied into a temporary folder, started
headless on simulated analyzers with the socket on, driven by unmodified
pyvisa-py and by lxi-tools in raw mode.

Usage: e2e_remote.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import shutil
import subprocess
import sys
import threading
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, open_instrument, summary, wait_sweeping  # noqa: E402


def main():
    prog = Program(sys.argv[1])
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        port = prog.port
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, port)
        b = open_instrument(rm, port)
        idn = a.query("*IDN?")
        check(idn.count(",") == 3, "identity: " + idn)

        # Wait until the analyzers are connected and sweeping, then switch to
        # the bus source: the sweep waits for a trigger.
        wait_sweeping(a, "the analyzers are connected and sweeping")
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
        rc = prog.stop()
        check(rc == 0, "SIGTERM ends the program in order, with exit code 0 (%s)" % rc)
        setup = prog.file("System", "Setup.dat")
        text = open(setup, encoding="latin-1").read() if os.path.exists(setup) else ""
        check("GPIBEnabled=1" in text and ("SocketPort=%d" % port) in text, "[GPIBSetup] saved")
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
