#!/usr/bin/python3
"""End to end: two programs of one user on one machine, each on its own
simulated analyzers, share the user's runtime folder (where the locks that
claim real analyzers live). Each must connect its own analyzers and sweep:
a simulated analyzer belongs to the program that made it. A third program
asked for the first one's socket port says on its error output that it
runs without its socket, and keeps the socket switched on in its settings
for the next start.

Usage: e2e_two_programs.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, environment, summary  # noqa: E402
from e2e_program import bus_single, open_instrument  # noqa: E402

import pyvisa  # noqa: E402


def main():
    program = sys.argv[1]
    shared = tempfile.mkdtemp(prefix="ovra_two_")
    env = environment(shared)  # one runtime folder for both
    progs = [Program(program, prefix="ovra_two_%d_" % i) for i in range(2)]
    rm = pyvisa.ResourceManager("@py")
    try:
        for p in progs:
            p.environment = lambda: env
            check(p.start(), "program in %s listens" % p.folder)
        for i, p in enumerate(progs):
            inst = open_instrument(rm, p.port)
            end = time.time() + 60
            while inst.query("TRIG:STAT?") == "HOLD" and time.time() < end:
                time.sleep(0.05)
            check(inst.query("TRIG:STAT?") != "HOLD", "program %d sweeps its own analyzer" % i)
            # The bus source stops the running sweep; the trigger waits for
            # its trigger a moment later, and bus_single waits for that.
            inst.write("TRIG:SOUR BUS")
            check(bus_single(inst), "program %d completes a bus-triggered sweep" % i)
            values = inst.query("CALC1:DATA:FDAT?").split(",")
            check(len(values) > 2 and all(v.strip() for v in values), "program %d reads its trace" % i)
            check(inst.query("SYST:ERR?").startswith("0,"), "program %d has no error" % i)
            inst.close()

        # The first program's port, asked for by a third program.
        third = Program(program, prefix="ovra_two_2_", socket=False)
        progs.append(third)
        third.proc = subprocess.Popen([third.exe, "InvisibleMode", "EnableSocket:%d" % progs[0].port],
                                      cwd=third.folder, env=third.environment(), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, text=True)
        said = ""
        end = time.time() + 60
        while "could not listen" not in said and time.time() < end and third.proc.poll() is None:
            if select.select([third.proc.stderr], [], [], 0.2)[0]:
                said += third.proc.stderr.readline()
        check("could not listen on port %d" % progs[0].port in said, "the third program says its port is taken: %r" % said)
        check(third.proc.poll() is None, "the third program runs on without its socket")
        for p in progs:
            p.stop()
        with open(third.file("System", "Setup.dat"), encoding="latin-1") as f:
            setup = f.read()
        check("GPIBEnabled=1" in setup and "SocketPort=%d" % progs[0].port in setup,
              "the third program keeps its socket setting: %r" % setup)
    finally:
        for p in progs:
            p.remove(grace=5)
        shutil.rmtree(shared, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
