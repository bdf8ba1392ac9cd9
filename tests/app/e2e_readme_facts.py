#!/usr/bin/python3
"""End to end: what the README tells script writers and bench users about
this instrument's dialect holds for the built program.

- On the bus trigger each "TRIG:SING" measures one pass, one source port
  of the channel: a two-port channel needs one trigger per source port.
- Transmission between analyzers is measured in magnitude: its phase and
  group delay read zero, its time-domain response peaks at zero delay.
- A recalled state comes back with the internal trigger.
- The error queue, the status byte and the event status register belong
  to the connection; the STATus registers are shared.
- The socket listens on every interface of the machine.
- "[ECal n]" of a rig file takes device number n, which an "[Analyzer n]"
  of the same file may not take too.

Usage: e2e_readme_facts.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import select
import subprocess
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, bus_single, check, numbers, open_instrument, summary, wait_sweeping  # noqa: E402

RIG = """[Rig]
Speed=Fast
Noise=0.001
[Analyzer 0]
Model=0
Serial=2101
Dut=RLC R=12 L=20e-9 C=1e-12 Topology=Series
[Analyzer 1]
Model=0
Serial=2102
Dut=Short
[Link 0]
A=0 B=1 Kind=Thru Delay=1e-10 LossDb=0.5
"""
SETUP = "[Common]\r\nAnalyzerCount=2\r\n"


def trace(inst, n):
    return numbers(inst.query("CALC1:PAR%d:SEL;:CALC1:DATA:SDAT?" % n))


def passes_per_source_port(a):
    """Traces S11 (source port 1) and S22 (source port 2) on the bus
    trigger: a trigger renews the one, the next the other."""
    a.write("CALC1:PAR:COUN 2;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S22")
    a.write("TRIG:SOUR BUS")
    for _ in range(2):  # both source ports measured since the change
        bus_single(a)
    s11, s22 = trace(a, 1), trace(a, 2)
    bus_single(a)
    first = (trace(a, 1) != s11, trace(a, 2) != s22)
    s11, s22 = trace(a, 1), trace(a, 2)
    bus_single(a)
    second = (trace(a, 1) != s11, trace(a, 2) != s22)
    check(sorted([first, second]) == [(False, True), (True, False)],
          "each TRIG:SING measures one source port (renewed S11, S22: %s then %s)" % (first, second))


def scalar_transmission(a):
    a.write("TRIG:SOUR INT")
    a.write("CALC1:PAR:COUN 1;:CALC1:PAR1:DEF S21;:CALC1:PAR1:SEL")
    time.sleep(1.0)
    a.write("TRIG:SOUR BUS")
    for _ in range(2):
        bus_single(a)
    a.write("CALC1:FORM MLOG")
    mag = numbers(a.query("CALC1:DATA:FDAT?"))[0::2]
    check(all(-3 < v < 0 for v in mag), "S21 through the thru has its loss in magnitude (%.2f dB)" % mag[0])
    for fmt in ("PHAS", "GDEL"):
        a.write("CALC1:FORM %s" % fmt)
        values = numbers(a.query("CALC1:DATA:FDAT?"))[0::2]
        check(all(v == 0 for v in values), "S21 in %s reads zero (%g .. %g)" % (fmt, min(values), max(values)))
    a.write("CALC1:FORM MLOG")
    # The time-domain response peaks at zero delay, the middle of the
    # symmetric default span, though the thru has 0.1 ns (the span repeats
    # itself, so the ends may be as high).
    a.write("CALC1:TRAN:TIME:STAT ON")
    bus_single(a)
    bus_single(a)
    start, stop = float(a.query("CALC1:TRAN:TIME:STAR?")), float(a.query("CALC1:TRAN:TIME:STOP?"))
    td = numbers(a.query("CALC1:DATA:FDAT?"))[0::2]
    peak = max(range(len(td)), key=lambda k: td[k])
    middle = (len(td) - 1) // 2
    check(start == -stop and td[middle] == td[peak],
          "the time-domain response of S21 peaks at zero delay (%.2f dB at point %d of %d)" % (td[middle], middle, len(td)))
    a.write("CALC1:TRAN:TIME:STAT OFF")


def recalled_trigger(a):
    a.write("TRIG:SOUR BUS")
    a.write("MMEM:STOR 'facts'")
    a.write("MMEM:LOAD 'facts'")
    check(a.query("TRIG:SOUR?") == "INT", "a state saved on the bus trigger comes back with the internal one")
    check(a.query("SYST:ERR?").startswith("0,"), "the state file saves and loads")


def per_connection(rm, port, a):
    b = open_instrument(rm, port)
    a.write("NO:SUCH:COMMAND")
    a.write("*ESE 36;*SRE 32")
    a.query("*OPC?")  # a's lines have been served before b asks
    check(b.query("SYST:ERR?").startswith("0,"), "another connection's error queue stays empty")
    check(b.query("*ESE?") == "0" and b.query("*SRE?") == "0", "another connection's status enables stay 0")
    check(a.query("SYST:ERR?").startswith("-110,"), "the error waits in its own connection's queue")
    check(a.query("*ESE?") == "36", "the enable stays in its own connection")
    a.write("*ESE 0;*SRE 0")
    a.write("STAT:OPER:ENAB 16")
    a.query("*OPC?")
    check(b.query("STAT:OPER:ENAB?") == "16", "the STATus registers are the instrument's, shared")
    a.write("STAT:OPER:ENAB 0")
    b.close()


def listens_everywhere(port):
    """The listening socket's local address in /proc/net/tcp or tcp6."""
    found = []
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                rows = f.read().split("\n")[1:]
        except OSError:
            continue
        for row in rows:
            parts = row.split()
            if len(parts) > 3 and parts[3] == "0A" and int(parts[1].split(":")[1], 16) == port:
                found.append(parts[1].split(":")[0])
    check(bool(found) and all(set(addr) == {"0"} for addr in found),
          "the socket listens on every interface (%s)" % found)


def ecal_shares_device_numbers(exe):
    rig = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=0\nSerial=3101\n[ECal 0]\nSerial=ABCDEFGH\n"
    p = Program(exe, prefix="ovra_e2e_facts_ecal_", rig=rig, socket=False)
    try:
        p.proc = subprocess.Popen([p.exe, "InvisibleMode"], cwd=p.folder, env=p.environment(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        said = ""
        end = time.time() + 60
        while "listed twice" not in said and time.time() < end and p.proc.poll() is None:
            if select.select([p.proc.stderr], [], [], 0.2)[0]:
                said += p.proc.stderr.readline()
        check("device index listed twice" in said,
              "an [ECal 0] beside an [Analyzer 0] makes the rig file unusable: %r" % said.strip())
        p.stop()
    finally:
        p.remove(grace=10)


def main(exe):
    program = Program(exe, prefix="ovra_e2e_facts_", rig=RIG, setup=SETUP)
    try:
        check(program.start(), "the program listens on port %d" % program.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, program.port)
        wait_sweeping(a, "both analyzers sweep")
        a.write("SENS1:SWE:POIN 51")
        passes_per_source_port(a)
        scalar_transmission(a)
        recalled_trigger(a)
        per_connection(rm, program.port, a)
        listens_everywhere(program.port)
        a.close()
        program.stop()
    finally:
        program.remove(grace=20)
    ecal_shares_device_numbers(exe)
    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
