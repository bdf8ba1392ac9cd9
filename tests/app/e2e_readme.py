#!/usr/bin/python3
"""End to end: what the README tells a user holds for the built program.

- Its first two commands are the set-up commands, and the test one is what
  .ci/run calls.
- The pictures it shows are committed PNG files.
- Its rig file example is used by the program (its analyzers' serial
  numbers answer), with the Setup.dat key it names for the analyzer count.
- Its pyvisa example, taken from the README's text with only the port
  changed, runs to its end against that program and leaves the error
  queue empty; its bus example, run on a session bus of its own, reads the
  application's name.
- The Trace Recorder, switched on through the bus, records the sweeps of
  single trigger mode (one "INIT" each, on the internal trigger or with a
  "TRIG:SING" on the bus trigger), each file written when the sweep has
  ended, and nothing of continuous sweeps, also those a "TRIG:SING" on the
  bus trigger makes. A calibration file that a channel without a
  calibration cannot save, and one named out of the program folder, are
  refused over the bus with the HRESULTs the README gives (0x80020009 for
  every failure of STORe, 0x800402E0 out of the tree for LOAD).
- A second program started in the same session runs (its own simulated
  analyzer, without a rig file an Arvel measuring 75 ohm with 5 nH in
  series, sweeps) without automation and says so on its error output; the
  bus names stay with the first. A program without a session bus runs on
  and says so too.

Usage: e2e_readme.py <path of the built ovra> <checkout folder>
Exit code 0 when every check passed."""
import os
import re
import subprocess
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SCPI"))
from e2e_program import (Program, bus_single, check, free_port, numbers, open_instrument, rlc_gamma,  # noqa: E402
                         summary, wait_listening, wait_sweeping)


def indented_blocks(text):
    """The indented code blocks of a Markdown text, each with its
    indentation taken off, in order."""
    blocks, current = [], []
    previous_blank = True
    for line in text.split("\n"):
        indented = line.startswith("    ") and line.strip()
        if indented and (current or previous_blank):
            current.append(line[4:])
        elif current and not line.strip():
            current.append("")
        else:
            if current:
                blocks.append("\n".join(current).strip("\n"))
                current = []
        previous_blank = not line.strip()
    if current:
        blocks.append("\n".join(current).strip("\n"))
    return blocks


def fenced_example(text, name):
    """The fenced Python block that follows the marker of an example."""
    m = re.search(r"<!-- readme-example: %s -->\s*```python\n(.*?)```" % re.escape(name), text, re.S)
    return m.group(1) if m else None


def run_python(code, what, env=None, seconds=120):
    r = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, timeout=seconds, env=env)
    check(r.returncode == 0, "%s runs to its end (exit %d)%s" % (what, r.returncode,
                                                                   "" if r.returncode == 0 else ": " + r.stderr[-800:]))
    return r.stdout


def start_saying(exe, prefix, no_bus=False):
    """A program with its socket (no_bus: and a session bus address where
    no bus listens), its error output kept in a file."""
    p = Program(exe, prefix=prefix)
    p.port = free_port()
    env = p.environment()
    if no_bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + p.file("no-bus")
    with open(p.file("stderr.txt"), "w") as err:
        p.proc = subprocess.Popen([p.exe, "InvisibleMode", "EnableSocket:%d" % p.port], cwd=p.folder,
                                  env=env, stdout=subprocess.DEVNULL, stderr=err)
    check(wait_listening(p.port, p.proc), "%s: the program listens" % prefix)
    return p


def said(p):
    with open(p.file("stderr.txt"), errors="replace") as f:
        return f.read().strip()


def wait_state(inst, state, seconds=60):
    end = time.time() + seconds
    while inst.query("TRIG:STAT?") != state and time.time() < end:
        time.sleep(0.05)
    return inst.query("TRIG:STAT?") == state


