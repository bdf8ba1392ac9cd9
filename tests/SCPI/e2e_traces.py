#!/usr/bin/python3
"""End to end: the built program, copied into a temporary folder with a
simulator rig whose analyzer measures a known device (75 ohm in series with
5 nH, a little receiver noise), started headless with the socket on and
driven by unmodified pyvisa-py: set a stimulus, trigger one bus sweep, read
the trace in ASCII, REAL and REAL32 in both byte orders with pyvisa's
binary reads, and compare with the simulated device: the analyzer's own
factory calibration, read from its memory when it connects, removes its
raw error box, so the trace is the device itself within the noise and the
interpolation of the factory grid.
Run inside a session bus of its own (dbus-run-session), the same array is
read through the automation tree as well (python3-dbus) and compared.

Usage: e2e_traces.py <path of the built ovra>
Exit code 0 when every check passed."""
import cmath
import math
import os
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, open_instrument, summary, wait_sweeping  # noqa: E402

R_OHM, L_HENRY, Z0 = 75.0, 5e-9, 50.0
RIG = """[Rig]
Speed=Fast
Noise=0.0002
Seed=7
[Analyzer 0]
Model=0
Serial=1001
Dut=RLC
R=%g L=%g C=0 Topology=Series
""" % (R_OHM, L_HENRY)


def gamma(f_hz):
    z = complex(R_OHM, 2 * math.pi * f_hz * L_HENRY)
    return (z - Z0) / (z + Z0)


def raw_reading(f_hz, g=None):
    """What the simulated analyzer reads without any correction: the device
    (this script's, or the reflection g) seen through its raw error box (the
    default terms of analyzer 0, as the simulator's error model defines
    them)."""
    ghz = f_hz * 1e-9

    def phase(delay_ns):
        return cmath.exp(-2j * math.pi * f_hz * delay_ns * 1e-9)

    def from_db(db):
        return 10 ** (db / 20)

    ripple = 1 + 0.15 * math.sin(ghz * 2.3)
    e00 = phase(0.15) * from_db(-32.0) * ripple
    e11 = phase(0.45) * from_db(-20.0) * (2 - ripple)
    track = phase(0.8) * from_db(-1.5 - 0.4 * ghz)
    if g is None:
        g = gamma(f_hz)
    return e00 + track * g / (1 - e11 * g)


def ascii_values(text):
    return [float(v) for v in text.split(",")]


