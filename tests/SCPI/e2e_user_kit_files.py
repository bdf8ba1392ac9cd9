#!/usr/bin/python3
"""End to end: a user kit file the start could not read outlives the end.

The program, copied into a temporary folder and started headless on a
simulated analyzer, finds CalKit/CalKit01.dat (the file of kit 1, the kit
selected at the start) holding what it cannot read as a kit: 3001 bytes of
binary garbage, a line of text, a copy of a file it wrote cut short, an
empty file, garbage that ends in the end mark. Each start refuses the file
on its error output, naming the file and the copy kept beside it
(CalKit01.dat.damaged, which holds the same bytes); kit 1 answers as built
in; the end (SIGTERM and SYST:TERM in turn) leaves the file byte for byte as
it was. A file that reads as kit 1 as built in stays too, without a word.

Usage: e2e_user_kit_files.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import random
import shutil
import sys

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import (Program, check, close_after_end, open_instrument, read_bytes, summary,  # noqa: E402
                         wait_ready)

RIG = """[Rig]
Speed=Fast
[Analyzer 0]
Model=0
Serial=4323
"""


def run(prog, ending, what):
    """Starts the program, asks for kit 1's label and ends it by ending
    ("SIGTERM" or "SYST:TERM"); the label and what the program said on its
    error output (None when it did not start)."""
    said = prog.file("stderr.txt")
    with open(said, "w") as err:
        started = prog.start(stderr=err)
    if not check(started, "%s: the program listens" % what):
        prog.kill()
        return None, None
    rm = pyvisa.ResourceManager("@py")
    a = open_instrument(rm, prog.port)
    label = a.query("SENS1:CORR:COLL:CKIT:LAB?")
    if ending == "SIGTERM":
        prog.stop()
    else:
        a.write("SYST:TERM")
        check(prog.wait() == 0, "%s: SYST:TERM ends the program" % what)
    close_after_end(a, rm)
    with open(said, errors="replace") as f:
        return label, f.read()


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_kit_files_", rig=RIG)
    rng = random.Random(20260701)
    try:
        # Kit 1 as built in, and a file the program wrote for it changed.
        label, _ = run(prog, "SYST:TERM", "without a kit file")
        kit_file = prog.file("CalKit", "CalKit01.dat")
        check(not os.path.exists(kit_file), "kit 1 as built in has no file")
        check(prog.start(), "the program listens")
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        check(wait_ready(a), "the analyzer is ready")
        a.write("SENS1:CORR:COLL:CKIT:LAB 'Mine'")
        a.write("SYST:TERM")
        check(prog.wait() == 0, "SYST:TERM ends the program")
        a.close()
        rm.close()
        written = read_bytes(kit_file)
        check(b"Name=Mine" in written, "the end wrote kit 1's file")

        garbage = bytes(rng.randrange(256) for _ in range(3001))
        cases = [
            ("3001 bytes of binary garbage", garbage),
            ("a line of text", b"this is my kit, please keep it"),
            ("a copy cut short", written[:len(written) // 2]),
            ("an empty file", b""),
            ("garbage ending in the end mark", garbage + b"\r\n; End of file\r\n"),
        ]
        for n, (what, data) in enumerate(cases):
            shutil.rmtree(prog.file("CalKit"), ignore_errors=True)
            os.makedirs(prog.file("CalKit"))
            with open(kit_file, "wb") as f:
                f.write(data)
            ending = ("SIGTERM", "SYST:TERM")[n % 2]
            what = "%s, ended by %s" % (what, ending)
            answer, said = run(prog, ending, what)
            if said is None:
                continue
            check(answer == label, "%s: kit 1 answers as built in (%s)" % (what, answer))
            kept = kit_file + ".damaged"
            check(('Unable to read the calibration kit file "%s"' % kit_file) in said,
                  "%s: the start names the file it refused (%s)" % (what, said.strip()))
            check(('A copy of the file is kept as "%s".' % kept) in said,
                  "%s: and the copy kept beside it" % what)
            check(os.path.exists(kept) and read_bytes(kept) == data, "%s: the copy holds the file's bytes" % what)
            check(os.path.exists(kit_file) and read_bytes(kit_file) == data,
                  "%s: the end leaves the file byte for byte as it was" % what)

        # A file that reads as kit 1 as built in: no refusal, and it stays.
        shutil.rmtree(prog.file("CalKit"), ignore_errors=True)
        os.makedirs(prog.file("CalKit"))
        text = ("; my copy of kit 1\r\n[CalKit]\r\nName=%s\r\n" % label.strip("'\"")).encode()
        with open(kit_file, "wb") as f:
            f.write(text)
        answer, said = run(prog, "SIGTERM", "a file of kit 1 as built in")
        if said is not None:
            check(answer == label, "a file of kit 1 as built in: read (%s)" % answer)
            check("CalKit01.dat" not in said, "a file of kit 1 as built in: no refusal (%s)" % said.strip())
            stays = os.path.exists(kit_file) and read_bytes(kit_file) == text
            check(stays and not os.path.exists(kit_file + ".damaged"),
                  "a file of kit 1 as built in: the end leaves it as it was")
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
