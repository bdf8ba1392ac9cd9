"""The client contract: what every remote client of the program is owed,
judged from a recorded run (see contract_driver.py for how a run is made).

Written from the README's promises to script writers (Remote control over
SCPI, Starting the program, Automation bus) and the rules every wait and
every end keep:

- Every line the program received gets exactly its replies (one line per
  query), nothing for a setting, or an error in the client's own queue
  that names why; however TCP split the lines into writes and however
  many are queued. Lines a client completed before the end began are
  received; lines completed later may be, or not.
- A wait (TRIG:SING, TRIG:WAIT, a standard's acquisition) ends as its work
  completes or becomes impossible. When its work was stopped by another
  client or by the end, its client reads a -200 that names why, the rest
  of its line does not run, and its next *OPC?, *OPC or *WAI is refused
  with the same error (once for another client's stop, until the
  connection closes for the end). A line that acts once the end has begun
  is refused ("The program is ending: <header> was not carried out") and
  marks the client the same way; a line that reads still reads.
- "1" from *OPC? after a single sweep means every trace of the channel
  holds data measured by that very sweep: the rig's device under test
  changes before each single sweep a client asks for, so the data tells
  the sweep that measured it.
- A wait is answered within a generous bound of its work (the only time
  judged); the end ends the program within a generous bound, exit code 0,
  whichever road (SIGTERM, SIGINT, SYST:TERM, the bus's TERMinate).
- The bus alike: a call that succeeds did its work; one that fails says
  why.

The checker never judges a short time: it explains each client's
transcript by the order of events (what was sent when, what was read when,
when the end began), searching every explanation the rules allow; a
transcript that no explanation fits is a finding.

Importable without the program: test_contract_checker.py feeds it small
recorded runs."""
import cmath
import math
import re

# ---------------------------------------------------------------------------
# Recognising the sweep that measured a point.
#
# Generation g of the rig joins the two analyzers by a two-port whose S11,
# S22 (reflections on three rings and the centre, at least 0.25 apart) and
# S21 = S12 (magnitudes 1.5 apart) tell g from the generations around it.
REFLECTIONS = [0j] + [cmath.rect(m, 2 * math.pi * k / n) for m, n in ((0.25, 6), (0.5, 12), (0.75, 18))
                      for k in range(n)]
TRANSMISSIONS = [0.04, 0.06, 0.09, 0.135, 0.2]
# A measured reflection within this of the device's is that device; a
# transmission within this factor (as a natural logarithm). The
# simulator's factory correction leaves errors of 0.005 and 10 %.
REFLECTION_TOL = 0.1
TRANSMISSION_LOG_TOL = 0.15
NO_DATA = 9.91e37


def device_code(g):
    """Which of the reflections (S11, S22) and transmissions (S21 = S12)
    generation g's two-port has: (S11, S21, S22) as indexes."""
    return g % len(REFLECTIONS), g % len(TRANSMISSIONS), (g * 11 + 5) % len(REFLECTIONS)


def device(g):
    """The S-parameters of generation g: {"S11": c, "S21": c, "S12": c,
    "S22": c}."""
    s11, s21, s22 = device_code(g)
    t = complex(TRANSMISSIONS[s21])
    return {"S11": REFLECTIONS[s11], "S21": t, "S12": t, "S22": REFLECTIONS[s22]}


def measures(parameter, value, g):
    """True when value, measured for parameter, is generation g's."""
    want = device(g).get(parameter)
    if want is None or not all(map(math.isfinite, (value.real, value.imag))) or abs(value) > 1e30:
        return False
    if parameter in ("S21", "S12"):
        return abs(value) > 0 and abs(math.log(abs(value) / abs(want))) < TRANSMISSION_LOG_TOL
    return abs(value - want) < REFLECTION_TOL


# ---------------------------------------------------------------------------
# What the program says (the README's texts).
ENDING = "-200, The program is ending: "
END_SINGLE = ENDING + "the single sweep was stopped before it completed"
END_STANDARD = ENDING + "the measurement of the standard was stopped before it completed; nothing was filed"
NO_ERROR = "0, No error"
TRIGGER_IGNORED = "-211, Trigger ignored"
TRACE_INDEX = "202, Invalid trace index"


def end_state(state):
    return ENDING + "the wait for the trigger state %s ended before the state came" % state


class Pattern:
    """An error text known by its shape: what the README fixes of it."""

    def __init__(self, name, regex):
        self.name, self.regex = name, re.compile(regex)

    def matches(self, text):
        return bool(self.regex.match(text))

    def __repr__(self):
        return self.name

    def __eq__(self, other):
        return isinstance(other, Pattern) and other.name == self.name

    def __hash__(self):
        return hash(self.name)


# A line refused because the end has begun names its header.
END_REFUSED = Pattern("<-200, The program is ending: <header> was not carried out>",
                      r"^-200, The program is ending: \S.* was not carried out$")
