#!/usr/bin/python3
"""End to end: the frequency offset mode of a channel through unmodified
pyvisa-py.

A program on two simulated analyzers (the ports of one instrument) is set
to 11 points from 100 MHz to 1 GHz. With the mode off, port 2 runs at the
channel's frequencies. "SENS1:OFFS ON" and "SENS1:OFFS:PORT2:MULT 2" switch
a multiplier measurement on: the queries answer what the channel holds, the
port's start, stop and every point follow 2 x f (within the model's highest
frequency), in ASCII and as a block, and a sweep on the bus trigger is
measured with the mode on, where the reflection reads a level and no data
wherever a phase is needed. A bad unit is refused with its error, so is a
port the instrument lacks, and a law that takes port 1 below the
analyzer's range is kept and said as a warning. The state
saved with MMEMory:STORe holds the mode and the law; after both are undone
MMEMory:LOAD brings them back, with the adjustment settings, and a fresh
program that loads the file answers the same.

Usage: e2e_frequency_offset.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import shutil
import sys

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, bus_single, check, numbers, open_instrument, summary, wait_ready  # noqa: E402

RIG = """[Rig]
Speed=Fast
[Analyzer 0]
Model=0
Serial=5101
[Analyzer 1]
Model=0
Serial=5102
"""
SETUP = "[Common]\r\nAnalyzerCount=2\r\n"
POINTS = 11
START, STOP = 100e6, 1e9
NAN = 9.91e37


def real(text):
    return float(text)


def offset_state(inst):
    """The answers that carry the channel's frequency offset settings."""
    return [inst.query(q) for q in ("SENS1:OFFS?", "SENS1:OFFS:PORT2:MULT?", "SENS1:OFFS:PORT2:DIV?",
                                    "SENS1:OFFS:PORT2:OFFS?", "SENS1:OFFS:PORT2:STAR?", "SENS1:OFFS:PORT2:STOP?",
                                    "SENS1:OFFS:ADJ?", "SENS1:OFFS:ADJ:PORT?", "SENS1:OFFS:ADJ:VAL?",
                                    "SENS1:OFFS:ADJ:CONT?", "SENS1:OFFS:ADJ:CONT:PER?")]


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_fom_", rig=RIG, setup=SETUP)
    fresh = Program(sys.argv[1], prefix="ovra_e2e_fom_b_", rig=RIG, setup=SETUP)
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        check(wait_ready(a), "the analyzers are ready")
        top = real(a.query("SERV:SWE:FREQ:MAX?"))
        a.write("SENS1:SWE:POIN %d;:SENS1:FREQ:STAR %g;STOP %g" % (POINTS, START, STOP))
        freqs = numbers(a.query("SENS1:FREQ:DATA?"))
        check(len(freqs) == POINTS, "%d channel points" % len(freqs))

        # Mode off: port 2 runs at the channel's frequencies.
        check(a.query("SENS1:OFFS?") == "0", "the mode starts off")
        check(real(a.query("SENS1:OFFS:PORT2:STOP?")) == STOP, "port 2 stops at the channel's stop")

        # The multiplier measurement switched on.
        a.write("SENS1:OFFS ON")
        a.write("SENS1:OFFS:PORT2:MULT 2")
        check(a.query("SYST:ERR?") == "0, No error", "the settings are taken without an error")
        check(a.query("SENS1:OFFS?") == "1", "OFFS? answers the mode: on")
        check(a.query("SENS1:OFFS:PORT2:MULT?") == "+2.000000000E+00", "MULT? answers 2")
        check(a.query("SENS1:OFFS:PORT2:DIV?") == "+1.000000000E+00", "DIV? answers 1")
        check(real(a.query("SENS1:OFFS:PORT2:STAR?")) == min(2 * START, top), "port 2 starts at 2 x 100 MHz")
        check(real(a.query("SENS1:OFFS:PORT2:STOP?")) == min(2 * STOP, top),
              "port 2 stops at 2 x 1 GHz within the model (%g)" % top)
        check(real(a.query("SENS1:OFFS:PORT1:STOP?")) == STOP, "port 1 keeps its law 1 x f")
        want = [min(2 * f, top) for f in freqs]
        got = numbers(a.query("SENS1:OFFS:PORT2:DATA?"))
        check(len(got) == POINTS and all(abs(g - w) <= w * 1e-9 for g, w in zip(got, want)),
              "DATA? answers port 2's frequency at every point: %s" % got)
        a.write("FORM:DATA REAL")
        block = a.query_binary_values("SENS1:OFFS:PORT2:DATA?", datatype="d", is_big_endian=False)
        a.write("FORM:DATA ASC")
        check(list(block) == got, "and as a block of reals the same numbers")
        # The channel sweeps with the mode on.
        a.write("TRIG:SOUR BUS")
        check(bus_single(a), "a sweep on the bus trigger is measured with the mode on")
        check(len(numbers(a.query("CALC1:DATA:FDAT?"))) == 2 * POINTS, "the trace holds the channel's points")
        # The reflection is kept as the receiver's uncorrected magnitude:
        # it reads as a level, never as a phase, a chart point or an
        # impedance.
        level = numbers(a.query("CALC1:FORM MLOG;:CALC1:DATA:FDAT?"))[0::2]
        check(len(level) == POINTS and all(abs(v) < 1e3 for v in level), "S11 reads a level in dB: %s" % level)
        for form in ("PHAS", "SWR", "REAL", "SMIT"):
            values = numbers(a.query("CALC1:FORM %s;:CALC1:DATA:FDAT?" % form))
            check(len(values) == 2 * POINTS and values[0::2] == [NAN] * POINTS, "S11 in %s reads no data" % form)
        a.write("CALC1:MARK1 ON;:CALC1:MARK1:X 5E8")
        check(numbers(a.query("CALC1:MARK1:Y?")) == [NAN, NAN], "the Smith marker reads no impedance")
        check(numbers(a.query("CALC1:DATA:SDAT?")) == [NAN] * (2 * POINTS), "SDAT? has no complex value to give")
        a.write("CALC1:FORM MLOG;:CALC1:MARK1:SET DEL")
        check(a.query("SYST:ERR?") == "-200, Execution error: the trace holds a level without phase while the "
              "frequency offset is on" and real(a.query("CALC1:CORR:EDEL:TIME?")) == 0.0,
              "a level without phase gives the marker no delay to set")
        a.write("CALC1:MARK1 OFF")
        check(a.query("SYST:ERR?") == "0, No error", "the reads go without an error")
        a.write("TRIG:SOUR INT")

        # A bad unit changes nothing and says so.
        a.write("SENS1:OFFS:PORT2:MULT 3HZ")
        check(a.query("SYST:ERR?") == "107, Wrong units in numeric data", "MULT 3HZ: 107")
        check(a.query("SENS1:OFFS:PORT2:MULT?") == "+2.000000000E+00", "and the multiplier stays 2")

        # A port the instrument lacks is refused, and nothing changes.
        a.write("SENS1:OFFS:PORT9:MULT 2")
        check(a.query("SYST:ERR?") == "-222, Data out of range: the program has no port 9 (it has ports 1 to 2)",
              "PORT9:MULT on two analyzers: -222 naming the port")
        a.write("SENS1:OFFS:ADJ:PORT 0")
        check(a.query("SYST:ERR?") == "-222, Data out of range: the adjustment port is one of 1 to 16 (0 given)",
              "ADJ:PORT 0: -222 with the reason")
        check(a.query("SENS1:OFFS:ADJ:PORT?") == "1", "and the adjustment port stays 1")

        # A mixer's IF below the analyzer's range: the law is kept, the port
        # runs at the range's edge there, and the command says so with a
        # warning, which sets no error bit.
        a.query("*ESR?")
        a.write("SENS1:OFFS:PORT1:OFFS -70e6")
        said = a.query("SYST:ERR?")
        check(said == "501, Warning: port 1 would run at 30 MHz where the channel is at 100 MHz, below "
              "the analyzer's 85 to 5400 MHz; kept, and 1 of its 11 points are measured at 85 MHz until the sweep "
              "or the law brings the port into range", "OFFS -70 MHz below the range is said: %s" % said)
        check(a.query("*ESR?") == "0", "the warning sets no error bit")
        check(real(a.query("SENS1:OFFS:PORT1:OFFS?")) == -70e6, "and the law is kept")
        check(real(a.query("SENS1:OFFS:PORT1:STAR?")) == 85e6, "STAR? answers where the port runs: 85 MHz")
        a.write("SENS1:FREQ:STAR 155e6")
        check(a.query("SYST:ERR?") == "0, No error", "narrowing the sweep into reach is taken without a word")
        a.write("SENS1:OFFS:PORT1:OFFS 0;:SENS1:FREQ:STAR %g" % START)
        check(a.query("SYST:ERR?") == "0, No error", "the law and the start undone")
        # Judged where the whole line leaves the sweep: a start that alone
        # would take the port out, sent with the stop that brings it back.
        a.write("SENS1:OFFS:PORT1:OFFS -70e6;:SENS1:FREQ:STAR 50e6;STAR 155e6")
        check(a.query("SYST:ERR?") == "0, No error", "STAR 50 MHz;STAR 155 MHz on one line says nothing")
        a.write("SENS1:OFFS:PORT1:OFFS 0;:SENS1:FREQ:STAR %g" % START)
        check(a.query("SYST:ERR?") == "0, No error", "the law and the start undone")

        # The adjustment settings the channel keeps.
        for line in ("SENS1:OFFS:ADJ ON", "SENS1:OFFS:ADJ:PORT 2", "SENS1:OFFS:ADJ:VAL 5 KHZ",
                     "SENS1:OFFS:ADJ:CONT ON", "SENS1:OFFS:ADJ:CONT:PER 100"):
            a.write(line)
        check(a.query("SYST:ERR?") == "0, No error", "the adjustment settings are taken")
        check([a.query(q) for q in ("SENS1:OFFS:ADJ?", "SENS1:OFFS:ADJ:PORT?", "SENS1:OFFS:ADJ:VAL?",
                                    "SENS1:OFFS:ADJ:CONT?", "SENS1:OFFS:ADJ:CONT:PER?")] ==
              ["1", "2", "+5.000000000E+03", "1", "100"], "and answered back")

        # The state file keeps the mode, the law and the adjustment.
        before = offset_state(a)
        a.write("MMEM:STOR 'fom'")
        check(a.query("*OPC?") == "1" and a.query("SYST:ERR?") == "0, No error", "the state is saved")
        state = prog.file("State", "fom.cfg")
        with open(state, encoding="latin-1") as f:
            text = f.read()
        section = text[text.find("[RangeView0Range]"):]
        section = section[:section.find("\n[", 1)]
        for key in ("FOMState=1", "FOMMultiplier1=2", "FOMAdjust=1", "FOMAdjPort=1", "FOMAutoAdjust=1",
                    "FOMAdjPeriod=3"):
            check(key in section, "the channel's range section holds %s" % key)
        a.write("SENS1:OFFS OFF;:SENS1:OFFS:PORT2:MULT 1")
        a.write("SENS1:OFFS:ADJ OFF;:SENS1:OFFS:ADJ:VAL 0;:SENS1:OFFS:ADJ:PORT 1;:SENS1:OFFS:ADJ:CONT OFF")
        check(offset_state(a) != before, "the mode and the law undone")
        a.write("MMEM:LOAD 'fom'")
        after = offset_state(a)
        check(after == before, "the loaded state answers as before: %s (saved: %s)" % (after, before))
        a.write("SYST:TERM")
        check(prog.wait() == 0, "SYST:TERM ends the program")
        a.close()

        # A fresh program loads the file and answers the same.
        os.makedirs(fresh.file("State"))
        shutil.copy2(state, fresh.file("State", "fom.cfg"))
        check(fresh.start(), "the fresh program listens on port %d" % fresh.port)
        b = open_instrument(rm, fresh.port)
        check(wait_ready(b), "the fresh program's analyzers are ready")
        check(b.query("SENS1:OFFS?") == "0", "a fresh program starts with the mode off")
        b.write("MMEM:LOAD 'fom'")
        check(offset_state(b) == before, "and answers as the first after the load")
        b.write("SYST:TERM")
        check(fresh.wait() == 0, "SYST:TERM ends the fresh program")
        b.close()
        rm.close()
    finally:
        prog.remove()
        fresh.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