def recorder_and_calibration_files(program, inst):
    """What the README tells about recording sweeps from a script and about
    calibration files on the bus."""
    from e2e_analysis import Analysis  # the bus client of the SCPI tests
    auto = Analysis()
    root = auto.child(auto.app, "SCPI")
    recorder = auto.child(auto.child(root, "HCOPy"), "RECorder")
    auto.put(recorder, "TYPE", auto.text("CSV"))
    auto.put(recorder, "STATe", auto.flag(True))
    folder = program.file("Record", "CSV")

    def recorded():
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def internal_single():
        inst.write("INIT")
        end = time.time() + 60  # the sweep has started once it leaves HOLD or has recorded
        while inst.query("TRIG:STAT?") == "HOLD" and len(recorded()) == before and time.time() < end:
            time.sleep(0.01)
        return wait_state(inst, "HOLD")

    def bus_single_sweep():
        inst.write("INIT")
        return bus_single(inst)

    cases = [  # trigger set-up, one sweep (None: the instrument sweeps on its own), files a sweep records,
               # the trigger state the set-up rests in once a sweep under way has ended (None: it sweeps on)
        ("TRIG:SOUR INT;:INIT:CONT ON", None, 0, None),
        ("TRIG:SOUR BUS;:INIT:CONT ON", lambda: bus_single(inst), 0, "WAIT"),
        ("TRIG:SOUR INT;:INIT:CONT OFF", internal_single, 1, "HOLD"),
        ("TRIG:SOUR BUS;:INIT:CONT OFF", bus_single_sweep, 1, "WAIT"),
    ]
    for setup, sweep, files, rest in cases:
        inst.write(setup)
        inst.query("*OPC?")
        # A sweep of the set-up before has ended.
        if rest:
            check(wait_state(inst, rest), "%s: the trigger rests in %s" % (setup, rest))
        before = len(recorded())
        counts = []
        for _ in range(3):
            if sweep is None:
                data = inst.query("CALC1:DATA:FDAT?")
                end = time.time() + 30  # the noisy trace is new after each sweep
                while inst.query("CALC1:DATA:FDAT?") == data and time.time() < end:
                    time.sleep(0.05)
                swept = inst.query("CALC1:DATA:FDAT?") != data
            else:
                swept = sweep()
            counts.append((swept, len(recorded()) - before))
        time.sleep(1.0)  # nothing more comes later
        expected = [(True, files * k) for k in (1, 2, 3)]
        check(counts == expected and len(recorded()) - before == 3 * files,
              "%s: three sweeps record %d file(s) each, written when the sweep has ended (swept, files: %s)"
              % (setup, files, counts))
    names = recorded()
    check(names == ["ch0_%05d.csv" % k for k in range(6)], "the recorded files are numbered from 0: %s" % names)
    auto.put(recorder, "STATe", auto.flag(False))
    inst.write("TRIG:SOUR INT;:INIT:CONT ON")
    inst.query("*OPC?")

    memory = auto.child(root, "MMEMory")
    cases = [  # object, file name, HRESULT
        ("STORe", "nocal", 0x80020009),
        ("STORe", "../outside", 0x80020009),
        ("LOAD", "../outside", 0x800402E0),
    ]
    for member, name, hresult in cases:
        hr = auto.invoke(auto.child(memory, member), "CALibration", 4, (auto.text(name),))[0] & 0xFFFFFFFF
        check(hr == hresult and not os.path.exists(program.file("State", name + ".cal")),
              "%s CALibration %r is refused with 0x%08X (0x%08X)" % (member, name, hresult, hr))


def second_program(exe, bus, first_idn):
    """While the README's program holds the bus names, another program of
    the same session runs without automation."""
    second = start_saying(exe, "ovra_e2e_readme_second_")
    try:
        inst = open_instrument(pyvisa.ResourceManager("@py"), second.port)
        wait_sweeping(inst, "the second program's own analyzer sweeps")
        idn = inst.query("*IDN?")
        check("Arvel" in idn and idn != first_idn, "it is the default rig's Arvel: %s" % idn)
        # Without a rig file the analyzer measures 75 ohm with 5 nH in series.
        inst.write("SENS1:SWE:POIN 21;:CALC1:PAR1:DEF S11;:CALC1:PAR1:SEL;:TRIG:SOUR BUS")
        check(bus_single(inst), "a sweep of the default rig")
        freqs = numbers(inst.query("SENS1:FREQ:DATA?"))
        v = numbers(inst.query("CALC1:DATA:SDAT?"))
        worst = max(abs(complex(v[2 * i], v[2 * i + 1]) - rlc_gamma(75, 5e-9, 0, f)) for i, f in enumerate(freqs))
        check(len(v) == 2 * len(freqs) == 42 and worst < 3e-3,
              "the default rig measures 75 ohm with 5 nH in series (worst |error| %.1e)" % worst)
        inst.close()
        # The bus message is written before the socket listens.
        check("ovra: automation over the session bus is off: the name Arvel.Application is taken" in said(second),
              "it says it runs without automation: %r" % said(second))
        out = run_python(bus + "\nassert hr == 0, hr\nprint(name)\n", "the bus example beside it")
        check(out.strip() == first_idn, "the bus names stay with the first program: %s" % out.strip())
        second.stop()
    finally:
        second.remove(grace=20)
    lone = start_saying(exe, "ovra_e2e_readme_nobus_", no_bus=True)
    try:
        check("ovra: automation over the session bus is off" in said(lone),
              "without a session bus the program runs on and says so: %r" % said(lone))
        lone.stop()
    finally:
        lone.remove(grace=20)


