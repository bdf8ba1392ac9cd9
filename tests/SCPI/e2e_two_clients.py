#!/usr/bin/python3
"""End to end: two clients of the socket ask for measurements at once. The
built program, copied into a temporary folder with a watched rig of two
simulated analyzers at realistic speed (the second one's reference off by
2 ppm, a thru between them), is started headless with the socket on and
driven by two unmodified pyvisa-py sessions. The channel is held, so the
trigger state reads MEAS only while the first client's measurement sweeps:
that is when the second client asks for its own.

- The reference adjustment of the first client runs; the second asks for
  standard acquisitions: each is refused with -200, nothing is filed, and
  the adjustment finds the offset an undisturbed one finds.
- A standard acquisition of the first client runs; the second asks for the
  adjustment: refused with -200, the acquisition's sweep goes on, the
  offsets stay, and the standard filed is right: the one-port calibration
  made with it reads a known device back.

Usage: e2e_two_clients.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import sys
import threading
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, numbers, open_instrument, rlc_gamma, summary, wait_sweeping  # noqa: E402

POINTS = 201
START_HZ, STOP_HZ = 10e6, 900e6
REFLECTION_TOL = 1e-4
THRU = "[Link 0]\nA=0 B=1 Kind=Thru\n"


def rig(port1="Open", link=THRU):
    """Two analyzers of model 0 without a factory calibration; what hangs
    on the first one's port (a link takes the port over)."""
    return ("[Rig]\nSpeed=Realistic\nWatch=1\n"
            "[Analyzer 0]\nModel=0\nSerial=1001\nFactoryImage=0\nDut=%s\n"
            "[Analyzer 1]\nModel=0\nSerial=1002\nFactoryImage=0\nReferenceErrorPpm=2\n%s" % (port1, link))


