#!/usr/bin/python3
"""The contract checker on small recorded runs, written by hand: each
breaks one promise (or keeps them all) the way a faulty program would,
and the checker must name that promise and nothing else. No program runs.

Usage: test_contract_checker.py"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import contract_checker as cc  # noqa: E402
import contract_table as ct  # noqa: E402
from e2e_program import check, summary  # noqa: E402

IDN = "WEXA INSTRUMENTS, Arvel, 00001001, 1.0.0/2.0"
REFUSED_SINGLE = "-200, The program is ending: TRIGger:SEQuence:SINGle was not carried out"
STOPPED = "-200, Execution error: the single sweep was stopped before it completed: another client sent ABORt"


def client(*events):
    """A client's record from ("w", t, text) writes (the write begins and
    ends at t; ("w", t, text, t1): it returns at t1), ("r", t, text) reads,
    ("close", t), ("meta", {...}) for the next line written."""
    rec = {"writes": [], "reads": [], "lines": [], "closed": None}
    meta = None
    for e in events:
        if e[0] == "w":
            rec["writes"].append([e[1], e[3] if len(e) > 3 else e[1] + 0.001, e[2]])
            for _ in range(e[2].count("\n")):
                rec["lines"].append(meta or {})
                meta = None
        elif e[0] == "r":
            rec["reads"].append([e[1], e[2]])
        elif e[0] == "meta":
            meta = e[1]
        else:
            rec["closed"] = e[1]
    return rec


def run(clients, end=("SIGTERM", 20.0), exit_at=20.5, rc=0, killed=False, generations=((0, 0.0),), bus=()):
    return {"seed": 0, "bound": 34.5, "end_bound": 30, "generations": [list(g) for g in generations],
            "clients": clients, "bus": {"calls": list(bus)},
            "end": {"road": end[0], "t": end[1]} if end else None,
            "exit": {"t": exit_at, "rc": rc, "killed": killed}}


def data(g, points=5, old=None, parameter="S11"):
    """A trace's SDAT? reply: generation g's device at every point; from
    point old on, generation g - 1's (or no data where g is None)."""
    values = []
    for i in range(points):
        if old is not None and i >= old:
            v = complex(cc.NO_DATA, cc.NO_DATA) if g is None else cc.device(g - 1)[parameter]
        else:
            v = cc.device(g)[parameter]
        values += ["%+.9E" % v.real, "%+.9E" % v.imag]
    return ",".join(values)


def sweep_of(gens, parameter="S11"):
    """A trace's SDAT? reply whose point i holds generation gens[i]'s device
    (None: no data)."""
    values = []
    for g in gens:
        v = complex(cc.NO_DATA, cc.NO_DATA) if g is None else cc.device(g)[parameter]
        values += ["%+.9E" % v.real, "%+.9E" % v.imag]
    return ",".join(values)


# A rig whose device changes every 0.1 s from 1 s on: generation g's write
# begins at 1 + (g - 1) / 10 s and is in place 5 ms later.
TICKS = [(0, 0.0, 0.0)] + [(g, 1.0 + (g - 1) / 10, 1.005 + (g - 1) / 10) for g in range(1, 300)]


def gen_at(t):
    return max(g for g, t0, t1 in TICKS if t1 <= t)


READS = (":CALC1:PAR:COUN?;:CALC1:PAR1:DEF?;:CALC1:TRAC1:DATA:SDAT?;:CALC1:PAR2:DEF?;:CALC1:TRAC2:DATA:SDAT?;"
         ":CALC1:PAR3:DEF?;:CALC1:TRAC3:DATA:SDAT?;:CALC1:PAR4:DEF?;:CALC1:TRAC4:DATA:SDAT?;*CLS")


def single(at, esr_at, answered_at, gens, claim="*OPC?;*ESR?", replies="1\n0\n", header=":TRIG:SING",
           parameter="S11"):
    """The driver's judged single sweep sent at at: its first *ESR? read at
    esr_at, then the claim's replies and one trace measuring parameter with
    points of gens, read at answered_at."""
    return [("meta", {"gen": gen_at(at), "judged": "single"}),
            ("w", at, "*CLS;*ESR?;%s;%s;%s\n" % (header, claim, READS)), ("r", esr_at, "0\n"),
            ("r", answered_at, replies + "1\n%s\n%s\n" % (parameter, sweep_of(gens, parameter)))]


def state(at, probe_at, answered_at, gens, probe="MEAS", brings="end", target="WAIT",
          start=":TRIG:SOUR BUS;:INIT:CONT ON;:TRIG"):
    """A trigger state waited for after the line's own start, probed right
    after the start, its success claimed by *OPC? and the data read."""
    events = [("meta", {"gen": gen_at(at), "judged": "state", "brings": brings, "target": target}),
              ("w", at, "%s;:TRIG:STAT?;:TRIG:WAIT %s;*OPC?;*ESR?;%s\n" % (start, target, READS)),
              ("r", probe_at, probe + "\n")]
    if answered_at is not None:
        events.append(("r", answered_at, "1\n0\n1\nS11\n%s\n" % sweep_of(gens)))
    return events


def stop_text(cause, what="the single sweep was stopped before it completed"):
    return "-200, Execution error: %s: %s" % (what, cause)


JUDGED = ("*ESR?;:TRIG:SING;*OPC?;*ESR?;:CALC1:PAR:COUN?;:CALC1:PAR1:DEF?;:CALC1:TRAC1:DATA:SDAT?;"
          ":CALC1:PAR2:DEF?;:CALC1:TRAC2:DATA:SDAT?\n")


def judged(at, g, count, traces, answered_at):
    """A judged single sweep: the line, then (ESR, 1, ESR, count, each
    trace's parameter and data) answered at answered_at."""
    events = [("meta", {"gen": g, "judged": True}), ("w", at, JUDGED), ("r", at + 0.01, "0\n")]
    text = "1\n0\n%d\n" % count + "".join("%s\n%s\n" % (p, d) for p, d in traces)
    events.append(("r", answered_at, text))
    return events


# Another client's ABOR, answered at once.
ABORT = client(("w", 5.3, "ABOR;*OPC?\n"), ("r", 5.4, "1\n"), ("close", 20.1))


