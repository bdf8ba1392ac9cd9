#!/usr/bin/python3
"""End to end: what the README tells script writers and bench users about
this instrument's dialect holds for the built program.

- On the bus trigger each "TRIG:SING" measures its channel whole: a
  two-port channel is swept for each of its source ports on one trigger.
- Transmission between analyzers is measured in magnitude: its phase and
  group delay read zero, its time-domain response peaks at zero delay.
- The time domain of a fresh trace is in metres: a bare number is a
  distance, a number with a time suffix a time, a window kept 1 ns wide
  moves its other end without an error, and a frequency for a marker on
  the time axis, or a time for the cable's frequency, is refused with 107;
  a window's width and the cable's values beyond their ranges are kept at
  their ends. A group delay's scale is in seconds and kept within its
  range without an error.
- A recalled state comes back with the internal trigger.
- The error queue, the status byte, the event status register, the data
  format and the byte order belong to the connection; the STATus registers
  are shared.
- "TRIG:WAIT" for the state the instrument is in returns at once, on a new
  connection too; for another state it returns when the state comes: HOLD,
  while the instrument sweeps continuously, at the end of the sweep under
  way; once the trigger waits, it blocks until the sweep holds.
- The socket listens on every interface of the machine.
- "[ECal n]" of a rig file takes device number n, which an "[Analyzer n]"
  of the same file may not take too.
- Several queries in one line answer one line each. An error of the parser
  or a refusal of the model drops the rest of the line; an error a command
  queues itself does not. "MMEM:CAT?" sends no line and queues -200.
- A refused "TRIG:SING" (the trigger in HOLD, or the external source)
  sweeps nothing, queues -211 and sets 16 in "*ESR?", and the rest of its
  line runs: "TRIG:SING;*OPC?" answers 1. On the external source "TRIG" is
  refused so too, and "*TRG" does nothing and says nothing.
- A memory trace read from a Touchstone file takes the values as they
  stand, whatever reference impedance the option line names: a two-port
  file's S11 for a reflection trace and its S21 for a transmission trace, a
  one-port file's S11 for a reflection trace and zero for a transmission
  trace.
- A query whose answer is empty sends no line, not even an empty one, and
  queues 403.
- A refused calibration SAVE queues -200 with its reason and keeps the
  method; SCPI has no command for calibration files.
- A bare file name goes to its command's folder with its extension; a
  state file begins and ends with the comment lines that tell it whole.
- The start options against System/Setup.dat: the ports the program
  listens on, what it says on the error output, and the [GPIBSetup] it
  writes back at exit.

Usage: e2e_readme_facts.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import select
import subprocess
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import (Program, bus_single, check, free_port, numbers, open_instrument, summary,  # noqa: E402
                         wait_sweeping, write_text)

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


def one_trigger_per_channel(a):
    """Traces S11 (source port 1) and S22 (source port 2) on the bus
    trigger: each trigger renews both."""
    a.write("CALC1:PAR:COUN 2;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S22")
    a.write("TRIG:SOUR BUS")
    bus_single(a)
    renewed = []
    for _ in range(2):
        s11, s22 = trace(a, 1), trace(a, 2)
        bus_single(a)
        renewed.append((trace(a, 1) != s11, trace(a, 2) != s22))
    check(renewed == [(True, True), (True, True)],
          "each TRIG:SING measures both source ports of the channel (renewed S11, S22: %s)" % renewed)


def scalar_transmission(a):
    a.write("TRIG:SOUR INT")
    a.write("CALC1:PAR:COUN 1;:CALC1:PAR1:DEF S21;:CALC1:PAR1:SEL")
    a.query("*OPC?")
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


def time_domain_units(a):
    """The units of the time domain and of a group delay's scale as the
    README gives them, on channel 1's trace, whose time unit is the fresh
    trace's."""
    errors(a)
    a.write("CALC1:FORM MLOG;:CALC1:TRAN:TIME:STAT ON")
    check(a.query("CALC1:TRAN:TIME:UNIT?") == "MET", "a fresh trace's time domain is in metres")
    a.write("CALC1:TRAN:TIME:STAR 0;STOP 5E-9")
    start = float(a.query("CALC1:TRAN:TIME:STAR?"))
    check(abs(start + 0.1499) < 1e-4 and errors(a) == [],
          "a bare STOP 5E-9 is 5 nm and moves the start to -1 ns (%.4f m) without an error" % start)
    a.write("CALC1:TRAN:TIME:STOP 5 NS")
    stop = float(a.query("CALC1:TRAN:TIME:STOP?"))
    check(abs(stop - 0.749481145) < 1e-6, "STOP 5 NS is 5 ns, answered as 0.749 m (%.6f m)" % stop)
    a.write("CALC1:TRAN:TIME:UNIT SEC")
    check(a.query("CALC1:TRAN:TIME:STOP?") == "+5.000000000E-09", "after UNIT SEC the stop answers 5 ns")
    a.write("CALC1:MARK1 ON;:CALC1:MARK1:X 1 GHZ")
    check(errors(a) == ["107, Wrong units in numeric data"], "a frequency for a marker on the time axis is refused")
    a.write("CALC1:TRAN:TIME:IMP:WIDT 1E6")
    check(a.query("CALC1:TRAN:TIME:KBES?") == "+1.300000000E+01" and errors(a) == [],
          "a width beyond what the window gives takes Beta 13 without an error")
    a.write("SENS1:CORR:TRAN:TIME:FREQ 2 GHZ;FREQ 5 NS")
    check(errors(a) == ["107, Wrong units in numeric data"] and a.query("SENS1:CORR:TRAN:TIME:FREQ?")
          == "+2.000000000E+09", "the cable's frequency takes a frequency, refuses a time")
    a.write("SENS1:CORR:TRAN:TIME:LOSS 2000;RVEL 2")
    check((a.query("SENS1:CORR:TRAN:TIME:LOSS?"), a.query("SENS1:CORR:TRAN:TIME:RVEL?"), errors(a))
          == ("+1.000000000E+03", "+1.000000000E+00", []), "the cable's loss and velocity factor stop at their ends")
    a.write("CALC1:TRAN:TIME:UNIT MET;STAT OFF;:CALC1:MARK1 OFF;:CALC1:FORM GDEL;:DISP:WIND1:TRAC1:Y:PDIV 1")
    check(a.query("DISP:WIND1:TRAC1:Y:PDIV?") == "+1.000000000E-06" and errors(a) == [],
          "PDIV 1 on a group delay is one second, kept at 1 us per division without an error")
    a.write("DISP:WIND1:TRAC1:Y:PDIV 1E-15;RLEV -1")
    check((a.query("DISP:WIND1:TRAC1:Y:PDIV?"), a.query("DISP:WIND1:TRAC1:Y:RLEV?"))
          == ("+1.000000000E-12", "+0.000000000E+00"), "the scale stops at 1 ps per division, the reference at 0")
    a.write("CALC1:FORM MLOG")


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
    a.write("FORM:DATA REAL;:FORM:BORD SWAP")
    a.query("*OPC?")
    check((b.query("FORM:DATA?"), b.query("FORM:BORD?")) == ("ASC", "NORM"),
          "another connection keeps its data format and byte order")
    check((a.query("FORM:DATA?"), a.query("FORM:BORD?")) == ("REAL", "SWAP"),
          "the data format and byte order belong to the connection that set them")
    a.write("FORM:DATA ASC;:FORM:BORD NORM")
    b.close()


