#!/usr/bin/python3
"""End to end: the built program, copied into a temporary folder with a
simulator rig whose analyzer measures a known device (a series resonator:
40 ohm, 1 uH and 1 pF, resonant near 159 MHz), started headless with the
socket on and driven by unmodified pyvisa-py. After one bus sweep:

- a minimum search puts the marker on the trace's lowest point, which is
  where the simulated device seen through the analyzer's raw error box has
  its minimum (the analyzer carries no factory calibration, so nothing
  corrects its raw readings);
- the notch bandwidth search around that marker finds the two crossings of
  the minimum plus 3 dB: the marker reads that level there, and the width
  and centre agree with the simulated device's;
- a limit test fails and passes as the table says, with the failing points
  the trace data shows, and after the next sweep the channel's limit
  register, QUEStionable and the status byte follow.

Run inside a session bus of its own (dbus-run-session), the same searches
and tests are done again through the automation tree's marker and limit
objects and must give the same marker values and the same pass/fail.

Usage: e2e_analysis.py <path of the built ovra>
Exit code 0 when every check passed."""
import math
import os
import sys
import time

import pyvisa

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, open_instrument, summary, wait_sweeping  # noqa: E402
from e2e_traces import Automation, raw_reading  # noqa: E402

R_OHM, L_HENRY, C_FARAD, Z0 = 40.0, 1e-6, 1e-12, 50.0
NOISE = 0.0002  # receiver noise, relative to the incident wave
RIG = """[Rig]
Speed=Fast
Noise=%g
Seed=11
[Analyzer 0]
Model=0
Serial=1001
FactoryImage=0
Dut=RLC
R=%g L=%g C=%g Topology=Series
""" % (NOISE, R_OHM, L_HENRY, C_FARAD)
START, STOP, POINTS = 120e6, 200e6, 161


def resonator(f_hz):
    w = 2 * math.pi * f_hz
    z = complex(R_OHM, w * L_HENRY - 1 / (w * C_FARAD))
    return (z - Z0) / (z + Z0)


def device_db(f_hz):
    """The log magnitude the analyzer shows for the device (no calibration)."""
    return 20 * math.log10(abs(raw_reading(f_hz, resonator(f_hz))))


def numbers(text):
    return [float(v) for v in text.split(",")] if text else []


def crossing(f, y, level, i, step):
    """The first crossing of level walking from point i by step, linearly
    interpolated between points."""
    j = i
    while 0 <= j + step < len(y):
        k = j + step
        if (y[j] - level) * (y[k] - level) <= 0 and y[k] != y[j]:
            return f[j] + (level - y[j]) / (y[k] - y[j]) * (f[k] - f[j])
        j = k
    return None


class Analysis(Automation):
    """Gets, puts and calls on the automation tree (a put's value goes last)."""

    def get(self, path, name, *args):
        hr, (vt, value) = self.invoke(path, name, 2, args)
        check(hr == 0, "%s through the bus (hr %x)" % (name, hr & 0xFFFFFFFF))
        return int(vt), value

    def put(self, path, name, value, *args):
        hr = self.invoke(path, name, 4, args + (value,))[0]
        check(hr == 0, "%s put through the bus (hr %x)" % (name, hr & 0xFFFFFFFF))

    def call(self, path, name):
        hr = self.invoke(path, name, 1)[0]
        check(hr == 0, "%s called through the bus (hr %x)" % (name, hr & 0xFFFFFFFF))

    def value(self, vt, wire):
        return self.dbus.Struct((self.dbus.UInt16(vt), wire), signature="qv")

    def real(self, x):
        return self.value(5, self.dbus.Double(x, variant_level=1))

    def text(self, x):
        return self.value(8, self.dbus.String(x, variant_level=1))

    def flag(self, on):
        return self.value(11, self.dbus.Int16(-1 if on else 0, variant_level=1))

    def reals(self, xs):
        wire = self.dbus.Struct((self.dbus.Array([self.dbus.Struct((self.dbus.Int32(0), self.dbus.UInt32(len(xs))))],
                                                 signature="(iu)"),
                                 self.dbus.Array([float(x) for x in xs], signature="d")),
                                signature="a(iu)ad", variant_level=1)
        return self.value(0x2005, wire)


