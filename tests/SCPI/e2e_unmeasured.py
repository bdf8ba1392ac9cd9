#!/usr/bin/python3
"""End to end: what cannot be measured never reads as a measurement, over
unmodified pyvisa-py on the program measuring its simulated analyzer.

One sweep on the bus trigger, then the trace against a memory of that same
sweep: divided by it, every point is a reflection of exactly 1, an open, whose
impedance is infinite (9.9E37 in a reply, never the 0 ohm of a short) and whose
admittance is 0; less it, every point is nothing, minus infinity dB (-9.9E37,
never the 0 dB of a total reflection), with no phase and no group delay
(9.91E37, SCPI's not-a-number). A trace without memory answers no memory
data and says why; points without data read back and written again, in
ASCII or from a REAL32 block, are still no data.

Usage: e2e_unmeasured.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import sys

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, bus_single, check, numbers, open_instrument, summary, wait_ready  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=0\nSerial=5101\n"
INF, MINF, NAN = 9.9e37, -9.9e37, 9.91e37


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_unm_", rig=RIG)
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        a = open_instrument(pyvisa.ResourceManager("@py"), prog.port)
        check(wait_ready(a), "the analyzer is ready")
        a.write("TRIG:SOUR BUS;:SENS1:SWE:POIN 11")
        check(bus_single(a), "one sweep")
        a.write("CALC1:FORM SMIT;:CALC1:MARK1 ON;:CALC1:MARK1:X 1.1E9;:CALC1:MATH:MEM;:CALC1:MATH:FUNC DIV")
        check(a.query("SYST:ERR?") == "0, No error", "the trace divided by its memory")

        def marker(form):
            a.write("CALC1:FORM " + form)
            return numbers(a.query("CALC1:MARK1:Y?"))

        check(marker("SMIT") == [INF, 0.0], "the open reads as an infinite impedance, not 0 ohm")
        check(marker("SADM") == [0.0, 0.0], "the open's admittance is 0")
        check(marker("MLOG") == [0.0, 0.0], "the open is 0 dB")
        a.write("CALC1:MATH:FUNC SUBT")
        check(marker("MLOG") == [MINF, 0.0], "nothing is minus infinity dB, not 0 dB")
        fdat = numbers(a.query("CALC1:DATA:FDAT?"))
        check(len(fdat) == 22 and fdat[0::2] == [MINF] * 11, "every FDAT point is minus infinity dB")
        check(marker("PHAS") == [NAN, 0.0], "nothing has no phase")
        check(marker("GDEL") == [NAN, 0.0], "nothing has no group delay")
        check(marker("SWR") == [1.0, 0.0], "nothing reflected is an SWR of 1")
        check(a.query("SYST:ERR?") == "0, No error", "no error on the way")

        # A trace without memory has no memory data to answer: no line, and
        # the queue says why.
        a.write("CALC1:MATH:FUNC NORM;:CALC1:MATH:DEL")
        for query in ("CALC1:DATA:FMEM?", "CALC1:DATA:SMEM?"):
            a.write(query)
            first = a.query("*OPC?")
            check(first == "1" and a.query("SYST:ERR?") == "403, Query ignored: the trace has no memory",
                  "%s without a memory sends no line and says why (read %r)" % (query, first))

        # Channel 2 never swept: its points have no data. Read as text and
        # as a REAL32 block and written back, they still have none: no level
        # of 760 dB, no SWR of a match.
        a.write("DISP:SPL 2;:CALC2:FORM MLOG")
        sdat = a.query("CALC2:DATA:SDAT?")
        points = len(numbers(sdat)) // 2
        check(points > 0 and numbers(sdat) == [NAN] * (2 * points), "SDAT? of a channel that never swept is no data")
        a.write("CALC2:DATA:SDAT " + sdat)
        check(a.query("CALC2:DATA:SDAT?") == sdat, "written back, SDAT? reads the same")
        a.write("FORM:DATA REAL32")
        singles = a.query_binary_values("CALC2:DATA:SDAT?", datatype="f", is_big_endian=False)
        a.write("FORM:DATA ASC")
        a.write("CALC2:DATA:SDAT " + ",".join(repr(float(v)) for v in singles))
        for form in ("MLOG", "SWR", "SMIT"):
            values = numbers(a.query("CALC2:FORM %s;:CALC2:DATA:FDAT?" % form))
            check(values[0::2] == [NAN] * points, "the REAL32 singles written back read no data in %s" % form)
        check(a.query("SYST:ERR?") == "0, No error", "the writes are taken without an error")
    finally:
        prog.stop()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
