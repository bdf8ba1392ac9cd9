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
- A stop names what stopped the wait: the header of another client's
  command (as the command table names it) or the path of a bus member
  that ran while it waited; any other text is a finding.
- "1" from *OPC?, "0, No error" from SYST:ERR? or an *ESR? without an
  error after a wait whose work is a sweep (a single sweep; the trigger
  state that the completion of the client's own sweep brings) means every
  trace of the channel holds data measured by that very sweep, whatever
  reset, recall or setting overlapped the wait: the rig's device under
  test changes every few tens of milliseconds, so each point tells when it
  was measured. A point measured after another client's command that
  stops any sweep ran inside the wait (ABOR, *RST, a preset, a recall, the
  internal source, INIT:CONT OFF), a point without data, a point older
  than the wait or two sweeps mixed in one trace is a finding. Only where
  a command that changes what a trace holds for the same device (a
  correction, a fixture, a transform, written data; averaging the line
  did not restart itself) may be in force is the data not judged.
- A wait is answered within a generous bound of its work (the only time
  judged): a single sweep, a standard's acquisition, and a trigger state
  that the client's own start brings (its probe of the trigger state
  right after the start read MEAS) or that cannot come; the end ends the
  program within a generous bound, exit code 0, whichever road (SIGTERM,
  SIGINT, SYST:TERM, the bus's TERMinate).
- The bus alike: a call that succeeds did its work; one that fails says
  why.
- A scripted round (contract_driver.Rounds) meets a wait of one form with
  one cutter of a family whose doing the README fixes: what the wait
  reads is judged apart from its data (RULE_ROUND, check_rounds).
- Averaging: the sweep right after a restart holds its own readings
  alone, so a line that restarts the averaging itself right before its
  sweep is judged like any other.

The checker never judges a short time: it explains each client's
transcript by the order of events (what was sent when, what was read when,
when the end began), searching every explanation the rules allow; a
transcript that no explanation fits is a finding.

Importable without the program: test_contract_checker.py feeds it small
recorded runs."""
import cmath
import math
import re

import contract_table as ct

# ---------------------------------------------------------------------------
# Recognising the sweep that measured a point.
#
# Generation g of the rig joins the two analyzers by a two-port whose S11,
# S22 (reflections on three rings and the centre, at least 0.25 apart) and
# S21 = S12 (magnitudes 2.5 times apart) tell g from the generations around
# it.
REFLECTIONS = [0j] + [cmath.rect(m, 2 * math.pi * k / n) for m, n in ((0.25, 6), (0.5, 12), (0.75, 18))
                      for k in range(n)]
TRANSMISSIONS = [0.02, 0.05, 0.125, 0.31]
# A measured reflection within this of the device's is that device; a
# transmission within this factor (as a natural logarithm: under half the
# step between two transmissions). The simulator's factory correction
# leaves errors of 0.005 in a reflection and up to about 20 % in a
# transmission, varying over the band.
REFLECTION_TOL = 0.1
TRANSMISSION_LOG_TOL = 0.4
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
# texts, naming the work and what stopped it (the cause, after a colon;
# the standard's "; nothing was filed" after it).
STOP_SINGLE = Pattern("<-200, ...the single sweep was stopped before it completed: <cause>>",
                      r"^-200, (?!The program is ending).*the single sweep was stopped before it completed: .*\S")
STOP_STATE = Pattern("<-200, ...the wait for the trigger state ... ended[ before the state came]: <cause>>",
                     r"^-200, (?!The program is ending).*the wait for the trigger state \w+ ended"
                     r"(?: before the state came)?: .*\S")
STOP_STANDARD = Pattern("<-200, ...the measurement of the standard was stopped before it completed: <cause>...>",
                        r"^-200, (?!The program is ending).*the measurement of the standard was "
                        r"stopped before it completed: .*\S")
# A state wait ended because the source became one on which the sweep never
# waits for a trigger names that, not a command.
INTERNAL = "the trigger source is INT, on which the sweep never waits for a trigger"
# A wait for WAIT on the internal source, refused at once.
REFUSED_STATE = Pattern("<-200, ...the wait for the trigger state WAIT ended before the state came: %s>" % INTERNAL,
                        r"^-200, Execution error: the wait for the trigger state WAIT ended before the state came: "
                        + re.escape(INTERNAL) + "$")
# The cause a stop names: an actor (another client's command, a call of the
# bus, the window, a lost analyzer), the last one named; else the words
# after the last colon (the tail a standard's stop adds left out).
ACTOR = re.compile(r"(another client sent \S+|a client of the automation bus called \S+|an action at the window|"
                   r"the analyzers? of ports? [\d, and]+ (?:was|were) lost)(?=$|;)")
CAUSE = re.compile(r": (?P<cause>[^:]*?)(?:; nothing was filed)?$")


def cause_of(text):
    actors = ACTOR.findall(text)
    if actors:
        return actors[-1]
    if text.endswith(INTERNAL):
        return INTERNAL
    m = CAUSE.search(text)
    return m.group("cause") if m else None


def client_cause(header):
    return "another client sent " + header


def bus_cause(path):
    return "a client of the automation bus called " + path


class StopNaming(Pattern):
    """A stop of a form (one of the STOP_ patterns) whose cause is one of
    causes (None: any)."""

    def __init__(self, form, causes):
        self.form, self.causes = form, None if causes is None else tuple(sorted(set(causes)))
        Pattern.__init__(self, "%s naming %s" % (form.name, "anything" if causes is None else
                                                 " or ".join(self.causes)), form.regex.pattern)

    def matches(self, text):
        if not self.form.matches(text):
            return False
        return self.causes is None or cause_of(text) in self.causes


# Any error a command drawn from the table with drawn parameters may queue
# (a refusal of its parameters, of its preconditions, a warning).
ANY_ERROR = Pattern("<an error of a drawn command>", r"^(?!0, )[-+]?\d+, \S.*")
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

# The program's command table: what each unit is (its kind, the header a
# stop names).
TABLE = ct.command_table()
# The acquisition of a standard (a wait for its sweep); the isolation row
# is taken without effect.
STANDARDS = ("SENSe:CORRection:COLLect:ACQuire:OPEN", "SENSe:CORRection:COLLect:ACQuire:SHORt",
             "SENSe:CORRection:COLLect:ACQuire:LOAD", "SENSe:CORRection:COLLect:ACQuire:THRU")
# Rows of the corrections that change nothing of what a trace holds until a
# calibration is saved (acquisitions, methods, kits, standard data).
NOT_TRANSFORMS = ("SENSe:CORRection:COLLect:ACQuire", "SENSe:CORRection:COLLect:METHod",
                  "SENSe:CORRection:COLLect:CKIT", "SENSe:CORRection:COLLect:DATA",
                  "SENSe:CORRection:COEFficient:METHod")


class Unit:
    """One command of a line: kind, header, argument; the command of the
    table it names (and the header a stop names); the trace for a trace
    query; what kind of wait; the reply shape of a query; whether it acts
    (may stop or change a sweep), changes what a trace holds for the same
    device (transforms), or stops any sweep that runs (sure_stop)."""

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
        self.command = TABLE.find(h)
        self.name = self.command.header if self.command else None
        m = re.match(r"^CALC1:(PAR|TRAC)(\d+):(DEF\?|DATA:SDAT\?)$", h)
        if h in (OPCQ, OPC, WAI, CLS, ESRQ, ERRQ, IDNQ):
            self.kind = h
            self.shape = SHAPES.get(h)
        elif self.name == "SYSTem:TERMinate":
            self.kind = TERM
        elif m:
            self.kind = DATAQ
            self.trace = int(m.group(2))
            self.shape = SHAPES["DEF?" if m.group(3) == "DEF?" else "SDAT?"]
        elif h in SHAPES:
            self.kind = CHANQ
            self.shape = SHAPES[h]
        elif self.name == "TRIGger:SEQuence:SINGle":
            self.kind, self.wait = WAIT, "single"
        elif self.name == "TRIGger:SEQuence:WAIT":
            self.kind, self.wait = WAIT, "state"
        elif self.name in STANDARDS:
            self.kind, self.wait = WAIT, "standard"
        elif h.endswith("?"):
            raise ValueError("a query the contract does not know: %r" % text)
        else:
            self.kind = SET
        acts = self.command is not None and self.command.kind == "Acts"
        self.cutter = acts
        self.alters = acts
        self.transforms = acts and ct.transforms(self.name) and not self.name.startswith(NOT_TRANSFORMS)
        self.averages = acts and ct.averages(self.name)
        self.sure_stop = acts and self.name in ct.SURE_STOPS and ct.SURE_STOPS[self.name](self.arg)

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
        # Whether the client sent commands drawn from the table.
        self.drawn = any(line.meta.get("drawn") for line in self.lines)
        self.own = self._own_sweeps()

    def _own_sweeps(self):
        """For each line that waits for the trigger state WAIT or HOLD, the
        moment from which what it reports may have happened: the sending of
        the client's own trigger ("TRIG", "*TRG") or "INIT" whose sweep no
        wait for that state has settled since (a later start of the same
        kind takes its place), else the line's own."""
        since, last = {}, {"WAIT": None, "HOLD": None}
        for line in self.lines:
            for u in line.units:
                if u.name in ("TRIGger:SEQuence:IMMediate", "*TRG"):
                    last["WAIT"] = line.t_sent
                elif u.name == "INITiate:IMMediate":
                    last["HOLD"] = line.t_sent
                elif u.wait == "state":
                    target = "WAIT" if u.arg.upper().startswith("WAIT") else "HOLD" if \
                        u.arg.upper().startswith("HOLD") else None
                    if target:
                        since[line.index] = last[target] if last[target] is not None else line.t_sent
                        last[target] = None
        return since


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


def push(s, entry, esr=True):
    """The entry queued; esr: it sets an error bit of the event status
    register (None: it may, as a warning does not)."""
    esr = True if s.esr_err is True else esr
    if s.queue is None or len(s.queue) >= QUEUE_FOLLOWED:
        return s.but(queue=None, esr_err=esr)
    return s.but(queue=s.queue + (entry,), esr_err=esr)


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
RULE_DATA = "\"1\" (or \"0, No error\") after a wait for a sweep: every trace holds data measured by that very sweep"
RULE_BOUND = "a wait ends within a bound once its work completes or becomes impossible"
RULE_END = "every road to the end ends the program, in order"
RULE_BUS = "a bus call's result is true: success only for work done"


RULE_CAUSE = "a stop names what stopped the wait: a command that ran while it waited"
RULE_ROUND = ("a wait met by a cutter that stops its work reads stopped, naming that cutter; one met by a cutter "
              "that leaves it be completes; a trigger state comes only once something brings it")


class Context:
    """What the search of one client needs to know of the whole run."""

    def __init__(self, run, cause_windows, lenient=False, naming=False):
        # Lenient: a marked client's *OPC? may read 1 (to name that fault
        # where nothing else explains a transcript).
        self.lenient = lenient
        self.end = run["end"]["t"] if run.get("end") else None
        # The windows (client, from, to, cause) in which another client's
        # command that acts (or a call of the bus) may have run, with the
        # words a stop by it names (None: any moment, any words, the first
        # pass).
        self.cause_windows = cause_windows
        # Naming: a stop must name one of the causes that may have run.
        self.naming = naming

    def causes_during(self, client, start, stop):
        """The causes a stop between start and stop may name: those of
        the commands of other clients (and the calls of the bus) that may
        have run meanwhile; None on the first pass (any)."""
        if self.cause_windows is None:
            return None
        return sorted({cause for who, frm, to, cause in self.cause_windows
                       if who != client and frm <= stop and to >= start})


def late(ctx, tr, s):
    """The unit at s may have run once the end had begun: no reply of it or
    of a later unit arrived before the end."""
    if ctx.end is None:
        return False
    return s.j >= len(tr.replies) or tr.replies[s.j].t >= ctx.end


class Step:
    """One unit to be explained from a state: what every kind of unit's
    outcomes need (the next reply, whether the end may have begun, whether
    the unit was drawn from the table)."""

    def __init__(self, ctx, tr, line, u, s, notes):
        self.ctx, self.tr, self.line, self.u, self.s, self.notes = ctx, tr, line, u, s, notes
        self.nxt = tr.replies[s.j] if s.j < len(tr.replies) else None
        self.late = late(ctx, tr, s)
        self.drawn = bool(line.meta.get("drawn"))
        # Refused once the end has begun: the client is marked by the end.
        self.end_refusal = push(s, END_REFUSED).but(cut=True, mark=("end", END_ANY)) if self.late else None

    def reply(self, pred=None):
        """The next reply where it may answer this unit (and fits pred);
        None with a note of why not."""
        nxt, u = self.nxt, self.u
        if nxt is None:
            self.notes.append("%s: no reply left to read (connection closed at %s)" % (u, fmt_t(self.tr.closed)))
            return None
        if nxt.t < self.line.t_sent:
            self.notes.append("%s: the next reply %r came before the line was complete" % (u, nxt.text))
            return None
        if not u.shape.match(nxt.text):
            self.notes.append("%s: the next reply %r is not its answer" % (u, nxt.text))
            return None
        if pred and not pred(nxt.text):
            return None
        return nxt

    def answered(self, r, **kw):
        return (self.s.but(j=self.s.j + 1, **kw), "answered", r.index)

    def refuse_marked(self):
        """A marked client's *OPC?, *OPC or *WAI: refused with its mark's
        error, the rest of the line not run; a mark of another client's
        stop goes with it."""
        scope, entry = self.s.mark
        st = push(self.s, entry).but(cut=True)
        return st.but(mark=None) if scope == "once" else st


def mark_outcomes(st):
    """*OPC?, *OPC, *WAI, *CLS: "1" and the operation-complete bit only for
    a client whose waits completed whole; a marked client is refused (a
    lenient search lets its *OPC? read 1, to name that fault)."""
    s, k, out = st.s, st.u.kind, []
    if k == OPCQ:
        if s.mark:
            out.append((st.refuse_marked(), "refused: marked by %r" % (s.mark[1],), None))
            r = st.reply() if st.ctx.lenient else None
            if r:
                out.append((s.but(j=s.j + 1), "answered though marked by %r" % (s.mark[1],), r.index))
        else:
            r = st.reply()
            if r:
                out.append(st.answered(r))
            else:
                st.notes.append("*OPC? of an unmarked client must answer 1")
    elif k in (OPC, WAI):
        if s.mark:
            out.append((st.refuse_marked(), "refused: marked", None))
        else:
            out.append((s.but(esr_opc=s.esr_opc or k == OPC), "run", None))
            if st.late:
                out.append((st.end_refusal, "refused: the end has begun", None))
    else:
        mark = s.mark if s.mark and s.mark[0] == "end" else None
        out.append((s.but(queue=(), esr_err=False, esr_opc=False, mark=mark), "run", None))
        if st.late:
            out.append((st.end_refusal, "refused: the end has begun", None))
    return out


def status_outcomes(st):
    """*ESR? and SYST:ERR?: what the client's own commands left in its
    event status register and its error queue, nothing else."""
    s, out = st.s, []
    if st.u.kind == ESRQ:
        def esr_fits(text):
            v = int(text)
            ok = v <= 255 and bool(v & 1) == s.esr_opc and (s.queue is None or s.esr_err is None or
                                                              bool(v & 0x3C) == s.esr_err)
            if not ok:
                st.notes.append("*ESR? read %s where the client's commands set %s" % (
                    text, "an error bit" if s.esr_err else "no error bit") + (
                    " and the operation-complete bit" if s.esr_opc else " and no operation-complete bit"))
            return ok
        r = st.reply(esr_fits)
        if r:
            out.append(st.answered(r, esr_err=False, esr_opc=False))
        return out

    def err_fits(text):
        if s.queue is None:
            return text == NO_ERROR or known_error(text) or (st.tr.drawn and ANY_ERROR.matches(text))
        want = s.queue[0] if s.queue else NO_ERROR
        if text_matches(want, text):
            return True
        st.notes.append("SYST:ERR? read %r where the client's commands explain %r" % (text, want))
        return False
    r = st.reply(err_fits)
    if r:
        q = (() if r.text == NO_ERROR else None) if s.queue is None else s.queue[1:]
        out.append(st.answered(r, queue=q))
    return out


def query_outcomes(st):
    """A query of the instrument answers in its shape; a trace beyond the
    channel's count is refused; once the end has begun it may not read."""
    s, u, out = st.s, st.u, []
    r = st.reply()
    if r:
        out.append(st.answered(r))
    if u.kind == DATAQ and u.trace >= 2:
        # A trace beyond the channel's count: the line goes on.
        out.append((push(s, TRACE_INDEX), "refused: no such trace", None))
    if st.late and u.kind != IDNQ:
        unread = push(s, END_ANY)
        out.append((unread, "unread: the end has begun", None))
        out.append((unread.but(cut=True), "unread: the end has begun (rest of line dropped)", None))
    return out


def wait_outcomes(st):
    """A wait completes, is refused or fails at once, or is stopped by the
    end or by what another client (or the bus) did meanwhile: a stop
    queues its error naming that, drops the rest of the line and marks the
    client."""
    ctx, tr, line, u, s = st.ctx, st.tr, st.line, st.u, st.s
    out = []
    if st.drawn:
        refused = push(s, ANY_ERROR, None)
        out.append((refused, "refused: its parameters or what it needs", None))
        out.append((refused.but(cut=True), "refused: its parameters or what it needs (rest of line dropped)", None))
    out.append((s, "completed", None))
    if u.wait == "single":
        out.append((push(s, TRIGGER_IGNORED), "refused: the trigger did not wait", None))
        end_text, stop = END_SINGLE, STOP_SINGLE
    elif u.wait == "state":
        end_text, stop = end_state(u.arg.upper()), STOP_STATE
        # A state that cannot come (the sweep never waits on the internal
        # trigger): refused at once, naming why.
        refused = push(s, REFUSED_STATE)
        out.append((refused, "refused: the state cannot come", None))
        out.append((refused.but(cut=True), "refused: the state cannot come (rest of line dropped)", None))
    else:
        failed = push(s, STANDARD_FAILED)
        out.append((failed, "failed", None))
        out.append((failed.but(cut=True), "failed (rest of line dropped)", None))
        end_text, stop = END_STANDARD, STOP_STANDARD
    if st.late:
        out.append((push(s, end_text).but(cut=True, mark=("end", end_text)), "stopped by the end", None))
        out.append((st.end_refusal, "refused: the end has begun", None))
    until = st.nxt.t if st.nxt else (tr.closed if tr.closed is not None else float("inf"))
    # From the moment the program may hold the line (its reply may come
    # before the write that handed it over returned).
    causes = ctx.causes_during(tr.name, tr.own.get(line.index, line.t_sent) if u.wait == "state" else line.t_sent,
                               until)
    if causes is None or causes:
        named = causes + [INTERNAL] if causes and u.wait == "state" else causes
        entry = StopNaming(stop, named if ctx.naming else None)
        out.append((push(s, entry).but(cut=True, mark=("once", entry)),
                    "stopped by %s" % ("(first pass)" if causes is None else " or ".join(causes)), None))
    else:
        st.notes.append("%s: no other client's command could have stopped it between %.3f s and %s" % (
            u, line.t_sent, fmt_t(until)))
    return out


def setting_outcomes(st):
    """A setting runs; a trigger the sweep cannot take ("TRIG", "*TRG" on
    the bus source; elsewhere "*TRG" does nothing) is refused; a command
    drawn from the table may be refused or warned; once the end has begun it
    is refused."""
    s, u, out = st.s, st.u, [(st.s, "run", None)]
    if u.name in ("TRIGger:SEQuence:IMMediate", "*TRG"):
        out.append((push(s, TRIGGER_IGNORED), "refused: the trigger did not wait", None))
    if st.drawn and u.kind == SET:
        # Refused (its parameters, what it needs) or a warning; the
        # parser's refusals drop the rest of the line.
        refused = push(s, ANY_ERROR, None)
        out.append((refused, "refused or warned", None))
        out.append((refused.but(cut=True), "refused (rest of line dropped)", None))
    if st.late and u.kind == SET:
        out.append((st.end_refusal, "refused: the end has begun", None))
    return out


OUTCOMES = {OPCQ: mark_outcomes, OPC: mark_outcomes, WAI: mark_outcomes, CLS: mark_outcomes,
            ESRQ: status_outcomes, ERRQ: status_outcomes, IDNQ: query_outcomes, CHANQ: query_outcomes,
            DATAQ: query_outcomes, WAIT: wait_outcomes, SET: setting_outcomes, TERM: setting_outcomes}


def outcomes(ctx, tr, line, u, s, notes):
    """Each way unit u may have been carried out from state s, as
    (state, outcome, reply index or None). notes collects why a way was
    not open, for the finding where none is."""
    return OUTCOMES[u.kind](Step(ctx, tr, line, u, s, notes))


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
                # An outcome may be s itself: the trail so far is taken
                # before any outcome's is set.
                before = s.trail
                for st, outcome, ri in outcomes(ctx, tr, line, u, s, notes):
                    st = s.but() if st is s else st
                    st.trail = (before, line, u, outcome, ri)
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
    alters, transforms), with the window in which it may have run: from
    its line's line end's write to the first reply that proves it ran (or
    for ever): the program may run it before that write returns. As
    (client, from, to, unit, line)."""
    out = []
    for tr in transcripts:
        for line in tr.lines:
            for u in line.units:
                if getattr(u, kind):
                    to = line.done_by if line.done_by is not None else float("inf")
                    out.append((tr.name, line.t_sent, to, u, line))
    return out


def bus_acting(bus):
    """The bus's calls that act (single sweeps and the members that act),
    as (from, to, call)."""
    out = []
    for call in bus.get("calls", []):
        if call["what"] in ("SINGle", "call"):
            t1 = call["t1"] if call.get("t1") is not None else float("inf")
            out.append((call["t0"], t1, call))
    return out


def cause_windows(transcripts, bus):
    """Every command of a client, and every call of the bus, that may stop
    or change a sweep, with the window in which it may have run and the
    words a stop by it names."""
    out = [(who, frm, to, client_cause(u.name)) for who, frm, to, u, _ in command_windows(transcripts, "cutter")]
    for frm, to, call in bus_acting(bus):
        out.append(("bus", frm, to, bus_cause(call.get("member") or "TRIGger.SEQuence." + call["what"])))
    return out


def alter_windows(transcripts, bus):
    """The windows (client, from, to) of every command and bus call that
    may change what the traces hold."""
    out = [(who, frm, to) for who, frm, to, _, _ in command_windows(transcripts, "alters")]
    out += [("bus", frm, to) for frm, to, _ in bus_acting(bus)]
    return out


def transform_windows(transcripts, bus, kind="transforms"):
    """The windows (from, to, what) in which a command that changes what a
    trace holds for the same device may be in force (kind "averages": one
    that may switch averaging on or set its factor; "reorders": one that
    changes the order in which the sweep measures its points): from its
    line (or call) to the end of the first full restore sent once it had
    surely run (or for ever)."""
    restores = []
    for tr in transcripts:
        for line in tr.lines:
            if line.meta.get("restore") and line.done_by is not None:
                restores.append((line.t_sent, line.done_by, "client"))
    for call in bus.get("calls", []):
        if call["what"] == "restore" and call.get("ok"):
            restores.append((call["t0"], call["t1"], "bus"))
    out = []

    def until(after, by=("client", "bus")):
        ends = [done for sent, done, who in restores if after is not None and sent >= after and who in by]
        return min(ends) if ends else float("inf")
    for who, frm, to, u, line in command_windows(transcripts, kind) if kind != "reorders" else ():
        # A full restore sets what it sets back to the contract's state.
        if not line.meta.get("restore"):
            out.append((frm, until(line.done_by), "%s's %s" % (who, u)))
    by_bus = {"transforms": lambda call: call.get("transforms"),
              "averages": lambda call: ct.member_averages(call.get("member") or ""),
              "reorders": lambda call: ct.member_reorders(call.get("member") or "")}[kind]
    for call in bus.get("calls", []):
        if call["what"] == "call" and by_bus(call):
            # The bus's restore also undoes what only the bus sets (the
            # sweep's direction).
            out.append((call["t0"], until(call.get("t1"), ("bus",)), "the bus's %s" % call.get("member")))
    return out


def generations(run):
    """[(g, the moment its write began, the moment it was in place)]."""
    out = []
    for entry in run["generations"]:
        g, t0 = entry[0], entry[1]
        out.append((g, t0, entry[2] if len(entry) > 2 else t0))
    return out


def generation_at(run, t):
    """The newest generation in place before t: every point measured after
    t is of it or newer."""
    return max([g for g, t0, t1 in generations(run) if t1 <= t] or [0])


def generation_begun(run, t):
    """The newest generation whose write began before t: every point
    measured before t is of it or older."""
    return max([g for g, t0, t1 in generations(run) if t0 <= t] or [0])


def sdat(text):
    v = [float(x) for x in text.split(",")]
    return [complex(v[2 * i], v[2 * i + 1]) for i in range(len(v) // 2)]


# How far back a point's generation is looked for to name it.
LOOK_BACK = 400


def assign(parameter, values, g_lo, g_hi, ordered=True):
    """The earliest generations a trace's points can be of: a list of
    generations, None where a point has none in g_lo..g_hi; and the first
    such point's index (None). A reflection is measured by the analyzer of
    its port alone, point after point in the sweep's order, and the device
    changes forward only: each point's generation is at or after the one
    before it (ordered: the sweep is not reversed). A transmission is the
    receiving analyzer's, whose readings of one sweep need not follow its
    points' order: each point alone."""
    out, prev, bad = [], g_lo, None
    chained = ordered and parameter in ("S11", "S22")
    for i, v in enumerate(values):
        g = next((g for g in range(prev if chained else g_lo, g_hi + 1) if measures(parameter, v, g)), None)
        if g is None:
            bad = i if bad is None else bad
            out.append(None)
            continue
        out.append(g)
        prev = g
    return out, bad


