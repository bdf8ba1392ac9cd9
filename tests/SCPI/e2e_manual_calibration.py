#!/usr/bin/python3
"""End to end: manual calibrations of two simulated analyzers, the
standards swapped on the simulator's bench between the acquisitions as a
technician swaps them. The program, copied into a temporary folder with a
watched rig file (the rig applies the devices and links of the rewritten
file before the analyzers take their next commands), is started headless
with the socket on and driven by unmodified pyvisa-py:

- a full one-port calibration of port 1 (SHORT, OPEN, LOAD), then a known
  RLC device measured through it: the corrected reflection is the device's;
- a full two-port calibration of ports 1 and 2 (the one-port standards on
  both ports, a thru in both directions), then a lossy line measured
  through it (the analyzers read each other's transmission as a magnitude)
  and known devices on both ports;
- run inside a session bus of its own (dbus-run-session), a one-port
  calibration of port 2 through the automation tree's METHod, ACQuire and
  SAVE, and another known device read back through the tree.

Usage: e2e_manual_calibration.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import sys
import time

import pyvisa

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, numbers, open_instrument, rlc_gamma, summary, wait_sweeping  # noqa: E402
from e2e_traces import Automation  # noqa: E402

POINTS = 51
START_HZ, STOP_HZ = 10e6, 900e6
# What the in-process calibration tests allow: the corrected reflection of
# a calibrated port, the corrected transmission of a calibrated pair.
REFLECTION_TOL = 1e-4
TRANSMISSION_TOL = 5e-3

def rig(port1="Open", port2="Open", link=""):
    """The rig text: two analyzers of model 0 with what hangs on their
    ports (a Dut line's value and keys), and a link section when given.
    Their memories hold no factory calibration: only the user's
    calibration removes their raw error boxes."""
    return ("[Rig]\nSpeed=Fast\nWatch=1\n"
            "[Analyzer 0]\nModel=0\nSerial=1001\nFactoryImage=0\nDut=%s\n"
            "[Analyzer 1]\nModel=0\nSerial=1002\nFactoryImage=0\nDut=%s\n%s" % (port1, port2, link))


def pairs(values):
    return [complex(values[2 * i], values[2 * i + 1]) for i in range(len(values) // 2)]


class Bench:
    """The program with the pyvisa session that drives it."""

    def __init__(self, prog, a):
        self.prog, self.a = prog, a

    def swap(self, text):
        """The standards or devices of the rig text go onto the ports."""
        self.prog.write_rig(text)

    def sweep(self):
        """Two complete sweeps of the channel after the swap: with the bus
        source each source port's pass waits for a trigger of its own."""
        for _ in range(4):
            self.a.write("TRIG:SING")
            self.a.query("*OPC?")

    def trace(self, n):
        """The corrected complex data of trace n."""
        return pairs(numbers(self.a.query("CALC1:PAR%d:SEL;:CALC1:DATA:SDAT?" % n)))

    def errors(self):
        """The error queue, emptied."""
        out = []
        for _ in range(20):
            e = self.a.query("SYST:ERR?")
            if e.startswith("0,"):
                break
            out.append(e)
        return out

    def acquire(self, what, standard, *ports):
        """A standard on both ports, then its acquisitions at the ports."""
        self.swap(rig(standard, standard))
        for p in ports:
            self.a.write("SENS1:CORR:COLL:ACQ:%s %d" % (what, p))
            check(self.a.query("*OPC?") == "1", "%s acquired at port %d" % (standard, p))


def worst(measured, model):
    return max(abs(m - w) for m, w in zip(measured, model)) if len(measured) == len(model) else float("inf")


def one_port_scpi(bench, freqs):
    a = bench.a
    a.write("SENS1:CORR:COLL:METH:SOLT1 1")
    for what, standard in (("SHOR", "Short"), ("OPEN", "Open"), ("LOAD", "Load")):
        bench.acquire(what, standard, 1)
    check(a.query("SENS1:CORR:COLL:METH:TYPE?") == "SOLT1", "method SOLT1 before SAVE")
    a.write("SENS1:CORR:COLL:SAVE")
    check(bench.errors() == [], "the one-port calibration without an error")
    check(a.query("SENS1:CORR:COLL:METH:TYPE?") == "NONE", "SAVE resets the method")
    check(a.query("SENS1:CORR:TYPE1?") == "SOLT1,1,1", "trace 1 corrected by SOLT1 of port 1")

    r, l, c = 30.0, 8e-9, 2e-12
    bench.swap(rig("RLC R=%g L=%g C=%g Topology=Series" % (r, l, c)))
    bench.sweep()
    s11 = bench.trace(1)
    model = [rlc_gamma(r, l, c, f) for f in freqs]
    err = worst(s11, model)
    check(err < REFLECTION_TOL, "the corrected S11 is the known device's (worst |error| %.2e)" % err)
    # The calibration is what brings it there: without it the raw error box
    # stays.
    a.write("SENS1:CORR:STAT OFF")
    bench.sweep()
    raw = worst(bench.trace(1), model)
    a.write("SENS1:CORR:STAT ON")
    check(raw > 10 * max(err, 1e-6), "without the correction it is further off (%.2e)" % raw)


def two_port_scpi(bench, freqs):
    a = bench.a
    a.write("SENS1:CORR:COLL:METH:SOLT2 1,2")
    check(a.query("SENS1:CORR:COLL:METH:TYPE?") == "F2ST", "method F2ST before SAVE")
    for what, standard in (("SHOR", "Short"), ("OPEN", "Open"), ("LOAD", "Load")):
        bench.acquire(what, standard, 1, 2)
    bench.swap(rig(link="[Link 0]\nA=0 B=1 Kind=Thru\n"))
    for receiver, source in ((2, 1), (1, 2)):
        a.write("SENS1:CORR:COLL:ACQ:THRU %d,%d" % (receiver, source))
        check(a.query("*OPC?") == "1", "thru acquired, receiver %d, source %d" % (receiver, source))
    a.write("SENS1:CORR:COLL:SAVE")
    check(bench.errors() == [], "the two-port calibration without an error")
    check(a.query("SENS1:CORR:COLL:METH:TYPE?") == "NONE", "SAVE resets the method")
    kinds = [a.query("SENS1:CORR:TYPE%d?" % n) for n in (1, 2, 3, 4)]
    check(kinds == ["SOLT1,1,1", "F2ST,2,1", "F2ST,1,2", "SOLT1,2,2"],
          "the four traces corrected by the full two-port calibration: %s" % kinds)

    # A lossy line: the analyzers measure each other's transmission as a
    # magnitude, so the corrected transmission is compared in magnitude (and
    # the line's match, zero, in full).
    loss_db = 3.0
    bench.swap(rig(link="[Link 0]\nA=0 B=1 Kind=Thru Delay=3e-10 LossDb=%g\n" % loss_db))
    bench.sweep()
    line = 10 ** (-loss_db / 20)
    for n, name in ((2, "S21"), (3, "S12")):
        err = max(abs(abs(t) - line) for t in bench.trace(n))
        check(err < TRANSMISSION_TOL, "a lossy line's corrected |%s| (worst |error| %.2e)" % (name, err))
    # Known devices at both ports, the line taken out.
    devices = {1: (30.0, 8e-9, 2e-12), 4: (20.0, 3e-9, 0.0)}
    bench.swap(rig(*("RLC R=%g L=%g C=%g Topology=Series" % devices[n] for n in (1, 4))))
    bench.sweep()
    for n, name in ((1, "S11"), (4, "S22")):
        err = worst(bench.trace(n), [rlc_gamma(*devices[n], f) for f in freqs])
        check(err < REFLECTION_TOL, "the corrected %s is the known device's (worst |error| %.2e)" % (name, err))


def one_port_bus(bench, freqs):
    a = bench.a
    auto = Automation()
    root = auto.child(auto.app, "SCPI")
    collect = auto.child(auto.child(auto.child(root, "SENSe", auto.long(1)), "CORRection"), "COLLect")
    method = auto.child(collect, "METHod")
    acquire = auto.child(collect, "ACQuire")
    hr, _ = auto.invoke(method, "SOLT1", 4, [auto.long(2)])
    check(hr == 0, "METHod.SOLT1 = 2 through the bus")
    for member, standard in (("SHORt", "Short"), ("OPEN", "Open"), ("LOAD", "Load")):
        bench.swap(rig(port2=standard))
        hr, _ = auto.invoke(acquire, member, 4, [auto.long(2)])
        check(hr == 0, "ACQuire.%s = 2 through the bus" % member)
    hr, (vt, value) = auto.invoke(method, "TYPE", 2)
    check(hr == 0 and str(value) == "SOLT1", "METHod.TYPE reads SOLT1 (%s)" % value)
    hr, _ = auto.invoke(collect, "SAVE", 1)
    check(hr == 0, "COLLect.SAVE through the bus")
    hr, (vt, value) = auto.invoke(method, "TYPE", 2)
    check(hr == 0 and str(value) == "NONE", "and the method is reset (%s)" % value)
    check(a.query("SENS1:CORR:TYPE4?") == "SOLT1,2,2", "trace 4 corrected by SOLT1 of port 2")
    check(bench.errors() == [], "no error queued by the bus calibration")

    r, l, c = 20.0, 3e-9, 0.0
    bench.swap(rig(port2="RLC R=%g L=%g C=0 Topology=Series" % (r, l)))
    bench.sweep()
    calc = auto.child(root, "CALCulate", auto.long(1))
    s22 = pairs(auto.doubles(auto.child(auto.child(calc, "TRACe", auto.long(4)), "DATA"), "SDATa"))
    err = worst(s22, [rlc_gamma(r, l, c, f) for f in freqs])
    check(err < REFLECTION_TOL, "S22 read through the bus is the known device's (worst |error| %.2e)" % err)


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_manual_cal_", rig=rig(),
                   setup="[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n")
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        a.timeout = 120000
        wait_sweeping(a, "both analyzers are connected and sweeping")
        # Four traces, so that the channel drives both ports; the bus source,
        # so that the bench changes between sweeps.
        a.write("CALC1:PAR:COUN 4;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S21;:CALC1:PAR3:DEF S12;:CALC1:PAR4:DEF S22")
        a.write("SENS1:FREQ:STAR %.0f;STOP %.0f;:SENS1:SWE:POIN %d" % (START_HZ, STOP_HZ, POINTS))
        a.write("TRIG:SOUR BUS")
        end = time.time() + 60
        while a.query("TRIG:STAT?") != "WAIT" and time.time() < end:
            time.sleep(0.01)
        check(a.query("TRIG:STAT?") == "WAIT", "bus source: the sweep waits")
        freqs = numbers(a.query("SENS1:FREQ:DATA?"))
        check(len(freqs) == POINTS, "%d points" % len(freqs))
        bench = Bench(prog, a)

        one_port_scpi(bench, freqs)
        a.write("SENS1:CORR:CLE")
        two_port_scpi(bench, freqs)
        a.write("SENS1:CORR:CLE")
        check(a.query("SENS1:CORR:TYPE4?") == "NONE,2,2", "the channel's calibration cleared")
        if check(bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS")), "a session bus for the automation client"):
            one_port_bus(bench, freqs)
        check(bench.errors() == [], "no error left")
        a.close()
        rm.close()
        prog.stop()
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
