"""A seeded random run of the built program with real clients and a real
end, recorded for contract_checker.py.

The program runs in a temporary program folder of its own, invisible on
the offscreen platform, with the SCPI socket on, on two simulated analyzers
at realistic speed joined by a two-port from a watched rig file. The rig
file is rewritten with the next generation's two-port every RIG_PERIOD for
the whole run (and before each single sweep a client asks for), so that
the data tells when each point was measured: which sweep it came from
(contract_checker.device).

A run begins with the scripted rounds it is given (Rounds): for families
of cutters, a wait of a form met by one cutter of the family, alone on the
program. Then a seed draws everything the run does: 1 to 4 SCPI clients on
raw sockets,
each with a role (a worker that starts sweeps in every way the README
names and waits for them in every form of wait, reading what they
measured; a meddler that sends other commands while a sweep runs: every
command of the command table that acts is one it may send, with
parameters drawn from its descriptors; a reader that queries and floods
dozens of lines), the bus client (single sweeps, and every member of the
automation tree that acts), the road to the end and its moment. Each
client's lines are split into writes at random places with random pauses,
and it queues lines behind its waits. Every write and read is recorded with
its moment, and so are the generations, the bus calls, the end and the
exit."""
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from e2e_program import free_port, sanitizer_report, wait_listening, write_text  # noqa: E402
import contract_checker as cc  # noqa: E402
import contract_table as ct  # noqa: E402

