"""The program's own tables, read at run time, and what the contract draws
from them.

- The SCPI command table (src/SCPI/ScpiCommandTable.def): every command's
  pattern, kind (Acts, Reads, Ends) and parameter descriptors. A header a
  client sends is matched against the patterns as the program's parser
  does (the first pattern that accepts it wins), which gives its kind and
  the header a stop names (the pattern without its brackets and suffix
  marks, as the program writes it: "another client sent ABORt").
- The automation tree (src/TLB/*.cpp): every interface's member rows, the
  path from the root object to each member, and what each member does
  (its text twin's kind; a put or a method without a twin acts, as the
  program decides it). A stop by a bus call names the member's path
  ("a client of the automation bus called TRIGger.SEQuence.SOURce").

The cutters are every command and member that acts, less those that end
the program or wreck the run in ways that tell nothing of the waits
(EXCLUDED, each with its reason); their parameters are drawn from the
descriptors, valid ones mostly, some the program refuses.

The classes the checker needs are named here by the README's words:
what stops a sweep for certain whenever it runs during one (SURE_STOPS),
what changes what a trace holds for the same device under test until a
full restore (TRANSFORMS: corrections, fixtures, transforms, written data,
the source's power), over which no data is judged, and averaging, over
which the data of a line that restarted it itself is judged (AVERAGING).

The cutters fall into families by what they do to a waiting sweep
(FAMILIES: stop, reset, source, restart, averaging, acquisition, start,
other), each family drawn from both tables; the scripted rounds meet
every form of wait with a cutter of every family."""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEF = os.path.join(ROOT, "src", "SCPI", "ScpiCommandTable.def")
TLB = os.path.join(ROOT, "src", "TLB")

# The state file the contract saves at its set-up and recalls; no cutter
# deletes, copies over or stores to it.
STATE = "contract.cfg"

# ---------------------------------------------------------------------------
# The command table.


class Descriptor:
    """A parameter descriptor of the table: kind num, bool, choice, str,
    expr or list; units (the default unit's name and the accepted ones)
    for a number; alternatives for a choice (and number: the descriptor of
    the number a choice falls back to); optional."""

    def __init__(self, kind, units=(), alternatives=(), number=None, optional=False):
        self.kind, self.units, self.alternatives = kind, tuple(units), tuple(alternatives)
        self.number, self.optional = number, optional

    def __repr__(self):
        return "%s%s%s" % (self.kind, "(%s)" % "|".join(self.alternatives) if self.alternatives else "",
                           self.units or "")


def split_top(text):
    """Splits at commas outside parentheses and quotes."""
    out, depth, quote, cur = [], 0, False, ""
    for ch in text:
        if ch == '"':
            quote = not quote
        elif not quote and ch == "(":
            depth += 1
        elif not quote and ch == ")":
            depth -= 1
        if ch == "," and depth == 0 and not quote:
            out.append(cur.strip())
            cur = ""
            continue
        cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def parse_descriptor(text):
    m = re.match(r"^(\w+)\((.*)\)$", text.strip(), re.S)
    if not m:
        raise ValueError("a descriptor the contract does not know: %r" % text)
    name, inner = m.group(1), m.group(2)
    args = split_top(inner)
    if name == "Num":
        return Descriptor("num")
    if name in ("NumIn", "NumAny"):
        units = re.findall(r"U_(\w+)", inner)
        return Descriptor("num", units=units)
    if name == "Bool":
        return Descriptor("bool")
    if name == "Choice":
        return Descriptor("choice", alternatives=args[0].strip('"').split("|"))
    if name == "ChoiceOr":
        return Descriptor("choice", alternatives=args[0].strip('"').split("|"), number=parse_descriptor(args[1]))
    if name == "Str":
        return Descriptor("str")
    if name == "Expr":
        return Descriptor("expr")
    if name == "List":
        return Descriptor("list")
    if name == "Optional":
        d = parse_descriptor(args[0])
        d.optional = True
        return d
    raise ValueError("a descriptor the contract does not know: %r" % text)


def mnemonic_forms(node):
    """The short and the long form of a mnemonic ("CALCulate" -> CALC,
    CALCULATE; "SOLT1" -> SOLT1)."""
    short = "".join(c for c in node if c.isupper() or c.isdigit() or c in "*?")
    return short, node.upper()