# A query that cannot read once the channels are gone, or a refusal of a
# marked client's *OPC?: the end is why.
END_ANY = Pattern("<-200, The program is ending: ...>", r"^-200, The program is ending: \S")
# A wait stopped by another client's command: the same shape as the end's
# texts, naming the work and what stopped it.
STOP_SINGLE = Pattern("<-200, ...the single sweep was stopped before it completed...>",
                      r"^-200, (?!The program is ending).*the single sweep was stopped before it completed\S*.*\S")
STOP_STATE = Pattern("<-200, ...the wait for the trigger state ... ended before the state came...>",
                     r"^-200, (?!The program is ending).*the wait for the trigger state \w+ ended before the state "
                     r"came.*")
STOP_STANDARD = Pattern("<-200, ...the measurement of the standard was stopped...>",
                        r"^-200, (?!The program is ending).*the measurement of the standard was "
                        r"(stopped|cancelled).*")
# A standard's acquisition that could not run (another measurement holds
# the analyzers) or failed.
STANDARD_FAILED = Pattern("<-200, Execution error[: the measurement of the standard was cancelled or failed...]>",
                          r"^-200, Execution error(: the measurement of the standard was cancelled or failed; "
                          r"nothing was filed)?$")


def text_matches(entry, text):
    return entry.matches(text) if isinstance(entry, Pattern) else entry == text


# ---------------------------------------------------------------------------
# The units a client sends, as the driver spells them.
OPCQ, OPC, WAI, CLS, ESRQ, ERRQ, IDNQ, CHANQ, DATAQ, WAIT, SET, TERM = (
    "*OPC?", "*OPC", "*WAI", "*CLS", "*ESR?", "SYST:ERR?", "*IDN?", "channel query", "trace query", "wait",
    "setting", "SYST:TERM")

FLOAT = r"[-+]?\d+(\.\d*)?([eE][-+]?\d+)?"
SHAPES = {
    OPCQ: r"1",
    ESRQ: r"\d{1,3}",
    ERRQ: r"[-+]?\d+, .+",
    IDNQ: r"[^,]+,[^,]+,[^,]+,[^,]+",
    "TRIG:STAT?": r"HOLD|MEAS|WAIT",
    "TRIG:SOUR?": r"[A-Z]+",
    "INIT:CONT?": r"[01]",
    "CALC1:PAR:COUN?": r"\d+",
    "SENS1:SWE:POIN?": r"\d+",
    "SENS1:FREQ:STAR?": FLOAT,
    "DEF?": r"S\d\d",
    "SDAT?": "{0},{0}(,{0},{0})*".format(FLOAT),
}
SHAPES = {k: re.compile("^(%s)$" % v) for k, v in SHAPES.items()}

# Commands of other clients that may stop a wait: they stop or restart the
# sweep, change the trigger, the stimulus or the traces, or recall a state.
CUTTERS = ("ABOR", "INIT", "INIT:CONT", "*RST", "SYST:PRES", "TRIG:SOUR", "CALC1:PAR:COUN", "DEF",
           "SENS1:SWE:POIN", "SENS1:BAND", "SENS1:FREQ:STAR", "SENS1:FREQ:STOP", "MMEM:LOAD", "ACQ", "TRIG:SING")
# Those that change what the traces hold (a new grid, other traces, a
# preset, a recalled state): data read across them tells nothing of a
# sweep.
ALTERERS = ("*RST", "SYST:PRES", "CALC1:PAR:COUN", "DEF", "SENS1:SWE:POIN", "SENS1:FREQ:STAR", "SENS1:FREQ:STOP",
            "MMEM:LOAD", "SENS1:BAND")


class Unit:
    """One command of a line: kind, header, argument; the trace for a
    trace query; what kind of wait; the reply shape of a query."""

    def __init__(self, text):
        self.text = text
        body = text.strip().lstrip(":")
        self.header, _, self.arg = body.partition(" ")
        self.header = self.header.upper()
        self.arg = self.arg.strip()
        self.trace = None
        self.wait = None
        self.shape = None
        h = self.header
        m = re.match(r"^CALC1:(PAR|TRAC)(\d+):(DEF\?|DATA:SDAT\?)$", h)
        if h in (OPCQ, OPC, WAI, CLS, ESRQ, ERRQ, IDNQ):
            self.kind = h
            self.shape = SHAPES.get(h)
        elif h == "SYST:TERM":
            self.kind = TERM
        elif m:
            self.kind = DATAQ
            self.trace = int(m.group(2))
            self.shape = SHAPES["DEF?" if m.group(3) == "DEF?" else "SDAT?"]
        elif h in SHAPES:
            self.kind = CHANQ
            self.shape = SHAPES[h]
        elif h == "TRIG:SING":
            self.kind, self.wait = WAIT, "single"
        elif h == "TRIG:WAIT":
            self.kind, self.wait = WAIT, "state"
        elif h.startswith("SENS1:CORR:COLL:ACQ:"):
            self.kind, self.wait = WAIT, "standard"
        elif h.endswith("?"):
            raise ValueError("a query the contract does not know: %r" % text)
        else:
            self.kind = SET
        family = "DEF" if re.match(r"^CALC1:PAR\d+:DEF$", h) else "ACQ" if self.wait == "standard" else h
        self.cutter = family in CUTTERS
        self.alters = family in ALTERERS

    @property
    def query(self):
        return self.shape is not None

    def __repr__(self):
        return self.text