def trigger_wait_per_connection(rm, port, a):
    a.write("TRIG:SOUR INT;:INIT:CONT ON")
    check(wait_state(a, "MEAS"), "the instrument sweeps on its own")
    # The operation register latches the fall of its measuring bit (16), the
    # end of a sweep. Nothing else runs between the units of one line: what
    # it reads after "*CLS" came while the wait waited.
    a.write("STAT:OPER:PTR 0;NTR 16")
    a.query("*OPC?")
    b = open_instrument(rm, port)
    fell = answer(b, "*CLS;:TRIG:WAIT MEAS;:STAT:OPER?")
    check(fell == "0", "TRIG:WAIT MEAS on a new connection while the instrument measures returns at once (%r)" % fell)
    b.close()
    b = open_instrument(rm, port)
    fell = answer(b, "*CLS;:TRIG:WAIT HOLD;:STAT:OPER?")
    check(fell is not None and int(fell) & 16 != 0,
          "TRIG:WAIT HOLD on a new connection while the instrument sweeps returns at the end of the sweep (%r)" % fell)
    a.write("STAT:PRES")
    b.close()
    b = open_instrument(rm, port)
    a.write("TRIG:SOUR BUS")
    check(wait_state(a, "WAIT"), "the bus trigger waits")
    b.write("TRIG:WAIT HOLD")
    b.write("*OPC?")
    b.timeout = 2000
    try:
        early = b.read()
    except pyvisa.errors.VisaIOError:
        early = None
    b.timeout = 60000
    check(early is None, "once it has seen the trigger wait, TRIG:WAIT HOLD blocks (for 2 s: %r)" % early)
    a.write("INIT:CONT OFF")
    check(b.read() == "1", "and returns once the sweep holds")
    b.close()
    a.write("TRIG:SOUR INT;:INIT:CONT ON")