class Command:
    """A row of the command table."""

    def __init__(self, code, pattern, kind, params):
        self.code, self.pattern, self.kind, self.params = code, pattern, kind, params
        self.query = pattern.endswith("?")
        # The header as the program names the command (CommandHeader).
        self.header = pattern.replace("[", "").replace("]", "").replace("#", "")
        self.nodes = self._nodes()
        self.regex = re.compile("^:?" + "".join(self._node_regex(n) for n in self.nodes) + (r"\?" if self.query else "")
                                + "$", re.I)

    def _nodes(self):
        """[(mnemonic, suffix?, optional?)], the first without its colon."""
        nodes, rest = [], self.pattern.rstrip("?")
        while rest:
            optional = rest.startswith("[")
            if optional:
                end = rest.index("]")
                part, rest = rest[1:end], rest[end + 1:]
            else:
                m = re.match(r"^:?[^:\[]+", rest)
                part, rest = m.group(0), rest[m.end():]
            body = part.lstrip(":")
            suffix = body.endswith("#") or "#?" in body
            body = body.replace("#", "")
            nodes.append((body, suffix, optional))
        return nodes

    def _node_regex(self, node):
        body, suffix, optional = node
        short, long_ = mnemonic_forms(body)
        forms = sorted({re.escape(short), re.escape(long_)}, key=len, reverse=True)
        r = "(?:%s)" % "|".join(forms) + (r"(\d*)" if suffix else "")
        first = node is self.nodes[0]
        r = (r if first else ":" + r)
        return "(?:%s)?" % r if optional else r

    def __repr__(self):
        return "%d %s" % (self.code, self.pattern)


class CommandTable:
    def __init__(self, path=DEF):
        self.commands = []
        with open(path) as f:
            for line in f:
                m = re.match(r'^OVRA_SCPI_COMMAND\(\s*(\d+),\s*"([^"]+)",\s*(\w+),\s*(\w+)\s*(?:,(.*))?\)\s*$',
                             line.strip())
                if not m:
                    continue
                params = [parse_descriptor(d) for d in split_top(m.group(5))] if m.group(5) else []
                self.commands.append(Command(int(m.group(1)), m.group(2), m.group(4), params))
        if not self.commands or [c.code for c in self.commands] != list(range(len(self.commands))):
            raise ValueError("the command table at %s could not be read" % path)
        self._cache = {}

    def find(self, header):
        """The command a header (without parameters) names: the first row
        whose pattern accepts it, as the program's parser searches; None."""
        key = header.upper().lstrip(":")
        if key not in self._cache:
            self._cache[key] = next((c for c in self.commands if c.regex.match(key)), None)
        return self._cache[key]

    def acting(self):
        return [c for c in self.commands if c.kind == "Acts"]


_TABLE = []


def command_table():
    """The command table, read once."""
    if not _TABLE:
        _TABLE.append(CommandTable())
    return _TABLE[0]


# ---------------------------------------------------------------------------
# What the contract leaves out, and the classes the checker judges by.

# Commands that act but are no cutters: each ends the program or wrecks the
# run in a way that tells nothing of the waits (the header, as the program
# names it, and why).
EXCLUDED = {
    "SYSTem:DATE": "sets the computer's clock: a run as root would change the machine's time",
    "SYSTem:TIME": "sets the computer's clock: a run as root would change the machine's time",
    "DEVices:ADDNext": "adds a port without an analyzer behind it: every later sweep waits for it for good",
    "DEVices:REMLast": "takes an analyzer and its port away for the rest of the run: the device under test is "
                       "then measured on no port, and no sweep tells its generation",
    "DEVices:MOVUp": "swaps the analyzers behind the ports: S11 then measures what S22 did, and the data no longer "
                     "tells the generation",
    "DEVices:MOVDown": "swaps the analyzers behind the ports: S11 then measures what S22 did, and the data no "
                       "longer tells the generation",
    "HCOPy:IMMediate": "hands a page to the machine's printer",
}