def reply_cases():
    """Every line gets exactly its replies (one a query), or an error
    that names why; none is owed when a connection closes."""
    yield ("queries answered in order, an empty queue", run({"c1": client(
        ("w", 1.0, "*IDN?;:TRIG:STAT?\n"), ("w", 1.5, "SYST:ERR?\n"), ("r", 1.1, IDN + "\nWAIT\n"),
        ("r", 1.6, "0, No error\n"), ("close", 20.1))}), [])
    yield ("a reply no query asked for", run({"c1": client(
        ("w", 1.0, "*IDN?\n"), ("r", 1.1, IDN + "\n1\n"), ("close", 20.1))}), [cc.RULE_REPLY])
    yield ("an error no command of the client explains (201 at the end)", run({"c1": client(
        ("w", 18.0, "TRIG:SING\n"), ("w", 18.1, ":SENS1:FREQ:STAR?\n"), ("w", 18.2, "SYST:ERR?\nSYST:ERR?\n"),
        ("r", 20.1, cc.END_SINGLE + "\n201, Invalid channel index\n"), ("close", 20.2))}), [cc.RULE_REPLY])
    yield ("a query that cannot read once the end began says the end is why", run({"c1": client(
        ("w", 18.0, "TRIG:SING\n"), ("w", 18.1, ":SENS1:FREQ:STAR?\n"), ("w", 18.2, "SYST:ERR?\nSYST:ERR?\n"),
        ("r", 20.1, cc.END_SINGLE + "\n-200, The program is ending: the channels are gone\n"), ("close", 20.2))}),
        [])
    # Lines of their own in three writes, the end during the sweep: the
    # wait's error, the *OPC? refused with it, SYST:ERR? reads it.
    split = [("w", 18.0, "TRIG:SING\n"), ("w", 18.3, "*OPC?\n"), ("w", 19.0, "SYST:ERR?\n")]
    yield ("lines split into writes get their error at the end", run({"c1": client(
        *split, ("r", 20.1, cc.END_SINGLE + "\n"), ("close", 20.2))}), [])
    yield ("lines split into writes closed unanswered", run({"c1": client(*split, ("close", 20.2))}), [cc.RULE_OWED])
    flood = [("w", 18.0, "TRIG:SING\n" + "SYST:ERR?\n" * 20)]
    yield ("twenty queued lines, all answered at the end", run({"c1": client(
        *flood, ("r", 20.1, cc.END_SINGLE + "\n" + "0, No error\n" * 19), ("close", 20.2))}), [])
    yield ("twenty queued lines, fifteen answered", run({"c1": client(
        *flood, ("r", 20.1, cc.END_SINGLE + "\n" + "0, No error\n" * 14), ("close", 20.2))}), [cc.RULE_OWED])
    yield ("lines sent after the end began need not be received", run({"c1": client(
        ("w", 20.05, "*IDN?\n"), ("close", 20.2))}), [])
    # A command drawn from the table may be refused; one the driver sends
    # of its own may not.
    yield ("a drawn command refused with an error", run({"c1": client(
        ("meta", {"drawn": True}), ("w", 3.0, ":SENS1:CORR:COLL:CKIT:STAN2:C0 NOPE;*OPC?\n"),
        ("w", 3.1, ":SYST:ERR?\n"), ("r", 3.2, "-104, Data type error\n"), ("close", 20.1))}), [])
    yield ("a drawn command warned, the rest of its line run", run({"c1": client(
        ("meta", {"drawn": True}), ("w", 3.0, ":SENS1:FREQ:STAR 30e6;*OPC?\n"),
        ("w", 3.1, ":SYST:ERR?;*ESR?\n"), ("r", 3.2, "1\n501, Warning: port 1 would run at ...\n0\n"),
        ("close", 20.1))}), [])
    yield ("the same error for a command of the driver's own", run({"c1": client(
        ("w", 3.0, ":SENS1:CORR:COLL:CKIT:STAN2:C0 NOPE;*OPC?\n"),
        ("w", 3.1, ":SYST:ERR?\n"), ("r", 3.2, "1\n-104, Data type error\n"), ("close", 20.1))}), [cc.RULE_REPLY])
    # "TRIG" and "*TRG" (on the bus source) that the sweep cannot take are
    # refused with -211; "*TRG" elsewhere does nothing.
    for trigger in (":TRIG", "*TRG"):
        yield ("%s refused while the sweep measures" % trigger, run({"c1": client(
            ("w", 5.0, ":TRIG:SOUR BUS;:INIT:CONT ON;%s;:TRIG:STAT?;:SYST:ERR?;*ESR?\n" % trigger),
            ("r", 5.01, "MEAS\n%s\n16\n" % cc.TRIGGER_IGNORED), ("close", 20.1))}), [])
    yield ("a trigger refused in a trigger state's line", run({"c1": client(
        ("meta", {"judged": "state", "brings": "end"}),
        ("w", 5.0, ":TRIG:SOUR BUS;:INIT:CONT ON;:TRIG;:TRIG:STAT?;:TRIG:WAIT WAIT;*OPC?;*ESR?;%s\n" % READS),
        ("w", 5.1, "SYST:ERR?\n"), ("r", 5.01, "MEAS\n"),
        ("r", 5.4, "1\n16\n1\nS11\n%s\n0, No error\n" % sweep_of([None] * 5)), ("close", 20.1))},
        generations=TICKS), [])


def mark_cases():
    """"1" from *OPC? only for work that completed whole: a wait stopped by
    another client or the end says so and marks the client."""
    yield ("a sweep the end refused, then *OPC? reads 1", run({"c1": client(
        ("w", 20.05, "TRIG:SING\n"), ("w", 20.06, "SYST:ERR?\n"), ("w", 20.07, "*OPC?\n"),
        ("r", 20.1, REFUSED_SINGLE + "\n1\n"), ("close", 20.2))}), [cc.RULE_OPC])
    yield ("a sweep the end refused, then *OPC? refused", run({"c1": client(
        ("w", 20.05, "TRIG:SING\n"), ("w", 20.06, "SYST:ERR?\n"), ("w", 20.07, "*OPC?\n"),
        ("w", 20.08, "SYST:ERR?\n"), ("r", 20.1, REFUSED_SINGLE + "\n-200, The program is ending: *OPC? was not "
                                      "carried out\n"), ("close", 20.2))}), [])
    # Another client's ABOR stops a sweep.
    waiter = [("meta", {"gen": 3, "judged": True}), ("w", 5.0, JUDGED), ("r", 5.01, "0\n"),
              ("w", 5.1, "SYST:ERR?\n*OPC?\n*OPC?\n"), ("r", 5.6, STOPPED + "\n1\n"), ("close", 20.1)]
    yield ("a sweep another client stopped says why; its next *OPC? is refused once", run(
        {"c1": client(*waiter), "c2": ABORT}, generations=((0, 0.0), (3, 4.9))), [])
    # The ABOR and the stop it caused were read before its write returned.
    yield ("a stop whose reply came before its write returned", run({"c1": client(*waiter), "c2": client(
        ("w", 5.3, "ABOR;*OPC?\n", 5.65), ("r", 5.4, "1\n"), ("close", 20.1))}, generations=((0, 0.0), (3, 4.9))),
        [])
    yield ("a sweep reads stopped with nothing to stop it", run(
        {"c1": client(*waiter)}, generations=((0, 0.0), (3, 4.9))), [cc.RULE_STOP])
    yield ("the stop is forgotten by the *OPC? after it", run({"c1": client(
        *waiter[:4], ("r", 5.6, STOPPED + "\n1\n1\n"), ("close", 20.1)), "c2": ABORT},
        generations=((0, 0.0), (3, 4.9))), [cc.RULE_OPC])
    yield ("*CLS takes the stop's mark away: the *OPC? after it reads 1", run({"c1": client(
        *waiter[:4], ("w", 5.2, "*CLS;*OPC?\n"), ("r", 5.6, STOPPED + "\n1\n"), ("close", 20.1)), "c2": ABORT},
        generations=((0, 0.0), (3, 4.9))), [])
    # On the internal trigger source a wait for WAIT is refused at once:
    # it started no wait, so it marks nothing.
    yield ("a wait for a state that cannot come, refused at once, marks nothing", run({"c1": client(
        ("w", 1.0, ":TRIG:SOUR INT;:TRIG:WAIT WAIT\n"), ("w", 1.1, "SYST:ERR?;*OPC?\n"),
        ("r", 1.2, "-200, Execution error: the wait for the trigger state WAIT ended before the state came: the "
                   "trigger source is INT, on which the sweep never waits for a trigger\n1\n"), ("close", 20.1))}),
        [])
    yield ("an *OPC bit for stopped work", run({"c1": client(
        ("meta", {"gen": 3}), ("w", 5.0, "TRIG:SING;*OPC?\n"), ("w", 5.1, "*OPC;*ESR?\nSYST:ERR?\n"),
        ("r", 5.6, "1\n" + STOPPED + "\n"), ("close", 20.1)), "c2": ABORT}, generations=((0, 0.0), (3, 4.9))),
        [cc.RULE_REPLY])


