#!/usr/bin/python3
"""End to end: the texts users give come back from the files the program
writes, hand-added comments load, and a state is not saved under the name
of another kind of file.

The program, copied into a temporary folder and started headless on a
simulated analyzer with autosave on, is given window titles, a kit label and
standard labels holding carriage returns, line feeds, tabs and quotes: over
SCPI (a carriage return, a tab, quotes) and through the automation tree on
a session bus of its own (line feeds, which no SCPI line can carry). Then:

- each text is held with every line end a blank from the moment it comes
  in: the bus answers it so, and the SCPI query of a title answers one line,
  so that the reply after it is the next query's, not one behind;
- a file name with a line end is refused over SCPI and through the bus,
  saying why, and nothing is written;

- MMEM:STOR and MMEM:LOAD of a state, MMEM:STOR:CKIT1 and MMEM:LOAD:CKIT1
  of the kit load without an error, every text back with each line end a
  blank (its tabs and quotes as given, blanks at its ends dropped);
- the saved state and kit files with comments added by hand (";" and "#"
  lines, before the first section, between keys, between sections) load;
  what the facts of comments and key names are is checked as users meet
  them: a ";" after a value is part of the value (CommonIFBW=3000 ; was ...
  is no number, the key's default is used), and a key written in other
  letter case is another key, not used;
- a state saved under the name of another kind of file (.cal, .S2P, .ckd)
  is refused over SCPI and through the bus with the same reason, nothing is
  written, and another extension (.txt) saves;
- a state and a channel slot that name a fixture network whose file is
  gone load the rest, and only the one who loaded hears what was left out:
  the SCPI client that loaded reads -256 in its own queue while a second
  client's queue stays empty, and the bus call fails with 0x80040300 (256)
  saying so while neither SCPI client hears of it;
- a de-embedding network whose last number was cut to "-1.5e" is refused
  over SCPI (-200) and through the bus (0x800402C8) with the reader's
  reason, which names the line, and the port keeps its network;
- SYST:TERM writes State/Autosave.cfg and CalKit/CalKit01.dat from texts
  with line ends, and the next start loads both.

Usage: e2e_file_texts.py <path of the built ovra>
Exit code 0 when every check passed (77: skipped for a missing dependency)."""
import os
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, missing, open_instrument, summary, wait_ready  # noqa: E402
from e2e_traces import Automation  # noqa: E402

RIG = """[Rig]
Speed=Fast
[Analyzer 0]
Model=0
Serial=4322
"""
SETUP = "[Common]\r\nAutoSave=1\r\n"

GET, PUT = 2, 4

# Given through the bus: (text, what a load gives). The program holds
# each with every line end a blank.
TITLE2 = ("bus\nLF\r\nCR LF\t\"q\"\n", "bus LF CR LF\t\"q\"")
TITLE2_HELD = "bus LF CR LF\t\"q\" "
KIT_LABEL = ("kit\r\nlabel\t'q'", "kit label\t'q'")
STD2_LABEL = ("std\ntwo", "std two")
# Given over SCPI: a doubled quote inside the string stays doubled.
TITLE1 = ('scpi\rCR\ttab ""q""', 'scpi CR\ttab ""q""')
STD1_LABEL = ("std\rone\ttab", "std one\ttab")


