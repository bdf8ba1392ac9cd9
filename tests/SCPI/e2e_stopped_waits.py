#!/usr/bin/python3
"""End to end: a single sweep that another client stops. The built program,
copied into a temporary folder with one simulated analyzer at realistic
speed (201 points at an IF bandwidth of 30 Hz: seconds per sweep), is
started headless with the socket on and driven by two unmodified
pyvisa-py sessions.

Client A waits in "TRIG:SING;*OPC?" on the bus trigger; once its sweep
measures, client B sends "ABOR", "INIT:CONT OFF", "*RST", "SYST:PRES" or
"TRIG:SOUR INT" (the last two leave the instrument sweeping on its own, so
that the trigger A waits on never completes). A's wait ends at once: its
first line is the error naming B's command, never "1"; its next "*OPC" is
refused with the same error and sets no operation-complete bit, and the
"*OPC?" after that answers. A client that stops its own sweep
("TRIG:SING;:ABOR;*OPC?") reads "1".

The same for a wait for the trigger state the client's own sweep brings:
"*TRG;:TRIG:WAIT WAIT" on the bus trigger and "INIT;:TRIG:WAIT HOLD" from
hold on the internal source, stopped once it measures by B's "ABOR",
"INIT:CONT OFF" (which leaves the state HOLD: the wait for WAIT must not
go on), a new number of points or a new start frequency: A's first line
is the error naming B's command, never "0, No error". Undisturbed, each
reads "1" and no error.

A wait whose sweep completed is answered whatever another client waits
for: while A's "TRIG:SING;*OPC?" measures, B sends
"TRIG:SOUR?;:TRIG:WAIT HOLD;*OPC?", a state nobody brings on the bus
trigger in continuous sweeping of two channels (the end of A's channel
brings the next one's wait for a trigger). B reads "BUS" at once, A reads "1" once
its sweep is measured whole, and B's wait, which waited for A's to
return, comes with the hold a third client's "INIT:CONT OFF" brings.

Usage: e2e_stopped_waits.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import (Program, check, open_instrument, read_within, summary, until_state,  # noqa: E402
                         wait_sweeping)

RIG = "[Rig]\nSpeed=Realistic\n[Analyzer 0]\nModel=0\nSerial=1001\nDut=Open\n"
SETUP = "SENS1:SWE:POIN 201;:SENS1:BAND 30;:INIT:CONT ON;:TRIG:SOUR BUS"
HELD = "SENS1:SWE:POIN 201;:SENS1:BAND 30;:TRIG:SOUR INT;:INIT:CONT OFF"
# The client's own sweep through its trigger state: the set-up, the state
# the instrument is in before, A's lines, the state named, and what B
# sends with the header that names it.
OWN_WAITS = [
    (SETUP, "WAIT", "*TRG;:TRIG:WAIT WAIT", "WAIT",
     [("ABOR", "ABORt"), ("INIT:CONT OFF", "INITiate:CONTinuous"), ("SENS1:SWE:POIN 101", "SENSe:SWEep:POINts"),
      ("SENS1:FREQ:STAR 200e6", "SENSe:FREQuency:STARt")]),
    (HELD, "HOLD", "INIT;:TRIG:WAIT HOLD", "HOLD",
     [("SENS1:SWE:POIN 101", "SENSe:SWEep:POINts"), ("ABOR", "ABORt")]),
]
STOPS = [
    ("ABOR", "ABORt"),
    ("INIT:CONT OFF", "INITiate:CONTinuous"),
    ("*RST", "*RST"),
    ("SYST:PRES", "SYSTem:PRESet"),
    ("TRIG:SOUR INT", "TRIGger:SEQuence:SOURce"),
]


def waiting_for_the_trigger(a, b):
    """A clean client A, and the sweep waiting for its bus trigger."""
    a.write("*CLS;:" + SETUP)
    return until_state(b, "WAIT")


def stopped(rm, prog, a, b, setup, before, lines, command, expected, what):
    """A sends lines (and "SYST:ERR?") from the instrument as setup leaves
    it (in the state before); once A's sweep measures, B sends command. A's
    first line must be expected; then its next "*OPC" is refused with it.
    Returns A, or a new session where its replies are out of step."""
    a.write("*CLS;:" + setup)
    check(until_state(b, before), "%s: the instrument is in %s" % (what, before))
    a.write(lines)
    a.write("SYST:ERR?")
    check(until_state(b, "MEAS"), "%s: A's sweep measures" % what)
    b.write(command)
    first = read_within(a, a.timeout / 1000)
    if not check(first == expected, "%s: A reads the error naming it, no 1 (%s)" % (what, first)):
        a.close()
        return open_instrument(rm, prog.port)
    a.write("*OPC")
    check(a.query("SYST:ERR?") == expected, "%s: A's next *OPC is refused with the same error" % what)
    esr = int(a.query("*ESR?"))
    check(esr & 1 == 0, "%s: no operation-complete bit (*ESR? %d)" % (what, esr))
    check(a.query("*OPC?") == "1", "%s: the *OPC? after that answers" % what)
    check(a.query("SYST:ERR?") == "0, No error", "%s: nothing else queued" % what)
    check(b.query("SYST:ERR?") == "0, No error", "%s: B's command was carried out" % what)
    return a


def answered_while_another_waits(rm, prog, a, b):
    """A's single sweep, B's wait for a state nobody brings meanwhile.
    Returns A, or a new session where its replies are out of step."""
    c = open_instrument(rm, prog.port)
    what = "A's wait while B waits"
    # Two channels: A's channel measured, the next one waits for its
    # trigger; HOLD would come at the end of a whole sweep only.
    a.write("DISP:SPL 2;MAX OFF")
    check(waiting_for_the_trigger(a, c), "%s: the sweep waits for its trigger" % what)
    a.write("TRIG:SING;*OPC?")
    check(until_state(c, "MEAS"), "%s: A's sweep measures" % what)
    b.write("TRIG:SOUR?;:TRIG:WAIT HOLD;*OPC?")
    check(b.read() == "BUS", "%s: B's query before its wait answers at once" % what)
    first = read_within(a, 30)
    in_step = check(first == "1", "%s: A reads 1 once its sweep is measured whole (%s)" % (what, first))
    c.write("INIT:CONT OFF")
    check(b.read() == "1", "%s: B's wait comes with the hold" % what)
    check(b.query("SYST:ERR?") == "0, No error", "%s: B reads no error" % what)
    check(c.query("SYST:ERR?") == "0, No error", "%s: C's hold was carried out" % what)
    c.close()
    if not in_step:
        a.close()
        a = open_instrument(rm, prog.port)
    check(a.query("SYST:ERR?") == "0, No error", "%s: A reads no error" % what)
    return a


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_stopped_waits_", rig=RIG)
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        b = open_instrument(rm, prog.port)
        wait_sweeping(a, "the analyzer is connected and sweeping")

        for command, header in STOPS:
            expected = ("-200, Execution error: the single sweep was stopped before it completed: "
                        "another client sent " + header)
            a = stopped(rm, prog, a, b, SETUP, "WAIT", "TRIG:SING;*OPC?", command, expected,
                        "TRIG:SING, %s from B" % command)

        for setup, before, lines, state, stops in OWN_WAITS:
            for command, header in stops:
                expected = ("-200, Execution error: the wait for the trigger state %s ended: the sweep it waited for "
                            "was stopped before it completed: another client sent %s" % (state, header))
                a = stopped(rm, prog, a, b, setup, before, lines, command, expected, "%s, %s from B" % (lines, command))
            a.write("*CLS;:" + setup)
            check(until_state(b, before), "%s undisturbed: the instrument is in %s" % (lines, before))
            check(a.query(lines + ";*OPC?") == "1", "%s undisturbed: A reads 1" % lines)
            check(a.query("SYST:ERR?") == "0, No error", "%s undisturbed: and no error" % lines)

        # A client that stops its own sweep: the sweep completed before its
        # ABOR ran.
        check(waiting_for_the_trigger(a, b), "own stop: the sweep waits for its trigger")
        check(a.query("TRIG:SING;:ABOR;*OPC?") == "1", "a client stopping its own sweep reads 1")
        check(a.query("SYST:ERR?") == "0, No error", "and no error")

        a = answered_while_another_waits(rm, prog, a, b)
        prog.stop()
    finally:
        prog.remove(5)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