# Commands that stop a sweep for certain when they run while one measures
# (README, Waiting for a sweep: another client's ABOR, "INIT:CONT OFF",
# "*RST", "SYST:PRES", "TRIG:SOUR", a state recall): with the arguments
# that change what is in force during a single sweep's wait (the source
# is BUS there, the sweep continuous or single), as (header, argument test).
SURE_STOPS = {
    "ABORt": lambda arg: True,
    "*RST": lambda arg: True,
    "SYSTem:PRESet": lambda arg: True,
    "INITiate:CONTinuous": lambda arg: arg.strip().upper() in ("OFF", "0"),
    "TRIGger:SEQuence:SOURce": lambda arg: arg.strip().upper() in ("INT", "INTERNAL"),
    "MMEMory:LOAD:STATe": lambda arg: arg.strip().strip("'\"") == STATE,
}
# Those of them that bring the internal trigger source (a preset or a recall
# comes back with it), on which the sweep never waits for a trigger: a wait
# for the trigger state WAIT that they meet ends at once.
BRINGS_INTERNAL = ("*RST", "SYSTem:PRESet", "TRIGger:SEQuence:SOURce", "MMEMory:LOAD:STATe")
BRINGS_INTERNAL_MEMBERS = ("IEEE4882.RST", "SYSTem.PRESet", "TRIGger.SEQuence.SOURce", "MMEMory.LOAD.STATe")
# The bus's twins of the same (the member path, as a stop names it).
SURE_STOP_MEMBERS = {
    "ABORt": lambda v: True,
    "IEEE4882.RST": lambda v: True,
    "SYSTem.PRESet": lambda v: True,
    "INITiate.CONTinuous": lambda v: v is False,
    "TRIGger.SEQuence.SOURce": lambda v: isinstance(v, str) and v.upper() in ("INT", "INTERNAL"),
    "MMEMory.LOAD.STATe": lambda v: isinstance(v, str) and v == STATE,
}

# Commands after which a trace no longer holds the device under test as
# measured (a calibration or correction, port extension, fixture networks,
# impedance and conversion, the time domain, data math and written data,
# the frequency offset, the source's level and the reference): the data
# read while one may be in force is not judged. Prefixes of the headers as
# the program names them.
TRANSFORMS = (
    "SENSe:CORRection", "SENSe:OFFSet", "SENSe:ROSCillator", "SYSTem:CORRection",
    "SYSTem:ARIPple", "CALCulate:FSIMulator", "CALCulate:SELected:TRANsform", "CALCulate:SELected:FILTer",
    "CALCulate:SELected:CONVersion", "CALCulate:SELected:MATH", "CALCulate:SELected:CORRection",
    "CALCulate:SELected:SMOothing", "CALCulate:SELected:DATA", "CALCulate:TRACe:DATA", "OUTPut", "SOURce:POWer",
    "MMEMory:LOAD:CHANnel", "MMEMory:LOAD:PLOSs", "DEVices", "SYSTem:COMMunicate",
)
# The same on the bus (member paths).
TRANSFORM_MEMBERS = (
    "SENSe.CORRection", "SENSe.OFFSet", "SENSe.ROSCillator", "SYSTem.CORRection", "SYSTem.ARIPple",
    "SYSTem.STANdby", "CALCulate.FSIMulator", "CALCulate.SELected.TRANsform", "CALCulate.SELected.FILTer",
    "CALCulate.SELected.CONVersion", "CALCulate.SELected.MATH", "CALCulate.SELected.CORRection",
    "CALCulate.SELected.SMOothing", "CALCulate.SELected.DATA", "CALCulate.TRACe.DATA", "CALCulate.SELected.HOLD",
    "OUTPut", "SOURce.POWer", "MMEMory.LOAD.CHANnel", "MMEMory.LOAD.PLOSs", "MMEMory.LOAD.CALibration",
    "MMEMory.LOAD.SNP", "CALCulate.SELected.MAXhold", "DEVices", "SYSTem.COMMunicate", "SERVice",
)
# Averaging over sweeps (README, Average): an averaged point holds the mean
# of the sweeps that measured it since averaging restarted, so the sweep
# right after a restart holds its own readings alone. A line that restarts
# the averaging itself right before its start ("SENS1:AVER:CLE") is judged
# like any other; the data of a wait without its own restart is not judged
# while a command that may have switched averaging on (or set its factor)
# may be in force.
AVERAGING = ("SENSe:AVERage:STATe", "SENSe:AVERage:COUNt")
AVERAGING_MEMBERS = ("SENSe.AVERage.STATe", "SENSe.AVERage.COUNt")
# The restart a judged line sends right before its start.
AVERAGE_RESTART = ":SENS1:AVER:CLE"