def listening_sockets():
    """The machine's listening TCP sockets from /proc/net/tcp and tcp6:
    (local address in hex, port, inode) each."""
    found = []
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                rows = f.read().split("\n")[1:]
        except OSError:
            continue
        for row in rows:
            parts = row.split()
            if len(parts) > 9 and parts[3] == "0A":
                address, port = parts[1].split(":")
                found.append((address, int(port, 16), parts[9]))
    return found


def listens_everywhere(port):
    """The listening socket's local address."""
    found = [address for address, p, _ in listening_sockets() if p == port]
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


def errors(inst):
    """The connection's queued errors, oldest first; the queue is empty
    afterwards."""
    found = []
    while len(found) < 20:
        e = inst.query("SYST:ERR?")
        if e.startswith("0,"):
            break
        found.append(e)
    return found


def ends_of_lines(a):
    """Which errors end a line. The unit after the one that fails is a
    query: when it runs, its reply is the next line read, before the reply
    of the "*OPC?" sent after it."""
    a.write("SENS1:FREQ:STAR?;STOP?")
    replies = [a.read(), a.read()]
    check(a.query("*OPC?") == "1" and replies == [a.query("SENS1:FREQ:STAR?"), a.query("SENS1:FREQ:STOP?")],
          "two queries in one line answer two lines: %s" % replies)
    cases = [  # unit, its error, whether the rest of the line runs
        ("NO:SUCH:HEADER", "-110, Command header error", False),
        ("SENS1:SWE:POIN abc", "-104, Data type error", False),
        ("TRIG:SOUR MAN", "Invalid trigger source specifier", False),
        ("CALC9:PAR1:DEF S11", "201, Invalid channel index", True),
        ("MMEM:LOAD:PLOS1 'Touchstone/none.s2p'", "the file does not exist", True),
    ]
    idn = a.query("*IDN?")
    for unit, error, runs_on in cases:
        a.write(unit + ";*IDN?")
        first = a.query("*OPC?")
        if runs_on:
            ran = first == idn and a.read() == "1"
        else:
            ran = first != "1"
        queued = errors(a)
        check(ran == runs_on and len(queued) == 1 and error in queued[0],
              "%s %s the rest of its line (%s)" % (unit, "leaves" if runs_on else "drops", queued))
    a.write("MMEM:CAT?")
    check(a.query("*OPC?") == "1", "MMEM:CAT? sends no line")
    check(errors(a) == ["-200, Execution error"], "MMEM:CAT? queues -200")
    a.write("MMEM:CAT? 'State'")
    check(a.query("*OPC?") == "1" and errors(a) == ["-200, Execution error"],
          "MMEM:CAT? with a folder fails the same way")


def answer(inst, command, seconds=10):
    """The reply to a query, None when none comes within seconds (a
    stale reply may follow later: the connection is not used again)."""
    timeout = inst.timeout
    inst.timeout = seconds * 1000
    try:
        return inst.query(command)
    except pyvisa.errors.VisaIOError:
        return None
    finally:
        inst.timeout = timeout


def wait_state(inst, state, seconds=60):
    end = time.time() + seconds
    while inst.query("TRIG:STAT?") != state and time.time() < end:
        time.sleep(0.05)
    return inst.query("TRIG:STAT?") == state