def split_units(line):
    return [Unit(u) for u in line.split(";") if u.strip()]


# ---------------------------------------------------------------------------
# A client's transcript.
class Line:
    """A line a client sent: t_first when the write of its first byte
    began, t_sent when the write of its line end began (no reply to it can
    come before), t_complete when that write had handed the line over (the
    program holds it from then on)."""

    def __init__(self, index, text, t_first, t_sent, t_complete, meta):
        self.index, self.text, self.t_first, self.meta = index, text, t_first, meta
        self.t_sent, self.t_complete = t_sent, t_complete
        self.units = split_units(text)
        # When a reply of this line (at or after its last unit) or of a
        # later line arrived: the line had been carried out by then.
        self.done_by = None


class Reply:
    def __init__(self, index, text, t):
        self.index, self.text, self.t = index, text, t


class Transcript:
    """The lines a client sent (from its writes, with the moment of the
    write that held each line's first byte and of the one that completed
    it) and the reply lines it read (with the moment each completed)."""

    def __init__(self, name, record):
        self.name = name
        self.record = record
        self.lines = []
        text, starts = "", []
        for t0, t1, chunk in record["writes"]:
            starts.append((len(text), t0, t1))
            text += chunk
        pos = 0
        metas = list(record.get("lines", []))
        while True:
            nl = text.find("\n", pos)
            if nl < 0:
                break
            first = max(s for s in starts if s[0] <= pos)
            last = max(s for s in starts if s[0] <= nl)
            meta = metas[len(self.lines)] if len(self.lines) < len(metas) else {}
            self.lines.append(Line(len(self.lines), text[pos:nl], first[1], last[1], last[2], meta or {}))
            pos = nl + 1
        # Bytes after the last line end: a line never completed.
        self.unfinished = text[pos:]
        self.replies = []
        got, pos = "", 0
        for t, chunk in record["reads"]:
            got += chunk
            while True:
                nl = got.find("\n", pos)
                if nl < 0:
                    break
                self.replies.append(Reply(len(self.replies), got[pos:nl], t))
                pos = nl + 1
        self.partial_reply = got[pos:]
        self.closed = record.get("closed")
        self.units = [(line, u) for line in self.lines for u in line.units]


# ---------------------------------------------------------------------------
# The explanation search.
class State:
    """Where an explanation of a client's transcript stands after some
    units: the next reply to explain, the client's mark (a wait stopped
    before it completed, the end's refusal), its error queue (None: not
    known, after an overflow), whether an error and an operation-complete
    bit are in its event status register, whether the rest of the current
    line is not run, whether the program received no more lines."""
    __slots__ = ("j", "mark", "queue", "esr_err", "esr_opc", "cut", "trunc", "trail")

    def __init__(self, j=0, mark=None, queue=(), esr_err=False, esr_opc=False, cut=False, trunc=False, trail=None):
        self.j, self.mark, self.queue, self.esr_err, self.esr_opc = j, mark, queue, esr_err, esr_opc
        self.cut, self.trunc, self.trail = cut, trunc, trail

    def key(self):
        return (self.j, self.mark, self.queue, self.esr_err, self.esr_opc, self.cut, self.trunc)

    def but(self, **kw):
        s = State(self.j, self.mark, self.queue, self.esr_err, self.esr_opc, self.cut, self.trunc, self.trail)
        for k, v in kw.items():
            setattr(s, k, v)
        return s


# How long a client's queue is followed exactly: beyond it the program may
# drop entries, and the queue is taken as unknown until it reads empty.
QUEUE_FOLLOWED = 20


def push(s, entry):
    if s.queue is None or len(s.queue) >= QUEUE_FOLLOWED:
        return s.but(queue=None, esr_err=True)
    return s.but(queue=s.queue + (entry,), esr_err=True)


class Finding:
    def __init__(self, client, rule, detail, lines=(), replies=()):
        self.client, self.rule, self.detail = client, rule, detail
        self.lines, self.replies = list(lines), list(replies)

    def text(self):
        out = ["%s: %s" % (self.client, self.rule), "  " + self.detail]
        for line in self.lines:
            out.append("  > [%7.3f..%7.3f s] %s" % (line.t_first, line.t_complete, line.text[:300]))
        for reply in self.replies:
            out.append("  < [%7.3f s] %s" % (reply.t, reply.text[:300]))
        return "\n".join(out)