def what_point(parameter, v, g_lo, g_hi):
    if abs(v) > 1e30 or not math.isfinite(abs(v)):
        return "no data"
    older = [g for g in range(max(0, g_lo - LOOK_BACK), g_lo) if measures(parameter, v, g)]
    if older:
        return "the device of generation %d, measured before the wait began (from generation %d)" % (older[-1], g_lo)
    within = [g for g in range(g_lo, g_hi + 1) if measures(parameter, v, g)]
    if within:
        return "the device of generation %d, measured before the points ahead of it: two sweeps mixed" % within[0]
    return "a value no generation %d..%d has" % (g_lo, g_hi)


def judge_traces(run, g_lo, t_read, traces, stops=(), ordered=True):
    """traces: [(trace number, parameter, values)] read at t_read after a
    sweep waited for from a moment at which generation g_lo was in place.
    stops: [(moment, what)]: commands that stop any sweep, that ran inside
    the wait and whose end was proven at that moment. The first trace that
    holds a point this sweep did not measure, as a text; None when all
    hold this sweep's data."""
    g_hi = generation_begun(run, t_read)
    for n, parameter, values in traces:
        if parameter not in ("S11", "S21", "S12", "S22"):
            continue
        gens, bad = assign(parameter, values, g_lo, g_hi, ordered)
        if bad is not None:
            missing = sum(1 for g in gens if g is None)
            v = values[bad]
            return ("trace %d (%s): %d of its %d points are not this sweep's (generations %d..%d); point %d "
                    "reads %s (%.4f%+.4fj)" % (n, parameter, missing, len(values), g_lo, g_hi, bad,
                                              what_point(parameter, v, g_lo, g_hi), v.real, v.imag))
        for t, what in stops:
            g_stop = generation_begun(run, t)
            late = [i for i, g in enumerate(gens) if g > g_stop]
            if late:
                return ("trace %d (%s): point %d was measured after %s ran inside the wait (generation %d, "
                        "newer than %d, the newest at %.3f s when it had run): the sweep waited for was stopped" % (
                            n, parameter, late[0], what, gens[late[0]], g_stop, t))
    return None


