#!/usr/bin/python3
"""End to end: instrument states and files through unmodified pyvisa-py.

A first program, copied into a temporary folder and started headless on a
simulated analyzer, makes folders with MMEMory:MDIRectory (the missing ones
above too, or says why it cannot), is set up over SCPI (layout, channels, traces, formats,
markers, limit table) and saves its state with MMEMory:STORe; the state
file and a binary file holding every byte value are fetched with
MMEMory:TRANsfer? and must equal the files on the disk byte for byte. The
program is ended with SYSTem:TERMinate. A second program in a fresh folder
loads the state file with MMEMory:LOAD and must answer every query as the
first did.

Usage: e2e_files.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import shutil
import sys

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, open_instrument, summary, wait_ready  # noqa: E402

RIG = """[Rig]
Speed=Fast
[Analyzer 0]
Model=0
Serial=4321
"""

# The settings of the first program, then the queries whose answers the
# loaded state must give again.
SETUP = [
    "DISP:SPL 3;MAX OFF",
    "SENS1:SWE:POIN 101;:SENS1:FREQ:STAR 200E6;STOP 800E6;:SENS1:BWID 300",
    "SENS2:SWE:POIN 51;:SENS2:SWE:TYPE LOG",
    "CALC1:PAR:COUN 3;:CALC1:PAR2:DEF S11;:CALC1:PAR2:SEL;:CALC1:FORM SMIT",
    "CALC1:MARK1 ON;:CALC1:MARK1:X 400E6;:CALC1:MARK2 ON",
    "CALC1:PAR1:SEL;:CALC1:LIM:DATA 1,1,300E6,700E6,-20,-20;:CALC1:LIM ON",
    "DISP:WIND1:TRAC1:Y:PDIV 5;RLEV -15;:DISP:WIND1:SPL 2;:DISP:WIND1:Y:DIV 8",
    "DISP:WIND2:TITL:DATA 'second channel';:DISP:WIND2:TITL ON",
    "MMEM:STOR:SNP:TYPE:S1P 1;:MMEM:STOR:SNP:FORM DB;:MMEM:STOR:STYP STAT",
]
QUERIES = [
    "DISP:SPL?", "DISP:MAX?",
    "SENS1:SWE:POIN?", "SENS1:FREQ:STAR?", "SENS1:FREQ:STOP?", "SENS1:BWID?",
    "SENS2:SWE:POIN?", "SENS2:SWE:TYPE?",
    "CALC1:PAR:COUN?", "CALC1:PAR2:DEF?", "SERV:CHAN1:TRAC:ACT?",
    "CALC1:PAR2:SEL;:CALC1:FORM?", "CALC1:MARK1:X?", "CALC1:MARK2?",
    "CALC1:PAR1:SEL;:CALC1:LIM:DATA?", "CALC1:LIM?",
    "DISP:WIND1:TRAC1:Y:PDIV?", "DISP:WIND1:TRAC1:Y:RLEV?", "DISP:WIND1:SPL?", "DISP:WIND1:Y:DIV?",
    "DISP:WIND2:TITL:DATA?", "DISP:WIND2:TITL?",
    "MMEM:STOR:SNP:TYPE:S1P?", "MMEM:STOR:SNP:FORM?", "MMEM:STOR:STYP?",
]


def transfer(a, name):
    return a.query_binary_values("MMEM:TRAN? '%s'" % name, datatype="B", container=bytes, header_fmt="ieee",
                                 expect_termination=True)


def main():
    first = Program(sys.argv[1], prefix="ovra_e2e_files_a_", rig=RIG)
    second = Program(sys.argv[1], prefix="ovra_e2e_files_b_", rig=RIG)
    try:
        check(first.start(), "the first program listens on port %d" % first.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, first.port)
        check(wait_ready(a), "the first program's analyzer is ready")

        # MMEMory:MDIRectory makes the folders above too (a fresh program
        # folder has no State folder before the first save); a folder that
        # cannot be made says why.
        check(not os.path.exists(first.file("State")), "a fresh program folder has no State folder")
        a.write("MMEM:MDIR 'State/ok1'")
        check(a.query("SYST:ERR?") == "0, No error" and os.path.isdir(first.file("State", "ok1")),
              "MDIR 'State/ok1' makes State and State/ok1")
        with open(first.file("afile"), "wb") as f:
            f.write(b"x")
        a.write("MMEM:MDIR 'afile/sub'")
        error = a.query("SYST:ERR?")
        want = '-200, Cannot make folder "%s": Not a directory' % os.path.realpath(first.file("afile", "sub"))
        check(error == want, "a folder below a file: %s" % error)

        for line in SETUP:
            a.write(line)
        before = [a.query(q) for q in QUERIES]
        check(a.query("SYST:ERR?") == "0, No error", "the set-up is taken without an error")
        a.write("MMEM:STOR 'e2e'")
        check(a.query("*OPC?") == "1", "the state is saved")
        state = first.file("State", "e2e.cfg")
        check(os.path.isfile(state), "the state file is in the State folder")

        # TRANsfer? answers the exact bytes: the state file and a file of
        # every byte value (LF, NUL and "#" among them).
        with open(state, "rb") as f:
            on_disk = f.read()
        fetched = transfer(a, "State/e2e.cfg")
        check(fetched == on_disk, "TRAN? of the state file equals the file (%d bytes)" % len(on_disk))
        every = bytes(range(256)) * 1000 + b"\n#8"
        with open(first.file("every.bin"), "wb") as f:
            f.write(every)
        check(transfer(a, "every.bin") == every, "TRAN? of a binary file equals it byte for byte")
        check(transfer(a, "State\\e2e.cfg") == on_disk, "a '\\' separates folders too")
        a.write("MMEM:TRAN? '../outside'")
        check(a.query("SYST:ERR?") == "-224, Illegal parameter value: the name leads outside the program folder",
              "a name outside the program folder: -224 saying so")
        a.write("MMEM:TRAN? 'none.bin'")
        check(a.query("SYST:ERR?") == "-256, File name not found", "a missing file: -256")
        try:
            bare = transfer(a, "e2e.cfg")
        except pyvisa.errors.VisaIOError:
            bare = None  # no block: the error queue says why
        check(bare == on_disk, "TRAN? of the bare name the state was saved under: %s"
              % ("the file" if bare == on_disk else a.query("SYST:ERR?")))

        # What a script saved under a bare name it loads under that name,
        # and a pipe at such a name is named, not waited for.
        a.write("MMEM:STOR:LIM 'rt';:MMEM:STOR:RLIM 'rt';:MMEM:STOR:SEGM 'rt'")
        a.write("MMEM:LOAD:LIM 'rt';:MMEM:LOAD:LIM 'rt.lim';:MMEM:LOAD:RLIM 'rt';:MMEM:LOAD:SEGM 'rt.seg'")
        check(a.query("SYST:ERR?") == "0, No error", "tables saved as 'rt' load as 'rt' and with their extensions")
        fifo = first.file("Limit", "fifo.lim")
        os.mkfifo(fifo)
        a.write("MMEM:LOAD:LIM 'fifo.lim'")
        want = ('-200, Unable to read the limit table "%s": it is a pipe (FIFO), not a file; nothing was loaded.'
                % os.path.realpath(fifo))
        error = a.query("SYST:ERR?")
        check(error == want, "a pipe at a limit table's bare name: %s" % error)

        # The first program ends on request, in order.
        a.write("SYST:TERM")
        rc = first.wait()
        check(rc == 0, "SYST:TERM ends the program (rc %s)" % rc)
        a.close()

        # A fresh program loads the state and answers as the first did.
        os.makedirs(second.file("State"))
        shutil.copy2(state, second.file("State", "e2e.cfg"))
        check(second.start(), "the second program listens on port %d" % second.port)
        b = open_instrument(rm, second.port)
        check(wait_ready(b), "the second program's analyzer is ready")
        check(b.query("SENS1:SWE:POIN?") != before[2], "the fresh program starts with other settings")
        b.write("MMEM:LOAD 'e2e'")
        after = [b.query(q) for q in QUERIES]
        for q, x, y in zip(QUERIES, before, after):
            check(x == y, "%s answers %s after the load (first program: %s)" % (q, y, x))
        b.write("MMEM:LOAD 'missing'")
        check(b.query("SYST:ERR?") == "-256, File name not found", "a missing state file: -256")
        check(b.query("SENS1:SWE:POIN?") == before[2], "and the loaded state stays")
        b.write("SYST:TERM")
        rc = second.wait()
        check(rc == 0, "the second program ends too (rc %s)" % rc)
        b.close()
        rm.close()
    finally:
        first.remove()
        second.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