def cause_cases():
    """A stop names what stopped the wait: a command that ran while it
    waited (another client's header, a bus member's path)."""
    # What a stop names: the header of a command another client sent while
    # it waited, as the command table names it, or a bus member's path.
    stopped_by = [("meta", {"gen": 3}), ("w", 5.0, "TRIG:SING;*OPC?\n"), ("w", 5.1, "SYST:ERR?\n")]
    yield ("a stop names the header of the command that stopped it", run({
        "c1": client(*stopped_by, ("r", 5.6, stop_text("another client sent INITiate:CONTinuous") + "\n"),
                     ("close", 20.1)),
        "c2": client(("w", 5.3, ":init1:continuous off;*OPC?\n"), ("r", 5.4, "1\n"), ("close", 20.1))}), [])
    yield ("a stop names a command nobody sent meanwhile", run({
        "c1": client(*stopped_by, ("r", 5.6, stop_text("another client sent *RST") + "\n"), ("close", 20.1)),
        "c2": client(("w", 5.3, "ABOR;*OPC?\n"), ("r", 5.4, "1\n"), ("close", 20.1))}), [cc.RULE_CAUSE])
    yield ("a stop names its cause in words of its own", run({
        "c1": client(*stopped_by, ("r", 5.6, stop_text("something happened") + "\n"), ("close", 20.1)),
        "c2": client(("w", 5.3, "ABOR;*OPC?\n"), ("r", 5.4, "1\n"), ("close", 20.1))}), [cc.RULE_CAUSE])
    yield ("a stop names a command of the client itself", run({
        "c1": client(*stopped_by, ("r", 5.6, stop_text("another client sent TRIGger:SEQuence:SINGle") + "\n"),
                     ("close", 20.1)),
        "c2": client(("w", 5.3, "ABOR;*OPC?\n"), ("r", 5.4, "1\n"), ("close", 20.1))}), [cc.RULE_CAUSE])
    state_stop = [("meta", {"judged": "state", "brings": "end", "target": "WAIT"}),
                  ("w", 5.0, ":TRIG:SOUR BUS;:INIT:CONT ON;:TRIG;:TRIG:STAT?;:TRIG:WAIT WAIT;*OPC?\n"),
                  ("w", 5.1, "SYST:ERR?\n"), ("r", 5.01, "MEAS\n")]
    yield ("a trigger state's sweep stopped names the command that stopped it", run({
        "c1": client(*state_stop, ("r", 5.6, stop_text("the sweep it waited for was stopped before it completed: "
                                                       "another client sent ABORt",
                                                       "the wait for the trigger state WAIT ended") + "\n"),
                     ("close", 20.1)),
        "c2": client(("w", 5.3, ":ABORT;*OPC?\n"), ("r", 5.4, "1\n"), ("close", 20.1))}), [])
    for named, what, rules in (("TRIGger:SEQuence:SOURce", "who chose it", []),
                               ("SYSTem:PRESet", "another command", [cc.RULE_CAUSE])):
        yield ("a trigger state ended by the internal source names %s" % what, run({
            "c1": client(*state_stop, ("r", 5.6, stop_text(
                "the trigger source became INT, on which the sweep never waits for a trigger: another client sent " +
                named, "the wait for the trigger state WAIT ended before the state came") + "\n"), ("close", 20.1)),
            "c2": client(("w", 5.3, ":TRIG:SOUR INT;*OPC?\n"), ("r", 5.4, "1\n"), ("close", 20.1))}), rules)
    # A wait for WAIT or HOLD tells of the client's own sweep that no such
    # wait settled yet, however long ago it was stopped.
    told = stop_text("the sweep it waited for was stopped before it completed: another client sent "
                     "CALCulate:PARameter:COUNt", "the wait for the trigger state WAIT ended")
    count = client(("w", 2.5, ":CALC1:PAR:COUN 2;*OPC?\n"), ("r", 2.6, "1\n"), ("close", 20.1))
    for between, what, rules in (([], "", []), ([("w", 3.0, ":TRIG:WAIT WAIT;*OPC?\n"), ("r", 3.1, "1\n")],
                                                " though a wait settled it", [cc.RULE_STOP])):
        yield ("a wait tells of the client's own sweep stopped before it%s" % what, run({
            "c1": client(("w", 2.0, ":TRIG;:TRIG:STAT?\n"), ("r", 2.01, "MEAS\n"), *between,
                         ("w", 5.0, ":TRIG:STAT?;:TRIG:WAIT WAIT;*OPC?\n"), ("w", 5.1, "SYST:ERR?\n"),
                         ("r", 5.01, "WAIT\n"), ("r", 5.2, told + "\n"), ("close", 20.1)),
            "c2": count}), rules)
    bus_abort = {"what": "call", "member": "ABORt", "t0": 5.3, "t1": 5.35, "hr": 0, "text": "", "sure_stop": True}
    yield ("a stop names the bus member called meanwhile", run({"c1": client(
        *stopped_by, ("r", 5.6, stop_text("a client of the automation bus called ABORt") + "\n"), ("close", 20.1))},
        bus=[bus_abort]), [])
    yield ("the bus's single sweep fails naming a command that did not run", run({
        "c1": client(("w", 3.2, ":ABOR;*OPC?\n"), ("r", 3.3, "1\n"), ("close", 20.4))},
        bus=[{"what": "SINGle", "member": "TRIGger.SEQuence.SINGle", "t0": 3.0, "t1": 3.4, "hr": -2147220792,
              "text": "Execution error: the single sweep was stopped before it completed: another client sent "
                      "SYSTem:PRESet"}]), [cc.RULE_CAUSE])
    yield ("the bus's single sweep fails naming the command that stopped it", run({
        "c1": client(("w", 3.2, ":ABOR;*OPC?\n"), ("r", 3.3, "1\n"), ("close", 20.4))},
        bus=[{"what": "SINGle", "member": "TRIGger.SEQuence.SINGle", "t0": 3.0, "t1": 3.4, "hr": -2147220792,
              "text": "Execution error: the single sweep was stopped before it completed: another client sent "
                      "ABORt"}]), [])
    yield ("a stop in the long form of the header", run({
        "c1": client(("meta", {"gen": 3}), ("w", 5.0, "TRIGGER:SEQUENCE:SINGLE;*OPC?\n"), ("w", 5.1, "SYST:ERR?\n"),
                     ("r", 5.6, STOPPED + "\n"), ("close", 20.1)), "c2": ABORT}), [])


