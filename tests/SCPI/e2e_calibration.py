#!/usr/bin/python3
"""End to end: the built program, copied into a temporary folder with a
simulator rig of two analyzers cabled to a simulated automatic calibration
module (module port A to analyzer port 2, B to port 1), started headless
with the socket on and driven by unmodified pyvisa-py: the orientation
finds the cabling, a full two-port automatic calibration, then the module's
own states measured through the new correction: its OPEN reads as a full
reflection at either port (the raw reading is 1.5 dB and more below), its
thru as a low-loss transmission both ways. Failures are reported: a module
port beyond the module, and a calibration with ports that have no analyzer.

Usage: e2e_calibration.py <path of the built ovra>
Exit code 0 when every check passed."""
import math
import os
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, open_instrument, summary, wait_sweeping  # noqa: E402

RIG = """[Rig]
Speed=Fast
[Analyzer 0]
Model=0
Serial=1001
[Analyzer 1]
Model=0
Serial=1002
[ECal 2]
Type=0  Serial=EC000901
A=1  B=0
"""


def values(text):
    return [float(v) for v in text.split(",")]


def db(re, im):
    return 20 * math.log10(max(math.hypot(re, im), 1e-12))


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_calibration_", rig=RIG,
                   setup="[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n")
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        a.timeout = 120000
        wait_sweeping(a, "both analyzers are connected and sweeping")
        info = a.query("SENS:CORR:COLL:ECAL:INF?")
        check("EC000901" in info, "the module is found (%s)" % info)

        # Four traces, so that the channel drives both ports; a grid inside
        # the module's characterization.
        a.write("CALC1:PAR:COUN 4;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S21;:CALC1:PAR3:DEF S12;:CALC1:PAR4:DEF S22")
        a.write("SENS1:FREQ:STAR 10E6;STOP 900E6;:SENS1:SWE:POIN 51")
        check(a.query("*OPC?") == "1", "settings taken")

        a.write("SENS:CORR:COLL:ECAL:ORI:EXEC 1,2")
        check(a.query("*OPC?") == "1", "orientation returns")
        check(a.query("SYST:ERR?") == "0, No error", "orientation without error")
        check(a.query("SENS:CORR:COLL:ECAL:PATH? 1") == "2" and a.query("SENS:CORR:COLL:ECAL:PATH? 2") == "1",
              "the cabling found: port 1 at module port B, port 2 at A")
        check(a.query("SENS:CORR:COLL:ECAL:ORI:STAT?") == "0", "automatic orientation switched off")

        a.write("SENS1:CORR:COLL:ECAL:SOLT2 1,2")
        check(a.query("*OPC?") == "1", "two-port automatic calibration returns")
        check(a.query("SYST:ERR?") == "0, No error", "calibration without error")
        check(a.query("SENS1:CORR:TYPE2?") == "F2ST,2,1" and a.query("SENS1:CORR:TYPE3?") == "F2ST,1,2",
              "both transmission traces are corrected by the full two-port calibration")
        check(a.query("SENS1:CORR:STAT?") == "1", "user correction on")

        # The module's own states through the correction.
        a.write("TRIG:SOUR BUS")
        end = time.time() + 60
        while a.query("TRIG:STAT?") != "WAIT" and time.time() < end:
            time.sleep(0.01)

        def sweep_trace(n):
            # With the bus source each source port's pass of the channel
            # waits for its own trigger: two triggers sweep both.
            for _ in range(2):
                a.write("TRIG:SING")
                a.query("*OPC?")
            a.write("CALC1:PAR%d:SEL;:CALC1:FORM POL" % n)
            return values(a.query("CALC1:DATA:FDAT?"))

        a.write("SYST:COMM:ECAL:IMP 2,OPEN;:SYST:COMM:ECAL:IMP 1,OPEN")
        s11 = sweep_trace(1)
        s22 = sweep_trace(4)
        worst = max(abs(db(s[2 * i], s[2 * i + 1])) for s in (s11, s22) for i in range(51))
        check(len(s11) == 102 and worst < 0.3, "the module's OPEN reads as a full reflection (worst %.3f dB)" % worst)
        a.write("SYST:COMM:ECAL:THRU 1,2")
        s21 = sweep_trace(2)
        s12 = sweep_trace(3)
        loss = [db(s[2 * i], s[2 * i + 1]) for s in (s21, s12) for i in range(51)]
        check(min(loss) > -3.0 and max(loss) < 0.3, "the module's thru reads as a low-loss line (%.2f..%.2f dB)"
              % (min(loss), max(loss)))

        # Faults: a module port beyond the module's two; a port the
        # instrument lacks. Each says why.
        a.write("SENS:CORR:COLL:ECAL:PATH 1,3")
        said = a.query("SYST:ERR?")
        check(said == "-220, Parameter error: a module port is one of 1 to 2 (3 given)",
              "module port 3 of a two-port module: -220 with the reason (%s)" % said)
        a.write("SENS1:CORR:COLL:ECAL:SOLT1 3")
        said = a.query("SYST:ERR?")
        check(said == "-222, Data out of range: the program has no port 3 (it has ports 1 to 2)",
              "a calibration of port 3 the instrument lacks: -222 with the reason (%s)" % said)
        check(a.query("SENS1:CORR:TYPE2?") == "F2ST,2,1", "and the calibration made before stays")
        a.close()
        rm.close()

        prog.stop()
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