# Members that change only the order in which a sweep measures its points
# (the sweep reversed): the data is judged, each point on its own.
REORDER_MEMBERS = ("SENSe.SWEep.REVerse",)


def transforms(header):
    return any(header.upper().startswith(p.upper()) for p in TRANSFORMS)


def member_transforms(path):
    return any(path.upper().startswith(p.upper()) for p in TRANSFORM_MEMBERS)


def averages(header):
    return any(header.upper().startswith(p.upper()) for p in AVERAGING)


def member_averages(path):
    return any(path.upper().startswith(p.upper()) for p in AVERAGING_MEMBERS)


def member_reorders(path):
    return any(path.upper().startswith(p.upper()) for p in REORDER_MEMBERS)


# The full restore a client sends after something that transforms: the
# preset, the contract's state recalled, its trigger again, and the
# analyzers' reference offsets, which a preset leaves as they are.
RESTORE_ALL = '*RST;:MMEM:LOAD "%s";:TRIG:SOUR BUS;:INIT:CONT ON;:DEV:REF:PORT1:OFFS 0;:DEV:REF:PORT2:OFFS 0' % STATE


# ---------------------------------------------------------------------------
# Drawing a command's unit.

# The stimulus a cutter may choose: sweeps of at most LONGEST_SWEEP (see
# contract_driver); a value the program would take and make the sweep
# longer is never drawn, only values it refuses.
POINTS = (51, 101, 201)
BANDWIDTHS = (100, 300)
FREQUENCIES = (100e6, 300e6, 1e9, 2e9, 3e9, 5e9)

# Numbers by unit: (valid, refused).
NUMBERS = {
    "HZ": ((100e6, 300e6, 1e9, 2e9, 3e9), (1e13, -5e9)),
    "S": ((0, 1e-9, 2e-9, 5e-10), (1e6,)),
    "DB": ((0, 0.5, 3), (1e9,)),
    "DEG": ((0, 10, 45), (1e12,)),
    "OHM": ((50, 75), (-1, 0)),
    "F": ((0, 1e-15), (1,)),
    "H": ((0, 1e-12), (1,)),
    "DBM": ((0,), (-10, 30)),
    "U": ((0, 1, 2), (1e30,)),
    None: ((0, 1, 2, 3), (-7, 1e9)),
}
# Commands whose values change how long a sweep takes: only the values the
# contract allows, or a value the parser refuses.
TIMED = {
    "SENSe:SWEep:POINts": [str(p) for p in POINTS],
    "SENSe:BANDwidth:RESolution": [str(b) for b in BANDWIDTHS] + ["MAX"],
    "SENSe:BWIDth:RESolution": [str(b) for b in BANDWIDTHS] + ["MAX"],
    "SENSe:SWEep:POINt:TIME": ["0", "MIN"],
    "SENSe:SWEep:TYPE": ["LIN", "LOG"],
    "SENSe:SEGMent:DATA": ["1,2,3"],
    "SENSe:AVERage:COUNt": ["1", "2", "4"],
    "CALCulate:PARameter:COUNt": ["1", "2", "3", "4"],
}
PARAMETERS = ("S11", "S21", "S12", "S22")


def suffix_for(node, rnd):
    """A number suffix for a node: the contract's channel 1 mostly."""
    name = node.upper()
    if name.startswith(("CALC", "SENS", "SOUR", "INIT", "WIND", "DISP")):
        return "1" if rnd.random() < 0.95 else rnd.choice(("", "2"))
    if name.startswith("PORT"):
        return rnd.choice(("1", "2", "2", "3"))
    if name.startswith(("PAR", "TRAC", "MARK", "STAN")):
        return str(rnd.choice((1, 1, 2, 3, 4)))
    return rnd.choice(("1", "2", ""))


def header_for(cmd, rnd):
    """The header in a random spelling: short or long, optional nodes left
    out or spelled, suffixes drawn."""
    out = []
    for body, suffix, optional in cmd.nodes:
        if optional and rnd.random() < 0.5:
            continue
        short, long_ = mnemonic_forms(body)
        word = short if rnd.random() < 0.6 else long_
        if suffix:
            word += suffix_for(body, rnd)
        out.append(("" if not out else ":") + word)
    text = "".join(out) + ("?" if cmd.query else "")
    return text if text.startswith("*") else ":" + text