RULE_REPLY = "every line gets exactly its replies, or an error that names why"
RULE_OPC = "\"1\" from *OPC? only for work that completed whole"
RULE_STOP = "a wait stopped by another client or the end says so; its next *OPC? is refused"
RULE_OWED = "no connection closed while a reply it owes is unsent"
RULE_DATA = "\"1\" after a single sweep: every trace holds data measured by that very sweep"
RULE_BOUND = "a wait ends within a bound once its work completes or becomes impossible"
RULE_END = "every road to the end ends the program, in order"
RULE_BUS = "a bus call's result is true: success only for work done"


class Context:
    """What the search of one client needs to know of the whole run."""

    def __init__(self, run, cause_windows, lenient=False):
        # Lenient: a marked client's *OPC? may read 1 (to name that fault
        # where nothing else explains a transcript).
        self.lenient = lenient
        self.end = run["end"]["t"] if run.get("end") else None
        # The windows (client, from, to, command) in which another client's
        # command that stops or changes a sweep may have run (None: any
        # moment, the first pass).
        self.cause_windows = cause_windows

    def cause_during(self, client, start, stop):
        """A command of another client (or a call of the bus) that may have
        run between start and stop."""
        if self.cause_windows is None:
            return "(first pass)"
        for who, frm, to, what in self.cause_windows:
            if who != client and frm <= stop and to >= start:
                return "%s's %s" % (who, what)
        return None


def late(ctx, tr, s):
    """The unit at s may have run once the end had begun: no reply of it or
    of a later unit arrived before the end."""
    if ctx.end is None:
        return False
    return s.j >= len(tr.replies) or tr.replies[s.j].t >= ctx.end


def outcomes(ctx, tr, line, u, s, notes):
    """Each way unit u may have been carried out from state s, as
    (state, outcome, reply index or None). notes collects why a way was
    not open, for the finding where none is."""
    replies = tr.replies
    nxt = replies[s.j] if s.j < len(replies) else None

    def reply(pred=None):
        if nxt is None:
            notes.append("%s: no reply left to read (connection closed at %s)" % (u, fmt_t(tr.closed)))
            return None
        if nxt.t < line.t_sent:
            notes.append("%s: the next reply %r came before the line was complete" % (u, nxt.text))
            return None
        if not u.shape.match(nxt.text):
            notes.append("%s: the next reply %r is not its answer" % (u, nxt.text))
            return None
        if pred and not pred(nxt.text):
            return None
        return nxt

    is_late = late(ctx, tr, s)
    out = []
    end_refusal = None
    if is_late:
        end_refusal = push(s, END_REFUSED).but(cut=True, mark=("end", END_ANY))

    def refuse_marked():
        scope, entry = s.mark
        st = push(s, entry).but(cut=True)
        if scope == "once":
            st = st.but(mark=None)
        return st

    k = u.kind
    if k == OPCQ:
        if s.mark:
            out.append((refuse_marked(), "refused: marked by %r" % (s.mark[1],), None))
            r = reply() if ctx.lenient else None
            if r:
                out.append((s.but(j=s.j + 1), "answered though marked by %r" % (s.mark[1],), r.index))
        else:
            r = reply()
            if r:
                out.append((s.but(j=s.j + 1), "answered", r.index))
            else:
                notes.append("*OPC? of an unmarked client must answer 1")
    elif k in (OPC, WAI):
        if s.mark:
            out.append((refuse_marked(), "refused: marked", None))
        else:
            out.append((s.but(esr_opc=s.esr_opc or k == OPC), "run", None))
            if is_late:
                out.append((end_refusal, "refused: the end has begun", None))
    elif k == CLS:
        mark = s.mark if s.mark and s.mark[0] == "end" else None
        out.append((s.but(queue=(), esr_err=False, esr_opc=False, mark=mark), "run", None))
        if is_late:
            out.append((end_refusal, "refused: the end has begun", None))
    elif k == ESRQ:
        def esr_fits(text):
            v = int(text)
            ok = v <= 255 and bool(v & 1) == s.esr_opc and (s.queue is None or bool(v & 0x3C) == s.esr_err)
            if not ok:
                notes.append("*ESR? read %s where the client's commands set %s" % (
                    text, "an error bit" if s.esr_err else "no error bit") + (
                    " and the operation-complete bit" if s.esr_opc else " and no operation-complete bit"))
            return ok
        r = reply(esr_fits)
        if r:
            out.append((s.but(j=s.j + 1, esr_err=False, esr_opc=False), "answered", r.index))
    elif k == ERRQ:
        def err_fits(text):
            if s.queue is None:
                return text == NO_ERROR or known_error(text)
            want = s.queue[0] if s.queue else NO_ERROR
            if text_matches(want, text):
                return True
            notes.append("SYST:ERR? read %r where the client's commands explain %r" % (text, want))
            return False
        r = reply(err_fits)
        if r:
            if s.queue is None:
                q = () if r.text == NO_ERROR else None
            else:
                q = s.queue[1:]
            out.append((s.but(j=s.j + 1, queue=q), "answered", r.index))
    elif k == IDNQ:
        r = reply()
        if r:
            out.append((s.but(j=s.j + 1), "answered", r.index))
    elif k in (CHANQ, DATAQ):
        r = reply()
        if r:
            out.append((s.but(j=s.j + 1), "answered", r.index))
        if k == DATAQ and u.trace >= 2:
            # A trace beyond the channel's count: the line goes on.
            out.append((push(s, TRACE_INDEX), "refused: no such trace", None))
        if is_late:
            st = push(s, END_ANY)
            out.append((st, "unread: the end has begun", None))
            out.append((st.but(cut=True), "unread: the end has begun (rest of line dropped)", None))
    elif k == WAIT:
        out.append((s, "completed", None))
        if u.wait == "single":
            out.append((push(s, TRIGGER_IGNORED), "refused: the trigger did not wait", None))
            end_text, stop = END_SINGLE, STOP_SINGLE
        elif u.wait == "state":
            end_text, stop = end_state(u.arg.upper()), STOP_STATE
            # A state that cannot come (the sweep never waits on the
            # internal trigger): refused at once, naming why.
            st = push(s, STOP_STATE)
            out.append((st, "refused: the state cannot come", None))
            out.append((st.but(cut=True), "refused: the state cannot come (rest of line dropped)", None))
        else:
            st = push(s, STANDARD_FAILED)
            out.append((st, "failed", None))
            out.append((st.but(cut=True), "failed (rest of line dropped)", None))
            end_text, stop = END_STANDARD, STOP_STANDARD
        if is_late:
            out.append((push(s, end_text).but(cut=True, mark=("end", end_text)), "stopped by the end", None))
            out.append((end_refusal, "refused: the end has begun", None))
        until = nxt.t if nxt else (tr.closed if tr.closed is not None else float("inf"))
        # From the moment the program may hold the line (its reply may come
        # before the write that handed it over returned).
        cause = ctx.cause_during(tr.name, line.t_sent, until)
        if cause:
            out.append((push(s, stop).but(cut=True, mark=("once", stop)), "stopped by " + cause, None))
        else:
            notes.append("%s: no other client's command could have stopped it between %.3f s and %s" % (
                u, line.t_sent, fmt_t(until)))
    elif k in (SET, TERM):
        out.append((s, "run", None))
        if is_late and k == SET:
            out.append((end_refusal, "refused: the end has begun", None))
    return out