def refused_trigger(a):
    """On the bus trigger in HOLD a TRIG:SING is refused, and the *OPC?
    behind it answers at once; once the trigger waits, it sweeps."""
    a.write("CALC1:PAR:COUN 1;:CALC1:PAR1:DEF S11;:CALC1:PAR1:SEL;:CALC1:FORM MLOG")
    a.write("TRIG:SOUR BUS;:INIT:CONT OFF")
    check(wait_state(a, "HOLD"), "the bus trigger without continuous mode holds")
    before = a.query("CALC1:DATA:FDAT?")
    a.write("*CLS")
    if not check(answer(a, "TRIG:SING;*OPC?") == "1", "TRIG:SING;*OPC? answers 1 while the trigger holds"):
        return
    check(a.query("CALC1:DATA:FDAT?") == before and a.query("TRIG:STAT?") == "HOLD",
          "the refused TRIG:SING swept nothing")
    check(a.query("*ESR?") == "16", "the refusal sets the execution error bit of *ESR?")
    check(errors(a) == ["-211, Trigger ignored"], "the refusal queues -211")
    a.write("INIT:CONT ON")
    check(bus_single(a), "once the trigger waits, TRIG:SING is taken without an error")
    check(a.query("CALC1:DATA:FDAT?") != before, "and sweeps (the noisy trace is new)")
    check(a.query("*ESR?") == "0", "a taken TRIG:SING sets no error bit")
    a.write("TRIG:SOUR INT")


def refused_on_external_source(exe):
    """A model with a trigger input, on the external source: TRIG:SING is
    refused whatever the sweep state."""
    rig = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
    p = Program(exe, prefix="ovra_e2e_facts_ext_", rig=rig, setup="[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n")
    try:
        check(p.start(), "a Corvat program listens")
        a = open_instrument(pyvisa.ResourceManager("@py"), p.port)
        wait_sweeping(a, "the Corvat sweeps")
        a.write("TRIG:SOUR EXT")
        check(a.query("TRIG:SOUR?") == "EXT", "the Corvat takes the external source")
        a.write("*CLS")
        if check(answer(a, "TRIG:SING;*OPC?") == "1", "TRIG:SING;*OPC? on the external source answers 1"):
            check(errors(a) == ["-211, Trigger ignored"], "TRIG:SING on the external source is refused with -211")
        check(a.query("TRIG:STAT?") == "WAIT", "the sweep waits for the external trigger")
        check(a.query("TRIG;*ESR?") == "16" and errors(a) == ["-211, Trigger ignored"],
              "TRIG on the external source, which it cannot trigger, is refused with -211")
        check(a.query("*TRG;*ESR?") == "0" and errors(a) == [], "*TRG on the external source does nothing, says nothing")
        a.close()
        p.stop()
    finally:
        p.remove(grace=10)


def memory_from_touchstone(a, program):
    """Files for 75 ohm, with values that differ per parameter, read into
    the memories of the four traces of the two analyzers."""
    two = "! values for 75 ohm, used as they stand\n# MHz S RI R 75\n" + "".join(
        "%g 0.5 0.1 0.25 -0.05 0.125 0.02 0.0625 -0.03\n" % f for f in (1, 20000))
    one = "# MHz S RI R 75\n" + "".join("%g 0.3 0.2\n" % f for f in (1, 20000))
    write_text(program.file("Touchstone", "memory.s2p"), two)
    write_text(program.file("Touchstone", "memory.s1p"), one)
    a.write("CALC1:PAR:COUN 4;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S22;:CALC1:PAR3:DEF S21;:CALC1:PAR4:DEF S12")
    expected = {  # file, trace: the value every point of the memory holds
        ("memory.s2p", 1): 0.5 + 0.1j, ("memory.s2p", 2): 0.5 + 0.1j,
        ("memory.s2p", 3): 0.25 - 0.05j, ("memory.s2p", 4): 0.25 - 0.05j,
        ("memory.s1p", 1): 0.3 + 0.2j, ("memory.s1p", 2): 0.3 + 0.2j,
        ("memory.s1p", 3): 0j, ("memory.s1p", 4): 0j,
    }
    names = {1: "S11", 2: "S22", 3: "S21", 4: "S12"}
    for (name, n), value in expected.items():
        a.write("MMEM:LOAD:PLOS%d 'Touchstone/%s'" % (n, name))
        v = numbers(a.query("CALC1:PAR%d:SEL;:CALC1:DATA:SMEM?" % n))
        points = [complex(v[k], v[k + 1]) for k in range(0, len(v), 2)]
        worst = max(abs(p - value) for p in points) if points else 1
        check(len(points) == 51 and worst < 1e-7,
              "the memory of a %s trace from %s holds %s (off by %.2g)" % (names[n], name, value, worst))
    check(errors(a) == [], "the memories load without an error")
    a.write("CALC1:PAR:COUN 1")


