#!/usr/bin/python3
"""End to end: damaged copies of files the program wrote, loaded over SCPI.

The program, copied into a temporary folder and started headless on a
simulated analyzer, saves a state file and exports a calibration kit. Of
each, 100 damaged copies are made (39 cut short at a random place, 60 with
one random bit changed, one empty), and up to 20 more with one bit changed
in the "[" or the "]" of a section header (the kit has 5 headers: 10), and
loaded with MMEMory:LOAD and MMEMory:LOAD:CKIT1. After every load the
instrument's state (saved again) and kit 1 (exported again) are compared
with what they were before, and after a load without an error with what
the whole file gives.

Every cut or empty copy, and every copy with a broken header, must be
refused with an error that names the file and change nothing. A changed bit
elsewhere in a text file can give another value, key or section name that
still reads (a hand edit must load too): such copies are counted, not
failed. The figures are printed.

A NUL inside a comment, lines after the closing line and a calibration file
loaded as a state are refused saying what is wrong with the file, and a
name out of the program folder saying so.

Usage: e2e_damaged_files.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import random
import struct
import sys

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, open_instrument, summary, wait_ready  # noqa: E402

RIG = """[Rig]
Speed=Fast
[Analyzer 0]
Model=0
Serial=4322
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


def damaged_copies(data, rng):
    """39 cut short, 60 with one bit changed, one empty: (kind, bytes)."""
    out = [("cut", data[:rng.randrange(len(data))]) for _ in range(39)]
    for _ in range(60):
        b = bytearray(data)
        at = rng.randrange(len(b))
        b[at] ^= 1 << rng.randrange(8)
        out.append(("bit", bytes(b)))
    out.append(("empty", b""))
    return out


def header_copies(data, rng, count=20):
    """Copies with one bit changed in the "[" or the "]" of a section header
    (a header starts a line and stands alone on it): (kind, bytes)."""
    brackets = []
    at = data.find(b"\r\n[")
    while at >= 0:
        brackets.append(at + 2)
        brackets.append(data.index(b"]\r\n", at + 3))
        at = data.find(b"\r\n[", at + 3)
    out = []
    for at in rng.sample(brackets, min(count, len(brackets))):
        b = bytearray(data)
        b[at] ^= 1 << rng.randrange(8)
        out.append(("header", bytes(b)))
    return out


class Kind:
    """One file kind: how a copy is loaded, how the instrument is read back
    and how it is put back after a copy that loaded."""

    def __init__(self, name, a, prog, folder, ext, load, probe, restore):
        self.name, self.a, self.prog, self.folder, self.ext = name, a, prog, folder, ext
        self.load, self.probe, self.restore = load, probe, restore
        self.figures = {}

    def load_copy(self, name, data):
        """Loads data as <name><ext>; the error ("0, No error" for none)."""
        with open(self.prog.file(self.folder, name + self.ext), "wb") as f:
            f.write(data)
        self.a.write(self.load % name)
        return self.a.query("SYST:ERR?")

    def run(self, whole, copies):
        before = self.probe()
        check(self.load_copy("whole", whole).startswith("0,"), "%s: the whole file loads" % self.name)
        reference = self.probe()
        check(reference != before, "%s: and changes what it holds" % self.name)
        self.restore()
        unnamed, changed, wrong_cuts, not_back, headers_loaded = [], [], [], [], []
        for n, (kind, data) in enumerate(copies):
            name = "damaged%03d" % n
            error = self.load_copy(name, data)
            refused = not error.startswith("0,")
            after = self.probe()
            f = self.figures.setdefault(kind, {"copies": 0, "refused": 0, "loaded": 0, "wrong": 0})
            f["copies"] += 1
            if refused:
                f["refused"] += 1
                if name + self.ext not in error:
                    unnamed.append(error)
                if after != before:
                    changed.append(name)
                continue
            # Loaded without an error: as the whole file, or silently wrong.
            f["loaded"] += 1
            if kind == "header":
                headers_loaded.append(name)
            if after != reference:
                f["wrong"] += 1
                # A cut that drops no more than the last line break leaves
                # a whole file; any other cut must be refused.
                if kind in ("cut", "empty"):
                    wrong_cuts.append("%s (%s, %d bytes)" % (name, kind, len(data)))
            self.restore()
            if self.probe() != before:
                not_back.append(name)
        check(not unnamed, "%s: every refusal names the file %s" % (self.name, unnamed))
        check(not changed, "%s: no refused copy changes anything %s" % (self.name, changed))
        check(not wrong_cuts, "%s: no cut or empty copy loads %s" % (self.name, wrong_cuts))
        check(not headers_loaded, "%s: no copy with a broken header loads %s" % (self.name, headers_loaded))
        check(not not_back, "%s: put back after every copy that loaded %s" % (self.name, not_back))

    def report(self):
        for kind, f in self.figures.items():
            print("%s, %s: %d copies, %d refused with an error, %d loaded without one, %d of them not as the "
                  "whole file" % (self.name, kind, f["copies"], f["refused"], f["loaded"], f["wrong"]))