def known_error(text):
    """An error text the contract explains somewhere (for a queue that is
    no longer followed exactly)."""
    return text in (TRIGGER_IGNORED, TRACE_INDEX, END_SINGLE, END_STANDARD) or re.match(r"^-350, .*overflow", text) \
        or any(p.matches(text) for p in (END_ANY, STOP_SINGLE, STOP_STATE, STOP_STANDARD, STANDARD_FAILED))


def fmt_t(t):
    return "never" if t is None or t == float("inf") else "%.3f s" % t


# How many explanations are followed at once; beyond it the search keeps
# the ones that have explained most replies.
WIDTH = 4000


def explain(ctx, tr):
    """Searches the explanations of a transcript. Returns (trail, finding):
    the explanation's outcome of each unit, as a list of (line, unit,
    outcome, reply index), and None; or where no explanation fits, the
    furthest one found and the finding."""
    states = {State().key(): State()}
    for line in tr.lines:
        # A line completed once the end had begun may not have been
        # received, nor any after it.
        if ctx.end is not None and line.t_complete >= ctx.end:
            for s in list(states.values()):
                t = s.but(trunc=True)
                t.trail = (s.trail, line, None, "not received", None)
                states.setdefault(t.key(), t)
        for s in states.values():
            s.cut = False
        states = {k[:5] + (False, k[6]): s for k, s in states.items()}
        for u in line.units:
            notes = []
            nxt = {}
            for s in states.values():
                if s.cut or s.trunc:
                    nxt.setdefault(s.key(), s)
                    continue
                for st, outcome, ri in outcomes(ctx, tr, line, u, s, notes):
                    st.trail = (s.trail, line, u, outcome, ri)
                    nxt.setdefault(st.key(), st)
            if not nxt:
                return trail_of(max(states.values(), key=lambda s: s.j)), stuck(ctx, tr, line, u, states, notes)
            if len(nxt) > WIDTH:
                nxt = dict(sorted(nxt.items(), key=lambda kv: -kv[1].j)[:WIDTH])
            states = nxt
    done = [s for s in states.values() if s.j == len(tr.replies)]
    if not done:
        best = max(states.values(), key=lambda s: (s.j, not s.trunc))
        extra = tr.replies[best.j:best.j + 3]
        trail = trail_of(best)
        if SHAPES[ERRQ].match(extra[0].text) and not known_error(extra[0].text):
            what = "an error no command of the client explains (%r)" % extra[0].text
        else:
            what = "replies that no command of the client asked for (the first %d of %d)" % (
                len(extra), len(tr.replies) - best.j)
        return trail, Finding(tr.name, RULE_REPLY, what, lines=last_lines(tr, extra[0].t), replies=extra)
    return trail_of(done[0]), None