def data_cases():
    """Every success of a wait for a sweep: every trace holds data measured
    by that very sweep."""
    # A single sweep whose data is read in its line.
    yield ("1 for a sweep that measured every trace", run({"c1": client(
        *judged(5.0, 3, 2, [("S11", data(3)), ("S21", data(3, parameter="S21"))], 6.0), ("close", 20.1))},
        generations=((0, 0.0), (3, 4.9))), [])
    yield ("1 for a sweep stopped at its third point", run({"c1": client(
        *judged(5.0, 3, 1, [("S11", data(3, old=2))], 6.0), ("close", 20.1))}, generations=((0, 0.0), (3, 4.9))),
        [cc.RULE_DATA])
    yield ("1 before the new parameter was measured", run({"c1": client(
        *judged(5.0, 3, 2, [("S11", data(3)), ("S22", data(None, old=0, parameter="S22"))], 6.0),
        ("close", 20.1))}, generations=((0, 0.0), (3, 4.9))), [cc.RULE_DATA])
    yield ("data across another client's preset is judged", run({
        "c1": client(*judged(5.0, 3, 1, [("S11", data(3, old=2))], 6.0), ("close", 20.1)),
        "c2": client(("w", 5.5, "*RST;*OPC?\n"), ("r", 5.6, "1\n"), ("close", 20.1))},
        generations=((0, 0.0), (3, 4.9))), [cc.RULE_DATA])
    # The data of every success, judged by when each point was measured
    # (the device changes every 0.1 s).
    whole = [gen_at(5.1)] * 3 + [gen_at(5.3)] * 2
    yield ("1 for a sweep measured whole while the device changed", run({"c1": client(
        *single(5.0, 5.01, 5.4, whole), ("close", 20.1))}, generations=TICKS), [])
    yield ("1 for two sweeps mixed in one trace", run({"c1": client(
        *single(5.0, 5.01, 5.4, [gen_at(5.3)] * 3 + [gen_at(5.1)] * 2), ("close", 20.1))}, generations=TICKS),
        [cc.RULE_DATA])
    backwards = [gen_at(5.3)] * 3 + [gen_at(5.1)] * 2
    reverse = {"what": "call", "member": "SENSe.SWEep.REVerse.STATe", "value": True, "t0": 2.0, "t1": 2.1, "hr": 0,
               "text": ""}
    yield ("1 for a sweep the bus reversed, its points measured last to first", run({"c1": client(
        *single(5.0, 5.01, 5.4, backwards), ("close", 20.1))}, generations=TICKS, bus=[reverse]), [])
    yield ("1 for a reversed sweep with points left without data", run({"c1": client(
        *single(5.0, 5.01, 5.4, backwards[:3] + [None] * 2), ("close", 20.1))}, generations=TICKS, bus=[reverse]),
        [cc.RULE_DATA])
    yield ("0, No error for a sweep with points left without data", run({"c1": client(
        *single(5.0, 5.01, 5.4, [gen_at(5.1)] * 3 + [None] * 2, claim=":SYST:ERR?", replies="0, No error\n"),
        ("close", 20.1))}, generations=TICKS), [cc.RULE_DATA])
    reset = client(("w", 5.5, "*RST;*OPC?\n"), ("r", 5.6, "1\n"), ("close", 20.1))
    yield ("1 for a sweep that began after another client's reset ran inside the wait", run({
        "c1": client(*single(5.0, 5.01, 6.5, [gen_at(5.9)] * 5), ("close", 20.1)), "c2": reset},
        generations=TICKS), [cc.RULE_DATA])
    yield ("1 for a sweep that completed before another client's reset ran", run({
        "c1": client(*single(5.0, 5.01, 5.65, [gen_at(5.2)] * 3 + [gen_at(5.45)] * 2), ("close", 20.1)),
        "c2": reset}, generations=TICKS), [])
    yield ("1 after a reset sent before the wait began", run({
        "c1": client(*single(5.7, 5.71, 6.5, [gen_at(5.9)] * 5), ("close", 20.1)), "c2": reset},
        generations=TICKS), [])
    yield ("1 for a sweep that began after the bus's preset ran inside the wait", run({
        "c1": client(*single(5.0, 5.01, 6.5, [gen_at(5.9)] * 5), ("close", 20.1))}, generations=TICKS,
        bus=[{"what": "call", "member": "SYSTem.PRESet", "t0": 5.5, "t1": 5.6, "hr": 0, "text": "",
              "sure_stop": True}]), [cc.RULE_DATA])
    yield ("1 for a sweep begun anew after a setting that may not have stopped it", run({
        "c1": client(*single(5.0, 5.01, 6.5, [gen_at(5.9)] * 5), ("close", 20.1)),
        "c2": client(("w", 5.5, ":SENS1:SWE:POIN 201;*OPC?\n"), ("r", 5.6, "1\n"), ("close", 20.1))},
        generations=TICKS), [])
    # Where a command that changes what a trace holds may be in force, the
    # data is not judged; after a full restore it is again.
    extension = client(("meta", {"drawn": True}), ("w", 4.0, ":SENS1:CORR:EXT ON;*OPC?\n"), ("r", 4.1, "1\n"),
                       ("meta", {"restore": True}), ("w", 8.0, ":MMEM:LOAD 'contract.cfg';*OPC?\n"),
                       ("r", 8.1, "1\n"), ("close", 20.1))
    yield ("data read while a correction may be in force is not judged", run({
        "c1": client(*single(5.0, 5.01, 5.4, [None] * 5), ("close", 20.1)), "c2": extension},
        generations=TICKS), [])
    yield ("data read after the restore is judged again", run({
        "c1": client(*single(9.0, 9.01, 9.4, [None] * 5), ("close", 20.1)), "c2": extension},
        generations=TICKS), [cc.RULE_DATA])
    yield ("1 for a trigger state whose sweep another client stopped", run({"c1": client(
        *state(5.0, 5.01, 5.4, [gen_at(5.1)] * 2 + [None] * 3), ("close", 20.1))}, generations=TICKS),
        [cc.RULE_DATA])
    source = client(("w", 5.5, ":TRIG:SOUR INT;*OPC?\n"), ("r", 5.6, "1\n"), ("close", 20.1))
    yield ("1 for a trigger state whose sweep ran on past another client's change of the source", run({
        "c1": client(*state(5.0, 5.01, 6.5, [gen_at(5.3)] * 2 + [gen_at(5.9)] * 3), ("close", 20.1)),
        "c2": source}, generations=TICKS), [cc.RULE_DATA])
    yield ("1 for a sweep on the internal source that ran on past another client's choice of it", run({
        "c1": client(*state(5.0, 5.01, 6.5, [gen_at(5.3)] * 2 + [gen_at(5.9)] * 3, target="HOLD",
                            start=":TRIG:SOUR INT;:INIT:CONT OFF;:INIT"), ("close", 20.1)),
        "c2": source}, generations=TICKS), [])
    yield ("1 for a trigger state that comes as the sweep begins claims no data", run({"c1": client(
        *state(5.0, 5.01, 5.4, [None] * 5, brings="begin", target="MEAS"), ("close", 20.1))}, generations=TICKS),
        [])