def claims(tr, steps, meta):
    """Whether a judged line's replies claim that its wait's work completed
    whole: the wait completed (the rest of the line ran), the claim read
    success ("1", "0, No error", an *ESR? without an error bit after
    it), and for a trigger state that the state came with the completion
    of the sweep the line itself started (its probe read MEAS)."""
    waits = [o for u, o, ri in steps if u.kind == WAIT]
    if not waits or waits[0] != "completed":
        return False
    seen_wait = False
    for u, o, ri in steps:
        if u.kind == WAIT:
            seen_wait = True
            continue
        if not seen_wait:
            continue
        text = tr.replies[ri].text if ri is not None else None
        if u.kind == OPCQ and text != "1":
            return False
        if u.kind == ERRQ and text != NO_ERROR:
            return False
        if u.kind == ESRQ and (text is None or int(text) & 0x3C):
            return False
        if u.kind in (CHANQ, DATAQ):
            break
    if meta.get("judged") == "state":
        return meta.get("brings") == "end" and probe(tr, steps) == "MEAS"
    return True


def probe(tr, steps):
    """The trigger state read right before a line's wait (None)."""
    last = None
    for u, o, ri in steps:
        if u.kind == WAIT:
            return last
        if u.kind == CHANQ and u.header == "TRIG:STAT?":
            last = tr.replies[ri].text if ri is not None else None
    return None