def bus_analysis(a, f, y, low, expect_bw, failing, level):
    """The same searches and limit tests through the marker and limit objects
    on the session bus: the marker values and the verdicts must be the ones
    the text commands gave."""
    auto = Analysis()
    calc = auto.child(auto.child(auto.app, "SCPI"), "CALCulate", auto.long(1))
    selected = auto.child(calc, "SELected")
    marker = auto.child(selected, "MARKer", auto.long(1))
    search = auto.child(marker, "FUNCtion")
    high = max(range(POINTS), key=lambda i: y[i])

    # Marker 2 was made last; the bandwidth search starts at the active marker.
    auto.call(marker, "ACTivate")
    # Searches from a marker moved away first, so each one has to move it.
    auto.put(marker, "X", auto.real(f[POINTS // 2]))
    auto.put(search, "TYPE", auto.text("MAX"))
    auto.call(search, "EXECute")
    check(abs(float(auto.get(marker, "X")[1]) - f[high]) < 1, "bus: the maximum search stops on the highest point")
    auto.put(search, "TYPE", auto.text("MIN"))
    auto.call(search, "EXECute")
    x = float(auto.get(marker, "X")[1])
    vt, (bounds, values) = auto.get(marker, "Y")
    check(abs(x - f[low]) < 1 and vt == 0x2005 and len(values) == 2
          and abs(float(values[0]) - y[low]) < 1e-6 and float(values[1]) == 0,
          "bus: the minimum search stops on the lowest point, %.6g Hz, reading %.4f dB"
          % (x, float(values[0]) if values else math.nan))
    check(abs(float(a.query("CALC1:MARK1:X?")) - f[low]) < 1, "MARK1:X? sees the marker the bus moved")

    # Notch bandwidth: another threshold first, so the 3 dB figures are new.
    width = auto.child(marker, "BWIDth")
    auto.put(width, "THReshold", auto.real(6))
    auto.put(width, "TYPE", auto.text("NOTC"))
    auto.put(width, "REFerence", auto.text("MARK"))
    auto.put(width, "STATe", auto.flag(True))
    wider = [float(v) for v in auto.get(width, "DATA")[1][1]]
    auto.put(width, "THReshold", auto.real(3))
    data = [float(v) for v in auto.get(width, "DATA")[1][1]]
    check(len(wider) == 4 and len(data) == 4 and wider[0] > data[0],
          "bus: the 6 dB notch is wider than the 3 dB one (%s, %s)" % (wider[:1], data[:1]))
    check(len(data) == 4 and all(abs(u - v) <= 1e-9 * max(1.0, abs(v)) for u, v in zip(data, expect_bw)),
          "bus: BWIDth.DATA %s equals BWID:DATA?'s %s" % (data, expect_bw))

    # Limit tests: the failing table, then the passing one.
    limit = auto.child(selected, "LIMit")
    auto.put(limit, "DATA", auto.reals([1, 1, START, STOP, level, level]))
    auto.put(limit, "STATe", auto.flag(True))
    check(bool(auto.get(limit, "FAIL")[1]), "bus: the upper limit 10 dB above the minimum fails")
    check(a.query("CALC1:LIM:FAIL?") == "1", "LIM:FAIL? agrees with the table put through the bus")
    report = auto.child(limit, "REPort")
    check(int(auto.get(report, "POINts")[1]) == len(failing), "bus: %d failing points" % len(failing))
    stimuli = [float(v) for v in auto.get(report, "DATA")[1][1]]
    check(len(stimuli) == len(failing) and all(abs(s - f[i]) < 1 for s, i in zip(stimuli, failing)),
          "bus: the failing points' stimuli")
    auto.put(limit, "DATA", auto.reals([2, 1, START, STOP, 0, 0, 2, START, STOP, y[low] - 1, y[low] - 1]))
    check(not bool(auto.get(limit, "FAIL")[1]), "bus: limits above the maximum and below the minimum pass")
    check(a.query("SYST:ERR?") == "0, No error", "no error after the bus's searches and tests")


def sweep_once(a):
    a.write("TRIG:SING")
    return a.query("*OPC?") == "1"


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_analysis_", rig=RIG)
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        wait_sweeping(a, "the analyzer is connected and sweeping")

        a.write("SENS1:FREQ:STAR %.0f;STOP %.0f;:SENS1:SWE:POIN %d;:SENS1:BWID 1KHZ" % (START, STOP, POINTS))
        a.write("CALC1:FORM MLOG")
        a.write("TRIG:SOUR BUS")
        end = time.time() + 60
        while a.query("TRIG:STAT?") != "WAIT" and time.time() < end:
            time.sleep(0.01)
        check(a.query("TRIG:STAT?") == "WAIT", "bus source: the sweep waits")
        check(sweep_once(a), "one sweep")
        f = numbers(a.query("SENS1:FREQ:DATA?"))
        y = numbers(a.query("CALC1:DATA:FDAT?"))[0::2]
        check(len(f) == POINTS and len(y) == POINTS, "%d points read" % len(y))
        model = [device_db(x) for x in f]
        # The noise moves a point by about 8.7 x NOISE / |reading| dB (one
        # standard deviation): near the notch that is 0.025 dB, so a fixed
        # 0.05 dB failed now and then. Four deviations of each point's own.
        spread = [8.686 * NOISE / abs(raw_reading(x, resonator(x))) for x in f]
        worst = max(abs(u - v) / (0.01 + 4 * d) for u, v, d in zip(y, model, spread))
        check(worst < 1, "the trace is the simulated device's (worst %.2f of the noise's bound, %.4f dB)"
              % (worst, max(abs(u - v) for u, v in zip(y, model))))

        # Minimum search: the lowest point of the trace and of the device.
        low = min(range(POINTS), key=lambda i: y[i])
        a.write("CALC1:MARK1 ON;:CALC1:MARK1:FUNC:TYPE MIN;EXEC")
        x = float(a.query("CALC1:MARK1:X?"))
        ym = numbers(a.query("CALC1:MARK1:Y?"))
        check(abs(x - f[low]) < 1, "the minimum search stops on the lowest point, %.6g Hz" % x)
        check(abs(ym[0] - y[low]) < 1e-6 and ym[1] == 0, "its read-out is that point's value, %.4f dB" % ym[0])
        model_low = min(range(POINTS), key=lambda i: model[i])
        check(abs(low - model_low) <= 1, "the device's minimum lies there too (point %d, device %d)"
              % (low, model_low))
        check(float(a.query("CALC1:MARK1:FUNC:TYPE MAX;EXEC;:CALC1:MARK1:X?")) == f[max(range(POINTS), key=lambda i: y[i])],
              "the maximum search stops on the highest point")
        a.write("CALC1:MARK1:FUNC:TYPE MIN;EXEC")

        # Notch bandwidth 3 dB above the marker.
        a.write("CALC1:MARK:BWID ON;BWID:TYPE NOTC;BWID:REF MARK;:CALC1:MARK1:BWID:THR 3")
        bw, centre, q, loss = numbers(a.query("CALC1:MARK1:BWID:DATA?"))
        left, right = centre - bw / 2, centre + bw / 2
        check(abs(loss - y[low]) < 1e-6, "the bandwidth is measured from the marker's value")
        expect_left = crossing(f, y, y[low] + 3, low, -1)
        expect_right = crossing(f, y, y[low] + 3, low, 1)
        check(expect_left is not None and abs(left - expect_left) < 1e3 and abs(right - expect_right) < 1e3,
              "crossings at %.6g and %.6g Hz, as the trace data gives them" % (left, right))
        check(abs(q - centre / bw) < 1e-6 * q, "Q = centre / bandwidth = %.3f" % q)
        for name, at in (("left", left), ("right", right)):
            a.write("CALC1:MARK2 ON;:CALC1:MARK2:X %.3f" % at)
            v = numbers(a.query("CALC1:MARK2:Y?"))[0]
            check(abs(v - (y[low] + 3)) < 1e-3, "a marker at the %s crossing reads the minimum + 3 dB (%.4f)" % (name, v))
        fine = [START + (STOP - START) * k / 8000 for k in range(8001)]
        fine_db = [device_db(x) for x in fine]
        k_low = min(range(len(fine)), key=lambda k: fine_db[k])
        dev_left = crossing(fine, fine_db, fine_db[k_low] + 3, k_low, -1)
        dev_right = crossing(fine, fine_db, fine_db[k_low] + 3, k_low, 1)
        check(abs(bw - (dev_right - dev_left)) < 0.03 * bw and abs(centre - (dev_right + dev_left) / 2) < 0.5e6,
              "width %.4g Hz and centre %.6g Hz agree with the device's %.4g and %.6g"
              % (bw, centre, dev_right - dev_left, (dev_right + dev_left) / 2))
        check(a.query("SYST:ERR?") == "0, No error", "no error after the marker commands")

        # Limit tests on the swept trace.
        level = y[low] + 10
        a.write("CALC1:LIM:DATA 1,1,%.0f,%.0f,%.6f,%.6f;:CALC1:LIM ON" % (START, STOP, level, level))
        failing = [i for i in range(POINTS) if y[i] > level]
        check(a.query("CALC1:LIM:FAIL?") == "1", "an upper limit 10 dB above the minimum fails")
        check(0 < len(failing) < POINTS - 1 and int(a.query("CALC1:LIM:REP:POIN?")) == len(failing),
              "%d failing points" % len(failing))
        stimuli = numbers(a.query("CALC1:LIM:REP?"))
        check(len(stimuli) == len(failing) and all(abs(s - f[i]) < 1 for s, i in zip(stimuli, failing)),
              "the failing points' stimuli")
        table = numbers(a.query("CALC1:LIM:REP:ALL?"))
        check(len(table) == 4 * POINTS and all(table[4 * i + 1] == (0 if i in failing else 1) for i in range(POINTS)),
              "the point report marks the same points, the segment's last one included")
        a.write("CALC1:LIM:DATA 2,1,%.0f,%.0f,0,0,2,%.0f,%.0f,%.6f,%.6f" % (START, STOP, START, STOP, y[low] - 1, y[low] - 1))
        check(a.query("CALC1:LIM:FAIL?") == "0", "limits above the maximum and below the minimum pass")

        # The same through the automation tree on the session bus.
        if check(bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS")), "a session bus for the automation client"):
            a.write("CALC1:LIM OFF;:CALC1:MARK:BWID OFF")
            bus_analysis(a, f, y, low, (bw, centre, q, loss), failing, level)

        # The failing table again; the registers follow the next sweep.
        a.write("STAT:QUES:LIM:CHAN1:ENAB 2;:STAT:QUES:LIM:ENAB 2;:STAT:QUES:ENAB 1024;:*CLS")
        a.write("CALC1:LIM:DATA 1,1,%.0f,%.0f,%.6f,%.6f" % (START, STOP, level, level))
        check(sweep_once(a), "another sweep")
        check(a.query("STAT:QUES:LIM:CHAN1:COND?") == "2", "the channel's limit register holds trace 1's failure")
        check(a.query("STAT:QUES:COND?") == "1024", "QUEStionable shows the limit summary")
        check(int(a.query("*STB?")) & 0x08 == 0x08, "the status byte shows the questionable summary")
        a.write("CALC1:LIM OFF")
        check(sweep_once(a), "a sweep with the test off")
        check(a.query("STAT:QUES:LIM:CHAN1:COND?") == "0", "the condition clears")
        check(a.query("SYST:ERR?") == "0, No error", "no error left")
        a.close()
        rm.close()

        prog.stop()
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