def bound_cases():
    """A wait ends within its bound once its work completes or becomes
    impossible; a wait for a trigger state alone may wait long."""
    # Trigger states: bounded where the line's own start brings the state.
    yield ("a trigger state after the client's own trigger left waiting", run({"c1": client(
        *state(1.0, 1.01, None, []), ("close", 60.1))}, end=("SIGTERM", 60.0), exit_at=60.5, generations=TICKS),
        [cc.RULE_BOUND])
    yield ("a trigger state after a trigger that was not taken may wait long", run({"c1": client(
        *state(1.0, 1.01, 46.0, [gen_at(45.0)] * 5, probe="WAIT"), ("close", 60.1))}, end=("SIGTERM", 60.0),
        exit_at=60.5, generations=TICKS), [])
    # A wait for the wait state alone ends once another client brings the
    # internal source, on which it never comes.
    alone = [("w", 1.0, ":TRIG:STAT?;:TRIG:WAIT WAIT;*OPC?\n"), ("r", 1.01, "HOLD\n")]
    yield ("a wait for the wait state alone left waiting once another client chose the internal source", run({
        "c1": client(*alone, ("close", 60.1)),
        "c2": client(("w", 2.0, ":TRIG:SOUR INT;*OPC?\n"), ("r", 2.1, "1\n"), ("close", 60.1))},
        end=("SIGTERM", 60.0), exit_at=60.5), [cc.RULE_BOUND])
    yield ("a wait for the wait state alone left waiting once the bus preset the instrument", run({
        "c1": client(*alone, ("close", 60.1))}, end=("SIGTERM", 60.0), exit_at=60.5,
        bus=[{"what": "call", "member": "SYSTem.PRESet", "t0": 2.0, "t1": 2.1, "hr": 0, "text": "",
              "sure_stop": True}]), [cc.RULE_BOUND])
    yield ("a wait for the wait state alone that nothing makes impossible may wait long", run({
        "c1": client(*alone, ("close", 60.1)),
        "c2": client(("w", 2.0, ":ABOR;*OPC?\n"), ("r", 2.1, "1\n"), ("close", 60.1))},
        end=("SIGTERM", 60.0), exit_at=60.5), [])
    yield ("a wait for the wait state alone after the internal source was chosen before it", run({
        "c1": client(*alone, ("close", 60.1)),
        "c2": client(("w", 0.9, ":TRIG:SOUR INT;*OPC?\n"), ("r", 1.05, "1\n"), ("close", 60.1))},
        end=("SIGTERM", 60.0), exit_at=60.5), [])
    yield ("a wait for the wait state alone after another client's choice of the internal source was refused", run({
        "c1": client(*alone, ("close", 60.1)),
        "c2": client(("meta", {"drawn": True}), ("w", 2.0, ":TRIG:SOUR INT;*OPC?\n"), ("w", 2.05, ":SYST:ERR?\n"),
                     ("r", 2.1, "-221, Settings conflict\n"), ("close", 60.1))},
        end=("SIGTERM", 60.0), exit_at=60.5), [])
    yield ("a wait for WAIT after a trigger not taken, left waiting once another client chose the internal source",
           run({"c1": client(*state(1.0, 1.01, None, [], probe="WAIT"), ("close", 60.1)),
                "c2": client(("w", 2.0, ":TRIG:SOUR INT;*OPC?\n"), ("r", 2.1, "1\n"), ("close", 60.1))},
               end=("SIGTERM", 60.0), exit_at=60.5, generations=TICKS), [cc.RULE_BOUND])
    yield ("a wait for the wait state alone that ends once another client recalled a state", run({
        "c1": client(*alone, ("w", 1.5, "SYST:ERR?\n"),
                     ("r", 2.3, "-200, Execution error: the wait for the trigger state WAIT ended before the state "
                                "came: the trigger source became INT, on which the sweep never waits for a trigger: "
                                "another client sent MMEMory:LOAD:STATe\n"), ("close", 60.1)),
        "c2": client(("w", 2.0, ":MMEM:LOAD \"contract.cfg\";*OPC?\n"), ("r", 2.2, "1\n"), ("close", 60.1))},
        end=("SIGTERM", 60.0), exit_at=60.5), [])
    yield ("a trigger state that cannot come on the line's configuration left waiting", run({"c1": client(
        *state(1.0, 1.01, None, [], probe="HOLD", brings="refused", start=":TRIG:SOUR INT;:INIT:CONT OFF;:INIT"),
        ("close", 60.1))}, end=("SIGTERM", 60.0), exit_at=60.5, generations=TICKS), [cc.RULE_BOUND])
    yield ("a wait answered after 45 s", run({"c1": client(
        ("w", 1.0, "TRIG:SING;*OPC?\n"), ("r", 46.0, "1\n"), ("close", 60.1))}, end=("SIGTERM", 60.0),
        exit_at=60.5), [cc.RULE_BOUND])
    yield ("a wait for a trigger state may wait long", run({"c1": client(
        ("w", 1.0, ":TRIG:WAIT MEAS;*OPC?\n"), ("r", 46.0, "1\n"), ("close", 60.1))}, end=("SIGTERM", 60.0),
        exit_at=60.5), [])