def evidence(tr, steps):
    """The moment a reply of a query before the line's wait arrived: the
    wait had begun before any line sent later ran (None)."""
    t = None
    for u, o, ri in steps:
        if u.kind == WAIT:
            return t
        if ri is not None:
            t = tr.replies[ri].t
    return None


def sure_stops(run, transcripts, trails):
    """Every command of a client that stops any sweep, that ran (its
    explanation ran it) and whose run was proven before the end began, as
    (client, sent, proven, what, its header); and the bus's calls alike."""
    end = run["end"]["t"] if run.get("end") else float("inf")
    out = []
    for tr in transcripts:
        for line, u, outcome, ri in trails.get(tr.name, []):
            if u is not None and u.sure_stop and outcome == "run" and line.done_by is not None \
                    and line.done_by < end:
                out.append((tr.name, line.t_sent, line.done_by, "%s's %s" % (tr.name, u.text.strip()), u.name))
    for call in (run.get("bus") or {}).get("calls", []):
        if call["what"] == "call" and call.get("sure_stop") and call.get("hr") == 0 and call["t1"] < end:
            member = call.get("member") or ""
            out.append(("bus", call["t0"], call["t1"], "the bus's %s" % member,
                        "TRIGger:SEQuence:SOURce" if member == "TRIGger.SEQuence.SOURce" else member))
    return out