def main(exe, root):
    readme = open(os.path.join(root, "README.md"), encoding="utf-8").read()
    blocks = indented_blocks(readme)
    check(blocks[:2] == ["bash tools/run.sh", "bash tools/test.sh"],
          "the README's first commands are the set-up commands: %s" % blocks[:2])
    ci = open(os.path.join(root, ".ci", "run"), encoding="utf-8").read()
    check("tools/test.sh" in ci, ".ci/run calls the README's test command")

    images = re.findall(r"!\[[^\]]*\]\(([^)]+)\)", readme)
    check(len(images) == 2, "the README shows two pictures: %s" % images)
    for image in images:
        path = os.path.join(root, image)
        with open(path, "rb") if os.path.isfile(path) else open(os.devnull, "rb") as f:
            check(f.read(8) == b"\x89PNG\r\n\x1a\n", "%s is a committed PNG file" % image)

    rigs = [b for b in blocks if b.startswith("[Rig]")]
    check(len(rigs) == 1, "the README has one rig file example")
    remote = fenced_example(readme, "remote")
    bus = fenced_example(readme, "bus")
    check(remote is not None and "::5025::SOCKET" in remote, "the README has the pyvisa example on port 5025")
    check(bus is not None, "the README has the bus example")
    if not rigs or remote is None or bus is None:
        return summary()

    program = Program(exe, prefix="ovra_e2e_readme_", rig=rigs[0] + "\n", setup="[Common]\r\nAnalyzerCount=2\r\n")
    try:
        check(program.start(), "the invisible program listens on its socket")
        inst = open_instrument(pyvisa.ResourceManager("@py"), program.port)
        wait_sweeping(inst, "the analyzers of the README's rig sweep")
        serials = re.findall(r"Serial=(\d+)", rigs[0])
        check(inst.query("DEV:COUN?") == str(len(serials)), "the configured count of analyzers: %s" % len(serials))
        # The default rig's serial numbers are 1001 on: the README's differ.
        for slot, serial in enumerate(serials, 1):
            answer = inst.query("DEV:SER? %d" % slot)
            check(answer.lstrip("0") == serial, "analyzer %d is the rig's, serial %s (%s)" % (slot, serial, answer))
        idn = inst.query("*IDN?")
        inst.close()

        out = run_python(remote.replace("::5025::", "::%d::" % program.port), "the pyvisa example")
        lines = out.strip().split("\n")
        check(lines[0] == idn, "it prints the identity first: %s" % lines[0])
        check(re.match(r"201 points, -?\d+\.\d{4} dB at 100 MHz$", lines[1] if len(lines) > 1 else "") is not None,
              "it prints the sweep's data: %s" % lines[1:2])
        check(lines[2:] == ["0, No error"], "and finds the error queue empty: %s" % lines[2:])

        out = run_python(bus + "\nassert hr == 0, hr\nprint(name)\n", "the bus example")
        check(out.strip() == idn, "the bus example reads the application's name: %s" % out.strip())
        inst = open_instrument(pyvisa.ResourceManager("@py"), program.port)
        recorder_and_calibration_files(program, inst)
        inst.close()
        second_program(exe, bus, idn)
        program.stop()
    finally:
        program.remove(grace=20)
    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
