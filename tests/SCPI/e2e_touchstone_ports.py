#!/usr/bin/python3
"""End to end: the port order of two-port Touchstone files, as scikit-rf
reads them.

Two simulated analyzers joined by an asymmetric two-port (S11, S21, S12
and S22 all different) are swept with the four S-parameters as traces of
channel 1, then held (bus trigger), and the channel's traces are read over
SCPI. The file stored with MMEMory:STORe:SNP after "TYPE:S2P 1,2" must read
in scikit-rf as the program's own S11, S21, S12 and S22 in place; after
"TYPE:S2P 2,1" its port 1 is the program's port 2. A fresh program's
two-port files are of ports 1 and 2; "TYPE:S2P 1,1", a port the program
lacks ("TYPE:S2P 1,3"), a port outside 1..16 and a file name whose
extension is of the other kind are refused with the reason. The sweep
recorder, switched on through the automation tree (run inside a session bus
of its own, dbus-run-session) while the reflection trace S11 is active,
records a two-port file of ports 1 and 2 that scikit-rf reads as the
channel's two-port.

Data written into the S21 trace ("CALC1:DATA:SDAT") stand in for its
measured values in a file stored over SCPI and over the automation bus;
a written infinity refuses the file with the count.

After "TYPE:S1P 2" the pair 2,2 cannot be saved: "TYPE:S2P?" answers
nothing and says why, and so does the automation read of the pair.

Then a program of one analyzer: the recorder switched on for two-port files
stops at the sweep, and every client hears why: each SCPI client finds a
-300 with the reason in its error queue, the automation client's next read
of the recorder's state raises it once (DISP_E_EXCEPTION with the reason as
the description), the program without windows writes
it to its error output, and no Record folder is made. No two-port file can
be saved there: the query of the pair says why on both roads.

Usage: e2e_touchstone_ports.py <path of the built ovra>
Exit code 0 when every check passed; 77 (skipped) when scikit-rf is
missing, except under CI (CI=true), which installs it: then 1."""
import os
import sys
import time
import warnings

import numpy as np
import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, bus_single, check, missing, numbers, open_instrument, summary, wait_ready  # noqa: E402

try:
    warnings.filterwarnings("ignore")
    import skrf as rf
except ImportError:
    missing("scikit-rf (python3-scikit-rf) is not installed")

RIG = """[Rig]
Speed=Fast
Noise=0
[Analyzer 0]
Model=0
Serial=7101
[Analyzer 1]
Model=0
Serial=7102
[Link 0]
A=0
B=1
Kind=File
File=asym.s2p
"""
SETUP = "[Common]\r\nAnalyzerCount=2\r\n"
POINTS = 21
START, STOP = 100e6, 1100e6
NAMES = ["S11", "S21", "S12", "S22"]


def asymmetric(f):
    """Four different smooth two-port parameters at frequencies f (Hz)."""
    x = (f - START) / (STOP - START)
    s11 = (0.1 + 0.2 * x) * np.exp(-1j * 2 * np.pi * x)
    s21 = (0.8 - 0.1 * x) * np.exp(-1j * 3 * np.pi * x)
    s12 = (0.02 + 0.01 * x) * np.exp(1j * np.pi * x)
    s22 = -0.4 + 0.3j * x
    s = np.zeros((len(f), 2, 2), dtype=complex)
    s[:, 0, 0], s[:, 1, 0], s[:, 0, 1], s[:, 1, 1] = s11, s21, s12, s22
    return s


def write_link(program):
    """The two-port between the analyzers, on a grid wider than the sweep."""
    f = np.linspace(50e6, 1500e6, 291)
    net = rf.Network(frequency=rf.Frequency.from_f(f, unit="hz"), s=asymmetric(f))
    os.makedirs(program.file("System"), exist_ok=True)
    net.write_touchstone(program.file("System", "asym"), form="ri")