class Bus(Automation):
    """An automation client on the session bus, with the objects used here."""

    def __init__(self):
        super().__init__()
        scpi = self.child(self.app, "SCPI")
        self.display = self.child(scpi, "DISPlay")
        sense = self.child(scpi, "SENSe", self.long(1))
        self.kit = self.child(self.child(self.child(sense, "CORRection"), "COLLect"), "CKIT")
        self.store = self.child(self.child(scpi, "MMEMory"), "STORe")
        self.load = self.child(self.child(scpi, "MMEMory"), "LOAD")

    def get_text(self, path, name):
        hr, (vt, value) = self.invoke(path, name, GET)
        return str(value) if hr == 0 else None

    def put_text(self, path, name, value):
        """The HRESULT and the error text of a put."""
        obj = self.bus.get_object("Arvel.Application", path, introspect=False)
        wire = self.dbus.Struct((self.dbus.UInt16(8), self.dbus.String(value, variant_level=1)), signature="qv")
        reply = obj.Invoke(name, 0, PUT, self.dbus.Array([wire], signature="(qv)"),
                           dbus_interface="Ovra.Automation.Object", signature="siqa(qv)")
        return int(reply[0]), str(reply[5])

    def title(self, window):
        return self.child(self.child(self.display, "WINDow", self.long(window)), "TITLe")

    def standard(self, n):
        return self.child(self.kit, "STAN", self.long(n))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def insert_after(data, anchor, lines, start=0):
    """data with lines (CR LF each) put after the line anchor (found from
    start on)."""
    at = data.index(anchor + b"\r\n", start) + len(anchor) + 2
    return data[:at] + b"".join(line + b"\r\n" for line in lines) + data[at:]


def with_comments(data):
    """A file the program wrote with comments added: before the first
    section, after the first key, and before the second section."""
    first = data.index(b"\r\n[") + 2
    data = data[:first] + b"# notes by hand\r\n; notes by hand\r\n" + data[first:]
    header = data.index(b"\r\n[") + 2
    key_end = data.index(b"\r\n", data.index(b"\r\n", header) + 2) + 2
    comments = b"  # between keys\r\n; between keys\r\n#Name=not a key of the reader\r\n"
    data = data[:key_end] + comments + data[key_end:]
    second = data.index(b"\r\n\r\n[") + 4
    return data[:second] + b"#[Section] in a comment\r\n; between sections\r\n" + data[second:]


def set_texts(a, bus):
    """The texts with their line ends, over SCPI and through the bus."""
    a.write('DISP:WIND1:TITL:DATA "%s"' % TITLE1[0])
    a.write('SENS1:CORR:COLL:CKIT:STAN1:LAB "%s"' % STD1_LABEL[0])
    check(a.query("SYST:ERR?") == "0, No error", "texts with a carriage return taken over SCPI")
    for path, name, (given, _) in ((bus.title(2), "DATA", TITLE2), (bus.kit, "LABel", KIT_LABEL),
                                   (bus.standard(2), "LABel", STD2_LABEL)):
        check(bus.put_text(path, name, given)[0] == 0, "%r put through the bus" % given)
    held = bus.get_text(bus.title(2), "DATA")
    check(held == TITLE2_HELD, "the bus holds the text with each line end a blank (%r)" % held)
    # Queried over SCPI, each title is one line, and the reply after it
    # answers the next query, not the rest of the title.
    for window, want in ((1, TITLE1[1]), (2, TITLE2_HELD)):
        got = a.query("DISP:WIND%d:TITL:DATA?" % window)
        after = a.query("*OPC?")
        check(got == want and after == "1",
              "DISP:WIND%d:TITL:DATA? answers one line %r, then *OPC? answers 1 (%r, %r)" % (window, want, got, after))


def texts_back(bus, what):
    """Checks every text as a load gives it."""
    for path, name, (given, back) in ((bus.title(1), "DATA", TITLE1), (bus.title(2), "DATA", TITLE2),
                                      (bus.kit, "LABel", KIT_LABEL), (bus.standard(1), "LABel", STD1_LABEL),
                                      (bus.standard(2), "LABel", STD2_LABEL)):
        got = bus.get_text(path, name)
        check(got == back, "%s: %r comes back as %r (%r)" % (what, given, back, got))