def trail_of(state):
    """The outcome of each unit on the way to state, as a list of (line,
    unit, outcome, reply index)."""
    trail = []
    node = state.trail
    while node:
        prev, line, u, outcome, ri = node
        trail.append((line, u, outcome, ri))
        node = prev
    trail.reverse()
    return trail


def last_lines(tr, t, count=4):
    if t is None:
        return tr.lines[-count:]
    before = [line for line in tr.lines if line.t_first <= t]
    return before[-count:]


def stuck(ctx, tr, line, u, states, notes):
    """The finding where no explanation goes past unit u of line."""
    j = min(s.j for s in states.values())
    replies = tr.replies[j:j + 3]
    owed = u.query and (ctx.end is None or line.t_complete < ctx.end)
    if owed and max(s.j for s in states.values()) >= len(tr.replies):
        rule = RULE_OWED
        detail = ("%s in a line complete at %.3f s (the end began at %s) was never answered: the connection "
                  "closed at %s" % (u, line.t_complete, fmt_t(ctx.end), fmt_t(tr.closed)))
    elif u.kind == OPCQ:
        rule = RULE_OPC if any("must answer" in n for n in notes) or replies else RULE_STOP
        marks = sorted({str(s.mark[1]) for s in states.values() if s.mark})
        detail = ("*OPC? read %r where the client's earlier work %s" % (
            replies[0].text if replies else None,
            "was stopped (%s): it must be refused" % ", ".join(marks) if marks else "allows no such answer"))
    else:
        rule = RULE_REPLY
        detail = "%s: %s" % (u, "; ".join(sorted(set(notes))[:6]) or "no explanation")
    prior = [ln for ln in tr.lines if ln.index <= line.index][-4:]
    return Finding(tr.name, rule, detail, lines=prior, replies=replies)


# ---------------------------------------------------------------------------
# Checks on an explanation.
def mark_done(tr, trail):
    """Each line's done_by: the first reply, of a query at or after the
    line's last unit or of a later line, that arrived."""
    times = {}
    for line, u, outcome, ri in trail:
        if ri is not None:
            times.setdefault(line.index, []).append(tr.replies[ri].t)
    later = None
    for line in reversed(tr.lines):
        mine = times.get(line.index)
        last_is_query = line.units and line.units[-1].query
        if mine and last_is_query:
            later = min([later] + [max(mine)] if later is not None else [max(mine)])
        line.done_by = later
        if mine:
            later = min(mine) if later is None else min(later, min(mine))


def command_windows(transcripts, kind):
    """Every command of a client of the kind (a unit's attribute: cutter,
    alters), with the window in which it may have run: from its line's
    line end's write to the first reply that proves it ran (or for ever):
    the program may run it before that write returns."""
    out = []
    for tr in transcripts:
        for line in tr.lines:
            for u in line.units:
                if getattr(u, kind):
                    to = line.done_by if line.done_by is not None else float("inf")
                    out.append((tr.name, line.t_sent, to, u.text))
    return out


def cause_windows(transcripts, bus):
    """Every command of a client, and every call of the bus, that may stop
    or change a sweep, with the window in which it may have run."""
    out = command_windows(transcripts, "cutter")
    for call in bus.get("calls", []):
        if call["what"] in ("SINGle",):
            t1 = call["t1"] if call.get("t1") is not None else float("inf")
            out.append(("bus", call["t0"], t1, "bus " + call["what"]))
    return out


def alter_windows(transcripts):
    return command_windows(transcripts, "alters")


def generation_at(run, t):
    """The newest generation written before t."""
    g = 0
    for gen, tg in run["generations"]:
        if tg <= t:
            g = max(g, gen)
    return g