def file_name(cmd, rnd, n):
    """A file name for a command's string parameter: a scratch name of the
    run, one that names nothing, one that leads out of the tree; the
    contract's state only to recall it."""
    h = cmd.header.upper()
    if h.startswith("MMEMORY:LOAD:STATE") or h == "MMEMORY:LOAD":
        return rnd.choice(('"%s"' % STATE, '"%s"' % STATE, '"%s"' % STATE, '"missing_%d.cfg"' % n, '"../out.cfg"'))
    if "LABEL" in h or "TITLE" in h:
        return '"Contract %d"' % n
    return rnd.choice(('"scratch_%d"' % (n % 4), '"scratch_%d.txt"' % (n % 4), '"missing_%d"' % n, '"../out_%d"' % n))


def value_for(cmd, d, rnd, refuse, n):
    if d.kind == "num":
        unit = d.units[0] if d.units else None
        valid, refused = NUMBERS.get(unit, NUMBERS[None])
        return "%g" % rnd.choice(refused if refuse else valid)
    if d.kind == "bool":
        return "MAYBE" if refuse else rnd.choice(("ON", "OFF", "1", "0"))
    if d.kind == "choice":
        if refuse:
            return "NOPE"
        if d.number is not None and rnd.random() < 0.4:
            return value_for(cmd, d.number, rnd, False, n)
        alt = rnd.choice(d.alternatives)
        short, long_ = mnemonic_forms(alt)
        return short if rnd.random() < 0.6 else long_
    if d.kind == "str":
        return "'unterminated" if refuse else file_name(cmd, rnd, n)
    if d.kind == "expr":
        return "S33" if refuse else rnd.choice(PARAMETERS)
    if d.kind == "list":
        return rnd.choice(("1,2,3", "0.5,0.5,0.5", "1e9,2e9", "0,0"))
    raise ValueError(d.kind)


def draw_unit(cmd, rnd, refuse_share=0.15, n=0):
    """A unit of the command with parameters drawn from its descriptors
    (refused ones now and then). The header is spelled at random."""
    header = header_for(cmd, rnd)
    refuse = rnd.random() < refuse_share
    timed = TIMED.get(cmd.header)
    if timed is not None:
        return header + " " + ("ABC" if refuse else rnd.choice(timed))
    params = [d for d in cmd.params if not d.optional or rnd.random() < 0.5]
    if not params:
        return header
    which = rnd.randrange(len(params)) if refuse else -1
    values = [value_for(cmd, d, rnd, i == which, n) for i, d in enumerate(params)]
    return header + " " + ",".join(values)


# ---------------------------------------------------------------------------
# The automation tree.


class Member:
    """A member row: name, kind (Prop, Get, Put, Method, Child), type, the
    child's interface, index arguments (name, type, optional), twins,
    whether a function is bound."""

    def __init__(self, interface, kind, name, type_=None, child=None):
        self.interface, self.kind, self.name, self.type, self.child = interface, kind, name, type_, child
        self.args = []
        self.twin_get = self.twin_put = None
        self.bound = False

    @property
    def path(self):
        """The member's path as a stop names it (MemberPath)."""
        p = self.interface[5:] if self.interface.startswith("ISCPI") else self.interface
        p = p.lstrip("_").replace("_", ".")
        return (p + "." if p else "") + self.name

    def puts(self):
        return self.kind in ("Prop", "Put")

    def acts(self, table):
        """What the program decides (MemberKind): a put or a method takes
        its twin's kind; without a twin it acts."""
        if not (self.puts() or self.kind == "Method"):
            return False
        if self.twin_put is None:
            return True
        cmd = table.find(self.twin_put.replace("[", "").replace("]", "").replace("#", ""))
        return cmd is not None and cmd.kind == "Acts"

    def __repr__(self):
        return "%s %s" % (self.kind, self.path)


ROW = re.compile(r'(Prop|Get|Put|Method|Child)\("(\w+)",\s*\w+(?:,\s*(?:TArg::(\w+)|"(\w+)"))?\)')
DATA_ROW = re.compile(r'DataMember<[^>]*>\("(\w+)",\s*\d+,\s*"([^"]+)"\)')
PORT_ROW = re.compile(r'PortGetter\(\d+,\s*"(\w+)"\)')