OUTSIDE = "Illegal parameter value: the name leads outside the program folder"


def named_refusals(a, prog, state, probe):
    """State files refused for what is wrong with them: a NUL inside a
    comment (the closing line still in the file), lines after the closing
    line, a calibration file loaded as a state under its own name and under
    a state's; and a name that leads out of the program folder. Each error
    names the file and says what is wrong; nothing changes."""
    before = probe()
    header = state.index(b"\r\n[RangeView1]\r\n") + 2
    nul_line = state[:header].count(b"\n") + 1
    closing_line = state.count(b"\n")
    calibration = struct.pack("<ii", 2, 1) + bytes(1024)
    cases = [
        ("nul.cfg", state[:header] + b"; noted\0 by hand\r\n" + state[header:],
         "the file is cut short or damaged; nothing was loaded. Line %d holds a NUL character." % nul_line),
        ("after.cfg", state + b"Extra=1\r\n",
         "the file is cut short or damaged; nothing was loaded. Lines follow the closing line \"; End of file\" "
         "(line %d), which must be the file's last line." % closing_line),
        ("calibration.cal", calibration, "it is a calibration file, not a state file; nothing was loaded."),
        ("calibration.cfg", calibration, "it is a calibration file, not a state file; nothing was loaded."),
    ]
    for name, data, says in cases:
        with open(prog.file("State", name), "wb") as f:
            f.write(data)
        a.write("MMEM:LOAD 'State/%s'" % name)
        err = a.query("SYST:ERR?")
        check(err.startswith("-200, Unable to read the state file \"") and name + "\": " + says in err,
              "%s: refused saying what is wrong (%s)" % (name, err))
        check(probe() == before, "%s: and nothing changes" % name)
    a.write("MMEM:LOAD '../outside'")
    err = a.query("SYST:ERR?")
    check(err == "-224, " + OUTSIDE, "a name out of the program folder is refused saying why (%s)" % err)


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_damaged_", rig=RIG)
    rng = random.Random(20260612)
    # Apart, so that the copies of the other kinds stay the same.
    header_rng = random.Random(20261214)
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        check(wait_ready(a), "the analyzer is ready")

        # The state and kit files that are damaged: written by the program.
        # Sweeps held: the loads and saves below then take no turns with them.
        a.write("TRIG:SOUR BUS;:DISP:SPL 3;:SENS1:SWE:POIN 101;:SENS1:FREQ:STAR 200E6;STOP 800E6;:SENS2:SWE:POIN 51")
        a.write("CALC1:PAR:COUN 2;:CALC1:MARK1 ON;:CALC1:MARK1:X 400E6;:MMEM:STOR:STYP STAT")
        a.write("MMEM:STOR 'written';:MMEM:STOR:CKIT3 'written'")
        check(a.query("*OPC?") == "1", "the state and the kit are written")
        state = read(prog.file("State", "written.cfg"))
        kit = read(prog.file("CalKit", "written.ckd"))

        # What every load is compared with: another state, and kit 1 as built in.
        a.write("DISP:SPL 2;:SENS1:SWE:POIN 31;:MMEM:STOR 'other';:MMEM:STOR:CKIT1 'kit1'")
        a.write("MMEM:LOAD 'other'")
        check(a.query("SYST:ERR?").startswith("0,"), "the other state loads")

        # One exchange each (every exchange waits for the socket's
        # acknowledgement); the error queue is emptied on the way.
        def state_probe():
            a.query("*CLS;:MMEM:STOR 'probe';*OPC?")
            return read(prog.file("State", "probe.cfg"))

        def kit_probe():
            a.query("*CLS;:MMEM:STOR:CKIT1 'probe';*OPC?")
            return read(prog.file("CalKit", "probe.ckd"))

        kinds = [
            (Kind("state file", a, prog, "State", ".cfg", "MMEM:LOAD '%s'", state_probe,
                  lambda: a.write("MMEM:LOAD 'other'")), state),
            (Kind("kit file", a, prog, "CalKit", ".ckd", "MMEM:LOAD:CKIT1 '%s'", kit_probe,
                  lambda: a.write("MMEM:LOAD:CKIT1 'kit1'")), kit),
        ]
        for k, data in kinds:
            copies = damaged_copies(data, rng)
            k.run(data, copies + header_copies(data, header_rng))
        for k, _ in kinds:
            k.report()
        named_refusals(a, prog, state, state_probe)
        a.write("SYST:TERM")
        check(prog.wait() == 0, "SYST:TERM ends the program")
        a.close()
        rm.close()
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