def restarts_averaging(line):
    """Whether a line restarts the averaging itself before its wait."""
    for u in line.units:
        if u.kind == WAIT:
            return False
        if u.name == "SENSe:AVERage:CLEar":
            return True
    return False


def overlaps(windows, frm, to):
    return any(a <= to and b >= frm for a, b, _ in windows)


def line_traces(tr, steps):
    """What a judged line read after its wait: (the trace count read,
    [(trace number, parameter, values)], whether every trace's parameter
    and data were read, the moment of the last reply); None where it read
    no count."""
    replies = {}
    for u, o, ri in steps:
        if ri is not None:
            replies[u.header] = tr.replies[ri]
    count = replies.get("CALC1:PAR:COUN?")
    if count is None:
        return None
    traces, complete = [], True
    for n in range(1, min(int(count.text), 4) + 1):
        p = replies.get("CALC1:PAR%d:DEF?" % n)
        d = replies.get("CALC1:TRAC%d:DATA:SDAT?" % n)
        if p is None or d is None:
            complete = False
            continue
        traces.append((n, p.text, sdat(d.text)))
    return count.text, traces, complete, max(r.t for r in replies.values())


def check_data(run, tr, trail, windows, stops):
    """Each line of a judged form (a wait, then its success claimed and
    every trace read) whose replies claim its sweep completed: the traces
    read right after it in the same line hold its data, unless a command
    that changes what a trace holds may have been in force (averaging
    that may be on counts only for a line that did not restart it
    itself). windows: transform_windows of each kind."""
    findings, judged, skipped = [], 0, 0
    by_line = {}
    for line, u, outcome, ri in trail:
        if u is not None:
            by_line.setdefault(line.index, []).append((u, outcome, ri))
    for line in tr.lines:
        if not line.meta.get("judged") or line.index not in by_line:
            continue
        steps = by_line[line.index]
        if not claims(tr, steps, line.meta):
            continue
        read = line_traces(tr, steps)
        if read is None:
            continue
        count, traces, complete, t_read = read
        if overlaps(windows["transforms"], line.t_sent, t_read) or (
                not restarts_averaging(line) and overlaps(windows["averages"], line.t_sent, t_read)):
            skipped += 1
            continue
        judged += 1
        t_e = evidence(tr, steps)
        # The internal source stops nothing of a sweep that runs on it.
        internal = any(u.name == "TRIGger:SEQuence:SOURce" and ct.SURE_STOPS[u.name](u.arg) for u in line.units)
        inside = [(proven, what) for who, sent, proven, what, name in stops
                  if who != tr.name and t_e is not None and sent >= t_e
                  and not (internal and name == "TRIGger:SEQuence:SOURce")]
        ordered = not overlaps(windows["reorders"], line.t_sent, t_read)
        why = judge_traces(run, generation_at(run, line.t_sent), t_read, traces, inside, ordered)
        if not complete:
            why = why or "the line read %s traces but not each one's parameter and data" % count
        if why:
            after = [(u, ri) for u, o, ri in steps][[u.kind for u, o, ri in steps].index(WAIT) + 1:]
            claim = [tr.replies[ri] for u, ri in after if ri is not None and u.kind in (OPCQ, ERRQ, ESRQ)]
            wait = next(u for u, o, ri in steps if u.kind == WAIT)
            findings.append(Finding(tr.name, RULE_DATA, "%s read %s, yet %s" % (
                wait, " then ".join(repr(r.text) for r in claim) or "its completion", why), lines=[line],
                replies=claim))
    return findings, judged, skipped