def end_and_bus_cases():
    """Every road to the end ends the program in order; a bus call's
    result is true."""
    yield ("an end that does not end", run({"c1": client(("close", 51.0))}, exit_at=51.0, rc=None, killed=True),
           [cc.RULE_END])
    yield ("an end with the exit code of a crash", run({"c1": client(("close", 20.4))}, rc=-11), [cc.RULE_END])
    yield ("TERMinate succeeds and the program runs on", run(
        {"c1": client(("close", 51.0))}, end=("TERMinate", 20.0), exit_at=51.0, rc=None, killed=True,
        bus=[{"what": "TERMinate", "t0": 20.0, "t1": 20.01, "hr": 0, "text": ""}]), [cc.RULE_END, cc.RULE_BUS])
    yield ("a bus call that fails without saying why", run(
        {"c1": client(("close", 20.4))},
        bus=[{"what": "SINGle", "t0": 3.0, "t1": 3.1, "hr": -2147220781, "text": "", "gen": 1}]), [cc.RULE_BUS])
    yield ("the bus's single sweep succeeds with an earlier sweep's data", run(
        {"c1": client(("close", 20.4))}, generations=((0, 0.0), (2, 2.9)),
        bus=[{"what": "SINGle", "t0": 3.0, "t1": 4.0, "hr": 0, "text": "", "gen": 2, "t_read": 4.1,
              "traces": [[1, "S11", [float(x) for x in data(2, old=3).split(",")]]]}]), [cc.RULE_BUS])



def averaging_cases():
    """Averaging: a line that restarts the averaging itself right before
    its sweep holds that sweep's readings alone and is judged; without its
    own restart it is not judged while averaging may be on. A full restore
    opens no window of its own."""
    mixed = [gen_at(5.3)] * 3 + [gen_at(5.1)] * 2
    averaging = client(("meta", {"drawn": True}), ("w", 4.0, ":SENS1:AVER ON;*OPC?\n"), ("r", 4.1, "1\n"),
                       ("close", 20.1))
    for own, what, rules in ((True, "restarted by the line itself is judged", [cc.RULE_DATA]),
                             (False, "without the line's own restart is not judged", [])):
        yield ("1 for two sweeps mixed while averaging may be on, %s" % what, run({
            "c1": client(*single(5.0, 5.01, 5.4, mixed, header=":SENS1:AVER:CLE;:TRIG:SING" if own else ":TRIG:SING"),
                         ("close", 20.1)), "c2": averaging}, generations=TICKS), rules)
    yield ("1 for a sweep measured whole while averaging may be on, restarted by the line itself", run({
        "c1": client(*single(5.0, 5.01, 5.4, [gen_at(5.1)] * 5, header=":SENS1:AVER:CLE;:TRIG:SING"),
                     ("close", 20.1)), "c2": averaging}, generations=TICKS), [])
    # A full restore sets the reference offsets back: it is no correction
    # in force after it.
    restore = client(("meta", {"restore": True}),
                     ("w", 4.0, ":MMEM:LOAD 'contract.cfg';:DEV:REF:PORT1:OFFS 0;:DEV:REF:PORT2:OFFS 0;*OPC?\n"),
                     ("r", 4.1, "1\n"), ("close", 20.1))
    yield ("data read after a full restore that sets the reference offsets is judged", run({
        "c1": client(*single(5.0, 5.01, 5.4, mixed), ("close", 20.1)), "c2": restore}, generations=TICKS),
        [cc.RULE_DATA])
    switched = {"what": "call", "member": "SENSe.AVERage.STATe", "value": True, "t0": 2.0, "t1": 2.1, "hr": 0,
                "text": "", "transforms": ct.member_transforms("SENSe.AVERage.STATe")}
    for own, what, rules in ((True, "after its own restart is judged", [cc.RULE_BUS]),
                             (False, "without a restart of its own is not judged", [])):
        call = {"what": "SINGle", "t0": 3.0, "t1": 4.0, "hr": 0, "text": "", "gen": 2, "t_read": 4.1,
                "traces": [[1, "S11", [float(x) for x in sweep_of(mixed).split(",")]]]}
        if own:
            call["restart_t0"] = 2.9
        yield ("the bus's single sweep with two sweeps mixed while averaging may be on, %s" % what, run(
            {"c1": client(("close", 20.4))}, generations=TICKS, bus=[switched, call]), rules)


# A round's record (contract_driver.Rounds) and its parts.
def a_round(family, form, kind, member, target=None, road="scpi", waiter="rw"):
    cause = cc.bus_cause(member) if road == "bus" else cc.client_cause(member)
    return {"id": "0.0", "family": family, "form": form, "kind": kind, "target": target, "road": road,
            "member": member, "cause": cause, "waiter": waiter, "cutter": "rc"}


def round_single(at, answer, t_answer, gens=None):
    """The round's judged single sweep sent at at: stopped (answer a stop's
    text) or completed ("1", its trace of gens read)."""
    events = [("meta", {"gen": gen_at(at), "judged": "single", "round": "0.0", "part": "wait"}),
              ("w", at, "*CLS;*ESR?;:SENS1:AVER:CLE;:TRIG:SING;*OPC?;*ESR?;%s\n" % READS),
              ("meta", {"round": "0.0", "part": "error"}), ("w", at + 0.001, ":SYST:ERR?\n"), ("r", at + 0.01, "0\n")]
    if answer == "1":
        return events + [("r", t_answer, "1\n0\n1\nS11\n%s\n0, No error\n" % sweep_of(gens))]
    return events + [("r", t_answer, answer + "\n")]


def round_state(at, target, probe, answer, t_answer):
    events = [("meta", {"round": "0.0", "part": "wait"}), ("w", at, ":TRIG:STAT?;:TRIG:WAIT %s;*OPC?\n" % target),
              ("meta", {"round": "0.0", "part": "error"}), ("w", at, ":SYST:ERR?\n"), ("r", at + 0.001, probe + "\n")]
    return events + [("r", t_answer, answer + "\n")]


def round_cut(at, unit, probe="MEAS", replies="1\n0, No error\n", close=None):
    """The cutter: its unit in a line that reads the trigger state first;
    close: (moment, line) of the round's own start."""
    events = [("meta", {"drawn": True, "round": "0.0", "part": "cut"}), ("w", at, "*CLS;:TRIG:STAT?;%s;*OPC?\n" % unit),
              ("w", at, ":SYST:ERR?\n"), ("r", at + 0.001, probe + "\n" + replies)]
    if close:
        events += [("meta", {"round": "0.0", "part": "close"}), ("w", close[0], close[1] + ";*OPC?\n"),
                   ("r", close[0] + 0.001, "1\n")]
    return client(*(events + [("close", 20.1)]))


def in_round(record, clients, bus=()):
    r = run(clients, generations=TICKS, bus=bus)
    r["rounds"] = [record]
    return r


