#!/usr/bin/python3
"""End to end: a standard's acquisition is a wait like every other. The
built program, copied into a temporary folder with one simulated analyzer
at realistic speed (101 points at an IF bandwidth of 30 Hz: seconds per
sweep), is started headless with the socket on and driven by unmodified
pyvisa-py sessions, the bus trigger set and the instrument sweeping
continuously.

Client A waits, then client B acquires a standard:
- A "TRIG:SING;*OPC?" and "SYST:ERR?"; once A's sweep measures, B
  "SENS1:CORR:COLL:OPEN 1;*OPC?". B's acquisition stops A's sweep: A reads
  the error naming B's command within a second, not when B's acquisition
  ends; B reads "1" once its standard is measured.
- The same with A "*TRG;:TRIG:WAIT WAIT;*OPC?" (B acquires SHOR).
- A "TRIG:WAIT MEAS;*OPC?" and "SYST:ERR?" while the sweep waits for its
  trigger; B acquires LOAD: its sweep brings MEAS, and A reads "1" and no
  error within a second.
The other way round: B's acquisition measures, and A's "TRIG:WAIT
HOLD;*OPC?" begins inside it (HOLD comes when the acquisition's end stops
its sweep). B reads "1" once its standard is measured, within a second of
its sweep's time, never held by A's wait; A reads "1" once the state has
come.
An acquisition whose sweep another client's change of points stops reads
the error naming that command, not "1".

Usage: e2e_acquisition_waits.py <path of the built ovra>
Exit code 0 when every check passed."""
import os
import sys
import time

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import (Program, check, open_instrument, read_within, summary, until_state,  # noqa: E402
                         wait_sweeping)

RIG = "[Rig]\nSpeed=Realistic\n[Analyzer 0]\nModel=0\nSerial=1001\nDut=Open\n"
SETUP = "SENS1:SWE:POIN 101;:SENS1:BAND 30;:INIT:CONT ON;:TRIG:SOUR BUS"
# How soon a waiter's answer comes once its own work is settled (a sweep
# here takes seconds).
BOUND = 1.0
STOPPED = "-200, Execution error: the single sweep was stopped before it completed: another client sent "
STATE_STOPPED = ("-200, Execution error: the wait for the trigger state WAIT ended: the sweep it waited for was "
                 "stopped before it completed: another client sent ")
# A's lines, whether B comes once A's own sweep measures, B's acquisition,
# and what A reads first (then, for a success, after it).
INSIDE = [
    ("TRIG:SING;*OPC?", True, "SENS1:CORR:COLL:OPEN 1", [STOPPED + "SENSe:CORRection:COLLect:ACQuire:OPEN"]),
    ("*TRG;:TRIG:WAIT WAIT;*OPC?", True, "SENS1:CORR:COLL:SHOR 1",
     [STATE_STOPPED + "SENSe:CORRection:COLLect:ACQuire:SHORt"]),
    ("TRIG:WAIT MEAS;*OPC?", False, "SENS1:CORR:COLL:LOAD 1", ["1", "0, No error"]),
]


def acquisition_inside_a_wait(rm, prog, a, b, c, lines, measuring_first, acquire, expected):
    """A waits in lines, B acquires. Returns A, or a new session where its
    replies are out of step."""
    what = "%s, then B's %s" % (lines, acquire)
    a.write("*CLS;:" + SETUP)
    check(until_state(c, "WAIT"), "%s: the sweep waits for its trigger" % what)
    a.write(lines)
    a.write("SYST:ERR?")
    if measuring_first:
        check(until_state(c, "MEAS"), "%s: A's sweep measures" % what)
    else:
        time.sleep(0.5)
    sent = time.time()
    b.write(acquire + ";*OPC?")
    first = read_within(a, 30)
    took = time.time() - sent
    in_step = check(first == expected[0], "%s: A reads %s (%s)" % (what, expected[0], first))
    check(took < BOUND, "%s: A's answer comes within %g s of B's command (%.2f s)" % (what, BOUND, took))
    for line in expected[1:]:
        in_step = check(read_within(a, 5) == line, "%s: then %s" % (what, line)) and in_step
    reply = read_within(b, 60)
    check(reply == "1", "%s: B reads 1 once its standard is measured (%s, %.1f s)" % (what, reply, time.time() - sent))
    check(b.query("SYST:ERR?") == "0, No error", "%s: B reads no error" % what)
    if not in_step:
        a.close()
        a = open_instrument(rm, prog.port)
    return a


def wait_inside_an_acquisition(a, b, c):
    what = "B's acquisition, then A's TRIG:WAIT HOLD"
    a.write("*CLS;:" + SETUP)
    check(until_state(c, "WAIT"), "%s: the sweep waits for its trigger" % what)
    # The time of one sweep, undisturbed.
    sent = time.time()
    check(b.query("SENS1:CORR:COLL:OPEN 1;*OPC?") == "1", "%s: an acquisition alone reads 1" % what)
    alone = time.time() - sent
    check(until_state(c, "WAIT"), "%s: the sweep waits for its trigger again" % what)
    sent = time.time()
    b.write("SENS1:CORR:COLL:OPEN 1;*OPC?")
    time.sleep(0.5)
    a.write("TRIG:WAIT HOLD;*OPC?")
    reply = read_within(b, 30)
    took = time.time() - sent
    check(reply == "1", "%s: B reads 1 once its standard is measured (%s)" % (what, reply))
    check(took < alone + BOUND, "%s: B's answer comes within %g s of its sweep's time (%.1f s, alone %.1f s)"
          % (what, BOUND, took, alone))
    check(read_within(a, 30) == "1", "%s: A's wait comes with the hold" % what)
    check(a.query("SYST:ERR?") == "0, No error", "%s: A reads no error" % what)
    check(b.query("SYST:ERR?") == "0, No error", "%s: B reads no error" % what)


def acquisition_cut_by_a_change_of_points(a, b, c):
    what = "B's acquisition, then A's SENS1:SWE:POIN 51"
    a.write("*CLS;:" + SETUP)
    b.write("*CLS")
    check(until_state(c, "WAIT"), "%s: the sweep waits for its trigger" % what)
    b.write("SENS1:CORR:COLL:ACQ:OPEN 1;*OPC?")
    time.sleep(1.0)
    a.write("SENS1:SWE:POIN 51")
    check(b.query("SYST:ERR?") == ("-200, Execution error: the measurement of the standard was stopped before it "
                                   "completed: another client sent SENSe:SWEep:POINts; nothing was filed"),
          "%s: B's acquisition reads the error naming A's command" % what)
    check(a.query("SYST:ERR?") == "0, No error", "%s: A reads no error" % what)


def main():
    prog = Program(sys.argv[1], prefix="ovra_e2e_acquisition_waits_", rig=RIG)
    try:
        check(prog.start(), "the program listens on port %d" % prog.port)
        rm = pyvisa.ResourceManager("@py")
        a = open_instrument(rm, prog.port)
        b = open_instrument(rm, prog.port)
        c = open_instrument(rm, prog.port)
        wait_sweeping(a, "the analyzer is connected and sweeping")
        for lines, measuring_first, acquire, expected in INSIDE:
            a = acquisition_inside_a_wait(rm, prog, a, b, c, lines, measuring_first, acquire, expected)
        wait_inside_an_acquisition(a, b, c)
        acquisition_cut_by_a_change_of_points(a, b, c)
        prog.stop()
    finally:
        prog.remove(5)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