class Clients:
    """The first client, whose command runs in a thread of its own, and the
    second one, which watches it."""

    def __init__(self, prog, a, b):
        self.prog, self.a, self.b = prog, a, b

    def errors(self, inst):
        """The error queue, emptied; "no answer" when the client's session
        is stuck in a command."""
        out = []
        try:
            for _ in range(20):
                e = inst.query("SYST:ERR?")
                if e.startswith("0,"):
                    break
                out.append(e)
        except pyvisa.errors.VisaIOError:
            out.append("no answer")
        return out

    def held(self, seconds=60):
        """Until the channel is held (a measurement restarts the sweep: one
        more sweep of the channel)."""
        end = time.time() + seconds
        while time.time() < end:
            if self.b.query("TRIG:STAT?") == "HOLD":
                return True
            time.sleep(0.01)
        return False

    def measuring(self, seconds=60):
        """Until a sweep runs: with the channel held, the measurement's."""
        end = time.time() + seconds
        while time.time() < end:
            if self.b.query("TRIG:STAT?") == "MEAS":
                return True
        return False

    def run(self, command, meanwhile=None):
        """The first client's command; as soon as its measurement sweeps the
        second client runs meanwhile(). The first client's errors
        afterwards."""
        check(self.held(), "%s: the channel is held before" % command)
        reply = []
        first = threading.Thread(target=lambda: reply.append(self.a.query(command + ";*OPC?")))
        first.start()
        if meanwhile:
            check(self.measuring(), "%s: its measurement sweeps" % command)
            meanwhile()
        first.join(120)
        check(reply == ["1"], "%s returns" % command)
        check(self.held(), "the channel is held again")
        return self.errors(self.a)

    def sweep(self):
        """One sweep of the held channel."""
        self.b.write("INIT")
        self.b.query("*OPC?")
        check(self.held(), "the sweep is done")


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_two_clients_", rig=rig(),
                   setup="[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n")
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        b = open_instrument(rm, prog.port)
        a.timeout = 120000
        b.timeout = 30000
        wait_sweeping(a, "both analyzers are connected and sweeping")
        # A channel sweep long enough to be come into: 201 points at 300 Hz.
        a.write("SENS1:FREQ:STAR %.0f;STOP %.0f;:SENS1:SWE:POIN %d" % (START_HZ, STOP_HZ, POINTS))
        a.write("SENS1:BAND 300;:CALC1:PAR1:DEF S11")
        a.write("INIT:CONT OFF")
        c = Clients(prog, a, b)
        check(c.held(), "the channel is held")
        freqs = numbers(a.query("SENS1:FREQ:DATA?"))
        check(len(freqs) == POINTS, "%d points" % len(freqs))

        # --- The adjustment runs; acquisitions come in. ---
        check(c.run("DEV:ADJ:EXEC") == [], "an undisturbed adjustment without an error")
        alone = float(a.query("DEV:PORT2:OFFS?"))
        check(abs(alone) > 1.0, "it finds the second analyzer's offset (%.3f Hz)" % alone)
        a.write("DEV:PORT2:OFFS 0")
        check(float(a.query("DEV:PORT2:OFFS?")) == 0.0, "the offset put back to 0")
        refusals = []

        def acquisitions():
            for command in ("SENS1:CORR:COLL:ACQ:OPEN 1", "SENS1:CORR:COLL:ACQ:THRU 2,1"):
                b.write(command)
                refusals.append(c.errors(b))
        check(c.run("DEV:ADJ:EXEC", acquisitions) == [], "the adjustment without an error")
        check(refusals == [["-200, Execution error"]] * 2, "both acquisitions refused: %s" % refusals)
        again = float(a.query("DEV:PORT2:OFFS?"))
        check(abs(again - alone) < 0.05 * abs(alone), "the adjustment finds the same offset (%.3f Hz, alone %.3f Hz)"
              % (again, alone))
        a.write("SENS1:CORR:COLL:METH:OPEN 1;:SENS1:CORR:COLL:SAVE")
        check(c.errors(a) == ["-200, RESPO calibration not computed, standards missing: OPEN 1"],
              "no OPEN was filed: the response calibration lacks it")

        # --- An acquisition runs; the adjustment comes in. ---
        offsets = a.query("DEV:PORT2:OFFS?")
        a.write("SENS1:CORR:COLL:METH:SOLT1 1")
        states = []

        def adjustment():
            b.write("DEV:ADJ:EXEC")
            refusals.append(c.errors(b))
            states.append(b.query("TRIG:STAT?"))
        refusals.clear()
        for what, standard in (("SHOR", "Short"), ("OPEN", "Open"), ("LOAD", "Load")):
            prog.write_rig(rig(standard, link=""))
            errors = c.run("SENS1:CORR:COLL:ACQ:%s 1" % what, adjustment if what == "OPEN" else None)
            check(errors == [], "%s acquired without an error" % standard)
        check(refusals == [["-200, Execution error"]], "the adjustment refused: %s" % refusals)
        check(states == ["MEAS"], "and the acquisition's sweep goes on: %s" % states)
        check(a.query("DEV:PORT2:OFFS?") == offsets, "the offsets stay")
        a.write("SENS1:CORR:COLL:SAVE")
        check(c.errors(a) == [], "the one-port calibration without an error")
        check(a.query("SENS1:CORR:TYPE1?") == "SOLT1,1,1", "trace 1 corrected by SOLT1 of port 1")
        r, l, cap = 30.0, 8e-9, 2e-12
        prog.write_rig(rig("RLC R=%g L=%g C=%g Topology=Series" % (r, l, cap), link=""))
        c.sweep()
        values = numbers(a.query("CALC1:PAR1:SEL;:CALC1:DATA:SDAT?"))
        s11 = [complex(values[2 * i], values[2 * i + 1]) for i in range(len(values) // 2)]
        model = [rlc_gamma(r, l, cap, f) for f in freqs]
        err = max(abs(m - w) for m, w in zip(s11, model)) if len(s11) == len(model) else float("inf")
        check(err < REFLECTION_TOL, "the corrected S11 is the known device's (worst |error| %.2e)" % err)
        a.close()
        b.close()
        rm.close()
        prog.stop()
    except pyvisa.errors.VisaIOError as e:
        # A session stuck in a command that never ends.
        check(False, "a client got no answer: %s" % e)
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