def bounded(tr, line, u, steps_of_line):
    """Whether a wait has a bound: a single sweep and a standard's
    acquisition always; a trigger state where the line's own start brings
    it (its probe read MEAS) or where it cannot come on the configuration
    the line set."""
    if u.wait != "state":
        return True
    brings = line.meta.get("brings")
    if brings == "refused":
        return True
    return brings in ("end", "begin") and probe(tr, steps_of_line) == "MEAS"


def internal_deadline(run, tr, steps, u, stops):
    """For a wait for the trigger state WAIT: the moment by which it must
    have ended, the bound after another client's command that brought the
    internal source ran while it waited (sent once a reply before the wait
    had come, its own reply come); None."""
    if u.wait != "state" or u.arg.upper() != "WAIT":
        return None
    t_e = evidence(tr, steps)
    if t_e is None:
        return None
    proven = [done for who, sent, done, what, name in stops
              if who != tr.name and sent >= t_e and name in ct.BRINGS_INTERNAL + ct.BRINGS_INTERNAL_MEMBERS]
    return min(proven) + run["bound"] if proven else None


def check_bound(run, tr, trail, sure=()):
    """No client waits longer than the bound for a reply or for its wait
    to end while the program runs and its end has not begun, unless it
    waits for a trigger state that another client may still bring: a wait
    for WAIT ends once another client brings the internal source."""
    bound = run["bound"]
    stops = [t for t in (run["end"]["t"] if run.get("end") else None,
                         run["exit"]["t"] if run.get("exit") else None, tr.closed) if t is not None]
    end = min(stops) if stops else float("inf")
    by_line = {}
    for line, u, outcome, ri in trail:
        if u is not None:
            by_line.setdefault(line.index, []).append((u, outcome, ri))
    # The moment of the next reply after each step of the trail.
    following, nxt = [], None
    for line, u, outcome, ri in reversed(trail):
        if ri is not None:
            nxt = tr.replies[ri].t
        following.append(nxt)
    following.reverse()
    last = 0.0
    first = None
    free_wait = False
    for (line, u, outcome, ri), nxt in zip(trail, following):
        if u is None:
            continue
        first = first or line
        start = max(last, line.t_complete)
        if u.kind == WAIT and not bounded(tr, line, u, by_line.get(line.index, [])):
            free_wait = True
            deadline = internal_deadline(run, tr, by_line.get(line.index, []), u, sure)
            ended = min(nxt if nxt is not None else end, end)
            if deadline is not None and ended > deadline:
                waited = [ln for ln in tr.lines if first.index <= ln.index <= line.index][-6:]
                return Finding(tr.name, RULE_BOUND, "%s went on %.1f s past %.3f s, the bound after another "
                               "client brought the internal source while it waited, and the program ran" % (
                                   u, ended - deadline, deadline), lines=waited)
        if not free_wait and start < end:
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
            free_wait = False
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