def sdat(text):
    v = [float(x) for x in text.split(",")]
    return [complex(v[2 * i], v[2 * i + 1]) for i in range(len(v) // 2)]


def judge_traces(run, g_lo, t_read, traces):
    """traces: [(trace number, parameter, values)] read at t_read after a
    single sweep taken with generation g_lo in force. The first trace that
    holds a point measured before that sweep, as a text; None when all
    hold this sweep's data."""
    g_hi = generation_at(run, t_read)
    window = range(g_lo, g_hi + 1)
    for n, parameter, values in traces:
        if parameter not in ("S11", "S21", "S12", "S22"):
            continue
        bad = [i for i, v in enumerate(values) if not any(measures(parameter, v, g) for g in window)]
        if bad:
            first = values[bad[0]]
            if abs(first) > 1e30 or not math.isfinite(abs(first)):
                what = "no data"
            else:
                older = [g for g in range(max(0, g_lo - 60), g_lo) if measures(parameter, first, g)]
                what = "the device of generation %s, an earlier sweep's" % older[-1] if older else \
                    "a value no generation %d..%d has" % (g_lo, g_hi)
            return ("trace %d (%s): %d of its %d points are not this sweep's (generations %d..%d); point %d "
                    "reads %s (%.4f%+.4fj)" % (n, parameter, len(bad), len(values), g_lo, g_hi, bad[0], what,
                                               first.real, first.imag))
    return None


def check_data(run, tr, trail, alters):
    """Each single sweep the client judged (a line of the driver's judged
    form) whose *OPC? read "1": the traces read right after it in the same
    line hold its data."""
    findings, judged, skipped = [], 0, 0
    by_line = {}
    for line, u, outcome, ri in trail:
        if u is not None:
            by_line.setdefault(line.index, []).append((u, outcome, ri))
    for line in tr.lines:
        if not line.meta.get("judged") or line.index not in by_line:
            continue
        steps = by_line[line.index]
        sweep = [o for u, o, ri in steps if u.kind == WAIT]
        opc = [ri for u, o, ri in steps if u.kind == OPCQ]
        esr = [ri for u, o, ri in steps if u.kind == ESRQ]
        if not sweep or sweep[0] != "completed" or not opc or opc[0] is None:
            continue
        # The status register read after the sweep holds no error: the
        # trigger was taken.
        if len(esr) < 2 or esr[1] is None or int(tr.replies[esr[1]].text) & 0x3C:
            continue
        replies = {}
        for u, o, ri in steps:
            if ri is not None:
                replies[u.header] = tr.replies[ri]
        count = replies.get("CALC1:PAR:COUN?")
        if count is None:
            continue
        t_read = max(r.t for r in replies.values())
        others = [w for w in alters if w[0] != tr.name and w[1] <= t_read and w[2] >= line.t_sent]
        if others:
            skipped += 1
            continue
        traces = []
        complete = True
        for n in range(1, min(int(count.text), 4) + 1):
            p = replies.get("CALC1:PAR%d:DEF?" % n)
            d = replies.get("CALC1:TRAC%d:DATA:SDAT?" % n)
            if p is None or d is None:
                complete = False
                continue
            traces.append((n, p.text, sdat(d.text)))
        judged += 1
        why = judge_traces(run, line.meta["gen"], t_read, traces)
        if not complete:
            why = why or "the line read %s traces but not each one's parameter and data" % count.text
        if why:
            findings.append(Finding(tr.name, RULE_DATA, "*OPC? read 1, yet " + why, lines=[line],
                                    replies=[tr.replies[opc[0]]]))
    return findings, judged, skipped


def check_bound(run, tr, trail):
    """No client waits longer than the bound for a reply or for its wait
    to end while the program runs and its end has not begun, unless it
    waits for a trigger state that may still come (TRIG:WAIT)."""
    bound = run["bound"]
    stops = [t for t in (run["end"]["t"] if run.get("end") else None,
                         run["exit"]["t"] if run.get("exit") else None, tr.closed) if t is not None]
    end = min(stops) if stops else float("inf")
    # The moment of the next reply after each step of the trail.
    following, nxt = [], None
    for line, u, outcome, ri in reversed(trail):
        if ri is not None:
            nxt = tr.replies[ri].t
        following.append(nxt)
    following.reverse()
    last = 0.0
    first = None
    state_wait = False
    for (line, u, outcome, ri), nxt in zip(trail, following):
        if u is None:
            continue
        first = first or line
        start = max(last, line.t_complete)
        if u.kind == WAIT and u.wait == "state":
            state_wait = True
        if not state_wait and start < end:
            if ri is not None:
                took = min(tr.replies[ri].t, end) - start
            elif u.kind == WAIT:
                took = min(nxt if nxt is not None else end, end) - start
            else:
                took = 0
            if took > bound:
                waited = [ln for ln in tr.lines if first.index <= ln.index <= line.index][-6:]
                return Finding(tr.name, RULE_BOUND, "%s waited %.1f s (bound %.0f s) from %.3f s while the program "
                               "ran and its end had not begun" % (u, took, bound, start), lines=waited,
                               replies=[tr.replies[ri]] if ri is not None else [])
        if ri is not None:
            last = tr.replies[ri].t
            state_wait = False
            first = None
    return None


def check_end(run):
    """The end the driver sent ended the program within its bound, in
    order (exit code 0); nothing ended it before."""
    findings = []
    end, ex = run.get("end"), run.get("exit")
    if not ex:
        return findings
    if end is None or ex["t"] < end["t"]:
        findings.append(Finding("program", RULE_END, "the program ended by itself (exit code %s at %.3f s) "
                                "before any end was sent" % (ex.get("rc"), ex["t"])))
        return findings
    if ex.get("killed"):
        findings.append(Finding("program", RULE_END, "%s at %.3f s did not end the program within %.0f s (killed)" %
                                (end["road"], end["t"], run["end_bound"])))
    elif ex["t"] - end["t"] > run["end_bound"]:
        findings.append(Finding("program", RULE_END, "%s at %.3f s ended the program only at %.3f s (bound %.0f s)" %
                                (end["road"], end["t"], ex["t"], run["end_bound"])))
    elif ex.get("rc") != 0:
        findings.append(Finding("program", RULE_END, "%s at %.3f s: exit code %s, not the ordered end's 0" %
                                (end["road"], end["t"], ex.get("rc"))))
    if ex.get("sanitizer"):
        findings.append(Finding("program", RULE_END, "the program wrote a sanitizer report:\n" +
                                ex["sanitizer"][:3000]))
    return findings


def check_bus(run, alters):
    """The bus client's calls: a failure says why; a single sweep that
    succeeded left its data in every trace (read through the bus right
    after); a call that succeeded in ending the program ended it; no call
    waits beyond the bound while the program runs."""
    bus = run.get("bus") or {}
    findings = []
    end = run["end"]["t"] if run.get("end") else None
    ex = run.get("exit") or {}
    for call in bus.get("calls", []):
        what, hr, text = call["what"], call.get("hr"), call.get("text") or ""
        if call.get("transport"):
            # The bus itself answered (the program gone, the call timed out).
            t1 = call.get("t1") or 0
            alive_until = min(x for x in (end, ex.get("t"), t1) if x is not None)
            if alive_until - call["t0"] > run["bound"]:
                findings.append(Finding("bus", RULE_BOUND, "%s called at %.3f s had no answer for %.1f s while the "
                                        "program ran (%s)" % (what, call["t0"], alive_until - call["t0"],
                                                               call["transport"])))
            continue
        if hr != 0 and not text.strip():
            findings.append(Finding("bus", RULE_BUS, "%s at %.3f s failed (hr %x) without saying why" %
                                    (what, call["t0"], hr & 0xFFFFFFFF)))
        if what == "TERMinate" and hr == 0:
            if not ex or ex.get("killed") or ex["t"] - call["t1"] > run["end_bound"]:
                findings.append(Finding("bus", RULE_BUS, "TERMinate succeeded at %.3f s and the program ran on" %
                                        call["t1"]))
        if what == "SINGle" and hr == 0 and call.get("traces") is not None:
            t_read = call["t_read"]
            others = [w for w in alters if w[1] <= t_read and w[2] >= call["t0"]]
            if others:
                continue
            traces = [(n, p, [complex(v[2 * i], v[2 * i + 1]) for i in range(len(v) // 2)])
                      for n, p, v in call["traces"]]
            why = judge_traces(run, call["gen"], t_read, traces)
            if why:
                findings.append(Finding("bus", RULE_BUS, "SINGle succeeded at %.3f s, yet %s" % (call["t1"], why)))
    return findings


def opc_for_stopped_work(run, tr):
    """Where a transcript has no explanation but one in which a marked
    client's *OPC? reads 1, that "1" is the finding."""
    trail, finding = explain(Context(run, None, lenient=True), tr)
    if finding:
        return None
    for line, u, outcome, ri in trail:
        if outcome.startswith("answered though marked"):
            return Finding(tr.name, RULE_OPC, "*OPC? read 1 though the client's earlier work was %s: it must be "
                           "refused with the same error" % outcome[len("answered though "):],
                           lines=last_lines(tr, line.t_sent), replies=[tr.replies[ri]])
    return None


def check(run):
    """Every finding of a recorded run, and a summary of what was judged."""
    transcripts = [Transcript(name, rec) for name, rec in sorted(run["clients"].items())]
    findings = []
    summary = {"clients": len(transcripts), "lines": sum(len(t.lines) for t in transcripts),
               "replies": sum(len(t.replies) for t in transcripts)}
    # First pass: any other client's command may have stopped a wait; the
    # explanations tell when each line had run.
    ctx = Context(run, None)
    trails = {}
    complete = set()
    for tr in transcripts:
        trail, finding = explain(ctx, tr)
        if finding:
            finding = opc_for_stopped_work(run, tr) or finding
            findings.append(finding)
        else:
            complete.add(tr.name)
        trails[tr.name] = trail
        mark_done(tr, trail)
        if tr.partial_reply and tr.closed is not None:
            findings.append(Finding(tr.name, RULE_OWED, "the connection closed in the middle of a reply: %r" %
                                    tr.partial_reply[:200]))
    # Second pass: a stop must have a cause that may have run meanwhile.
    ctx = Context(run, cause_windows(transcripts, run.get("bus") or {}))
    for tr in transcripts:
        if tr.name not in complete:
            continue
        trail, finding = explain(ctx, tr)
        if finding:
            finding.rule = RULE_STOP
            finding.detail = "a wait reads stopped where nothing could have stopped it: " + finding.detail
            findings.append(finding)
            continue
        trails[tr.name] = trail
    alters = alter_windows(transcripts)
    summary["sweeps judged"] = summary["sweeps not judged"] = 0
    for tr in transcripts:
        found, judged, skipped = check_data(run, tr, trails[tr.name], alters)
        findings.extend(found)
        summary["sweeps judged"] += judged
        summary["sweeps not judged"] += skipped
        f = check_bound(run, tr, trails[tr.name])
        if f:
            findings.append(f)
    findings.extend(check_end(run))
    findings.extend(check_bus(run, alters))
    summary["stops read"] = sum(1 for trail in trails.values() for _, u, o, _ in trail if o.startswith("stopped"))
    return findings, summary
