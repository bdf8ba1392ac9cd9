#!/usr/bin/python3
"""End to end: error terms written into a channel make its correction.
Two simulated analyzers without factory calibrations, the program started
headless with the socket on in a folder of its own (its rig file watched,
so that standards and devices are swapped between sweeps) and driven by
unmodified pyvisa-py; two channels on one stimulus:

- channel 1 gets a full two-port calibration of ports 1 and 2 from measured
  standards, and its error terms are read with "SENS1:CORR:COEF?";
- the one-port terms of port 1 are written into the uncalibrated channel 2
  with "SENS2:CORR:COEF", SOLT1 chosen and "SENS2:CORR:COEF:SAVE" given: a
  known device then reads the same through both channels (and is the
  device); names, ports, term lists of another length (longer, shorter,
  an odd count of numbers) and missing terms are refused with their
  reasons, and a refused list is not kept: SAVE then finds nothing; a term
  written and not saved is what "COEF?" answers, on a corrected pair too,
  and a pair with nothing to answer says why;
- then the full two-port terms: a lossy line and a termination read the same
  through both channels;
- the calibration made of terms is saved with the channel's state and
  loaded back;
- run inside a session bus of its own (dbus-run-session), the one-port terms
  are read and written through the automation tree's COEFficient.DATA and
  saved with COEFficient.SAVE, and the device reads the same again; a term
  of another length is refused there too, its error naming both counts.

Usage: e2e_written_terms.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import sys

import pyvisa

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_analysis import Analysis  # noqa: E402
# The sweep and the tolerances of the measured calibration this one is
# compared with.
from e2e_manual_calibration import (POINTS, REFLECTION_TOL, START_HZ, STOP_HZ, TRANSMISSION_TOL,  # noqa: E402
                                    Bench, pairs, rig, worst)
from e2e_program import Program, bus_single, check, numbers, open_instrument, rlc_gamma, summary, wait_sweeping  # noqa: E402

ONE_PORT = [("ER", 1, 1), ("ED", 1, 1), ("ES", 1, 1)]
TWO_PORT = ([(n, p, p) for p in (1, 2) for n in ("ER", "ED", "ES")] +
            [(n, r, s) for r, s in ((2, 1), (1, 2)) for n in ("ET", "EL", "EX")])
DEVICE = (30.0, 8e-9, 2e-12)


class Channels(Bench):
    """The bench with both channels: a sweep runs every pass of both."""

    def sweep(self):
        """Two complete sweeps of both channels: each channel (every source
        port of it) waits for a trigger of its own."""
        for _ in range(4):
            check(bus_single(self.a), "a channel triggered")

    def data(self, channel, n):
        return pairs(numbers(self.a.query("CALC%d:PAR%d:SEL;:CALC%d:DATA:SDAT?" % (channel, n, channel))))


def same_numbers(a, b):
    """Two lists of terms alike as far as a number the text road takes is
    kept (a mantissa of 32 bits)."""
    return len(a) == len(b) and all(abs(x - y) <= 3e-9 * max(abs(x), abs(y)) for x, y in zip(a, b))


def read_terms(a, channel, terms):
    return {t: a.query("SENS%d:CORR:COEF? %s,%d,%d" % ((channel,) + t)) for t in terms}


def write_terms(a, channel, terms):
    for (name, r, s), reply in terms.items():
        a.write("SENS%d:CORR:COEF %s,%d,%d,%s" % (channel, name, r, s, reply))


def calibrate_channel_1(bench):
    a = bench.a
    a.write("SENS1:CORR:COLL:METH:SOLT2 1,2")
    for what, standard in (("SHOR", "Short"), ("OPEN", "Open"), ("LOAD", "Load")):
        bench.acquire(what, standard, 1, 2)
    bench.swap(rig(link="[Link 0]\nA=0 B=1 Kind=Thru\n"))
    for receiver, source in ((2, 1), (1, 2)):
        a.write("SENS1:CORR:COLL:ACQ:THRU %d,%d" % (receiver, source))
        check(a.query("*OPC?") == "1", "thru acquired, receiver %d, source %d" % (receiver, source))
    a.write("SENS1:CORR:COLL:SAVE")
    check(bench.errors() == [], "channel 1 calibrated from measured standards")
    check(a.query("SENS1:CORR:TYPE2?") == "F2ST,2,1", "channel 1 holds the full two-port calibration")


def one_port_terms(bench, freqs, terms):
    a = bench.a
    check(a.query("SENS2:CORR:TYPE1?") == "NONE,1,1", "channel 2 has no calibration")
    write_terms(a, 2, {t: terms[t] for t in ONE_PORT})
    check(bench.errors() == [], "the one-port terms written into channel 2")
    check(a.query("SENS2:CORR:TYPE1?") == "NONE,1,1", "writing alone corrects nothing")
    a.write("SENS2:CORR:COEF:METH:SOLT1 1;:SENS2:CORR:COEF:SAVE")
    check(bench.errors() == [], "COEF:SAVE of channel 2 without an error")
    if not check(a.query("SENS2:CORR:TYPE1?") == "SOLT1,1,1", "channel 2's S11 corrected by SOLT1 of port 1"):
        return None  # an uncorrected pair's COEF? answers nothing
    back = read_terms(a, 2, ONE_PORT)
    check(all(same_numbers(numbers(back[t]), numbers(terms[t])) for t in ONE_PORT), "COEF? reads the terms back")

    bench.swap(rig("RLC R=%g L=%g C=%g Topology=Series" % DEVICE))
    bench.sweep()
    s11 = [bench.data(ch, 1) for ch in (1, 2)]
    model = [rlc_gamma(*DEVICE, f) for f in freqs]
    apart = worst(s11[1], s11[0])
    check(apart < REFLECTION_TOL, "the device reads the same through both channels (worst |difference| %.2e)" % apart)
    err = worst(s11[1], model)
    check(err < REFLECTION_TOL, "channel 2's S11 is the known device's (worst |error| %.2e)" % err)
    return s11[0]


def other_lengths(n):
    """Numbers to add to (or take from) a list of the channel's n points,
    each with the error the list is then refused with."""
    def refusal(values, numbers):
        if numbers % 2:
            return ("-222, Data out of range: %d numbers given, an odd count: each of the channel's %d points takes "
                    "a real and an imaginary part" % (numbers, n))
        return "-222, Data out of range: %d values given (%d numbers), the channel has %d points" % (values, numbers, n)
    return [(4, refusal(n + 2, 2 * n + 4)), (-2, refusal(n - 1, 2 * n - 2)), (1, refusal(0, 2 * n + 1))]


def longer(reply, extra):
    """A term's reply with extra numbers appended (or the last ones taken
    away)."""
    values = reply.split(",")
    return ",".join(values + ["0.5"] * extra if extra > 0 else values[:extra])


def refusals(bench, terms):
    a = bench.a
    reply = terms[("ER", 1, 1)]
    # Terms of another sweep: each list refused with both counts, nothing
    # kept, so SAVE has no term of port 2 and names the standards.
    for extra, error in other_lengths(POINTS):
        for name in ("ER", "ED", "ES"):
            a.write("SENS2:CORR:COEF %s,2,2,%s" % (name, longer(terms[(name, 1, 1)], extra)))
            got = bench.errors()
            check(got == [error], "%s with %+d numbers refused with both counts: %s" % (name, extra, got))
    a.write("SENS2:CORR:COEF:METH:SOLT1 2;:SENS2:CORR:COEF:SAVE")
    got = bench.errors()
    check(got == ["-200, SOLT1 calibration not computed, standards missing: SHORT 2, OPEN 2, LOAD 2"],
          "SAVE after refused lists finds no term: %s" % got)
    check(a.query("SENS2:CORR:TYPE4?") == "NONE,2,2", "and calibrates nothing")
    for query, error in (("SENS2:CORR:COEF? ES,2,2", "403, Query ignored: port 2 carries no correction and no ES of "
                          "it is written"),
                         ("SENS2:CORR:COEF? ET,2,1", "403, Query ignored: ports 2,1 carry no correction and no ET of "
                          "them is written (port 1 carries a one-port correction: ER, ED, ES 1,1)")):
        a.write(query)
        check(a.query("*OPC?") == "1", "%s answers nothing" % query)
        got = bench.errors()
        check(got == [error], "%s says why: %s" % (query, got))
    # A term written over channel 2's correction and not saved: the query
    # answers it; the correction stays.
    es = terms[("ES", 1, 1)]
    a.write("SENS2:CORR:COEF ES,1,1,%s" % reply)
    check(same_numbers(numbers(a.query("SENS2:CORR:COEF? ES,1,1")), numbers(reply)),
          "COEF? answers the term written and not saved")
    check(a.query("SENS2:CORR:TYPE1?") == "SOLT1,1,1", "the correction stays")
    a.write("SENS2:CORR:COEF ES,1,1,%s" % es)
    for command, error in (("SENS2:CORR:COEF ES,1,2," + reply, "-220,"),
                           ("SENS2:CORR:COEF ET,2,2," + reply, "-220,"),
                           ("SENS2:CORR:COEF ER,17,17," + reply, "-114,")):
        a.write(command)
        got = bench.errors()
        check(len(got) == 1 and got[0].startswith(error), "%s... refused: %s" % (command[:24], got))
    a.write("SENS2:CORR:COEF ER,2,2," + reply + ";:SENS2:CORR:COEF:METH:SOLT1 2;:SENS2:CORR:COEF:SAVE")
    got = bench.errors()
    check(got == ["-200, SOLT1 calibration not computed, error terms missing: ED 2,2, ES 2,2; "
                  "standards missing: SHORT 2, OPEN 2, LOAD 2"],
          "SAVE with terms missing names them: %s" % got)
    check(a.query("SENS2:CORR:TYPE4?") == "NONE,2,2", "and calibrates nothing")


def two_port_terms(bench, terms):
    a = bench.a
    write_terms(a, 2, {t: terms[t] for t in TWO_PORT})
    a.write("SENS2:CORR:COEF:METH:SOLT2 1,2;:SENS2:CORR:COEF:SAVE")
    check(bench.errors() == [], "COEF:SAVE of the full two-port terms without an error")
    kinds = [a.query("SENS2:CORR:TYPE%d?" % n) for n in (1, 2, 3, 4)]
    if not check(kinds == ["SOLT1,1,1", "F2ST,2,1", "F2ST,1,2", "SOLT1,2,2"], "channel 2's four traces: %s" % kinds):
        return None
    back = read_terms(a, 2, TWO_PORT)
    check(all(same_numbers(numbers(back[t]), numbers(terms[t])) for t in TWO_PORT),
          "COEF? reads the twelve terms back, EL the load match")

    loss_db = 3.0
    bench.swap(rig(link="[Link 0]\nA=0 B=1 Kind=Thru Delay=3e-10 LossDb=%g\n" % loss_db))
    bench.sweep()
    line = 10 ** (-loss_db / 20)
    for n, name in ((2, "S21"), (3, "S12")):
        one, two = bench.data(1, n), bench.data(2, n)
        err = max(abs(abs(t) - line) for t in two)
        apart = max(abs(abs(x) - abs(y)) for x, y in zip(one, two))
        check(err < TRANSMISSION_TOL and apart < TRANSMISSION_TOL,
              "a lossy line's |%s| through channel 2 (worst |error| %.2e, %.2e from channel 1)" % (name, err, apart))
    return back


def state_round_trip(bench, back):
    a = bench.a
    a.write("MMEM:STOR 'written_terms'")
    check(bench.errors() == [], "the state saved")
    a.write("SENS2:CORR:CLE")
    check(a.query("SENS2:CORR:TYPE2?") == "NONE,2,1", "channel 2's calibration cleared")
    a.write("MMEM:LOAD 'written_terms'")
    check(bench.errors() == [], "the state loaded")
    check(a.query("SENS2:CORR:TYPE2?") == "F2ST,2,1", "channel 2's calibration made of terms comes back")
    again = read_terms(a, 2, TWO_PORT)
    check(again == back, "with the same terms, digit for digit")
    a.write("TRIG:SOUR BUS;:INIT:CONT ON")


def bus_terms(bench, freqs, s11_channel_1):
    a = bench.a
    a.write("SENS2:CORR:CLE")
    # The bus is another road into the program: the clearing is done before
    # it is used.
    check(a.query("SENS2:CORR:TYPE1?") == "NONE,1,1", "channel 2's calibration cleared again")
    auto = Analysis()
    root = auto.child(auto.app, "SCPI")
    coef = [auto.child(auto.child(auto.child(root, "SENSe", auto.long(ch)), "CORRection"), "COEFficient")
            for ch in (1, 2)]
    for name, r, s in ONE_PORT:
        vt, (bounds, values) = auto.get(coef[0], "DATA", auto.text(name), auto.long(r), auto.long(s))
        check(vt == 0x2005 and len(values) == 2 * POINTS, "%s of channel 1 read through the bus" % name)
        auto.put(coef[1], "DATA", auto.reals([float(v) for v in values]), auto.text(name), auto.long(r), auto.long(s))
    hr = auto.invoke(coef[1], "DATA", 4, (auto.text("XY"), auto.long(1), auto.long(1), auto.reals([1.0, 2.0])))[0]
    check(hr & 0xFFFFFFFF == 0x80040200 + 220, "a name none of the six is refused (hr %x)" % (hr & 0xFFFFFFFF))
    # Terms of another length: refused, the error naming both counts; the
    # term written before stays.
    written = [float(v) for v in auto.get(coef[1], "DATA", auto.text("ER"), auto.long(1), auto.long(1))[1][1]]
    obj = auto.bus.get_object("Arvel.Application", coef[1], introspect=False)
    for extra, error in other_lengths(POINTS):
        values = written + [0.5] * extra if extra > 0 else written[:extra]
        reply = obj.Invoke("DATA", 0, 4, auto.dbus.Array([auto.text("ER"), auto.long(1), auto.long(1),
                                                          auto.reals(values)], signature="(qv)"),
                           dbus_interface="Ovra.Automation.Object", signature="siqa(qv)")
        hr, text = int(reply[0]) & 0xFFFFFFFF, str(reply[5])
        check(hr == 0x80040200 + 222 and text == error.split(", ", 1)[1],
              "ER with %+d numbers refused through the bus with both counts (hr %x, %s)" % (extra, hr, text))
    again = [float(v) for v in auto.get(coef[1], "DATA", auto.text("ER"), auto.long(1), auto.long(1))[1][1]]
    check(again == written, "the term written before stays")
    auto.put(auto.child(coef[1], "METHod"), "SOLT1", auto.long(1))
    auto.call(coef[1], "SAVE")
    check(a.query("SENS2:CORR:TYPE1?") == "SOLT1,1,1", "channel 2 calibrated through the bus")
    bench.sweep()
    s11 = bench.data(2, 1)
    apart = worst(s11, s11_channel_1)
    check(apart < REFLECTION_TOL, "the device reads as through channel 1 (worst |difference| %.2e)" % apart)
    err = worst(s11, [rlc_gamma(*DEVICE, f) for f in freqs])
    check(err < REFLECTION_TOL, "and is the known device's (worst |error| %.2e)" % err)
    check(bench.errors() == [], "no error queued by the bus calibration")


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_written_terms_", rig=rig(),
                   setup="[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n")
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        a.timeout = 120000
        wait_sweeping(a, "both analyzers are connected and sweeping")
        # Both channels shown side by side, so that both are swept.
        a.write("DISP:SPL 2;MAX OFF")
        for ch in (1, 2):
            a.write("CALC%d:PAR:COUN 4;:CALC%d:PAR1:DEF S11;:CALC%d:PAR2:DEF S21;:CALC%d:PAR3:DEF S12;"
                    ":CALC%d:PAR4:DEF S22" % ((ch,) * 5))
            a.write("SENS%d:FREQ:STAR %.0f;STOP %.0f;:SENS%d:SWE:POIN %d" % (ch, START_HZ, STOP_HZ, ch, POINTS))
        a.write("TRIG:SOUR BUS")
        freqs = numbers(a.query("SENS1:FREQ:DATA?"))
        check(freqs == numbers(a.query("SENS2:FREQ:DATA?")) and len(freqs) == POINTS,
              "two channels on one stimulus of %d points" % len(freqs))
        bench = Channels(prog, a)

        calibrate_channel_1(bench)
        terms = read_terms(a, 1, TWO_PORT)
        check(all(len(numbers(v)) == 2 * POINTS for v in terms.values()), "channel 1's twelve terms read")
        s11 = one_port_terms(bench, freqs, terms)
        refusals(bench, terms)
        back = two_port_terms(bench, terms) if s11 else None
        if back:
            state_round_trip(bench, back)
        bench.swap(rig("RLC R=%g L=%g C=%g Topology=Series" % DEVICE))
        if s11 and check(bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS")), "a session bus for the automation client"):
            bus_terms(bench, freqs, s11)
        check(bench.errors() == [], "no error left")
        a.close()
        rm.close()
        prog.stop()
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