def round_cases():
    """The scripted rounds: a wait met by a cutter of a family reads what
    the family does to it, apart from its data."""
    whole = [gen_at(5.05)] * ct.ROUND_POINTS
    abort = a_round("stop", "TRIG:SING", "sweep", "ABORt")
    stopped = stop_text("another client sent ABORt")
    yield ("a single sweep a cutter stopped measuring reads the stop naming it", in_round(abort, {
        "rw": client(*round_single(5.0, stopped, 5.2), ("close", 20.1)), "rc": round_cut(5.1, ":ABOR")}), [])
    yield ("a single sweep a cutter stopped measuring reads 1", in_round(abort, {
        "rw": client(*round_single(5.0, "1", 5.6, whole), ("close", 20.1)), "rc": round_cut(5.1, ":ABOR")}),
        [cc.RULE_ROUND])
    yield ("a single sweep reads 1 where the cutter's line found no sweep measuring", in_round(abort, {
        "rw": client(*round_single(5.0, "1", 5.6, whole), ("close", 20.1)), "rc": round_cut(5.1, ":ABOR", "WAIT")}),
        [])
    yield ("a single sweep reads 1 with the points of another stimulus", in_round(
        a_round("other", "TRIG:SING", "sweep", "DISPlay:WINDow:TRACe:Y:SCALe:AUTO"), {
            "rw": client(*round_single(5.0, "1", 5.6, whole + whole[:10]), ("close", 20.1)),
            "rc": round_cut(5.1, ":DISP:WIND1:TRAC1:Y:AUTO")}), [cc.RULE_ROUND])
    start = a_round("start", "TRIG:SING", "sweep", "TRIGger:SEQuence:IMMediate")
    ignored = "1\n%s\n" % cc.TRIGGER_IGNORED
    yield ("a single sweep a refused trigger met completes", in_round(start, {
        "rw": client(*round_single(5.0, "1", 5.6, whole), ("close", 20.1)),
        "rc": round_cut(5.1, ":TRIG", replies=ignored)}), [])
    yield ("a single sweep a refused trigger met reads stopped", in_round(start, {
        "rw": client(*round_single(5.0, stop_text("another client sent TRIGger:SEQuence:IMMediate"), 5.2),
                     ("close", 20.1)), "rc": round_cut(5.1, ":TRIG", replies=ignored)}), [cc.RULE_ROUND])
    # A call of the bus: the data tells whether it met the sweep measuring.
    preset = a_round("reset", "*TRG then TRIG:WAIT WAIT", "sweep", "SYSTem.PRESet", road="bus")
    call = {"what": "call", "member": "SYSTem.PRESet", "t0": 5.1, "t1": 5.15, "hr": 0, "text": "", "sure_stop": True,
            "round": "0.0", "part": "cut", "probe": "MEAS"}
    for gens, what, rules in (([gen_at(5.05)] * 20 + [gen_at(5.35)] * 31, "measured on past it",
                               [cc.RULE_ROUND, cc.RULE_DATA]),
                              (whole, "measured whole before it", [])):
        yield ("1 for a single sweep after the bus's preset was called, %s" % what, in_round(preset, {
            "rw": client(*round_single(5.0, "1", 5.6, gens), ("close", 20.1))}, bus=[call]), rules)
    # The bus's single sweep, cut by a client.
    clear = a_round("averaging", "the bus's SINGle", "sweep", "SENSe:AVERage:CLEar", waiter="bus")
    single = {"what": "SINGle", "member": "TRIGger.SEQuence.SINGle", "t0": 5.0, "t1": 5.2, "hr": -2147220792,
              "text": "Execution error: the single sweep was stopped before it completed: another client sent "
                      "SENSe:AVERage:CLEar", "gen": gen_at(5.0), "round": "0.0", "part": "wait"}
    done = dict(single, hr=0, text="", t1=5.6, t_read=5.7, restart_t0=4.99,
                traces=[[1, "S11", [float(x) for x in sweep_of(whole).split(",")]]])
    yield ("the bus's single sweep an averaging restart met fails naming it", in_round(clear, {
        "rc": round_cut(5.1, ":SENS1:AVER:CLE")}, bus=[single]), [])
    yield ("the bus's single sweep an averaging restart met succeeds", in_round(clear, {
        "rc": round_cut(5.1, ":SENS1:AVER:CLE")}, bus=[done]), [cc.RULE_ROUND])
    points = a_round("restart", "the bus's SINGle", "sweep", "SENSe:SWEep:POINts", waiter="bus")
    for probe, what, rules in (("MEAS", "met measuring", [cc.RULE_ROUND]),
                               ("WAIT", "that found it complete, before its traces were read", [])):
        yield ("the bus's single sweep reads the points of another stimulus after a cutter %s" % what, in_round(
            points, {"rc": round_cut(5.1, ":SENS1:SWE:POIN 101", probe)},
            bus=[dict(done, traces=[[1, "S11", [float(x) for x in sweep_of(whole * 2).split(",")]]])]), rules)
    # A trigger state alone comes only once something brings it.
    meas = a_round("stop", "TRIG:WAIT MEAS", "state", "ABORt", target="MEAS")
    close = (6.0, ":TRIG:SOUR INT;:INIT:CONT ON")
    for t, what, rules in ((5.2, "before the round's own start", [cc.RULE_ROUND]),
                           (6.1, "after the round's own start", [])):
        yield ("MEAS waited for alone, read once an abort left the instrument held, %s" % what, in_round(meas, {
            "rw": client(*round_state(5.0, "MEAS", "WAIT", "1\n0, No error", t), ("close", 20.1)),
            "rc": round_cut(5.1, ":ABOR", "WAIT", close=close)}), rules)
    yield ("MEAS waited for alone, read stopped by an abort", in_round(meas, {
        "rw": client(*round_state(5.0, "MEAS", "WAIT", stop_text("another client sent ABORt",
                                                                  "the wait for the trigger state MEAS ended"), 5.2),
                     ("close", 20.1)), "rc": round_cut(5.1, ":ABOR", "WAIT", close=close)}), [cc.RULE_ROUND])
    yield ("MEAS waited for alone, read once a preset brought the internal source", in_round(
        a_round("reset", "TRIG:WAIT MEAS", "state", "SYSTem:PRESet", target="MEAS"), {
            "rw": client(*round_state(5.0, "MEAS", "WAIT", "1\n0, No error", 5.2), ("close", 20.1)),
            "rc": round_cut(5.1, ":SYST:PRES", "WAIT", close=close)}), [])
    reset = a_round("reset", "TRIG:WAIT WAIT", "state", "*RST", target="WAIT")
    became = stop_text("the trigger source became INT, on which the sweep never waits for a trigger: another client "
                       "sent *RST", "the wait for the trigger state WAIT ended before the state came")
    bus_close = (6.0, ":TRIG:SOUR BUS;:INIT:CONT ON")
    for answer, t, what, rules in ((became, 5.2, "ends naming it", []),
                                   ("1\n0, No error", 6.1, "read once the round brought WAIT", [cc.RULE_ROUND])):
        yield ("WAIT waited for alone when a reset brought the internal source %s" % what, in_round(reset, {
            "rw": client(*round_state(5.0, "WAIT", "HOLD", answer, t), ("close", 20.1)),
            "rc": round_cut(5.1, "*RST", "HOLD", close=bus_close)}), rules)


