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

Then the files the start reads, in a program folder of their own: a folder
or a pipe (FIFO) at State/Autosave.cfg, CalKit/CalKit01.dat,
Plugins/Plugins.ini and System/Setup.dat, and binary garbage or one line of
text in Setup.dat and Plugins.ini. Each start listens (no pipe is waited
for) and names each such file on its error output with what is wrong; after
the end (SYST:TERM) a folder or a pipe is still there as it was (a folder
with its file's bytes), a file of garbage is kept byte for byte beside it
as <name>.damaged and the end wrote anew over it, and an honest settings
file (comments, CR LF, a section the user added) keeps the user's section
and takes no copy.

Usage: e2e_damaged_files.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import random
import stat
import struct
import sys

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, close_after_end, open_instrument, summary, wait_ready  # noqa: E402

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


HONEST_SETUP = b"; my settings\r\n\r\n[My notes]\r\ncable=blue\r\n[Common]\r\nAutoSave=1\r\n"
# Captions with a section of another tool's before them.
OTHERS_CAPTIONS = b"[Other]\r\nx=1\r\n[Plugins]\r\nMeter=Mine\r\n"
ALONE = " It stays as it is: the program writes no file in its place."
# What stands at a name (directly or where a symbolic link there leads)
# that is no file, and what the program says it is.
NOT_A_FILE = {"folder": "it is a folder, not a file", "pipe": "it is a pipe (FIFO), not a file",
              "link to a device": "it is a device, not a file", "link to a folder": "it is a folder, not a file",
              "link to a pipe": "it is a pipe (FIFO), not a file"}


class FileLink:
    """A symbolic link to a file of the program folder's "Targets" folder
    that holds the bytes given, or to a name there that holds nothing yet
    (None)."""

    def __init__(self, holds):
        self.holds = holds


def target_of(path):
    """Where make() lets a link at path lead: a name of its own in the
    folder "Targets" of the program folder."""
    folder = os.path.dirname(os.path.dirname(path))
    return os.path.join(folder, "Targets", os.path.basename(os.path.dirname(path)) + "-" + os.path.basename(path))


def device_for_links(path):
    """The character device a link at path leads to: a copy of the zero
    device beside the links' targets where this user may make one, else the
    system's /dev/zero, so that a fault that deletes what a link leads to
    never takes the system's device when the tests run as root."""
    node = os.path.join(os.path.dirname(target_of(path)), "zero-device")
    if not os.path.exists(node):
        try:
            os.makedirs(os.path.dirname(node), exist_ok=True)
            os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 5))
        except PermissionError:
            return "/dev/zero"
    return node if stat.S_ISCHR(os.stat(node).st_mode) else "/dev/zero"