def refusals(a, bus, prog):
    """State saves under another kind's name: refused alike, nothing written."""
    for name, kind in (("x.cal", "calibration files"), ("x.S2P", "Touchstone files"),
                       ("x.ckd", "calibration kit files")):
        a.write("MMEM:STOR '%s'" % name)
        err = a.query("SYST:ERR?")
        reason = "%s is the extension of %s; a state is saved as .cfg" % (name[1:], kind)
        check(err.startswith("-200,") and reason in err and name in err,
              "MMEM:STOR '%s' is refused saying why (%s)" % (name, err))
        check(not os.path.exists(prog.file("State", name)), "and %s is not written" % name)
        hr, text = bus.put_text(bus.store, "STATe", "bus" + name)
        check(hr != 0 and reason in text, "STORe.STATe 'bus%s' is refused saying the same (%s)" % (name, text))
        check(not os.path.exists(prog.file("State", "bus" + name)), "and bus%s is not written" % name)
    # A file name with a line end: refused saying why, nothing written.
    a.write("MMEM:STOR 'two\rlines'")
    err = a.query("SYST:ERR?")
    check(err.startswith("-224,") and "may not hold a line end" in err,
          "MMEM:STOR of a name with a carriage return is refused saying why (%s)" % err)
    hr, text = bus.put_text(bus.store, "STATe", "two\nlines")
    check(hr != 0 and "may not hold a line end" in text,
          "STORe.STATe of a name with a line feed is refused saying why (%s)" % text)
    check(not [n for n in os.listdir(prog.file("State")) if n.startswith("two")], "and no such file is written")
    a.write("MMEM:STOR 'notes.txt'")
    check(a.query("SYST:ERR?") == "0, No error" and os.path.exists(prog.file("State", "notes.txt")),
          "a state saved as notes.txt, an extension of no other kind")


def left_out(a, b, bus, prog):
    """A fixture network whose file is gone: the state and the slot that
    name it load the rest, and only the one who loaded is told."""
    os.makedirs(prog.file("FixtureSim"), exist_ok=True)
    write(prog.file("FixtureSim", "net.s2p"),
          b"# MHz S RI R 50\r\n1 0.1 0 0.9 0 0.9 0 0.1 0\r\n10000 0.1 0 0.9 0 0.9 0 0.1 0\r\n")
    a.write("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL 'net';:CALC1:FSIM:SEND:DEEM:PORT1:STAT ON;"
            ":SENS1:SWE:POIN 51;:MMEM:STOR 'fixture';:MMEM:STOR:CHAN A")
    check(a.query("SYST:ERR?") == "0, No error" and b.query("*CLS;*OPC?") == "1",
          "a state and slot A with a de-embedding network saved")
    os.remove(prog.file("FixtureSim", "net.s2p"))
    said = "FixtureSim/net.s2p\" cannot be read, so de-embedding is off"

    def queues():
        return [c.query("SYST:ERR?") for c in (a, b)]

    a.write("SENS1:SWE:POIN 11;:MMEM:LOAD 'fixture'")
    points = a.query("SENS1:SWE:POIN?")
    err = a.query("SYST:ERR?")
    check(points == "51" and err.startswith("-256, Channel 1, port 1: de-embedding network ") and err.endswith(said),
          "MMEM:LOAD loads the rest and tells its client what it left out (%s points, %s)" % (points, err))
    check(queues() == ["0, No error", "0, No error"], "once, and the other client hears nothing of it")
    # Done before the other client recalls: two connections are two roads.
    a.query("SENS1:SWE:POIN 11;*OPC?")
    b.write("MMEM:LOAD:CHAN A")
    err = b.query("SYST:ERR?")
    check(a.query("SENS1:SWE:POIN?") == "51" and err.startswith("-256, Channel 1, ") and err.endswith(said),
          "MMEM:LOAD:CHAN A recalls the rest and tells the client that recalled (%s)" % err)
    check(queues() == ["0, No error", "0, No error"], "once, and the first client hears nothing of it")
    # Done before the bus call is made: the socket and the bus are two roads
    # into the program, and a command only written may still be on its way.
    a.query("SENS1:SWE:POIN 11;*OPC?")
    hr, text = bus.put_text(bus.load, "STATe", "fixture")
    hr &= 0xFFFFFFFF
    check(hr == 0x80040300 and text.startswith("The state is loaded; Channel 1, port 1: de-embedding network ")
          and text.endswith(said), "LOAD.STATe fails with 0x80040300 saying what it left out (%x, %s)" % (hr, text))
    check(a.query("SENS1:SWE:POIN?") == "51", "and the rest of the state is loaded")
    check(queues() == ["0, No error", "0, No error"], "no SCPI client hears of the bus call's load")