def channel_parameters(a):
    """The channel's four S-parameters as the program holds them, (n, 2, 2)."""
    out = np.zeros((POINTS, 2, 2), dtype=complex)
    for t, name in enumerate(NAMES, start=1):
        i, j = int(name[1]) - 1, int(name[2]) - 1
        values = numbers(a.query("CALC1:PAR%d:SEL;:CALC1:DATA:SDAT?" % t))
        out[:, i, j] = np.array(values[0::2]) + 1j * np.array(values[1::2])
    return out


def read(program, name):
    return rf.Network(program.file("Touchstone", name))


def same_two_port(net, held):
    """The worst relative difference of the file's four parameters from the
    channel's, each in its place."""
    return max(np.max(np.abs(net.s[:, i, j] - held[:, i, j]) / np.abs(held[:, i, j]))
               for i in range(2) for j in range(2))


def refused(a, number, words):
    """The next queued error: its number and a reason holding words."""
    err = a.query("SYST:ERR?")
    return err.startswith("%d," % number) and words in err, err


def main():
    program = Program(sys.argv[1], prefix="ovra_e2e_snp_ports_", rig=RIG, setup=SETUP)
    try:
        write_link(program)
        check(program.start(), "the program listens on port %d" % program.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, program.port)
        check(wait_ready(a), "both analyzers are ready")
        check(a.query("MMEM:STOR:SNP:TYPE:S2P?") == "1,2", "a fresh program's two-port files are of ports 1 and 2")
        # The type never set is one-port: a .s2p name is refused, not
        # written as a one-port file under it (port 1 measured, so that
        # the name is what is refused).
        a.write("TRIG:SOUR BUS")
        check(bus_single(a), "the channel is measured")
        a.write("MMEM:STOR:SNP 'fresh.s2p'")
        ok, err = refused(a, -200, "the extension .s2p does not fit a one-port file")
        check(ok, "a .s2p name for a one-port file is refused with the reason (%s)" % err)
        check(not os.path.exists(program.file("Touchstone", "fresh.s2p")), "and nothing is written")
        a.write("SENS1:SWE:POIN %d;:SENS1:FREQ:STAR %g;STOP %g" % (POINTS, START, STOP))
        a.write("CALC1:PAR:COUN 4")
        for t, name in enumerate(NAMES, start=1):
            a.write("CALC1:PAR%d:DEF %s" % (t, name))
        # Held on the bus trigger, so that the data stay as read: one
        # trigger measures both source ports of the channel.
        a.write("TRIG:SOUR BUS")
        check(bus_single(a), "the channel is measured")
        f = np.array(numbers(a.query("SENS1:FREQ:DATA?")))
        check(len(f) == POINTS, "the channel has %d points" % POINTS)
        held = channel_parameters(a)
        check(np.min(np.abs(held[:, 1, 0] - held[:, 0, 1])) > 1e-3 and
              np.min(np.abs(held[:, 0, 0] - held[:, 1, 1])) > 1e-3,
              "the program holds an asymmetric two-port")
        a.write("MMEM:STOR:SNP:TYPE:S2P 1,2;:MMEM:STOR:SNP:FORM RI")
        a.write("MMEM:STOR:SNP 'ports12'")
        check(a.query("SYST:ERR?").startswith("0"), "TYPE:S2P 1,2 stores")
        with open(program.file("Touchstone", "ports12.s2p")) as fh:
            heads = [line for line in fh if line.startswith("! Frequency")]
        check(len(heads) == 1 and [h.split(":")[0].strip() for h in heads[0].split("\t")[2:]] == NAMES,
              "the column heads are S11, S21, S12, S22")
        stored = read(program, "ports12.s2p")
        for i in range(2):
            for j in range(2):
                err = np.max(np.abs(stored.s[:, i, j] - held[:, i, j]) / np.abs(held[:, i, j]))
                check(err < 1e-7, "scikit-rf reads the program's S%d%d as S%d%d (%.2g)" % (i + 1, j + 1, i + 1, j + 1, err))

        a.write("MMEM:STOR:SNP:TYPE:S2P 2,1;:MMEM:STOR:SNP 'ports21'")
        check(a.query("SYST:ERR?").startswith("0"), "TYPE:S2P 2,1 stores")
        swapped = read(program, "ports21.s2p")
        for i in range(2):
            for j in range(2):
                err = np.max(np.abs(swapped.s[:, i, j] - held[:, 1 - i, 1 - j]) / np.abs(held[:, 1 - i, 1 - j]))
                check(err < 1e-7, "after 2,1 the file's S%d%d is the program's S%d%d (%.2g)" % (i + 1, j + 1, 2 - i, 2 - j, err))

        # One port twice: refused with the reason, the ports kept.
        a.write("MMEM:STOR:SNP:TYPE:S2P 1,1")
        ok, err = refused(a, -222, "must differ")
        check(ok, "TYPE:S2P 1,1 is refused saying why (%s)" % err)
        check(a.query("MMEM:STOR:SNP:TYPE:S2P?") == "2,1", "and the ports stay 2,1")
        # A port the program lacks, and one outside 1..16: refused at the
        # command with the reason, the ports kept.
        a.write("MMEM:STOR:SNP:TYPE:S2P 1,3")
        ok, err = refused(a, -222, "Data out of range: the program has no port 3 (it has ports 1 to 2)")
        check(ok, "TYPE:S2P 1,3 on a program of two ports is refused saying why (%s)" % err)
        a.write("MMEM:STOR:SNP:TYPE:S2P 0,1")
        ok, err = refused(a, -222, "Data out of range: a Touchstone port is one of 1 to 16 (0 given)")
        check(ok, "TYPE:S2P 0,1 is refused saying why (%s)" % err)
        check(a.query("MMEM:STOR:SNP:TYPE:S2P?") == "2,1", "and the ports stay 2,1")
        a.write("MMEM:STOR:SNP 'kind.s1p'")
        ok, err = refused(a, -200, "the extension .s1p does not fit a two-port file")
        check(ok, "a .s1p name for a two-port file is refused with the reason (%s)" % err)
        check(not os.path.exists(program.file("Touchstone", "kind.s1p")), "and nothing is written")
        # Data written into the S21 trace stand in for its measured values
        # in the channel's files, as "CALC1:DATA:SDAT?" answers them, over
        # SCPI and the automation bus alike; an infinity written there
        # refuses the file with the count, and no file is made.
        written = 0.3 * np.exp(-1j * np.linspace(0.0, 2.0, POINTS))
        a.write("MMEM:STOR:SNP:TYPE:S2P 1,2;:CALC1:PAR2:SEL;:CALC1:DATA:SDAT " +
                ",".join("%.12g,%.12g" % (z.real, z.imag) for z in written))
        a.write("MMEM:STOR:SNP 'written'")
        check(a.query("SYST:ERR?").startswith("0"), "a two-port file after a data write stores")
        expected = held.copy()
        expected[:, 1, 0] = written
        err = same_two_port(read(program, "written.s2p"), expected)
        check(err < 1e-7, "scikit-rf reads the written S21 beside the measured S11, S12, S22 (%.2g)" % err)
        if check(bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS")), "a session bus for the automation tree"):
            from e2e_analysis import Analysis  # noqa: E402
            auto = Analysis()
            node = auto.app
            for name in ("SCPI", "MMEMory", "STORe", "SNP"):
                node = auto.child(node, name)
            auto.put(node, "DATA", auto.text("written_bus.s2p"))
            err = same_two_port(read(program, "written_bus.s2p"), expected)
            check(err < 1e-7, "the automation bus's file holds the written S21 too (%.2g)" % err)
        with_infinity = list(written)
        with_infinity[3] = 9.9e37
        a.write("CALC1:DATA:SDAT " + ",".join("%.12g,%.12g" % (z.real, z.imag) for z in with_infinity))
        a.write("MMEM:STOR:SNP 'infinite'")
        ok, err = refused(a, -200, "S21 is infinite at 1 of %d points" % POINTS)
        check(ok, "a written infinity refuses the file with the count (%s)" % err)
        check(not os.path.exists(program.file("Touchstone", "infinite.s2p")), "and nothing is written")

        # Port 2 for one-port files after the pair 1,2: the pair 2,2 cannot
        # be saved, and its query says so instead of answering it.
        a.write("MMEM:STOR:SNP:TYPE:S2P 1,2;:MMEM:STOR:SNP:TYPE:S1P 2")
        a.write("MMEM:STOR:SNP:TYPE:S2P?")
        check(a.query("*OPC?") == "1", "TYPE:S2P? after TYPE:S1P 2 answers no pair")
        ok, err = refused(a, -222, PAIR_TWICE)
        check(ok, "and says why (%s)" % err)

        # The recorder in two-port mode with the reflection trace S11 active:
        # its file is of ports 1 and 2.
        if check(bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS")), "a session bus for the automation tree"):
            from e2e_analysis import Analysis  # noqa: E402
            auto = Analysis()
            hr, description = pair_read(auto)
            check(hr == 0x800402DE and description == PAIR_TWICE,
                  "the automation read of the pair raises the same reason (hr %x, %s)" % (hr, description))
            a.write("MMEM:STOR:SNP:TYPE:S2P 1,2")
            recorder = auto.child(auto.child(auto.child(auto.app, "SCPI"), "HCOPy"), "RECorder")
            a.write("CALC1:PAR1:SEL")
            auto.put(recorder, "TYPE", auto.text("S2P"))
            auto.put(recorder, "FORMat", auto.text("RI"))
            auto.put(recorder, "STATe", auto.flag(True))
            a.write("INIT:CONT OFF;:TRIG:SOUR INT;:INIT")
            folder = program.file("Record", "S2P")
            end = time.time() + 60
            while time.time() < end and not (os.path.isdir(folder) and os.listdir(folder)
                                             and a.query("TRIG:STAT?") == "HOLD"):
                time.sleep(0.1)
            files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
            check(len(files) >= 1, "a single sweep is recorded (%s)" % files)
            check(a.query("SYST:ERR?").startswith("0"), "without an error")
            if files:
                with open(os.path.join(folder, files[-1])) as fh:
                    heads = [line for line in fh if line.startswith("! Frequency")]
                check(len(heads) == 1 and [h.split(":")[0].strip() for h in heads[0].split("\t")[2:]] == NAMES,
                      "the recorded column heads are S11, S21, S12, S22 (%s)" % heads)
                recorded = rf.Network(os.path.join(folder, files[-1]))
                now = channel_parameters(a)
                check(recorded.nports == 2 and
                      np.min(np.abs(recorded.s[:, 1, 0] - recorded.s[:, 0, 0])) > 1e-3,
                      "scikit-rf reads a transmission that is not the reflection")
                err = same_two_port(recorded, now)
                check(err < 1e-7, "scikit-rf reads the recorded file as the channel's two-port (%.2g)" % err)

        a.write("SYST:TERM")
        check(program.wait(60) == 0, "SYST:TERM ends the program")
        a.close()
    finally:
        program.remove()
    one_port_recorder()
    return summary()


PAIR_TWICE = ("Data out of range: a two-port file of ports 2,2 cannot be saved: the two ports of a two-port "
              "Touchstone file must differ (port 2 given twice)")
PAIR_LACKING = ("Data out of range: a two-port file of ports 1,2 cannot be saved: the program has no port 2 "
                "(it has port 1 only)")


def pair_read(auto):
    """The automation read of the two-port pair (MMEMory.STORe.SNP.TYPE.S2P):
    (HRESULT, description)."""
    node = auto.app
    for name in ("SCPI", "MMEMory", "STORe", "SNP", "TYPE"):
        node = auto.child(node, name)
    hr, _, _, _, _, description = auto.bus.get_object("Arvel.Application", node, introspect=False).Invoke(
        "S2P", 0, 2, auto.dbus.Array([], signature="(qv)"), dbus_interface="Ovra.Automation.Object",
        signature="siqa(qv)")
    return int(hr) & 0xFFFFFFFF, str(description)


RECORDER_REASON = ("Recording failed on channel 1: a two-port file needs a second port: the active trace "
                   "measures port 1 only and the channel has 1 port")


def one_port_recorder():
    """The recorder's refusal at a sweep, as the clients of a program of one
    analyzer and its error output see it."""
    program = Program(sys.argv[1], prefix="ovra_e2e_snp_recorder_")
    errors = program.file("stderr.txt")
    try:
        with open(errors, "w") as out:
            check(program.start(stderr=out), "a program of one analyzer listens on port %d" % program.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, program.port)
        b = open_instrument(rm, program.port)
        check(wait_ready(a), "its analyzer is ready")
        check(b.query("*CLS;*OPC?") == "1", "a second client is connected")
        if not check(bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS")), "a session bus for the automation tree"):
            return
        from e2e_analysis import Analysis  # noqa: E402
        auto = Analysis()
        recorder = auto.child(auto.child(auto.child(auto.app, "SCPI"), "HCOPy"), "RECorder")
        auto.put(recorder, "TYPE", auto.text("S2P"))
        auto.put(recorder, "STATe", auto.flag(True))
        a.write("INIT:CONT OFF;:TRIG:SOUR INT;:INIT")
        # The first client polls its error queue until the sweep has told it.
        end = time.time() + 60
        err = a.query("SYST:ERR?")
        while err.startswith("0,") and time.time() < end:
            time.sleep(0.1)
            err = a.query("SYST:ERR?")
        check(err == "-300, " + RECORDER_REASON, "the first client reads why the recorder stopped (%s)" % err)
        check(a.query("SYST:ERR?") == "0, No error", "once")
        check(b.query("*ESR?") == "8", "the second client's event status shows a device-dependent error")
        err = b.query("SYST:ERR?")
        check(err == "-300, " + RECORDER_REASON, "and its queue holds the reason too (%s)" % err)
        # The automation client: the next read of the state raises the reason.
        hr, _, _, _, _, description = auto.bus.get_object("Arvel.Application", recorder, introspect=False).Invoke(
            "STATe", 0, 2, auto.dbus.Array([], signature="(qv)"), dbus_interface="Ovra.Automation.Object",
            signature="siqa(qv)")
        check(int(hr) & 0xFFFFFFFF == 0x80020009 and str(description) == RECORDER_REASON,
              "the automation client's read of the state raises the reason (hr %x, %s)"
              % (int(hr) & 0xFFFFFFFF, description))
        hr, (vt, value) = auto.invoke(recorder, "STATe", 2)
        check(hr == 0 and not int(value), "the next read answers off")
        # No two-port file can be saved on one analyzer: the query of the
        # pair answers nothing and says why, on both roads.
        a.write("MMEM:STOR:SNP:TYPE:S2P?")
        check(a.query("*OPC?") == "1", "TYPE:S2P? on one analyzer answers no pair")
        ok, err = refused(a, -222, PAIR_LACKING)
        check(ok, "and says why (%s)" % err)
        hr, description = pair_read(auto)
        check(hr == 0x800402DE and description == PAIR_LACKING,
              "the automation read of the pair raises the same reason (hr %x, %s)" % (hr, description))
        check(not os.path.exists(program.file("Record")), "no Record folder is made for the refused file")
        a.write("SYST:TERM")
        check(program.wait(60) == 0, "SYST:TERM ends the program")
        with open(errors) as f:
            said = f.read()
        check(("ovra: " + RECORDER_REASON + "\n") in said,
              "the program without windows writes the reason to its error output (%r)" % said[-400:])
        a.close()
        b.close()
    finally:
        program.remove()


if __name__ == "__main__":
    sys.exit(main())