def empty_answers(a):
    """The same query with nothing and with something to answer. The reply
    read after it is that of the "*OPC?" behind it when it sent no line
    (an empty line would be read as "")."""
    cases = [  # set-up, query, its answer (None: no line, 403 queued with the reason)
        ("DISP:WIND1:TITL:DATA ''", "DISP:WIND1:TITL:DATA?", None),
        ("DISP:WIND1:TITL:DATA 'Bench 3'", "DISP:WIND1:TITL:DATA?", "Bench 3"),
    ]
    for setup, query, expected in cases:
        a.write(setup)
        a.write(query)
        first = a.query("*OPC?")
        if expected is None:
            check(first == "1" and errors(a) == ["403, Query ignored: window 1 has no title"],
                  "%s with an empty answer sends no line and queues 403 with the reason (read %r)" % (query, first))
        else:
            check(first == expected and a.read() == "1" and errors(a) == [],
                  "%s answers %r when there is something to answer (read %r)" % (query, expected, first))
    a.write("DISP:WIND1:TITL:DATA ''")


def calibration_saves(a):
    """SAVE without a method and with the standards of its method missing;
    a calibration file through SCPI."""
    cases = [  # commands, the errors they queue
        ("SENS1:CORR:COLL:SAVE", ["-200, No calibration method is selected: nothing was computed"]),
        ("SENS1:CORR:COLL:METH:SOLT1 1;:SENS1:CORR:COLL:SAVE",
         ["-200, SOLT1 calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1"]),
        ("MMEM:STOR:CAL 'facts'", ["-110, Command header error"]),
    ]
    for commands, expected in cases:
        a.write(commands)
        a.query("*OPC?")
        queued = errors(a)
        check(queued == expected, "%s queues %s (%s)" % (commands, expected, queued))
    check(a.query("SENS1:CORR:COLL:METH:TYPE?") == "SOLT1", "a refused SAVE keeps the method")


def bare_names(a, program):
    """Each command's folder and extension for a bare name, and a name with
    a folder, which starts at the program folder."""
    cases = [  # command, the file it writes below the program folder, the file's first bytes
        ("MMEM:STOR 'readme_state'", "State/readme_state.cfg", b"; Written by Ovra: the file is whole"),
        ("MMEM:STOR:IMAG 'shot'", "Image/shot.bmp", b"BM"),
        ("MMEM:STOR:IMAG 'shot.png'", "Image/shot.png", b"\x89PNG\r\n\x1a\n"),
        ("MMEM:STOR:FDAT 'trace'", "CSV/trace.csv", b""),
        ("MMEM:STOR:SNP 'channel'", "Touchstone/channel.s1p", b"!"),
        ("MMEM:STOR:CKIT1 'kit'", "CalKit/kit.ckd", b"; Written by Ovra: the file is whole"),
        ("MMEM:STOR:LIM 'limits'", "Limit/limits.lim", b""),
        ("MMEM:STOR:RLIM 'ripple'", "Limit/ripple.rlm", b""),
        ("MMEM:STOR:SEGM 'segments'", "Segment/segments.seg", b""),
        ("MMEM:STOR 'State/Kept/copy'", "State/Kept/copy.cfg", b"; Written by Ovra: the file is whole"),
    ]
    a.write("MMEM:STOR:SNP:TYPE:S1P 1")
    os.makedirs(program.file("State", "Kept"), exist_ok=True)
    for command, name, head in cases:
        a.write(command)
        a.query("*OPC?")
        path = program.file(*name.split("/"))
        found = b"<none>"
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found = f.read(len(head))
        check(found == head and errors(a) == [], "%s writes %s (it begins %r)" % (command, name, found))
    with open(program.file("State", "readme_state.cfg"), "rb") as f:
        last = f.read().rstrip(b"\r\n").split(b"\n")[-1].rstrip(b"\r")
    check(last == b"; End of file", "a state file ends with its last comment line (%r)" % last)


def listening_ports(pid):
    """The TCP ports process pid listens on (its sockets among the
    machine's listening ones)."""
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if link.startswith("socket:["):
                inodes.add(link[8:-1])
    except OSError:
        return set()
    return {port for _, port, inode in listening_sockets() if inode in inodes}