def cut_network(a, bus, prog):
    """A de-embedding network whose last number was cut to "-1.5e" (a copy
    that lost its end): refused on both roads with the reader's reason,
    which names the line, and the port keeps the network it had."""
    os.makedirs(prog.file("FixtureSim"), exist_ok=True)
    whole = b"# MHz S RI R 50\r\n1 0.1 0 0.9 0 0.9 0 0.1 0\r\n10000 0.1 0 0.9 0 0.9 0 0.1 -1.5e-3\r\n"
    write(prog.file("FixtureSim", "whole.s2p"), whole)
    write(prog.file("FixtureSim", "cut.s2p"), whole[:whole.rindex(b"-3")])
    a.write("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL 'whole';:CALC1:FSIM:SEND:DEEM:PORT1:STAT ON")
    check(a.query("SYST:ERR?") == "0, No error", "a whole de-embedding network loaded and switched on")
    reason = ("Invalid Touchstone File Format! '-1.5e' is not a valid floating point value (line 3 of \"%s\")"
              % os.path.join(os.path.realpath(prog.file("FixtureSim")), "cut.s2p"))
    a.write("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL 'cut'")
    err = a.query("SYST:ERR?")
    check(err == "-200, " + reason, "over SCPI the cut copy is refused with the reader's reason (%s)" % err)
    kept = (a.query("CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL?"), a.query("CALC1:FSIM:SEND:DEEM:PORT1:STAT?"))
    check(kept == ("whole", "1"), "and the port keeps its network, switched on (%s, %s)" % kept)
    scpi = bus.child(bus.app, "SCPI")
    user = scpi
    for name, args in (("CALCulate", (bus.long(1),)), ("FSIMulator", ()), ("SENDed", ()), ("DEEMbed", ()),
                       ("PORT", (bus.long(1),)), ("USER", ())):
        user = bus.child(user, name, *args)
    hr, text = bus.put_text(user, "FILename", "cut")
    hr &= 0xFFFFFFFF
    check(hr == 0x800402C8 and text == reason, "through the bus the same reason (%x, %s)" % (hr, text))
    check(bus.get_text(user, "FILename") == "whole", "and the port keeps its network")
    check(a.query("SYST:ERR?") == "0, No error", "no SCPI client hears of the bus call")