def parse_rows(body, interface):
    """The member rows of an array's text."""
    members = []
    # Each row starts at a row builder at the array's top level.
    starts = [m.start() for m in re.finditer(r"(?:^|\n)\s*(?=(?:Prop|Get|Put|Method|Child|DataMember<|PortGetter)\b)",
                                             body)]
    pieces = [body[a:b] for a, b in zip(starts, starts[1:] + [len(body)])]
    for piece in pieces:
        piece = piece.strip().rstrip(",")
        if not piece:
            continue
        m = DATA_ROW.match(piece)
        if m:
            mem = Member(interface, "Prop", m.group(1), "Variant")
            mem.twin_get = mem.twin_put = m.group(2)
            mem.bound = True
            members.append(mem)
            continue
        m = PORT_ROW.match(piece)
        if m:
            mem = Member(interface, "Child", "PORT", "Object", m.group(1))
            mem.args.append(("Pt", "Long", True))
            members.append(mem)
            continue
        m = ROW.match(piece)
        if not m:
            raise ValueError("a member row the contract does not know in %s: %r" % (interface, piece[:120]))
        mem = Member(interface, m.group(1), m.group(2), m.group(3), m.group(4))
        rest = piece[m.end():]
        for mod in re.finditer(r'\.(\w+)\(([^()]*)\)', rest):
            name, args = mod.group(1), mod.group(2)
            if name == "Twin":
                twin = args.strip('"')
                if mem.kind in ("Prop", "Get", "Child"):
                    mem.twin_get = twin
                if mem.kind in ("Prop", "Put", "Method"):
                    mem.twin_put = twin
            elif name == "TwinGetOnly":
                mem.twin_get = args.strip('"')
            elif name == "TwinPutOnly":
                mem.twin_put = args.strip('"')
            elif name == "Opt":
                mem.args.append((args.strip('"'), "Long", True))
            elif name == "Arg":
                a = [x.strip() for x in args.split(",")]
                mem.args.append((a[0].strip('"'), a[1].replace("TArg::", ""), False))
            elif name == "Bind":
                mem.bound = True
        members.append(mem)
    return members


class MemberTable:
    """Every interface of the tree with its members, and the paths from the
    root object ISCPI to the members."""

    def __init__(self, folder=TLB):
        self.interfaces = {}
        self.no_object = set()
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".cpp"):
                continue
            with open(os.path.join(folder, name)) as f:
                text = f.read()
            arrays = {m.group(1): m.group(2) for m in
                      re.finditer(r"constexpr TMember (k\w+)\[\] = \{(.*?)\n\};", text, re.S)}
            for m in re.finditer(r'Interface\("(\w+)",\s*(k\w+)((?:,[^)]*)?)\)', text):
                iface, array, flags = m.group(1), m.group(2), m.group(3)
                if array not in arrays:
                    raise ValueError("the members of %s are not readable in %s" % (iface, name))
                self.interfaces[iface] = parse_rows(arrays[array], iface)
                if "kDeclaredOnly" in flags or "kEventsDispatch" in flags:
                    self.no_object.add(iface)
        if "ISCPI" not in self.interfaces:
            raise ValueError("the automation tree's root is not readable in %s" % folder)
        self.chains = {}
        self._walk("ISCPI", ())

    def _walk(self, iface, chain):
        """Each member's chain of child getters from ISCPI: [(member,
        ...)]; every interface once, by its shortest chain."""
        if iface in self.chains or iface in self.no_object:
            return
        self.chains[iface] = chain
        for mem in self.interfaces.get(iface, []):
            if mem.kind == "Child" and mem.child in self.interfaces:
                self._walk(mem.child, chain + (mem,))

    def members(self):
        for iface, chain in self.chains.items():
            for mem in self.interfaces[iface]:
                yield chain, mem

    def acting(self, table):
        """(chain, member) of every bound member that acts, reachable from
        the root."""
        return [(c, m) for c, m in self.members() if m.bound and m.kind != "Child" and m.acts(table)]