def socket_setting(path):
    """The keys of [GPIBSetup] in a settings file, {} without them."""
    keys, inside = {}, False
    if os.path.isfile(path):
        with open(path, encoding="cp1252") as f:
            for line in f.read().splitlines():
                line = line.strip()
                if line.startswith("["):
                    inside = line == "[GPIBSetup]"
                elif inside and "=" in line:
                    key, value = line.split("=", 1)
                    keys[key] = value
    return keys


def start_options(exe):
    """Each row starts a program with the options and settings file of the
    row, watches the ports it listens on until its analyzer has connected
    (it then writes its serial number to Setup.dat, after the socket was
    decided) and a little longer, ends it and reads its [GPIBSetup]."""
    stored, given = free_port(), free_port()
    on = "[GPIBSetup]\r\nGPIBEnabled=1\r\nSocketPort=%d\r\n" % stored
    off = "[GPIBSetup]\r\nGPIBEnabled=0\r\nSocketPort=%d\r\n" % stored
    ignored = "is not a port from 1 to 65535: the option is ignored"
    both = ["EnableSocket:%d" % given, "DisableSocket"]
    kept = {"GPIBEnabled": "1", "SocketPort": str(stored)}
    cases = [  # options, Setup.dat (None: none), ports it listens on, said on the error output, [GPIBSetup] at exit
        (["EnableSocket:"], off, {5025}, "", {"GPIBEnabled": "1"}),
        (["EnableSocket:abc"], on, {stored}, '"EnableSocket:abc" ' + ignored, kept),
        (["EnableSocket:70000"], on, {stored}, '"EnableSocket:70000" ' + ignored, kept),
        (["EnableSocket:0"], on, {stored}, '"EnableSocket:0" ' + ignored, kept),
        (["DisableSocket"], on, set(), "", {"SocketPort": str(stored)}),
        (both, on, {given}, "", {"GPIBEnabled": "1", "SocketPort": str(given)}),
        (both, None, set(), "", {"SocketPort": str(given)}),
        (["-Conf=5"], on, {stored}, "", kept),
    ]
    for options, setup, ports, says, written in cases:
        what = " ".join(options) + (" with GPIBEnabled=%d" % (setup == on) if setup else " without Setup.dat")
        p = Program(exe, prefix="ovra_e2e_facts_options_", setup=setup, socket=False)
        try:
            with open(p.file("stderr.txt"), "w") as err:
                p.proc = subprocess.Popen([p.exe, "InvisibleMode"] + options, cwd=p.folder, env=p.environment(),
                                          stdout=subprocess.DEVNULL, stderr=err)
            seen, up, end = set(), None, time.time() + 60
            while time.time() < end and p.proc.poll() is None and (up is None or time.time() < up + 1.5):
                seen |= listening_ports(p.proc.pid)
                if up is None and "AnalyzerSerial0" in open_text(p.file("System", "Setup.dat")):
                    up = time.time()
                time.sleep(0.1)
            seen |= listening_ports(p.proc.pid)
            check(up is not None, "%s: the program starts and connects its analyzer" % what)
            p.stop()
            said = open_text(p.file("stderr.txt"))
            # Port 5025 may be another program's: then this one says so.
            held = ports == {5025} and "could not listen on port 5025" in said
            check((seen == ports or (held and not seen)) and says in said,
                  "%s: listens on %s (%s), says %r (%r)" % (what, sorted(ports), sorted(seen), says, said))
            back = socket_setting(p.file("System", "Setup.dat"))
            check(back == written, "%s: writes back %s (%s)" % (what, written, back))
        finally:
            p.remove(grace=10)


def open_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def main(exe):
    program = Program(exe, prefix="ovra_e2e_facts_", rig=RIG, setup=SETUP)
    try:
        check(program.start(), "the program listens on port %d" % program.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, program.port)
        wait_sweeping(a, "both analyzers sweep")
        a.write("SENS1:SWE:POIN 51")
        one_trigger_per_channel(a)
        scalar_transmission(a)
        time_domain_units(a)
        recalled_trigger(a)
        per_connection(rm, program.port, a)
        trigger_wait_per_connection(rm, program.port, a)
        ends_of_lines(a)
        memory_from_touchstone(a, program)
        empty_answers(a)
        calibration_saves(a)
        bare_names(a, program)
        refused_trigger(a)
        listens_everywhere(program.port)
        a.close()
        program.stop()
    finally:
        program.remove(grace=20)
    ecal_shares_device_numbers(exe)
    refused_on_external_source(exe)
    start_options(exe)
    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