def comments_and_keys(a, bus, prog):
    """Hand-added comments load; the facts of ";" after a value and of the
    letter case of key names, as a user meets them."""
    a.write("SENS1:BAND 30000;:SENS2:BAND 30000;:MMEM:STOR 'bw'")
    check(a.query("SYST:ERR?") == "0, No error", "a state with 30 kHz in both channels saved")
    data = with_comments(read(prog.file("State", "bw.cfg")))
    ch1 = data.index(b"[RangeView0Range]")
    ch2 = data.index(b"[RangeView1Range]")
    check(data.count(b"CommonIFBW=30000\r\n", ch1, ch2) == 1, "channel 1 holds CommonIFBW=30000")
    data = data.replace(b"CommonIFBW=30000\r\n", b"CommonIFBW=3000 ; was 30000\r\n#CommonIFBW=100\r\n", 1)
    data = insert_after(data, b"CommonIFBW=30000", [b"commonifbw=1000"], data.index(b"[RangeView1Range]"))
    write(prog.file("State", "edited.cfg"), data)
    a.write("SENS1:BAND 1000;:SENS2:BAND 1000;:MMEM:LOAD 'edited'")
    err = a.query("SYST:ERR?")
    check(err == "0, No error", "the state file with comments by hand loads (%s)" % err)
    bw1, bw2 = float(a.query("SENS1:BAND?")), float(a.query("SENS2:BAND?"))
    check(bw1 == 10000, "CommonIFBW=3000 ; was 30000: no number, the default 10 kHz is used (%g Hz)" % bw1)
    check(bw2 == 30000, "commonifbw=1000 is another key: CommonIFBW=30000 is used (%g Hz)" % bw2)

    a.write("MMEM:STOR:CKIT1 'kit'")
    check(a.query("SYST:ERR?") == "0, No error", "kit 1 exported")
    write(prog.file("CalKit", "edited.ckd"), with_comments(read(prog.file("CalKit", "kit.ckd"))))
    a.write("MMEM:LOAD:CKIT1 'edited'")
    err = a.query("SYST:ERR?")
    check(err == "0, No error", "the kit file with comments by hand loads (%s)" % err)


def main():
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        missing("a session bus (run under dbus-run-session)")
    try:
        import dbus  # noqa: F401
    except ImportError:
        missing("python3-dbus")
    prog = Program(sys.argv[1], prefix="ovra_e2e_texts_", rig=RIG, setup=SETUP)
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        check(wait_ready(a), "the analyzer is ready")
        a.write("TRIG:SOUR BUS;:DISP:SPL 2;:SENS1:CORR:COLL:CKIT 1")
        check(a.query("SYST:ERR?") == "0, No error", "two channels, kit 1 selected")
        bus = Bus()

        # A state and a kit file of texts with line ends, saved and loaded.
        set_texts(a, bus)
        a.write("MMEM:STOR 'texts';:MMEM:STOR:CKIT1 'texts'")
        check(a.query("SYST:ERR?") == "0, No error", "the state and the kit saved")
        for path, name in ((bus.title(1), "DATA"), (bus.title(2), "DATA"), (bus.kit, "LABel"),
                           (bus.standard(1), "LABel"), (bus.standard(2), "LABel")):
            bus.put_text(path, name, "other")
        a.write("MMEM:LOAD 'texts';:MMEM:LOAD:CKIT1 'texts'")
        err = a.query("SYST:ERR?")
        check(err == "0, No error", "the state and the kit load (%s)" % err)
        texts_back(bus, "MMEM:LOAD")

        comments_and_keys(a, bus, prog)
        refusals(a, bus, prog)
        cut_network(a, bus, prog)
        b = open_instrument(rm, prog.port)
        left_out(a, b, bus, prog)
        b.close()

        # Autosave.cfg and CalKit01.dat written at exit from texts with line
        # ends, loaded at the next start.
        set_texts(a, bus)
        a.write("SYST:TERM")
        check(prog.wait() == 0, "SYST:TERM ends the program")
        a.close()
        check(b"\r\nMeasCaption=bus LF CR LF" in read(prog.file("State", "Autosave.cfg")),
              "Autosave.cfg written at exit")
        check(b"\r\nName=kit label" in read(prog.file("CalKit", "CalKit01.dat")), "CalKit01.dat written at exit")
        check(prog.start(), "the program starts again")
        a = open_instrument(rm, prog.port)
        check(wait_ready(a), "the analyzer is ready again")
        bus = Bus()
        end = time.time() + 30
        while bus.get_text(bus.title(2), "DATA") != TITLE2[1] and time.time() < end:
            time.sleep(0.1)
        texts_back(bus, "the next start")
        a.write("SYST:TERM")
        check(prog.wait() == 0, "SYST:TERM ends the program")
        a.close()
        rm.close()
    finally:
        prog.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main())