def member_excluded(mem):
    """Why a member that acts is no cutter (None when it is one): its
    twin's exclusion, or the program's end."""
    if mem.twin_put:
        header = mem.twin_put.replace("[", "").replace("]", "").replace("#", "")
        if header in EXCLUDED:
            return EXCLUDED[header]
        if header == "SYSTem:TERMinate":
            return "ends the program (the end is a road of its own)"
    if mem.path == "SYSTem.STANdby":
        return "puts the analyzers in standby: every later trigger is refused until it is switched off again"
    return None


# ---------------------------------------------------------------------------
# The families of cutters: what a command does to a waiting sweep, in the
# README's words (Waiting for a sweep, Waiting for a trigger state, Average,
# Calibration), and the commands of the table and members of the tree that
# do it. A command belongs to the first family one of whose headers its own
# begins with, a member to its text twin's family (one without a twin by its
# path read as a header); whatever no family names is an "other" setting.
#
# A scripted round of a family meets a wait of every form with a cutter of
# the family that does what the family does for certain from the round's
# configuration (round_cut); a member no value makes certain there (a
# segment table outside a segment sweep) is drawn by the random runs only.


class Family:
    """name; what its commands do to a waiting sweep; the headers (prefixes)
    that belong to it; sweep, standard: whether a cutter of it that runs
    while the channel's sweep (a standard's sweep) measures stops that
    sweep for certain (True), leaves it be (False), or may do either (None);
    brings: the trigger states its cut may bring from an instrument that
    holds or waits for a bus trigger (None: any); internal: whether it
    brings the internal source."""

    def __init__(self, name, does, headers, sweep, standard, brings, internal=False):
        self.name, self.does, self.headers = name, does, tuple(headers)
        self.stops = {"sweep": sweep, "standard": standard}
        self.brings, self.internal = brings, internal

    def __repr__(self):
        return self.name


FAMILIES = (
    Family("stop", "stops the sweep and starts none (another client's ABOR, INIT:CONT OFF)",
           ("ABORt", "INITiate:CONTinuous"), True, True, ()),
    Family("reset", "stops the sweep and brings the preset's trigger, the internal source, which sweeps on its own "
                    "(*RST, SYST:PRES, a state recall)",
           ("*RST", "SYSTem:PRESet", "MMEMory:LOAD:STATe"), True, True, ("MEAS",), internal=True),
    Family("source", "a new trigger source stops the sweep; on the internal one the sweep never waits for a trigger "
                     "(TRIG:SOUR)",
           ("TRIGger:SEQuence:SOURce",), True, True, ("MEAS",), internal=True),
    Family("restart", "a new stimulus or new traces stop the channel's sweep and start it again at the channel, "
                      "waiting for its trigger",
           ("SENSe:FREQuency", "SENSe:SWEep:POINts", "SENSe:SWEep:POINt:TIME", "SENSe:SWEep:TYPE", "SENSe:BANDwidth",
            "SENSe:BWIDth", "SENSe:SEGMent", "CALCulate:PARameter:COUNt", "CALCulate:PARameter:DEFine"),
           True, None, ("WAIT",)),
    Family("averaging", "restarts the averaging, and with it the sweep of a channel that averages",
           ("SENSe:AVERage",), True, None, ("WAIT",)),
    Family("acquisition", "measures a calibration standard in sweeps of its own",
           ("SENSe:CORRection:COLLect:ACQuire", "SENSe:CORRection:OFFSet:COLLect:ACQuire",
            "SENSe:CORRection:RECeiver:COLLect", "SENSe:CORRection:COLLect:ECAL:SOLT",
            "SOURce:POWer:PORT:CORRection:COLLect"), None, None, None),
    Family("start", "a trigger or a start: taken where the trigger waits, refused or nothing while a sweep measures",
           ("TRIGger:SEQuence:IMMediate", "*TRG", "INITiate:IMMediate", "TRIGger:SEQuence:SINGle"), False, False,
           ("MEAS", "WAIT")),
    Family("other", "every other setting or action: none is named as stopping a sweep", (), None, None, None),
)
FAMILY = {f.name: f for f in FAMILIES}


def family_of(header):
    """The family of a command's header (as the table names it)."""
    key = header.upper()
    for f in FAMILIES:
        if any(key.startswith(h.upper()) for h in f.headers):
            return f
    return FAMILY["other"]