# An identity (the reply of *IDN?): four fields, the first a name.
IDENTITY = re.compile(r"^[A-Za-z][^,]*,[^,]*,[^,]*,[^,]*$")
SANITIZED = any(os.environ.get(v) for v in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
SETUP = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n"
# The stimulus a client may choose: 0.2 s to 2 s a pass (201 points at
# 100 Hz; twice that for a channel measuring from both ports).
POINTS = ct.POINTS
BANDWIDTHS = ct.BANDWIDTHS
STARTS = (100e6, 300e6, 1e9)
STOPS = (2e9, 3e9, 5e9)
LONGEST_SWEEP = 4.5
# A wait ends within its sweep and this much more; the program ends within
# this long of the end sent to it.
BOUND = LONGEST_SWEEP + 30
END_BOUND = 60 if SANITIZED else 30
STATE = ct.STATE
# How often the rig's device under test changes.
RIG_PERIOD = 0.05
# Runs side by side in one process: a copy of the program open for writing
# while another run starts a process would be inherited by that process
# until it runs its program, and the copy could not be run then (ETXTBSY).
SPAWN = threading.Lock()

# The program's tables: every command and member that acts is a cutter,
# but those that end the program or wreck the run (contract_table.EXCLUDED).
TABLE = ct.command_table()
MEMBERS = ct.MemberTable()
CUTTERS = [c for c in TABLE.acting() if c.header not in ct.EXCLUDED]
BUS_CUTTERS = [(chain, m) for chain, m in MEMBERS.acting(TABLE) if not ct.member_excluded(m)]
# The commands the README names as stopping a single sweep (another
# client's ABOR, INIT:CONT OFF, *RST, SYST:PRES, TRIG:SOUR, a change of the
# stimulus or of the traces, a state recall) and the ways of starting one:
# half of the cutters come from them, the other half from the whole table.
README_STOPS = ("ABORt", "INITiate:CONTinuous", "INITiate:IMMediate", "*RST", "SYSTem:PRESet",
                "TRIGger:SEQuence:SOURce", "TRIGger:SEQuence:IMMediate", "*TRG", "TRIGger:SEQuence:SINGle",
                "SENSe:FREQuency:STARt", "SENSe:FREQuency:STOP", "SENSe:FREQuency:CENTer", "SENSe:FREQuency:SPAN",
                "SENSe:SWEep:POINts", "SENSe:BANDwidth:RESolution", "CALCulate:PARameter:COUNt",
                "CALCulate:PARameter:DEFine", "MMEMory:LOAD:STATe")
STOP_CUTTERS = [c for c in CUTTERS if c.header in README_STOPS]
BUS_STOP_CUTTERS = [(chain, m) for chain, m in BUS_CUTTERS
                    if m.path in ct.SURE_STOP_MEMBERS or (m.twin_put and TABLE.find(
                        m.twin_put.replace("[", "").replace("]", "").replace("#", "")).header in README_STOPS)]


def touchstone(s):
    """A two-port file of constant S-parameters (s: device())."""
    rows = ["# HZ S RI R 50"]
    for f in (1e6, 1e9, 20e9):
        rows.append("%g %s" % (f, " ".join("%.9f %.9f" % (s[p].real, s[p].imag) for p in ("S11", "S21", "S12", "S22"))))
    return "\n".join(rows) + "\n"


class Recorder:
    """Moments, in seconds since the run began."""

    def __init__(self):
        self.t0 = time.monotonic()

    def now(self):
        return time.monotonic() - self.t0


class Rig:
    """The watched rig file and its generations: [g, the moment its write
    began, the moment the file was in place]."""

    def __init__(self, folder, rec):
        self.folder, self.rec = folder, rec
        self.lock = threading.Lock()
        self.g = 0
        self.generations = []
        self.written = set()

    def text(self, g):
        return ("[Rig]\nSpeed=Realistic\nWatch=1\nNoise=0\n; generation %d\n"
                "[Analyzer 0]\nModel=0\nSerial=1001\n[Analyzer 1]\nModel=0\nSerial=1002\n"
                "[Link 0]\nA=0 B=1 Kind=File File=%s\n" % (g, self.device_file(g)))

    def device_file(self, g):
        """The two-port file of generation g (one for each device, written
        once)."""
        name = "device_%d_%d_%d.s2p" % cc.device_code(g)
        if name not in self.written:
            write_text(os.path.join(self.folder, "System", name), touchstone(cc.device(g)))
            self.written.add(name)
        return name

    def next(self):
        """Writes the next generation; returns its number once the file is
        in place."""
        with self.lock:
            self.g += 1
            text = self.text(self.g)
            t0 = self.rec.now()
            write_text(os.path.join(self.folder, "System", "SimRig.ini"), text)
            self.generations.append([self.g, t0, self.rec.now()])
            return self.g

    def run(self, stop):
        """A new generation every RIG_PERIOD until stop is set."""
        while not stop.wait(RIG_PERIOD):
            self.next()


class ScpiClient:
    """A client on a raw socket: every write and every read recorded with
    its moment."""

    def __init__(self, name, port, rec, rnd):
        self.name, self.rec, self.rnd = name, rec, rnd
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.settimeout(None)
        self.writes, self.reads, self.lines = [], [], []
        self.closed = None
        self.failure = None
        self.expected = 0
        # The *IDN? units sent and the identities read: every line before
        # the last *IDN? has run once its identity is read (settle()).
        self.idn_sent = self.idn_read = 0
        # A single sweep sent with lines queued behind it, no reply since.
        self.in_sweep = False
        self.lock = threading.Lock()
        self.send_lock = threading.Lock()
        self.got_line = threading.Condition(self.lock)
        self.received = 0
        self.partial = ""
        self.reader = threading.Thread(target=self.read_all, daemon=True)
        self.reader.start()

    def read_all(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError as e:
                self.failure = str(e)
                chunk = b""
            t = self.rec.now()
            with self.lock:
                if not chunk:
                    self.closed = t
                    self.got_line.notify_all()
                    return
                text = chunk.decode("latin-1")
                self.reads.append([t, text])
                self.received += text.count("\n")
                self.partial += text
                *done, self.partial = self.partial.split("\n")
                self.idn_read += sum(1 for line in done if IDENTITY.match(line))
                if "\n" in text:
                    self.in_sweep = False
                self.got_line.notify_all()

    def send(self, lines, metas=None, split=True, pause=0.2):
        """Sends lines (without their line ends) as one stream, cut into
        writes at random places with pauses up to pause seconds between
        them. False when the connection refused the bytes."""
        text = "".join(line + "\n" for line in lines)
        metas = metas or [{}] * len(lines)
        cuts = []
        if split and len(text) > 1:
            n = self.rnd.choice((0, 0, 1, 1, 2, 3, 5))
            cuts = sorted(self.rnd.sample(range(1, len(text)), min(n, len(text) - 1)))
        pieces = [text[a:b] for a, b in zip([0] + cuts, cuts + [len(text)])]
        units = [u for line in lines for u in cc.split_units(line)]
        # One stream at a time: the activity and the lines after the end
        # never interleave their bytes.
        with self.send_lock:
            with self.lock:
                self.lines.extend(metas)
                self.expected += sum(1 for u in units if u.query)
                self.idn_sent += sum(1 for u in units if u.kind == cc.IDNQ)
            for i, piece in enumerate(pieces):
                if i:
                    time.sleep(self.rnd.uniform(0, pause) if self.rnd.random() < 0.8 else self.rnd.uniform(0, 1.0))
                t0 = self.rec.now()
                try:
                    self.sock.sendall(piece.encode("latin-1"))
                except OSError as e:
                    self.failure = "write: %s" % e
                    return False
                self.writes.append([t0, self.rec.now(), piece])
        return True

    def wait_for(self, done, seconds):
        """Waits under the lock until done() (or the seconds passed, or the
        connection closed); done() at the end."""
        end = time.monotonic() + seconds
        with self.lock:
            while not done() and self.closed is None:
                left = end - time.monotonic()
                if left <= 0:
                    break
                self.got_line.wait(left)
            return done()

    def wait_replies(self, seconds):
        """Waits until every reply the client expects has come (or the
        seconds passed, or the connection closed); True when they came."""
        return self.wait_for(lambda: self.received >= self.expected, seconds)

    def settle(self, seconds):
        """Sends *IDN? on a line of its own and waits until its identity is
        read (or the seconds passed, or the connection closed): every line
        sent before it has run then, whatever queries were refused on the
        way. True when it came."""
        if not self.send(["*IDN?"], split=False):
            return False
        if not self.wait_for(lambda: self.idn_read >= self.idn_sent, seconds):
            return False
        self.resync()
        return True

    def resync(self):
        """Counts a query that got no line (a refused one) as answered."""
        with self.lock:
            self.expected = self.received

    def replies(self):
        """Every reply line read so far."""
        with self.lock:
            text = "".join(t for _, t in self.reads)
        return text.split("\n")[:-1]

    def last_reply(self):
        with self.lock:
            text = "".join(t for _, t in self.reads)
        lines = text.split("\n")
        return lines[-2] if len(lines) >= 2 else None

    def ask(self, line, seconds=5.0, split=None):
        """A line whose last unit is a query; its answer, or None. The
        replies still expected come first (a query refused earlier never
        answers: counted as answered after a moment). The line is cut into
        writes now and then (split None), or as split says."""
        if not self.wait_replies(0.5):
            self.resync()
        if not self.send([line], split=self.rnd.random() < 0.3 if split is None else split, pause=0.05):
            return None
        if self.wait_replies(seconds):
            return self.last_reply()
        self.resync()
        return None

    def idle(self):
        with self.lock:
            return self.received >= self.expected or self.closed is not None

    def record(self):
        with self.lock:
            return {"writes": list(self.writes), "reads": list(self.reads), "lines": list(self.lines),
                    "closed": self.closed, "failure": self.failure}

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


# The reads that follow a wait in its line, so that nothing runs between
# the wait's end and the reads: every trace's parameter and data, last the
# queue cleared of the reads of traces the channel does not have.
READS = [":CALC1:PAR:COUN?"] + [u for n in range(1, 5) for u in (":CALC1:PAR%d:DEF?" % n,
                                                                 ":CALC1:TRAC%d:DATA:SDAT?" % n)] + ["*CLS"]
# How a client learns that a wait completed: *OPC? ("1", then *ESR?: 0 says
# the start was taken without an error), *WAI and *OPC?, or SYST:ERR? ("0,
# No error"). A judged line's success claims every trace holds data of the
# sweep it waited for.
CLAIMS = (["*OPC?", "*ESR?"], ["*WAI", "*OPC?", "*ESR?"], [":SYST:ERR?"], ["*ESR?"])
QUERIES = ["*IDN?", ":SYST:ERR?", "*ESR?", ":TRIG:STAT?", "*OPC?", ":CALC1:PAR:COUN?", ":SENS1:SWE:POIN?",
           ":TRIG:SOUR?", ":INIT:CONT?", ":SENS1:FREQ:STAR?", ":CALC1:PAR1:DEF?", ":CALC1:TRAC1:DATA:SDAT?"]
RESTORE = ":TRIG:SOUR BUS;:INIT:CONT ON"
# The last rounds of a patient run: the forms of wait, and what stops it.
FINAL_FORMS = ("single", "plain", "state", "acquire")
FINAL_CUTS = (None, ":TRIG:SOUR INT", ":SYST:PRES", ':MMEM:LOAD "%s"' % STATE, ":ABOR", ":INIT:CONT OFF", "*RST")
HELD_INT = ":TRIG:SOUR INT;:INIT:CONT OFF"
HELD_BUS = ":TRIG:SOUR BUS;:INIT:CONT OFF"

# The ways of starting a sweep the README names, each from the trigger
# configuration it starts from (and the state that configuration rests in),
# with the trigger states a wait may then wait for and when each comes:
# "end" with the sweep's completion (a success then claims the sweep's
# data), "begin" as the sweep begins, "refused" never on that configuration
# (the wait is refused at once), None not by the sweep started (another
# client's start may bring it: no bound).
WAYS = (
    ("TRIG", RESTORE, "WAIT", [":TRIG"], {"WAIT": "end", "MEAS": "begin"}),
    ("*TRG", RESTORE, "WAIT", ["*TRG"], {"WAIT": "end", "MEAS": "begin"}),
    ("TRIG:SING", RESTORE, "WAIT", [":TRIG:SING"], {"WAIT": None, "MEAS": None}),
    ("INIT on the internal source", HELD_INT, "HOLD", [":INIT"], {"HOLD": "end", "MEAS": "begin", "WAIT": "refused"}),
    ("INIT and TRIG on the bus source", HELD_BUS, "HOLD", [":INIT", ":TRIG"], {"HOLD": "end", "MEAS": "begin"}),
    ("INIT:CONT ON", HELD_INT, "HOLD", [":INIT:CONT ON"], {"MEAS": "begin", "WAIT": "refused"}),
)


def judged_single_line(own, claim):
    """A judged single sweep's line: the client's own units, the averaging
    restarted right before the trigger (the sweep then holds its own
    readings alone, averaging or not), the claim of its success and the
    reads of every trace."""
    return ";".join(list(own) + ["*CLS", "*ESR?", ct.AVERAGE_RESTART, ":TRIG:SING"] + claim + READS)


def judged_state_line(way, target, claim, g, meta=None):
    """A judged trigger state's line after a way of starting a sweep (and
    its meta): the configuration set again, the averaging restarted and
    whatever another client started stopped before the start, the trigger
    state read right after the start, the claim, the reads."""
    name, config, rest, start, targets = way
    units = ["*CLS", config, ct.AVERAGE_RESTART, ":ABOR"] + start + [":TRIG:STAT?", ":TRIG:WAIT %s" % target] + \
        claim + READS
    return [";".join(units)], [dict({"gen": g, "judged": "state", "way": name, "target": target,
                                     "brings": targets[target]}, **(meta or {}))]


def traces_line(rnd):
    """A client's own change of the channel's traces (the second source
    port among them now and then)."""
    k = rnd.choice((1, 2, 2, 3, 4))
    units = [":CALC1:PAR:COUN %d" % k]
    for n in range(2, k + 1):
        units.append(":CALC1:PAR%d:DEF %s" % (n, rnd.choice(("S21", "S21", "S11", "S22", "S12"))))
    return units


def cutter(rnd, n=0):
    """A unit of a command that acts, drawn from the command table (half of
    the time among those the README names as stopping a sweep), its
    parameters drawn from its descriptors; and the command."""
    cmd = rnd.choice(STOP_CUTTERS if rnd.random() < 0.5 else CUTTERS)
    return ct.draw_unit(cmd, rnd, n=n), cmd


class Activity:
    """What one client does, by its role, until told to stop. Its plan
    (which commands, in which order) comes from the seed alone; only how
    long it polls and waits depends on the program."""

    WEIGHTS = {
        "worker": (("judged", 5), ("plain", 4), ("queries", 2), ("restore", 2), ("traces", 1), ("acquire", 1),
                   ("flood", 1), ("state wait", 3), ("status", 1)),
        "meddler": (("meddle", 8), ("restore", 3), ("queries", 2), ("judged", 1), ("flood", 1), ("status", 1)),
        "reader": (("queries", 5), ("flood", 3), ("status", 2), ("judged", 1), ("plain", 1)),
        "mixed": (("judged", 3), ("plain", 2), ("meddle", 2), ("restore", 2), ("queries", 2), ("flood", 1),
                  ("acquire", 1), ("status", 1), ("traces", 1), ("state wait", 2)),
    }

    def __init__(self, run, client, role, plan):
        self.run, self.c, self.role = run, client, role
        self.plan = plan
        self.jit = client.rnd
        self.drawn = 0

    def loop(self):
        names = [w[0] for w in self.WEIGHTS[self.role]]
        weights = [w[1] for w in self.WEIGHTS[self.role]]
        while not self.run.quiet.is_set() and not self.run.final.is_set() and self.c.closed is None:
            getattr(self, self.plan.choices(names, weights)[0].replace(" ", "_"))()
            self.run.final.wait(self.jit.uniform(0, 0.4))
        if self.run.final.is_set() and not self.run.quiet.is_set() and self.c.closed is None:
            self.last()

    def last(self):
        """The last things of a patient run: round after round, one
        worker's wait (a single sweep, a trigger state that its own start
        brings, a standard's acquisition) and one meddler's stop of it, or
        nothing else; each round waits until the worker's lines are all
        answered, however long, so that a wait left waiting shows."""
        for i, f in enumerate(self.run.final_rounds):
            form, cut, ports = f["form"], f["cut"], f["ports"]
            sent, done = self.run.round_sent[i], self.run.round_done[i]
            if self is self.run.final_meddler and self.run.final_waiter is not None:
                if not sent.wait(BOUND + 30):
                    return
                if f["bare"]:
                    # A wait for the state alone: the cut (nothing measures),
                    # then the sweep started again unless the cut made the
                    # state impossible, which ends the wait.
                    time.sleep(self.jit.uniform(0.2, 0.6))
                    if cut:
                        self.c.send([cut + ";*OPC?"])
                        self.c.settle(BOUND)
                    if not cut or TABLE.find(cut.split()[0]).header not in ct.BRINGS_INTERNAL:
                        time.sleep(self.jit.uniform(0.2, 1.0))
                        self.c.send([RESTORE + ";*OPC?"])
                elif cut:
                    self.until_state("MEAS", 5)
                    time.sleep(self.jit.uniform(0, 0.3))
                    self.c.send([cut + ";*OPC?"])
                    self.c.settle(BOUND)
                done.wait(2 * BOUND + 30)
            elif self is self.run.final_waiter:
                # A sweep of two seconds (one source port of the channel, or
                # two), the trigger waiting for it.
                self.c.settle(BOUND)
                setup = [RESTORE, ":SENS1:SWE:POIN 201;:SENS1:BAND 100"]
                if ports:
                    setup.append(":CALC1:PAR:COUN 2;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S22")
                self.c.send([";".join(setup) + ";*OPC?"])
                self.c.settle(BOUND)
                if form == "single":
                    self.until_state("WAIT", 3)
                    self.judged_single(f["claim"])
                elif form == "plain":
                    self.until_state("WAIT", 3)
                    g = self.run.rig.next()
                    self.c.send(["TRIG:SING;*OPC?", "SYST:ERR?"], [{"gen": g}, {}])
                elif form == "state" and f["bare"]:
                    # The wait state from a held bus trigger: it comes once
                    # someone starts the sweep again, and never once the
                    # source is internal.
                    self.c.send([HELD_BUS + ";*OPC?"])
                    self.until_state("HOLD", 3)
                    self.c.send([":TRIG:STAT?;:TRIG:WAIT WAIT;*OPC?", "SYST:ERR?"])
                elif form == "state":
                    self.judged_state(f["way"], f["target"], f["claim"])
                else:
                    # A standard's acquisition: its sweep stopped as well.
                    self.until_state("WAIT", 3)
                    g = self.run.rig.next()
                    self.c.send([":SENS1:CORR:COLL:ACQ:%s 1;*OPC?" % self.plan.choice(("OPEN", "SHOR", "LOAD")),
                                 "SYST:ERR?"], [{"gen": g}, {}])
                sent.set()
                self.c.settle(BOUND + 5)
                done.set()

    def patience(self):
        # A script that reads each reply, or one that queues lines behind
        # a wait.
        self.c.wait_replies(self.plan.choice((0, 0.2, 2, 5, 10)))

    def until_state(self, state, seconds):
        """Polls the trigger state until it reads state (or the seconds
        passed)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and not self.run.quiet.is_set():
            if self.c.ask(":TRIG:STAT?", 3) == state:
                return True
            time.sleep(self.jit.uniform(0.02, 0.1))
        return False

    def judged_single(self, claim, own=()):
        """A single sweep, its success claimed and the data read in its
        line."""
        self.c.send([judged_single_line(own, claim)], [{"gen": self.run.rig.next(), "judged": "single"}])

    def judged_state(self, way, target, claim):
        """A way of starting a sweep from its configuration, then a wait for
        a trigger state, its success claimed and the data read in its
        line. The line sets the configuration again (nothing changes where
        it is in force) and stops whatever another client started, so that
        its own start is taken (a "*TRG" or an "INIT" that is not taken
        says nothing); it reads the trigger state right after the start:
        "MEAS" says the sweep it started runs."""
        self.c.wait_replies(10)
        self.c.send([way[1] + ";*OPC?"])
        self.until_state(way[2], 3)
        self.c.send(*judged_state_line(way, target, claim, self.run.rig.next()))

    def judged(self):
        settle, poll, own = self.plan.random() < 0.7, self.plan.random() < 0.6, self.plan.random() < 0.2
        if settle:
            self.c.wait_replies(10)
        if poll:
            self.until_state("WAIT", self.plan.uniform(0.5, 3))
        self.judged_single(self.plan.choice(CLAIMS), traces_line(self.plan) if own else ())
        self.patience()

    def plain(self):
        """A script's single sweep: its lines of their own, or the sweep
        and *OPC? in one line, with queries queued behind it."""
        form = self.plan.choice((["TRIG:SING", "*OPC?", ":SENS1:FREQ:STAR?"] + ["SYST:ERR?"] * 4,
                                 ["TRIG:SING;*OPC?", "SYST:ERR?"],
                                 ["TRIG:SING;*WAI", "SYST:ERR?", "*OPC?"],
                                 ["TRIG:SING", ":SENS1:FREQ:STAR?"] + ["SYST:ERR?"] * 4,
                                 ["TRIG:SING;:CALC1:PAR:COUN?", ":CALC1:TRAC1:DATA:SDAT?", "SYST:ERR?", "*OPC?"],
                                 ["TRIG:SING"] + [self.plan.choice(("SYST:ERR?", "SYST:ERR?", "*IDN?", ":TRIG:STAT?",
                                                                    ":SENS1:SWE:POIN?"))
                                                  for _ in range(self.plan.randint(10, 40))] + ["SYST:ERR?"]))
        self.until_state("WAIT", 3)
        g = self.run.rig.next()
        self.c.in_sweep = self.c.idle()
        self.c.send(form, [{"gen": g}] + [{}] * (len(form) - 1))
        self.patience()

    def state_wait(self):
        """A trigger state waited for after each way of starting a sweep,
        or (now and then) a bare wait for a state, queries behind it."""
        if self.plan.random() < 0.15:
            self.c.send([":TRIG:STAT?;:TRIG:WAIT %s;*OPC?" % self.plan.choice(("MEAS", "HOLD", "WAIT")), "SYST:ERR?"])
        else:
            way = self.plan.choice(WAYS)
            target = self.plan.choice(sorted(way[4]))
            self.judged_state(way, target, self.plan.choice(CLAIMS))
            self.c.send(["SYST:ERR?"])
        self.patience()

    def acquire(self):
        std = self.plan.choice(("OPEN", "SHOR", "LOAD"))
        g = self.run.rig.next()
        self.c.send([":SENS1:CORR:COLL:ACQ:%s 1;*OPC?" % std, "SYST:ERR?"], [{"gen": g}, {}])
        self.patience()

    def queries(self):
        lines = [";".join(self.plan.sample(QUERIES, self.plan.randint(1, 3))) for _ in range(self.plan.randint(1, 6))]
        self.c.send(lines)
        self.patience()

    def flood(self):
        """Dozens of lines queued at once."""
        n = self.plan.randint(16, 48)
        self.c.send([self.plan.choice(("SYST:ERR?", "*IDN?", "*OPC?", ":TRIG:STAT?")) for _ in range(n)])
        self.patience()

    def status(self):
        self.c.send([self.plan.choice(("*OPC", "*WAI", "*CLS", "*OPC;*ESR?", "*WAI;*OPC?")), "*ESR?;:SYST:ERR?"])
        self.patience()

    def restore(self):
        units = [RESTORE]
        if self.plan.random() < 0.6:
            units.append(":SENS1:SWE:POIN %d;:SENS1:BAND %d" % (self.plan.choice(POINTS),
                                                                self.plan.choice(BANDWIDTHS)))
        self.c.send([";".join(units) + (";*OPC?" if self.plan.random() < 0.6 else "")])
        self.patience()

    def restore_all(self):
        """Undoes whatever a cutter left in force: the preset, the
        contract's state, its trigger."""
        self.c.send([ct.RESTORE_ALL + ";*OPC?"], [{"restore": True}])
        self.patience()

    def traces(self):
        self.c.send([";".join(traces_line(self.plan)) + ";*OPC?"])
        self.patience()

    def meddle(self):
        """Watches the trigger and sends a command of the table while a
        sweep runs (and undoes what it left in force)."""
        self.drawn += 1
        unit, cmd = cutter(self.plan, self.drawn)
        units = [unit]
        if self.plan.random() < 0.6:
            units.append("*OPC?")
        restore = self.plan.random() < 0.5
        self.until_state("MEAS", self.plan.uniform(0.5, 4))
        time.sleep(self.jit.uniform(0, 0.6))
        self.c.send([";".join(units), ":SYST:ERR?"], [{"drawn": True}, {}])
        self.patience()
        if ct.transforms(cmd.header) or ct.averages(cmd.header):
            time.sleep(self.jit.uniform(0, 1.0))
            self.restore_all()
        elif restore:
            time.sleep(self.jit.uniform(0, 1.5))
            self.restore()

    def after_end(self):
        """Lines sent once the end was sent: single sweeps the end must
        refuse, settings, reads; the program may or may not receive
        them."""
        for i in range(self.plan.randint(1, 3)):
            if self.c.closed is not None:
                return
            pick = "sweep" if i == 0 and self.plan.random() < 0.9 else \
                self.plan.choice(("queries", "restore", "status", "sweep", "cut"))
            if pick == "sweep":
                self.c.send(["TRIG:SING;*OPC?", "SYST:ERR?", "*OPC?", "SYST:ERR?"], pause=0.05)
            elif pick == "cut":
                self.drawn += 1
                self.c.send([cutter(self.plan, self.drawn)[0], "SYST:ERR?"], [{"drawn": True}, {}], pause=0.05)
            else:
                getattr(self, pick)()


VT_I4, VT_R8, VT_BSTR, VT_BOOL, VT_ARRAY = 3, 5, 8, 11, 0x2000


def twin_of(mem):
    """The command of a member's text twin (None without one)."""
    if not mem.twin_put:
        return None
    return TABLE.find(mem.twin_put.replace("[", "").replace("]", "").replace("#", ""))


def bus_value(mem, kind, d, twin, rnd, n):
    """A value of a member's type, drawn as for its twin's descriptor d:
    valid mostly, now and then one the member refuses."""
    refuse = rnd.random() < 0.15
    timed = ct.TIMED.get(twin.header) if twin else None
    if kind in ("Long", "ULong", "Double"):
        if timed:
            numbers = [v for v in timed if re.match(r"^[-+\d.e]+$", v)]
            v = float(rnd.choice(numbers)) if numbers else 0.0
        else:
            unit = d.units[0] if d is not None and d.kind == "num" and d.units else \
                (d.number.units[0] if d is not None and d.number is not None and d.number.units else None)
            valid, refused = ct.NUMBERS.get(unit, ct.NUMBERS[None])
            v = rnd.choice(refused if refuse and not timed else valid)
        return int(v) if kind != "Double" else float(v)
    if kind == "Bool":
        return rnd.random() < 0.5
    if kind == "Text":
        if d is not None and d.kind == "choice" and d.alternatives:
            if refuse:
                return "NOPE"
            short, long_ = ct.mnemonic_forms(rnd.choice(d.alternatives))
            return short if rnd.random() < 0.6 else long_
        if d is not None and d.kind == "expr":
            return "S33" if refuse else rnd.choice(ct.PARAMETERS)
        if twin is not None:
            return ct.file_name(twin, rnd, n).strip("'\"")
        return "NOPE" if refuse else "contract"
    if kind == "Variant":
        return [float(x) for x in rnd.choice(((1, 2, 3), (0.5, 0.5), (1e9, 2e9)))]
    return None


class BusClient:
    """The automation client on the program's session bus, on a
    connection of its own: single sweeps with the data read right after,
    every member of the tree that acts (with values drawn as for its text
    twin) while a sweep runs, and TERMinate when it is the road to the
    end."""

    APP = "Arvel.Application"

    def __init__(self, address, rec, rnd):
        import dbus
        import dbus.bus
        self.dbus = dbus
        self.bus = dbus.bus.BusConnection(address)
        self.rec, self.rnd = rec, rnd
        self.calls = []
        self.paths = {}
        self.drawn = 0

    def ready(self, seconds=60):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.bus.name_has_owner(self.APP):
                try:
                    factory = self.bus.get_object(self.APP, "/", introspect=False)
                    reply = factory.CreateInstance(self.APP, dbus_interface="Ovra.Automation.ClassFactory")
                    if int(reply[0]) == 0:
                        self.app = str(reply[1])
                        return True
                except self.dbus.DBusException:
                    pass
            time.sleep(0.1)
        return False

    def var(self, kind, value):
        """A VARIANT, (qv), of a member's type."""
        d = self.dbus
        if kind in ("Long", "ULong"):
            return d.Struct((d.UInt16(VT_I4), d.Int32(value, variant_level=1)), signature="qv")
        if kind == "Double":
            return d.Struct((d.UInt16(VT_R8), d.Double(value, variant_level=1)), signature="qv")
        if kind == "Bool":
            return d.Struct((d.UInt16(VT_BOOL), d.Int16(-1 if value else 0, variant_level=1)), signature="qv")
        if kind == "Variant":
            wire = d.Struct((d.Array([d.Struct((d.Int32(0), d.UInt32(len(value))))], signature="(iu)"),
                             d.Array(value, signature="d")), signature="a(iu)ad", variant_level=1)
            return d.Struct((d.UInt16(VT_ARRAY | VT_R8), wire), signature="qv")
        return d.Struct((d.UInt16(VT_BSTR), d.String(value, variant_level=1)), signature="qv")

    def long(self, value):
        return self.var("Long", value)

    def invoke(self, path, name, flags, args=(), timeout=BOUND + 15):
        obj = self.bus.get_object(self.APP, path, introspect=False)
        return obj.Invoke(name, 0, flags, self.dbus.Array(list(args), signature="(qv)"),
                          dbus_interface="Ovra.Automation.Object", signature="siqa(qv)", timeout=timeout)

    def path(self, *chain):
        """The object at the end of chain ((name, args), ...) from the
        application object."""
        if chain in self.paths:
            return self.paths[chain]
        path = self.app
        for name, args in chain:
            reply = self.invoke(path, name, 2, [self.long(v) for v in args])
            if int(reply[0]) != 0:
                raise RuntimeError("%s: hr %x" % (name, int(reply[0]) & 0xFFFFFFFF))
            path = str(reply[1][1])
        self.paths[chain] = path
        return path

    def call(self, what, chain, name, flags, args=(), **record):
        """One recorded call: its result, or None where the bus answered
        instead of the program."""
        entry = dict({"what": what, "t0": self.rec.now(), "t1": None, "hr": None, "text": None}, **record)
        self.calls.append(entry)
        try:
            reply = self.invoke(self.path(*chain), name, flags, args)
        except Exception as e:  # noqa: BLE001 - the bus's own error: the program gone, a timeout
            entry["t1"] = self.rec.now()
            entry["transport"] = str(e)[:200]
            return None, entry
        entry["t1"] = self.rec.now()
        entry["hr"] = int(reply[0])
        entry["text"] = str(reply[5])
        return reply, entry

    def single(self, rig, tag=None):
        """The averaging restarted (the sweep then holds its own readings
        alone), a single sweep, and every trace read right after it."""
        _, restart = self.call("call", (("SCPI", ()), ("SENSe", (1,)), ("AVERage", ())), "CLEar", 1,
                               member="SENSe.AVERage.CLEar", value=None, sure_stop=False, transforms=False)
        g = rig.next()
        reply, entry = self.call("SINGle", (("SCPI", ()), ("TRIGger", ()), ("SEQuence", ())), "SINGle", 1,
                                 member="TRIGger.SEQuence.SINGle", **(tag or {}))
        entry["gen"] = g
        if restart.get("hr") == 0:
            entry["restart_t0"] = restart["t0"]
        if reply is None or int(reply[0]) != 0:
            return
        # The traces read right after: their parameter and data.
        try:
            calc = (("SCPI", ()), ("CALCulate", (1,)))
            count = int(self.invoke(self.path(*(calc + (("PARameter", ()),))), "COUNt", 2)[1][1])
            traces = []
            for n in range(1, min(count, 4) + 1):
                par = self.invoke(self.path(*(calc + (("PARameter", (n,)),))), "DEFine", 2)
                data = self.invoke(self.path(*(calc + (("TRACe", (n,)), ("DATA", ())))), "SDATa", 2)
                if int(par[0]) != 0 or int(data[0]) != 0:
                    return
                traces.append([n, str(par[1][1]), [float(v) for v in data[1][1][1]]])
            entry["traces"] = traces
            entry["t_read"] = self.rec.now()
        except Exception:  # noqa: BLE001 - the program went meanwhile
            return

    def state(self):
        try:
            reply = self.invoke(self.path(("SCPI", ()), ("TRIGger", ()), ("SEQuence", ())), "STATe", 2, timeout=5)
            return str(reply[1][1]) if int(reply[0]) == 0 else None
        except Exception:  # noqa: BLE001 - the program went meanwhile
            return None

    def meddle(self, run):
        """A member that acts, called while a sweep runs (half of the time
        one of those the README names as stopping a sweep), its values
        drawn as for its twin; what it leaves in force undone after."""
        self.drawn += 1
        chain, mem = self.rnd.choice(BUS_STOP_CUTTERS if self.rnd.random() < 0.5 else BUS_CUTTERS)
        twin = twin_of(mem)
        end = time.monotonic() + self.rnd.uniform(0.5, 3)
        while time.monotonic() < end and not run.quiet.is_set() and self.state() != "MEAS":
            time.sleep(0.05)
        steps = [("SCPI", ())]
        for child in chain:
            steps.append((child.name, tuple(1 if self.rnd.random() < 0.95 else 2 for _ in child.args)))
        args, descs = [], list(twin.params) if twin else []
        for i, (name, kind, optional) in enumerate(mem.args):
            d = descs[i] if i < len(descs) else None
            args.append((kind, bus_value(mem, kind, d, twin, self.rnd, self.drawn) if not optional else 1))
        value = None
        if mem.puts():
            d = descs[-1] if descs else None
            value = bus_value(mem, mem.type, d, twin, self.rnd, self.drawn)
            args.append((mem.type, value))
        self.act(steps, mem, args, value)
        if ct.member_transforms(mem.path) or ct.member_averages(mem.path):
            time.sleep(self.rnd.uniform(0, 1.0))
            self.restore_all()

    def act(self, steps, mem, args, value, **tag):
        """Calls a member that acts on the object steps lead to, with its
        arguments [(type, value)] (a put's value last), recorded with what
        the checker needs of it; the call's entry."""
        flags = 4 if mem.puts() else 1
        _, entry = self.call("call", tuple(steps), mem.name, flags, [self.var(k, v) for k, v in args],
                             member=mem.path, value=value if not isinstance(value, list) else "array",
                             sure_stop=bool(mem.path in ct.SURE_STOP_MEMBERS and
                                            ct.SURE_STOP_MEMBERS[mem.path](value)),
                             transforms=ct.member_transforms(mem.path), averages=ct.member_averages(mem.path), **tag)
        return entry

    def restore_all(self):
        """The preset, the contract's state and its trigger, through the
        bus, and what a preset leaves as it is: the sweep's direction and
        the analyzers' reference offsets (recorded as a restore where every
        call of it succeeded)."""
        entry = {"what": "restore", "t0": self.rec.now(), "t1": None, "ok": False}
        steps = ((("SCPI", ()), ("IEEE4882", ())), "RST", 1, []), \
            ((("SCPI", ()), ("MMEMory", ()), ("LOAD", ())), "STATe", 4, [self.var("Text", STATE)]), \
            ((("SCPI", ()), ("TRIGger", ()), ("SEQuence", ())), "SOURce", 4, [self.var("Text", "BUS")]), \
            ((("SCPI", ()), ("INITiate", (1,))), "CONTinuous", 4, [self.var("Bool", True)]), \
            ((("SCPI", ()), ("SENSe", (1,)), ("SWEep", ()), ("REVerse", ())), "STATe", 4, [self.var("Bool", False)]), \
            ((("SCPI", ()), ("DEVices", ()), ("REFerence", ())), "OFFSet", 4,
             [self.var("Long", 1), self.var("Double", 0.0)]), \
            ((("SCPI", ()), ("DEVices", ()), ("REFerence", ())), "OFFSet", 4,
             [self.var("Long", 2), self.var("Double", 0.0)])
        ok = True
        for chain, name, flags, args in steps:
            member = ".".join(n for n, _ in chain[1:]) + "." + name
            stops = ct.SURE_STOP_MEMBERS.get(member)
            reply, _ = self.call("call", chain, name, flags, args, member=member, value=None,
                                 sure_stop=bool(stops and stops(STATE if name == "STATe" else None)),
                                 transforms=False)
            ok = ok and reply is not None and int(reply[0]) == 0
        entry["t1"] = self.rec.now()
        entry["ok"] = ok
        self.calls.append(entry)

    def terminate(self):
        return self.call("TERMinate", (("SCPI", ()), ("SYSTem", ())), "TERMinate", 1, member="SYSTem.TERMinate")

    def loop(self, run):
        while not run.quiet.is_set() and not run.final.is_set():
            run.final.wait(self.rnd.uniform(0.5, 3))
            if run.quiet.is_set() or run.final.is_set():
                return
            try:
                if self.rnd.random() < 0.5:
                    self.single(run.rig)
                else:
                    self.meddle(run)
            except Exception:  # noqa: BLE001 - a path the program no longer serves
                return


# ---------------------------------------------------------------------------
# The scripted rounds: for every family of cutters (contract_table.FAMILIES)
# a wait of every form the README names, met by one cutter of the family
# that does what the family does for certain from the round's
# configuration, then read to its end. A run begins with its rounds, alone
# on the program; its random clients start after them.

# The forms of wait: name, what it waits for ("sweep": the channel's sweep;
# "standard": a standard's sweeps; "state": a trigger state alone), the
# trigger configuration it starts from, the state that rests in, the state
# waited for (a state form's), and the line that brings that state where
# the cutter did not (a state form's).
ROUND_FORMS = (
    ("TRIG:SING", "sweep", RESTORE, "WAIT", None, None),
    ("*TRG then TRIG:WAIT WAIT", "sweep", RESTORE, "WAIT", None, None),
    ("INIT then TRIG:WAIT HOLD", "sweep", HELD_INT, "HOLD", None, None),
    ("a standard's acquisition", "standard", RESTORE, "WAIT", None, None),
    ("the bus's SINGle", "sweep", RESTORE, "WAIT", None, None),
    ("TRIG:WAIT MEAS", "state", HELD_BUS + ";:INIT", "WAIT", "MEAS", ":TRIG:SOUR INT;:INIT:CONT ON"),
    ("TRIG:WAIT WAIT", "state", HELD_BUS + ";:ABOR", "HOLD", "WAIT", RESTORE),
)
ROUND_FORM = {f[0]: f for f in ROUND_FORMS}
# A cut meant to meet a sweep measuring that met none (its line's state read
# right before it was not MEAS) is tried again, this many times in all.
ROUND_ATTEMPTS = 3
# How long a state form's wait is given to end after its cut before the
# round brings its state itself.
ROUND_GRACE = 0.5


def round_source(form):
    return "INT" if ROUND_FORM[form][2] == HELD_INT else "BUS"


def tells(family, form):
    """Whether a round of the family tells anything certain of the form: a
    cutter that stops (or leaves be) that wait's work for certain, or a
    state the cutter cannot bring, or the internal source that ends a wait
    for WAIT."""
    _, kind, _, _, target, _ = ROUND_FORM[form]
    if kind != "state":
        return family.stops[kind] is not None
    return (family.internal and target == "WAIT") or (family.brings is not None and target not in family.brings)


def typed(kind, text):
    """A round's value as text, as a member of the given type takes it
    (None where the type takes none of it)."""
    if kind == "Bool":
        return text.upper() in ("ON", "1")
    if kind in ("Long", "ULong"):
        return int(float(text))
    if kind == "Double":
        return float(text)
    if kind == "Text":
        return text.strip("'\"")
    return None


def round_cutter(family, road, cutter, form, rnd, n):
    """What a round sends for a cutter ("scpi", command) or ("bus", (chain,
    member)) to meet a form: (unit text, None) or (None, (steps, member,
    args, value)); None where the cutter makes nothing certain there."""
    source = round_source(form)
    if road == "scpi":
        unit = ct.round_unit(cutter, source, rnd, n)
        return (unit, None) if unit else None
    chain, mem = cutter
    steps = [("SCPI", ())] + [(child.name, tuple(1 for _ in child.args)) for child in chain]
    args = [(kind, 1) for name, kind, optional in mem.args]
    if family.name == "other":
        twin = twin_of(mem)
        descs = list(twin.params) if twin else []
        args = [(kind, bus_value(mem, kind, descs[i] if i < len(descs) else None, twin, rnd, n) if not opt else 1)
                for i, (name, kind, opt) in enumerate(mem.args)]
        value = bus_value(mem, mem.type, descs[-1] if descs else None, twin, rnd, n) if mem.puts() else None
    else:
        text = ct.round_value(ct.member_header(mem), source)
        if text is None:
            return None
        value = typed(mem.type, text) if mem.puts() else None
        if mem.puts() and value is None:
            return None
    if mem.puts():
        args.append((mem.type, value))
    return None, (steps, mem, args, value)


def round_plan(rnd, members=None):
    """Every family's round, as [(family, form, road, cutter)]: each form
    met by one cutter of the family (the bus's SINGle by a client's, as
    the bus client waits in it), every cutter taken at a form it tells
    something certain of. A family with no cutter left is a fault of the
    grouping. members: contract_table.family_members."""
    members = members or ct.family_members(TABLE, MEMBERS)
    forms = [f[0] for f in ROUND_FORMS]
    plan = []
    for family in ct.FAMILIES:
        commands, calls = members[family.name]
        cutters = [("scpi", c) for c in commands if round_cutter(family, "scpi", c, forms[0], rnd, 0)] + \
            [("bus", m) for m in calls if round_cutter(family, "bus", m, forms[0], rnd, 0)]
        if not cutters or not any(road == "scpi" for road, _ in cutters):
            raise ValueError("the family %s has no cutter left in the tables" % family.name)
        rnd.shuffle(cutters)
        cutters = cutters[:len(forms)]
        scpi = [c for c in cutters if c[0] == "scpi"]
        pairs = []
        for i, form in enumerate(forms):
            pick = cutters[i % len(cutters)]
            if ROUND_FORM[form][0] == "the bus's SINGle" and pick[0] != "scpi":
                pick = scpi[i % len(scpi)]
            pairs.append((form, pick))
        telling = [f for f in forms if tells(family, f)]
        states = [f for f in telling if ROUND_FORM[f][1] == "state"]
        for i, c in enumerate(cutters):
            if telling and not any(p is c and tells(family, f) for f, p in pairs):
                choices = [f for f in telling if c[0] == "scpi" or f != "the bus's SINGle"]
                pairs.append((choices[i % len(choices)], c))
            # A call of the bus reads no trigger state on its way: where it
            # meets a sweep only the data tells whether it met it
            # measuring, so it also meets a state it tells of certainly.
            if c[0] == "bus" and states and not any(p is c and f in states for f, p in pairs):
                pairs.append((states[i % len(states)], c))
        plan += [(family.name, form, road, cutter) for form, (road, cutter) in pairs]
    return plan


class Rounds:
    """A run's scripted rounds, on two clients of their own (the waiter and
    the cutter) and the bus client; each round's record for the checker."""

    def __init__(self, run, plan):
        self.run, self.plan = run, plan
        self.records = []
        # The family of the last round's cutter.
        self.last = None
        self.rnd = random.Random(run.seed * 1000 + 333)
        self.waiter = ScpiClient("rw", run.port, run.rec, random.Random(run.seed * 1000 + 334))
        self.cutter = ScpiClient("rc", run.port, run.rec, random.Random(run.seed * 1000 + 335))
        run.clients += [(self.waiter, None), (self.cutter, None)]

    def state(self, c, state, seconds=5):
        """Polls the trigger state on a client, each line in one write,
        until it reads state (or the seconds passed)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if c.ask(":TRIG:STAT?", 3, split=False) == state:
                return True
            time.sleep(0.02)
        return False

    def go(self):
        for k, (family, form, road, cutter) in enumerate(self.plan):
            self.one(k, ct.FAMILY[family], form, road, cutter)
        # The random clients begin from the run's own configuration.
        self.waiter.send([ct.RESTORE_ALL + ";*OPC?"], [{"restore": True}], split=False)
        self.waiter.settle(BOUND)

    def one(self, k, family, form, road, cutter):
        name, kind, config, rest, target, closer = ROUND_FORM[form]
        for attempt in range(ROUND_ATTEMPTS):
            cut = round_cutter(family, road, cutter, form, self.rnd, k)
            rid = "%d.%d" % (k, attempt)
            record = {"id": rid, "family": family.name, "form": form, "kind": kind, "target": target, "road": road,
                      "member": cutter.header if road == "scpi" else cutter[1].path,
                      "cause": cc.client_cause(cutter.header) if road == "scpi" else cc.bus_cause(cutter[1].path),
                      "waiter": "bus" if name == "the bus's SINGle" else self.waiter.name, "cutter": self.cutter.name}
            self.records.append(record)
            # The round's configuration: the full restore after a cutter
            # that may have left anything in force (a command of the
            # "other" family), else the stimulus, the traces, the averaging
            # and the trigger set again.
            self.waiter.settle(BOUND)
            self.cutter.settle(BOUND)
            full = self.last in (None, "other")
            self.last = family.name
            self.waiter.send([";".join(["*CLS"] + ([ct.RESTORE_ALL] if full else []) + [ct.ROUND_STIMULUS] +
                                       [ct.ROUND_AVERAGING if family.name == "averaging" else ":SENS1:AVER OFF"] +
                                       [config, "*OPC?"])], [{"restore": True} if full else {}], split=False)
            self.waiter.settle(BOUND)
            self.state(self.waiter, rest)
            record["probe"] = self.round(rid, kind, name, target, closer, cut)
            if kind == "state" or record["probe"] == "MEAS":
                return

    def round(self, rid, kind, name, target, closer, cut):
        """One round: the wait, the cut, for a state the line that brings
        it; the state the cut's line read right before the cut."""
        w, tag = self.waiter, {"round": rid, "part": "wait"}
        bus_wait = None
        if kind == "state":
            w.resync()
            before = w.received
            w.send([":TRIG:STAT?;:TRIG:WAIT %s;*OPC?" % target, ":SYST:ERR?"],
                   [tag, {"round": rid, "part": "error"}], split=False)
            # The wait has begun once its line's state is read.
            w.wait_for(lambda: w.received > before, 5)
        elif name == "the bus's SINGle":
            bus_wait = threading.Thread(target=self.run.bus.single, args=(self.run.rig, tag), daemon=True)
            bus_wait.start()
        elif kind == "standard":
            w.send(["*CLS;*ESR?;:SENS1:CORR:COLL:ACQ:OPEN 1;*OPC?", ":SYST:ERR?"],
                   [dict(tag, gen=self.run.rig.next()), {"round": rid, "part": "error"}], split=False)
        elif name == "TRIG:SING":
            w.send([judged_single_line((), ["*OPC?", "*ESR?"]), ":SYST:ERR?"],
                   [dict(tag, gen=self.run.rig.next(), judged="single"), {"round": rid, "part": "error"}],
                   split=False)
        else:
            way = WAYS[1] if name.startswith("*TRG") else WAYS[3]
            lines, metas = judged_state_line(way, "WAIT" if way is WAYS[1] else "HOLD", ["*OPC?", "*ESR?"],
                                             self.run.rig.next(), tag)
            w.send(lines + [":SYST:ERR?"], metas + [{"round": rid, "part": "error"}], split=False)
        if kind != "state":
            self.state(self.cutter, "MEAS")
        probe = self.cut(rid, cut)
        if kind == "state":
            w.wait_replies(ROUND_GRACE)
            self.cutter.send([closer + ";*OPC?"], [{"round": rid, "part": "close"}], split=False)
            self.cutter.settle(BOUND)
        if bus_wait:
            bus_wait.join(BOUND + 15)
        w.settle(BOUND + 5)
        return probe

    def cut(self, rid, cut):
        """Sends the cut: a client's line reads the trigger state right
        before it; the bus reads the state, then calls."""
        unit, call = cut
        c = self.cutter
        if unit:
            c.resync()
            before = c.received
            c.send(["*CLS;:TRIG:STAT?;%s;*OPC?" % unit, ":SYST:ERR?"],
                   [{"drawn": True, "round": rid, "part": "cut"}, {}], split=False)
            c.settle(BOUND)
            replies = c.replies()
            return replies[before] if len(replies) > before else None
        probe = self.run.bus.state()
        steps, mem, args, value = call
        self.run.bus.act(steps, mem, args, value, round=rid, part="cut", probe=probe)
        return probe


class Run:
    """One seeded run: the program, its clients, the end; record() gives
    what contract_checker.check judges."""

    def __init__(self, exe, seed, seconds, keep_folder=False, log=print, rounds=()):
        self.exe, self.seed, self.seconds, self.log = exe, seed, seconds, log
        # The scripted rounds the run begins with (round_plan's entries).
        self.plan = list(rounds)
        self.rounds = None
        self.rnd = random.Random(seed)
        self.jitter = random.Random(seed + 1)
        self.rec = Recorder()
        self.folder = tempfile.mkdtemp(prefix="ovra_contract_%d_" % seed)
        self.keep_folder = keep_folder
        self.quiet = threading.Event()
        self.final = threading.Event()
        self.rig_stop = threading.Event()
        self.final_meddler = self.final_waiter = None
        self.clients = []
        self.bus = None
        self.daemon = None
        self.end = None
        self.exit = None
        self.setup_failure = None
        self.proc = None
        self.draw()
        self.round_sent = [threading.Event() for _ in self.final_rounds]
        self.round_done = [threading.Event() for _ in self.final_rounds]

    def draw(self):
        r = self.rnd
        n = r.randint(1, 4)
        self.roles = [r.choice(("worker", "meddler", "reader", "mixed")) for _ in range(n)]
        if "worker" not in self.roles and "mixed" not in self.roles:
            self.roles[0] = "worker"
        self.road = r.choice(("SIGTERM", "SIGINT", "SYST:TERM", "TERMinate"))
        self.end_at = r.uniform(0.6, 1.0) * self.seconds
        # A patient run stops sending before its end and waits for every
        # client to be answered, however long: a wait left waiting shows.
        self.patient = r.random() < 0.3
        self.points = r.choice(POINTS)
        self.bandwidth = r.choice(BANDWIDTHS)
        self.while_waiting = r.random() < 0.8
        # A patient run's last rounds: a wait (of a form) and what stops it
        # (the stops the README names; None: nothing, the wait completes by
        # itself), with a channel of one source port or two.
        self.final_rounds = []
        for _ in range(r.randint(1, 3)):
            form, cut, ports = r.choice(FINAL_FORMS), r.choice(FINAL_CUTS), r.random() < 0.4
            way = r.choice([w for w in WAYS if "end" in w[4].values()])
            target = r.choice([t for t, v in sorted(way[4].items()) if v == "end"])
            self.final_rounds.append({"form": form, "cut": cut, "ports": ports, "way": way, "target": target,
                                      "claim": r.choice(CLAIMS)})
        # A round's trigger state waited for alone, whoever brings it (the
        # wait state, from a held bus trigger).
        for f in self.final_rounds:
            f["bare"] = f["form"] == "state" and r.random() < 0.3

    def describe(self):
        return ("seed %d: %s%d s, clients %s, end by %s %.1f s in%s, %d points at %d Hz" % (
            self.seed, "%d scripted rounds (%s), then " % (len(self.plan), ", ".join(sorted({p[0] for p in self.plan})))
            if self.plan else "", self.seconds, ",".join(self.roles), self.road, self.end_at,
            " (patient, last %s)" % "; ".join("%s%s, %s" % (
                "WAIT alone" if f["bare"] else "%s %s" % (f["way"][0], f["target"]) if f["form"] == "state" else
                f["form"],
                " of two source ports" if f["ports"] else "", "cut by %s" % f["cut"] if f["cut"] else "not cut")
                for f in self.final_rounds) if self.patient else "",
            self.points, self.bandwidth))

    def start_bus(self, env):
        """The private session bus, ready (a client connected) before the
        program starts on it."""
        import shutil
        if not shutil.which("dbus-daemon"):
            return env
        from e2e_bus import PrivateBus
        with SPAWN:
            self.daemon = PrivateBus(env, self.folder)
        return dict(env, DBUS_SESSION_BUS_ADDRESS=self.daemon.address)

    def start(self):
        self.rig = Rig(self.folder, self.rec)
        os.makedirs(os.path.join(self.folder, "System"), exist_ok=True)
        write_text(os.path.join(self.folder, "System", "SimRig.ini"), self.rig.text(0))
        self.rig.generations.append([0, 0.0, 0.0])
        write_text(os.path.join(self.folder, "System", "Setup.dat"), SETUP, newline="")
        exe = os.path.join(self.folder, "ovra")
        import shutil
        with SPAWN:
            shutil.copy2(os.path.abspath(self.exe), exe)
        runtime = os.path.join(self.folder, "run")
        os.makedirs(runtime, 0o700, exist_ok=True)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env = self.start_bus(env)
        self.port = free_port()
        self.stderr = open(os.path.join(self.folder, "stderr.txt"), "w")
        # Ctrl-C is the default action in the program whatever this
        # process ignores (a test run in the background ignores SIGINT).
        with SPAWN:
            self.proc = subprocess.Popen([exe, "InvisibleMode", "EnableSocket:%d" % self.port], cwd=self.folder,
                                         env=env, stdout=subprocess.DEVNULL, stderr=self.stderr,
                                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        if not wait_listening(self.port, self.proc, 120):
            self.setup_failure = "the program did not listen (exit code %s)" % self.proc.poll()
            return False
        setup = ScpiClient("setup", self.port, self.rec, random.Random(0))
        try:
            end = time.monotonic() + 120
            while setup.ask(":TRIG:STAT?", 30) == "HOLD" and time.monotonic() < end:
                time.sleep(0.1)
            setup.send([":SENS1:SWE:POIN %d;:SENS1:BAND %d;:CALC1:PAR:COUN 2;:CALC1:PAR2:DEF S21" % (
                self.points, self.bandwidth), ':MMEM:STOR "%s"' % STATE, RESTORE], split=False)
            err = setup.ask("SYST:ERR?", 30)
            if err != cc.NO_ERROR:
                self.setup_failure = "the set-up read %r" % err
                return False
        finally:
            setup.close()
        if self.daemon:
            self.bus = BusClient(self.daemon.address, self.rec, random.Random(self.seed * 7919 + 1))
            # The end's call comes on a connection of its own, with an
            # application object of its own: the bus client may be in a
            # call then.
            self.ender = BusClient(self.daemon.address, self.rec, random.Random(self.seed))
            if not self.bus.ready() or not self.ender.ready():
                self.setup_failure = "the program did not serve the bus"
                return False
        # The device under test changes from now on, sweep after sweep.
        self.rig_thread = threading.Thread(target=self.rig.run, args=(self.rig_stop,), daemon=True)
        self.rig_thread.start()
        self.watch = ScpiClient("watch", self.port, self.rec, random.Random(self.seed * 1000 + 999))
        self.clients.append((self.watch, None))
        for i, role in enumerate(self.roles):
            c = ScpiClient("c%d" % (i + 1), self.port, self.rec, random.Random(self.seed * 1000 + 500 + i))
            self.clients.append((c, Activity(self, c, role, random.Random(self.seed * 1000 + i))))
        return True

    def send_end(self):
        road = self.road
        if road == "TERMinate" and not self.bus:
            road = "SIGTERM"
        self.end = {"road": road, "t": self.rec.now()}
        if road in ("SIGTERM", "SIGINT"):
            self.proc.send_signal(signal.SIGTERM if road == "SIGTERM" else signal.SIGINT)
        elif road == "SYST:TERM":
            idle = [c for c, _ in self.clients if c.idle() and c.closed is None]
            if idle:
                c = self.jitter.choice(idle)
            else:
                c = ScpiClient("term", self.port, self.rec, random.Random(self.seed))
                self.clients.append((c, None))
            self.end["client"] = c.name
            self.end["t"] = self.rec.now()
            c.send(["SYST:TERM"], split=self.jitter.random() < 0.5, pause=0.05)
        else:
            # On a connection of its own: the bus client may be in a call.
            ender = self.ender
            ender.calls = self.bus.calls
            threading.Thread(target=ender.terminate, daemon=True).start()

    def drive(self):
        if self.plan and self.proc.poll() is None:
            if not self.bus:
                # Without the bus its rounds are left out.
                self.plan = [p for p in self.plan if p[2] == "scpi" and p[1] != "the bus's SINGle"]
            self.rounds = Rounds(self, self.plan)
            self.rounds.go()
        threads = []
        for c, act in self.clients:
            if not act:
                continue
            t = threading.Thread(target=act.loop, daemon=True)
            t.start()
            threads.append(t)
        if self.bus:
            bt = threading.Thread(target=self.bus.loop, args=(self,), daemon=True)
            bt.start()
            threads.append(bt)
        deadline = self.rec.now() + self.end_at
        while self.rec.now() < deadline and self.proc.poll() is None:
            time.sleep(0.05)
        # Most ends come while a sweep runs: while a client waits in a
        # single sweep with lines queued behind it, or else as an observer
        # of the trigger sees a sweep; the others at once.
        if not self.patient and self.while_waiting:
            until = time.monotonic() + 10
            while time.monotonic() < until and not any(c.in_sweep for c, _ in self.clients):
                time.sleep(0.01)
            until = time.monotonic() + 10
            while time.monotonic() < until and self.watch.ask(":TRIG:STAT?", 3) != "MEAS":
                time.sleep(0.01)
            time.sleep(self.jitter.uniform(0, 0.15))
        if self.patient:
            # The last stop comes from a meddler, or from a client of both
            # kinds where another one waits.
            acts = [act for _, act in self.clients if act]
            meddlers = [act for act in acts if act.role == "meddler"] or \
                [act for act in acts if act.role == "mixed"][1:] or \
                [act for act in acts if act.role == "mixed" and any(a.role == "worker" for a in acts)]
            self.final_meddler = meddlers[0] if meddlers else None
            waiters = [act for act in acts if act.role in ("worker", "mixed") and act is not self.final_meddler]
            self.final_waiter = waiters[0] if waiters else None
            if self.final_meddler is None and self.final_waiter is not None:
                # No client of the run meddles: a client of its own stops
                # the last waits.
                c = ScpiClient("cut", self.port, self.rec, random.Random(self.seed * 1000 + 777))
                self.clients.append((c, None))
                self.final_meddler = Activity(self, c, "meddler", random.Random(self.seed * 1000 + 778))
                t = threading.Thread(target=self.final_meddler.last, daemon=True)
                t.start()
                threads.append(t)
            self.final.set()
            for t in threads:
                t.join(len(self.final_rounds) * (3 * BOUND + 40))
            self.quiet.set()
            for t in threads:
                t.join(BOUND + 15)
            # Every client answered: each one's identity read behind all it
            # sent (a wait left waiting holds it back till the bound).
            settled = [threading.Thread(target=c.settle, args=(BOUND + 5,), daemon=True)
                       for c, _ in self.clients if c.closed is None]
            for t in settled:
                t.start()
            for t in settled:
                t.join()
        if self.proc.poll() is None:
            self.send_end()
        self.quiet.set()
        # The clients go on a little: what they send now may or may not be
        # received.
        after = []
        for c, act in self.clients:
            if act:
                t = threading.Thread(target=act.after_end, daemon=True)
                t.start()
                after.append(t)
        try:
            rc = self.proc.wait(END_BOUND + 5)
            self.exit = {"t": self.rec.now(), "rc": rc, "killed": False}
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            self.exit = {"t": self.rec.now(), "rc": None, "killed": True}
        for t in after + threads:
            t.join(5)
        for c, _ in self.clients:
            c.reader.join(10)
            c.close()
        report = sanitizer_report(self.proc.pid)
        if report:
            self.exit["sanitizer"] = report

    def record(self):
        return {
            "seed": self.seed, "describe": self.describe(), "bound": BOUND, "end_bound": END_BOUND,
            "generations": list(self.rig.generations), "rig_period": RIG_PERIOD,
            "clients": {c.name: c.record() for c, _ in self.clients},
            "bus": {"calls": self.bus.calls if self.bus else []},
            "end": self.end, "exit": self.exit, "rounds": self.rounds.records if self.rounds else [],
        }

    def stderr_text(self):
        try:
            with open(os.path.join(self.folder, "stderr.txt"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def close(self):
        import shutil
        self.rig_stop.set()
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for c, _ in self.clients:
            c.close()
        if self.daemon:
            self.daemon.stop()
        try:
            self.stderr.close()
        except Exception:  # noqa: BLE001 - never opened
            pass
        if not self.keep_folder:
            shutil.rmtree(self.folder, ignore_errors=True)