def check_bus(run, alters, windows, causes):
    """The bus client's calls: a failure says why, and a stop names what
    ran meanwhile; a single sweep that succeeded left its data in every
    trace (read through the bus right after, judged where nothing else
    may have changed the traces meanwhile); a call that succeeded in
    ending the program ended it; no call waits beyond the bound while the
    program runs."""
    bus = run.get("bus") or {}
    findings = []
    end = run["end"]["t"] if run.get("end") else None
    ex = run.get("exit") or {}
    for call in bus.get("calls", []):
        what, hr, text = call["what"], call.get("hr"), call.get("text") or ""
        if what == "restore":
            continue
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
        if hr != 0 and any(p.matches("-200, " + text) for p in (STOP_SINGLE, STOP_STANDARD)):
            named = cause_of(text)
            may = sorted({c for who, frm, to, c in causes if who != "bus" and frm <= call["t1"] and to >= call["t0"]})
            if named not in may:
                findings.append(Finding("bus", RULE_CAUSE, "%s at %.3f s failed naming %r, which %s" % (
                    what, call["t0"], named, "ran nowhere while it waited (what may have run: %s)" % (
                        ", ".join(may) if may else "nothing"))))
        if what == "TERMinate" and hr == 0:
            if not ex or ex.get("killed") or ex["t"] - call["t1"] > run["end_bound"]:
                findings.append(Finding("bus", RULE_BUS, "TERMinate succeeded at %.3f s and the program ran on" %
                                        call["t1"]))
        if what == "SINGle" and hr == 0 and call.get("traces") is not None:
            # From the averaging's restart the call made first, where it did.
            t_read, t0 = call["t_read"], call.get("restart_t0", call["t0"])
            others = [w for w in alters if w[0] != "bus" and w[1] <= t_read and w[2] >= t0]
            if others or overlaps(windows["transforms"], t0, t_read) or (
                    "restart_t0" not in call and overlaps(windows["averages"], t0, t_read)):
                continue
            traces = [(n, p, [complex(v[2 * i], v[2 * i + 1]) for i in range(len(v) // 2)])
                      for n, p, v in call["traces"]]
            why = judge_traces(run, generation_at(run, call["t0"]), t_read, traces)
            if why:
                findings.append(Finding("bus", RULE_BUS, "SINGle succeeded at %.3f s, yet %s" % (call["t1"], why)))
    return findings


# ---------------------------------------------------------------------------
# The scripted rounds (contract_driver.Rounds): each meets a wait of one
# form with one cutter of a family (contract_table.FAMILIES) whose doing
# the README fixes, so that what the wait reads is judged apart from its
# data: a cutter that stops the work it met measuring (the cutter's line
# read MEAS right before it) is named by the wait's stop; one that leaves
# it be lets it complete; a wait for a trigger state alone ends only as
# that state comes (after the cutter where its family may bring it, else
# after the round's own start), or where the internal source makes WAIT
# impossible, naming who brought it.


class RoundPart:
    """A part of a round in a client's transcript: its line, and each of
    its units with the outcome the explanation gave it and its reply."""

    def __init__(self, tr, line, steps):
        self.tr, self.line, self.steps = tr, line, steps

    def outcome(self, kind):
        return next((o for u, o, ri in self.steps if u.kind == kind), None)

    def reply_after(self, kind):
        """The first reply of a query after the unit of the kind."""
        seen = False
        for u, o, ri in self.steps:
            if seen and ri is not None:
                return self.tr.replies[ri]
            seen = seen or u.kind == kind
        return None

    def first_reply(self):
        return next((self.tr.replies[ri] for u, o, ri in self.steps if ri is not None), None)


def round_part(transcripts, trails, client, rid, part):
    """The part of round rid in a client's transcript (None where the
    client sent none or its transcript has no explanation that far)."""
    tr = transcripts.get(client)
    if tr is None:
        return None
    line = next((ln for ln in tr.lines if ln.meta.get("round") == rid and ln.meta.get("part") == part), None)
    if line is None:
        return None
    steps = [(u, o, ri) for ln, u, o, ri in trails.get(client, []) if ln is line and u is not None]
    return RoundPart(tr, line, steps) if steps else None


def measured_after(run, g_lo, t_read, traces, t):
    """The first point of traces (read at t_read after a sweep begun with
    generation g_lo in place) measured after moment t, as (trace, point,
    generation); None."""
    g_hi, g_t = generation_begun(run, t_read), generation_begun(run, t)
    for n, parameter, values in traces:
        if parameter not in ("S11", "S21", "S12", "S22"):
            continue
        gens, _ = assign(parameter, values, g_lo, g_hi)
        late = [i for i, g in enumerate(gens) if g is not None and g > g_t]
        if late:
            return n, late[0], gens[late[0]]
    return None


def round_waiter(run, r, transcripts, trails, calls):
    """How a round's wait ended: (outcome: "completed", "stopped" or None
    for anything else, the stop's text, the moment of its answer, the
    traces it read as (g_lo, t_read, traces) or None, the lines and
    replies to show)."""
    if r["waiter"] == "bus":
        call = next((c for c in calls if c.get("round") == r["id"] and c.get("part") == "wait"), None)
        if call is None or call.get("hr") is None:
            return None, None, None, None, [], []
        if call["hr"] == 0:
            data = (generation_at(run, call["t0"]), call["t_read"], [
                (n, p, [complex(v[2 * i], v[2 * i + 1]) for i in range(len(v) // 2)]) for n, p, v in call["traces"]]) \
                if call.get("traces") is not None else None
            return "completed", None, call["t1"], data, [], []
        return "stopped", "-200, " + (call.get("text") or ""), call["t1"], None, [], []
    wait = round_part(transcripts, trails, r["waiter"], r["id"], "wait")
    if wait is None:
        return None, None, None, None, [], []
    outcome = wait.outcome(WAIT)
    error = round_part(transcripts, trails, r["waiter"], r["id"], "error")
    err = error.first_reply() if error else None
    lines = [wait.line] + ([error.line] if error else [])
    if outcome == "completed":
        answer = wait.reply_after(WAIT)
        read = line_traces(wait.tr, wait.steps) if wait.line.meta.get("judged") else None
        data = (generation_at(run, wait.line.t_sent), read[3], read[1]) if read else None
        return "completed", None, answer.t if answer else None, data, lines, [answer] if answer else []
    if outcome and outcome.startswith("stopped by") and outcome != "stopped by the end":
        return "stopped", err.text if err else None, err.t if err else None, None, lines, [err] if err else []
    return None, None, None, None, lines, []


def round_cut(r, transcripts, trails, calls):
    """The round's cut: (whether it was carried out or refused (None where
    it never ran), the trigger state read right before it (a client's cut;
    None for the bus's), when it was sent, when it had surely run, its
    lines)."""
    if r["road"] == "bus":
        call = next((c for c in calls if c.get("round") == r["id"] and c.get("part") == "cut"), None)
        if call is None or call.get("hr") is None:
            return None, None, None, None, []
        return call["hr"] == 0, None, call["t0"], call.get("t1"), []
    cut = round_part(transcripts, trails, r["cutter"], r["id"], "cut")
    if cut is None:
        return None, None, None, None, []
    probe = cut.first_reply()
    unit = next((u for u, o, ri in cut.steps if u.kind not in (CLS, CHANQ, OPCQ)), None)
    outcome = next((o for u, o, ri in cut.steps if u is unit), None)
    if outcome is None:
        return None, None, None, None, [cut.line]
    return outcome in ("run", "completed"), probe.text if probe else None, cut.line.t_sent, cut.line.done_by, \
        [cut.line]


class RoundSeen:
    """What a round shows: its record and family, how its wait ended
    (round_waiter) and its cut (round_cut), the lines to show."""

    def __init__(self, run, r, transcripts, trails, calls):
        self.r, self.family = r, ct.FAMILY[r["family"]]
        self.what = "round %s (%s cut by %s, of the family %s: %s)" % (r["id"], r["form"], r["member"],
                                                                      self.family.name, self.family.does)
        self.outcome, self.text, self.t_answer, self.data, lines, self.replies = round_waiter(
            run, r, transcripts, trails, calls)
        self.took, self.probe, self.t_cut, self.t_ran, cut_lines = round_cut(r, transcripts, trails, calls)
        self.lines = lines + cut_lines

    def finding(self, detail):
        return Finding(self.r["waiter"], RULE_ROUND, "%s: %s" % (self.what, detail), lines=self.lines,
                       replies=self.replies)


def judge_work_round(run, seen):
    """A round whose wait is for a sweep (or a standard's): the data holds
    the round's stimulus; met measuring, a cutter that stops the work is
    named by the wait's stop, one that leaves it be lets it complete."""
    r, outcome, text, data, probe = seen.r, seen.outcome, seen.text, seen.data, seen.probe
    expect = seen.family.stops[r["kind"]]
    # A client reads its traces in the wait's own line, nothing between;
    # the bus reads them in calls of their own, after which the cutter may
    # have run where it did not meet the sweep measuring.
    short = next(((n, len(v)) for n, p, v in data[2] if len(v) != ct.ROUND_POINTS), None) if data else None
    if outcome == "completed" and short and (r["waiter"] != "bus" or probe == "MEAS"):
        return seen.finding("the wait completed, yet trace %d holds %d points where the round's sweep has %d: the "
                            "data is of a sweep the cutter began, not of the one waited for"
                            % (short[0], short[1], ct.ROUND_POINTS))
    # A cut the program refused stops nothing; one that met no sweep
    # measuring tells nothing.
    if expect is None or (expect and not seen.took) or (probe is not None and probe != "MEAS"):
        return None
    if expect and outcome == "completed":
        if probe is None:
            # The bus's cut reads no state in its call: the data says
            # whether the sweep measured on past it.
            late = measured_after(run, data[0], data[1], data[2], seen.t_ran) if data and seen.t_ran else None
            if not late:
                return None
            met = "trace %d point %d was measured after it had run (generation %d)" % late
        else:
            met = "its line read MEAS right before it"
        return seen.finding("the cutter ran while the wait's sweep measured (%s), yet the wait completed: it must "
                            "end with -200 naming %s" % (met, r["cause"]))
    if expect and outcome == "stopped" and (text is None or cause_of(text) != r["cause"]):
        return seen.finding("the wait read stopped naming %r, not %s, which ran while its sweep measured" % (
            cause_of(text) if text else None, r["cause"]))
    if not expect and outcome == "stopped":
        return seen.finding("the wait read stopped (%r), yet the cutter leaves a measuring sweep be" % text)
    return None


def judge_state_round(seen, close):
    """A round whose wait is for a trigger state alone: where the cutter
    brought the internal source a wait for WAIT ends naming it; nothing
    else stops it, and it reads success only once something that may
    bring the state was sent (the cutter, where its family may; the
    round's own start, close)."""
    r, family, outcome, text = seen.r, seen.family, seen.outcome, seen.text
    target = r["target"]
    if family.internal and target == "WAIT" and seen.took:
        if outcome == "stopped" and text is not None and cause_of(text) == r["cause"]:
            return None
        return seen.finding("the cutter brought the internal source while the wait for WAIT waited, yet it %s: it "
                            "must end with -200 naming %s" % (
                                "completed" if outcome == "completed" else "read %r" % text, r["cause"]))
    if outcome == "stopped":
        return seen.finding("the wait for %s alone read stopped (%r): nothing but the end, a lost analyzer or the "
                            "internal source ends it" % (target, text))
    brings = family.brings is None or target in family.brings
    t_close = close.line.t_sent if close else None
    moments = [t for t in (seen.t_cut if brings else None, t_close) if t is not None]
    allowed = min(moments) if moments else None
    if seen.t_answer is not None and (allowed is None or seen.t_answer < allowed):
        return seen.finding("the wait for %s read success at %.3f s, before anything that brings %s was sent (the "
                            "cutter brings %s; the round's own start was sent at %s)" % (
                                target, seen.t_answer, target,
                                "any" if family.brings is None else " or ".join(family.brings) or "none",
                                fmt_t(t_close)))
    return None


def judge_round(run, r, transcripts, trails, calls):
    """The finding of one round, or None."""
    seen = RoundSeen(run, r, transcripts, trails, calls)
    if seen.took is None or seen.outcome is None:
        return None
    if r["kind"] != "state":
        return judge_work_round(run, seen)
    close = round_part(transcripts, trails, r["cutter"], r["id"], "close")
    if close:
        seen.lines.append(close.line)
    return judge_state_round(seen, close)


def check_rounds(run, transcripts, trails):
    by_name = {tr.name: tr for tr in transcripts}
    calls = (run.get("bus") or {}).get("calls", [])
    return [f for f in (judge_round(run, r, by_name, trails, calls) for r in run.get("rounds", [])) if f]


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
    bus = run.get("bus") or {}
    findings = []
    summary = {"clients": len(transcripts), "lines": sum(len(t.lines) for t in transcripts),
               "replies": sum(len(t.replies) for t in transcripts)}
    # First pass: any other client's command may have stopped a wait, named
    # in any words; the explanations tell when each line had run.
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
    # Second pass: a stop must have a cause that may have run meanwhile;
    # third: it names one of them.
    causes = cause_windows(transcripts, bus)
    some = Context(run, causes)
    named = Context(run, causes, naming=True)
    passes = ((some, RULE_STOP, "a wait reads stopped where nothing could have stopped it: "),
              (named, RULE_CAUSE, "a stop names what did not run while it waited: "))
    for tr in transcripts:
        if tr.name not in complete:
            continue
        for ctx, rule, why in passes:
            trail, finding = explain(ctx, tr)
            if finding:
                finding.rule, finding.detail = rule, why + finding.detail
                findings.append(finding)
                break
        else:
            trails[tr.name] = trail
    windows = {kind: transform_windows(transcripts, bus, kind) for kind in ("transforms", "averages", "reorders")}
    stops = sure_stops(run, transcripts, trails)
    summary["sweeps judged"] = summary["sweeps not judged"] = 0
    for tr in transcripts:
        found, judged, skipped = check_data(run, tr, trails[tr.name], windows, stops)
        findings.extend(found)
        summary["sweeps judged"] += judged
        summary["sweeps not judged"] += skipped
        f = check_bound(run, tr, trails[tr.name], stops)
        if f:
            findings.append(f)
    findings.extend(check_rounds(run, transcripts, trails))
    summary["rounds"] = len({r["id"].split(".")[0] for r in run.get("rounds", [])})
    findings.extend(check_end(run))
    findings.extend(check_bus(run, alter_windows(transcripts, bus), windows, causes))
    summary["stops read"] = sum(1 for trail in trails.values() for _, u, o, _ in trail if o.startswith("stopped"))
    return findings, summary