def member_header(mem):
    """The header a member acts as: its twin's, else its path read as one."""
    if mem.twin_put:
        return mem.twin_put.replace("[", "").replace("]", "").replace("#", "")
    return mem.path.replace(".", ":")


def family_members(table=None, members=None):
    """{family name: ([commands], [(chain, member)])}: every cutter of the
    table and of the tree in its family."""
    table = table or command_table()
    members = members or MemberTable()
    out = {f.name: ([], []) for f in FAMILIES}
    for c in table.acting():
        if c.header not in EXCLUDED and c.header != "TRIGger:SEQuence:WAIT":
            out[family_of(c.header).name][0].append(c)
    for chain, m in members.acting(table):
        if not member_excluded(m):
            out[family_of(member_header(m)).name][1].append((chain, m))
    return out


# The round's own configuration: the stimulus and traces it sets before
# each of its waits (a sweep of half a second), and the averaging a
# round of the averaging family switches on.
ROUND_POINTS = 51
ROUND_STIMULUS = (":SENS1:FREQ:STAR 3E8;:SENS1:FREQ:STOP 3E9;:SENS1:FREQ:CW 1E9;:SENS1:SWE:TYPE LIN;"
                  ":SENS1:SWE:POIN:TIME 0;:SENS1:SWE:POIN %d;:SENS1:BAND 100;:CALC1:PAR:COUN 1;:CALC1:PAR1:DEF S11"
                  % ROUND_POINTS)
ROUND_AVERAGING = ":SENS1:AVER:COUN 4;:SENS1:AVER ON"

# What each member of a family is sent in a round to do what the family
# does for certain from the round's configuration: by the header, the
# value; a header not named takes part in the random runs only (a segment
# table changes nothing outside a segment sweep, a trace count nothing the
# sweep measures where the traces it adds measure what is measured).
ROUND_VALUES = {
    "ABORt": "", "INITiate:CONTinuous": "OFF",
    "*RST": "", "SYSTem:PRESet": "", "MMEMory:LOAD:STATe": '"%s"' % STATE,
    "SENSe:FREQuency:STARt": "1E9", "SENSe:FREQuency:STOP": "2E9", "SENSe:FREQuency:CENTer": "2E9",
    "SENSe:FREQuency:SPAN": "1E9", "SENSe:FREQuency:CW": "2E9", "SENSe:FREQuency:FIXed": "2E9",
    "SENSe:SWEep:POINts": "101", "SENSe:SWEep:POINt:TIME": "1E-3", "SENSe:SWEep:TYPE": "LOG",
    "SENSe:BANDwidth:RESolution": "300", "SENSe:BWIDth:RESolution": "300",
    "CALCulate:PARameter:DEFine": "S22",
    "SENSe:AVERage:CLEar": "", "SENSe:AVERage:COUNt": "2", "SENSe:AVERage:STATe": "OFF",
    "SENSe:CORRection:COLLect:ACQuire:OPEN": "1", "SENSe:CORRection:COLLect:ACQuire:SHORt": "1",
    "SENSe:CORRection:COLLect:ACQuire:LOAD": "1",
    "TRIGger:SEQuence:IMMediate": "", "*TRG": "", "INITiate:IMMediate": "", "TRIGger:SEQuence:SINGle": "",
}


def round_value(header, source):
    """The value a round sends with a cutter's header from a configuration
    on the given trigger source, as text ("" none); None: none certain."""
    if header == "TRIGger:SEQuence:SOURce":
        return "INT" if source.upper() != "INT" else "BUS"
    return ROUND_VALUES.get(header)


def round_header(cmd):
    """A command's header as a round spells it: the long form, channel,
    trace and port 1."""
    out = []
    for body, suffix, optional in cmd.nodes:
        word = body.upper()
        out.append(("" if not out else ":") + word + ("1" if suffix else ""))
    text = "".join(out)
    return text if text.startswith("*") else ":" + text


def round_unit(cmd, source, rnd=None, n=0):
    """The unit a round cuts with (None: the command makes nothing certain
    there); a command of the "other" family is drawn with valid values."""
    if family_of(cmd.header).name == "other":
        return draw_unit(cmd, rnd, refuse_share=0.0, n=n) if rnd is not None else None
    value = round_value(cmd.header, source)
    if value is None:
        return None
    return round_header(cmd) + (" " + value if value else "")