class Automation:
    """An automation client on the session bus (when there is one)."""

    def __init__(self):
        import dbus
        self.dbus = dbus
        self.bus = dbus.SessionBus()
        end = time.time() + 60
        while not self.bus.name_has_owner("Arvel.Application") and time.time() < end:
            time.sleep(0.1)
        factory = self.bus.get_object("Arvel.Application", "/", introspect=False)
        hr, self.app = factory.CreateInstance("Arvel.Application",
                                              dbus_interface="Ovra.Automation.ClassFactory")[:2]
        check(int(hr) == 0, "an Arvel object through the session bus")

    def invoke(self, path, name, flags, args=()):
        obj = self.bus.get_object("Arvel.Application", path, introspect=False)
        reply = obj.Invoke(name, 0, flags, self.dbus.Array(list(args), signature="(qv)"),
                           dbus_interface="Ovra.Automation.Object", signature="siqa(qv)")
        return int(reply[0]), reply[1]

    def child(self, path, name, *args):
        hr, (vt, value) = self.invoke(path, name, 2, args)
        check(hr == 0, "%s through the bus" % name)
        return str(value)

    def long(self, value):
        return self.dbus.Struct((self.dbus.UInt16(3), self.dbus.Int32(value, variant_level=1)))

    def doubles(self, path, name):
        hr, (vt, value) = self.invoke(path, name, 2)
        bounds, elements = value
        check(hr == 0 and vt == 0x2005 and len(bounds) == 1 and int(bounds[0][0]) == 0,
              "%s: an array of doubles from 0 (hr %x, vt %x)" % (name, hr & 0xFFFFFFFF, vt))
        return [float(e) for e in elements]


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_traces_", rig=RIG)
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        wait_sweeping(a, "the analyzer is connected and sweeping")

        # The stimulus, inside the model's range.
        lo = float(a.query("SENS:FREQ:STAR MIN;STAR?"))
        hi = float(a.query("SENS:FREQ:STOP MAX;STOP?"))
        start, stop = lo + (hi - lo) * 0.1, lo + (hi - lo) * 0.6
        a.write("SENS1:FREQ:STAR %.6f;STOP %.6f;:SENS1:SWE:POIN 201;:SENS1:BWID 1KHZ" % (start, stop))
        check(abs(float(a.query("SENS1:FREQ:STAR?")) - start) < 1, "start frequency set")
        check(a.query("SENS1:SWE:POIN?") == "201", "201 points")
        check(a.query("SENS1:BWID?") == "+1.000000000E+03", "IF bandwidth 1 kHz")

        # One bus sweep.
        a.write("TRIG:SOUR BUS")
        end = time.time() + 60
        while a.query("TRIG:STAT?") != "WAIT" and time.time() < end:
            time.sleep(0.01)
        check(a.query("TRIG:STAT?") == "WAIT", "bus source: the sweep waits")
        a.write("TRIG:SING")
        check(a.query("*OPC?") == "1", "single sweep returns")

        freqs = ascii_values(a.query("SENS1:FREQ:DATA?"))
        check(len(freqs) == 201 and abs(freqs[0] - start) < 1 and abs(freqs[-1] - stop) < 1,
              "frequency list of 201 points from start to stop")

        # The polar format answers the complex reflection.
        a.write("CALC1:FORM POL")
        text = ascii_values(a.query("CALC1:DATA:FDAT?"))
        check(len(text) == 402, "FDAT? in ASCII: 402 numbers (%d)" % len(text))
        # The receiver noise is 2e-4 of the incident wave; the factory
        # terms are interpolated between the points of their grid.
        worst = max(abs(complex(text[2 * i], text[2 * i + 1]) - gamma(freqs[i])) for i in range(201))
        check(worst < 3e-3, "the trace agrees with the simulated device (worst |error| %.2e)" % worst)
        raw = max(abs(raw_reading(x) - gamma(x)) for x in freqs)
        check(raw > 0.02, "and the raw error box differs from it (worst |difference| %.2e)" % raw)

        # The same array through the automation tree on the session bus.
        if check(bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS")), "a session bus for the automation client"):
            auto = Automation()
            calc = auto.child(auto.app, "SCPI")
            calc = auto.child(calc, "CALCulate", auto.long(1))
            data = auto.child(auto.child(calc, "SELected"), "DATA")
            values = auto.doubles(data, "FDATa")
            same = len(values) == 402 and all(abs(v - t) <= 1e-9 * max(1.0, abs(t)) for v, t in zip(values, text))
            check(same, "FDATa through the session bus: %d values equal to FDAT?'s" % len(values))
            trace1 = auto.child(auto.child(calc, "TRACe", auto.long(1)), "DATA")
            check(auto.doubles(trace1, "FDATa") == values, "TRACe(1).DATA.FDATa: the same array")
            sense = auto.child(auto.child(auto.app, "SCPI"), "SENSe", auto.long(1))
            grid = auto.doubles(auto.child(sense, "FREQuency"), "DATA")
            check(len(grid) == 201 and all(abs(g - f) <= 1e-9 * f for g, f in zip(grid, freqs)),
                  "the stimulus grid through the bus equals FREQ:DATA?")

        # The same array as binary blocks in both byte orders.
        for fmt, dt in (("REAL", "d"), ("REAL32", "f")):
            for order, big in (("NORM", False), ("SWAP", True)):
                a.write("FORM:DATA %s;:FORM:BORD %s" % (fmt, order))
                values = a.query_binary_values("CALC1:DATA:FDAT?", datatype=dt, is_big_endian=big,
                                               header_fmt="ieee", expect_termination=True)
                tol = 1e-9 if dt == "d" else 1e-6
                same = len(values) == 402 and all(abs(v - t) <= tol * max(1.0, abs(t)) for v, t in zip(values, text))
                check(same, "FDAT? in %s %s: %d values equal to the ASCII ones" % (fmt, order, len(values)))
        a.write("FORM:DATA ASC")

        # Log magnitude in dB, and unformatted data.
        a.write("CALC1:FORM MLOG")
        mlog = ascii_values(a.query("CALC1:DATA:FDAT?"))
        worst = max(abs(mlog[2 * i] - 20 * math.log10(abs(gamma(freqs[i])))) for i in range(201))
        check(worst < 0.1, "log magnitude agrees with the simulated device (worst %.3f dB)" % worst)
        sdat = ascii_values(a.query("CALC1:DATA:SDAT?"))
        worst = max(abs(complex(sdat[2 * i], sdat[2 * i + 1]) - complex(text[2 * i], text[2 * i + 1])) for i in range(201))
        check(worst < 1e-6, "SDAT? answers the same complex values (worst |difference| %.2e)" % worst)

        # Written data read back; a wrong length changes nothing.
        a.write("CALC1:DATA:FDAT " + ",".join("%.6f,0" % (-1.0 - i / 100) for i in range(201)))
        back = ascii_values(a.query("CALC1:DATA:FDAT?"))
        check(abs(back[0] + 1.0) < 1e-9 and abs(back[400] + 3.0) < 1e-9, "FDAT written and read back")
        a.write("CALC1:DATA:FDAT 1,2,3")
        check(a.query("SYST:ERR?") == "-220, Parameter error: 3 values given where the trace holds 201 points "
              "(402 values, two a point)", "a list of the wrong length: -220, saying the counts")
        check(ascii_values(a.query("CALC1:DATA:FDAT?")) == back, "and the trace is unchanged")

        # The segment block through the socket.
        seg = "5,0,0,0,0,0,2,%.0f,%.0f,11,%.0f,%.0f,21" % (start, (start + stop) / 2, (start + stop) / 2, stop)
        a.write("SENS1:SEGM:DATA " + seg + ";:SENS1:SWE:TYPE SEGM")
        block = ascii_values(a.query("SENS1:SEGM:DATA?"))
        check(len(block) == 13 and block[6] == 2 and block[9] == 11 and block[12] == 21, "segment table set and read")
        check(len(ascii_values(a.query("SENS1:FREQ:DATA?"))) == 32, "segment sweep of 32 points")
        check(a.query("SYST:ERR?") == "0, No error", "no error left")
        a.close()
        rm.close()

        prog.stop()
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