def make(path, what):
    """Puts at path a folder (holding a file "keep"), a pipe, a symbolic
    link to a device, a folder or a pipe, a FileLink, or the bytes what."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    target = target_of(path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if what in ("folder", "link to a folder"):
        made = path if what == "folder" else target
        os.makedirs(made)
        with open(os.path.join(made, "keep"), "wb") as f:
            f.write(b"the user's")
    elif what in ("pipe", "link to a pipe"):
        os.mkfifo(path if what == "pipe" else target)
    elif isinstance(what, FileLink) and what.holds is not None:
        with open(target, "wb") as f:
            f.write(what.holds)
    elif not isinstance(what, (str, FileLink)):
        with open(path, "wb") as f:
            f.write(what)
    if what == "link to a device":
        os.symlink(device_for_links(path), path)
    elif what in ("link to a folder", "link to a pipe") or isinstance(what, FileLink):
        os.symlink(target, path)


def stands(path, what):
    """True when path holds what make() put there (a link: the same link,
    leading to what it led to)."""
    if what == "folder":
        return os.path.isdir(path) and read(os.path.join(path, "keep")) == b"the user's"
    if what == "pipe":
        return stat.S_ISFIFO(os.lstat(path).st_mode)
    if what == "link to a device":
        return (os.path.islink(path) and os.readlink(path) == device_for_links(path)
                and stat.S_ISCHR(os.stat(path).st_mode))
    if isinstance(what, str):
        return os.path.islink(path) and os.readlink(path) == target_of(path) and stands(target_of(path), what[10:])
    if isinstance(what, FileLink):
        return os.path.islink(path) and os.readlink(path) == target_of(path)
    return os.path.isfile(path) and read(path) == what


def start_files(exe, rng):
    """One start for each case: the files put in place, a start that must
    listen, kit 1 changed (so that the end writes its file), SYST:TERM;
    then the start's messages and what the end left are checked."""
    garbage = bytes(rng.randrange(256) for _ in range(3001))
    autosave, kit, captions, setup = ("State/Autosave.cfg", "CalKit/CalKit01.dat", "Plugins/Plugins.ini",
                                      "System/Setup.dat")
    runs = [
        ("folders", {autosave: "folder", kit: "folder", captions: "folder", setup: HONEST_SETUP}),
        ("pipes", {autosave: "pipe", kit: "pipe", captions: "pipe", setup: HONEST_SETUP}),
        ("a settings folder, captions of garbage", {setup: "folder", captions: garbage}),
        ("a settings pipe, captions of one line", {setup: "pipe", captions: b"Meter is my power meter"}),
        ("settings of garbage", {setup: garbage}),
        ("settings of one line", {setup: b"AnalyzerCount 2"}),
    ]
    # Each kind of symbolic link at each name the end writes: the other
    # files where the settings link (autosave is on in the honest ones).
    for kind in ("link to a device", "link to a folder", "link to a pipe"):
        runs.append(("a " + kind + " at three names", {autosave: kind, kit: kind, captions: kind, setup: HONEST_SETUP}))
        runs.append(("settings: a " + kind, {setup: kind}))
    runs.append(("links to files", {setup: FileLink(HONEST_SETUP), captions: FileLink(OTHERS_CAPTIONS),
                                    autosave: FileLink(None), kit: FileLink(None)}))
    # What a file a link leads to holds after the end.
    written = {setup: lambda b: b"[My notes]\r\ncable=blue" in b and b"[Common]" in b,
               captions: lambda b: b"[Other]\r\nx=1\r\n" in b and b"Meter=Mine" in b,
               autosave: lambda b: b.startswith(b"; Written by Ovra") and b"[RangeView1]" in b,
               kit: lambda b: b"Mine" in b}
    kinds = {autosave: ("state file", "nothing was loaded"), kit: ("calibration kit file", "nothing was loaded"),
             captions: ("plugin captions file", "the plugins' file names are their captions"),
             setup: ("settings file", "the settings start from their defaults")}
    sections = {setup: "Common", captions: "Plugins"}
    for name, files in runs:
        prog = Program(exe, prefix="ovra_e2e_start_files_", rig=RIG)
        try:
            make(prog.file("Plugins", "Meter"), b"#!/bin/sh\nexit 0\n")
            os.chmod(prog.file("Plugins", "Meter"), 0o755)
            for rel, what in files.items():
                make(prog.file(rel), what)
            said_path = prog.file("stderr.txt")
            with open(said_path, "w") as err:
                started = prog.start(stderr=err)
            if not check(started, "%s: the start goes on and listens" % name):
                continue
            rm = pyvisa.ResourceManager("@py")
            a = open_instrument(rm, prog.port)
            a.write("SENS1:CORR:COLL:CKIT:LAB 'Mine'")
            check(a.query("SYST:ERR?").startswith("0,"), "%s: kit 1 changed" % name)
            a.write("SYST:TERM")
            check(prog.wait() == 0, "%s: SYST:TERM ends the program" % name)
            close_after_end(a, rm)
            said = read(said_path).decode(errors="replace")
            for rel, what in files.items():
                path = prog.file(rel)
                kind, instead = kinds[rel]
                head = 'Unable to read the %s "%s": ' % (kind, path)
                kept = path + ".damaged"
                if what == HONEST_SETUP:
                    check(head not in said, "%s: the honest settings file is read without a word" % name)
                    check(b"[My notes]\r\ncable=blue" in read(path) and not os.path.exists(kept),
                          "%s: and the end keeps the user's section, with no copy" % name)
                elif isinstance(what, FileLink):
                    check(head not in said, "%s: %s is read through its link without a word" % (name, rel))
                    target = target_of(path)
                    check(stands(path, what) and os.path.isfile(target) and written[rel](read(target)),
                          "%s: the link at %s stays, and the end wrote the file it leads to" % (name, rel))
                    check(not os.path.exists(kept), "%s: no copy of %s" % (name, rel))
                elif isinstance(what, str):
                    check(head + NOT_A_FILE[what] + "; " + instead + "." + ALONE in said,
                          "%s: the start names %s and says it is a %s (%s)" % (name, rel, what, said.strip()))
                    check(stands(path, what) and not os.path.exists(kept),
                          "%s: the end leaves the %s at %s as it was" % (name, what, rel))
                else:
                    reason = ('nothing in it reads as a setting (it has no section header such as "[%s]")'
                              % sections[rel])
                    check(head + reason + "; " + instead + '. A copy of the file is kept as "%s".' % kept in said,
                          "%s: the start names %s, what is wrong and the copy (%s)" % (name, rel, said.strip()))
                    check(os.path.isfile(kept) and read(kept) == what,
                          "%s: the copy of %s holds its bytes" % (name, rel))
                    check(not os.path.exists(path) or read(path) != what,
                          "%s: the end wrote %s anew" % (name, rel))
                    check(not os.path.exists(kept + "-2"), "%s: one copy of %s" % (name, rel))
            if files.get(setup) in NOT_A_FILE:
                check("The settings were not saved" in said and NOT_A_FILE[files[setup]] in said,
                      "%s: the end says the settings were not saved, and why" % name)
        finally:
            prog.remove()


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
    start_files(sys.argv[1], random.Random(20260815))
    return summary()


if __name__ == "__main__":
    sys.exit(main())