# Each group of cases judges one promise (or two that go together).
CASES = (reply_cases, mark_cases, cause_cases, data_cases, averaging_cases, round_cases, bound_cases,
         end_and_bus_cases)

def table_checks():
    """The tables the contract reads: every command is recognised in any
    spelling the driver draws and named as the program names it; the
    automation tree's members that act are found with the paths a stop
    names; the families of cutters are drawn from both."""
    import random
    table, rnd = ct.CommandTable(), random.Random(1)
    wrong = [(c.pattern, h) for c in table.commands for h in (ct.header_for(c, rnd) for _ in range(8))
             if table.find(h) is None or not c.regex.match(h.lstrip(":"))]
    check(not wrong, "every command of the table is recognised in the spellings drawn (%d not: %s)" % (
        len(wrong), wrong[:3]))
    check(table.find("trig:seq:sing").header == "TRIGger:SEQuence:SINGle" and table.find("*RST").kind == "Acts"
          and table.find("SYST:ERR?").kind == "Reads" and table.find("SYST:TERM").kind == "Ends",
          "a header is named as the program names it, with its kind")
    members = ct.MemberTable()
    acting = {m.path for _, m in members.acting(table)}
    check({"ABORt", "TRIGger.SEQuence.SOURce", "TRIGger.SEQuence.SINGle", "INITiate.IMMediate",
           "INITiate.CONTinuous", "SYSTem.PRESet", "IEEE4882.RST", "SENSe.FREQuency.STARt",
           "CALCulate.PARameter.DEFine"} <= acting and "TRIGger.SEQuence.STATe" not in acting,
          "the members that act are read from the tree with their paths (%d of them)" % len(acting))
    # The families of cutters: each has commands and members, and the fixed
    # seeds' rounds meet every form of wait with a cutter of every family,
    # each cutter at a form it tells something certain of.
    import contract_driver as cd
    grouped = ct.family_members(table, members)
    empty = [f.name for f in ct.FAMILIES if not grouped[f.name][0] or not grouped[f.name][1]]
    check(not empty, "every family of cutters has commands of the table and members of the tree (%s: %s)" % (
        ", ".join("%s %d+%d" % (f.name, len(grouped[f.name][0]), len(grouped[f.name][1])) for f in ct.FAMILIES),
        "empty: %s" % empty if empty else "none empty"))
    check(ct.family_of("SENSe:AVERage:CLEar").name == "averaging" and ct.family_of("*RST").name == "reset" and
          ct.family_of("MMEMory:LOAD:STATe").name == "reset" and ct.family_of("MMEMory:LOAD:LIMit").name == "other"
          and ct.family_of("TRIGger:SEQuence:SOURce").name == "source",
          "a header belongs to the family whose headers it begins with")
    plan = cd.round_plan(random.Random(0))
    forms = {f[0] for f in cd.ROUND_FORMS}
    missing = [(f.name, form) for f in ct.FAMILIES for form in sorted(forms)
               if not any(p[0] == f.name and p[1] == form for p in plan)]
    told = {id(cutter) for family, form, road, cutter in plan if cd.tells(ct.FAMILY[family], form)}
    untold = sorted({(family, cutter[1].path if road == "bus" else cutter.header) for family, form, road, cutter in plan
                     if id(cutter) not in told and any(cd.tells(ct.FAMILY[family], g) for g in forms)})
    check(not missing and not untold, "the rounds meet every form with every family (%d rounds; missing: %s), each "
          "cutter at a form it tells of (not: %s)" % (len(plan), missing or "none", untold or "none"))
    try:
        cd.round_plan(random.Random(0), {f.name: ([], []) for f in ct.FAMILIES})
        check(False, "a family with no cutter left is a fault of the grouping")
    except ValueError as e:
        check("has no cutter left" in str(e), "a family with no cutter left is a fault of the grouping: %s" % e)


def finding_cases():
    """(what, run): a single sweep answered only once another client's
    wait returned or never, a reversed sweep's traces without data: each
    is a finding that fails its run, none set apart as known open."""
    nested = client(("meta", {"gen": 3}), ("w", 1.0, "TRIG:SING;*OPC?\n"), ("r", 50.0, "1\n"), ("close", 60.1))
    inner = client(("w", 2.0, ":TRIG:WAIT WAIT;*OPC?\n"), ("r", 50.0, "1\n"), ("close", 60.1))
    yield ("a single sweep answered once another client's wait begun inside it returned", run(
        {"c1": nested, "c2": inner}, end=("SIGTERM", 60.0), exit_at=60.5))
    yield ("a single sweep left waiting alone", run({"c1": nested}, end=("SIGTERM", 60.0), exit_at=60.5))
    yield ("a single sweep left waiting, another client's wait begun before it", run(
        {"c1": nested, "c2": client(("w", 0.5, ":TRIG:WAIT WAIT;*OPC?\n"), ("r", 50.0, "1\n"), ("close", 60.1))},
        end=("SIGTERM", 60.0), exit_at=60.5))
    backwards = [gen_at(5.3)] * 3 + [None] * 2
    reverse = {"what": "call", "member": "SENSe.SWEep.REVerse.STATe", "value": True, "t0": 2.0, "t1": 2.1, "hr": 0,
               "text": ""}
    yield ("a transmission without data after a sweep the bus reversed", run({"c1": client(
        *single(5.0, 5.01, 5.4, backwards, parameter="S21"), ("close", 20.1))}, generations=TICKS, bus=[reverse]))
    yield ("a reflection without data after a sweep the bus reversed", run({"c1": client(
        *single(5.0, 5.01, 5.4, backwards), ("close", 20.1))}, generations=TICKS, bus=[reverse]))
    yield ("a transmission without data once the bus set the direction back", run({"c1": client(
        *single(5.0, 5.01, 5.4, backwards, parameter="S21"), ("close", 20.1))}, generations=TICKS,
        bus=[reverse, {"what": "restore", "t0": 3.0, "t1": 3.5, "ok": True}]))


def main():
    table_checks()
    import e2e_client_contract as contract
    for what, recorded in finding_cases():
        findings, _ = cc.check(recorded)
        reasons = [contract.known_open(recorded, f) for f in findings]
        check(findings and not any(reasons), "%s: %s" % (
            what, "; ".join("%s (%s)" % (f.rule, r or "a finding") for f, r in zip(findings, reasons)) or "kept"))
    for what, recorded, rules in (case for group in CASES for case in group()):
        findings, _ = cc.check(recorded)
        got = sorted({f.rule for f in findings})
        if not check(got == sorted(set(rules)), "%s: %s" % (what, got or "kept")):
            for f in findings:
                print(f.text())
    return summary()


if __name__ == "__main__":
    sys.exit(main())
