"""The built program for an end-to-end test, and the checks' record.

Program copies the built executable into a temporary folder of its own,
writes the simulator's rig and the settings file there when given, and
starts it headless (QT_QPA_PLATFORM=offscreen) with a runtime folder of its
own (where the restart lock lives, which other tests' programs must not
hold). It ends the program by SIGTERM
(or leaves that to the test: SYST:TERM, TERMinate) and takes the folder
away.

check() prints every check as it goes, with the seconds since the start,
and keeps the failed ones in failures; a script ends with
sys.exit(summary()), which names the failed ones again. A sanitizer report the program wrote (see
sanitizer_report) is a failed check once the program has ended."""
import fcntl
import glob
import math
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

failures = []
START = time.time()


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + "[%5.1f s] " % (time.time() - START) + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


# The groups of cases a script left out for a missing dependency.
skipped = []


def summary():
    """Prints the count of failures (and the groups left out); the exit code
    of the script: 1 on a failure, else SKIPPED where a group was left
    out, else 0."""
    for why in skipped:
        print("SKIPPED: " + why, flush=True)
    # The failed checks once more at the end: a log cut in the middle (a
    # long run's output shortened) still names them.
    for what in failures:
        print("FAILED: " + what, flush=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else SKIPPED if skipped else 0


# The exit code of a skipped script: its CMake registration names it as
# SKIP_RETURN_CODE, so that ctest reports the script skipped.
SKIPPED = 77


def missing(why):
    """Ends a script for a missing dependency, why naming it: skipped
    (exit code SKIPPED) on a machine without it; a failure (exit code 1)
    where the continuous integration runs (CI=true), which installs all
    of them (tools/deps.sh)."""
    if os.environ.get("CI") == "true":
        print("FAIL: %s (CI=true: tools/deps.sh installs it)" % why, flush=True)
        sys.exit(1)
    print("SKIPPED: " + why, flush=True)
    sys.exit(SKIPPED)


def missing_for_group(why):
    """A group of cases that needs what the machine lacks (why names it) is
    left out, the others run all the same: the script ends skipped unless
    one failed; where the continuous integration runs (CI=true) that is a
    failure. False: leave the group out."""
    if os.environ.get("CI") == "true":
        check(False, "%s (CI=true: tools/deps.sh installs it)" % why)
    else:
        skipped.append(why)
    return False


def exit_on_sigterm():
    """SIGTERM ends the script as an exit does: its finally blocks end the
    programs, buses and displays it started."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


def run_lanes(lanes):
    """Runs lanes side by side, each a process of its own: lanes maps a
    lane's name to its command (a script that ends with summary()'s exit
    code). A lane's output is printed under its name once it has ended; a
    lane that failed is a failed check here, one that left a group out for
    a missing dependency leaves this script skipped unless a check failed.
    Lanes of waits (a timer of the program, a sweep at realistic speed)
    then take the longest lane's time, not the sum of them. A lane calls
    exit_on_sigterm() first."""
    running = []
    exit_on_sigterm()
    try:
        for name, command in lanes.items():
            out = tempfile.TemporaryFile(mode="w+")
            running.append((name, subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, text=True), out))
        for name, proc, out in running:
            rc = proc.wait()
            out.seek(0)
            print("==== lane %s" % name, flush=True)
            print(out.read(), end="", flush=True)
            if rc == SKIPPED:
                skipped.append("lane %s left a group out (above)" % name)
            else:
                check(rc == 0, "lane %s passes (exit code %d)" % (name, rc))
    finally:
        # A script stopped early (SIGTERM, Ctrl-C) ends its lanes with it,
        # each through its own cleanup.
        for name, proc, out in running:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(30)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            out.close()


def sanitizer_report(pid):
    """The sanitizer reports process pid wrote, "" when none. Only reports
    written to files are found: the test command points the sanitizers'
    log_path (in ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS) at a folder, and
    a report lands in <log_path>.<program>.<pid> or <log_path>.<pid>."""
    texts = []
    for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
        for option in os.environ.get(var, "").split(":"):
            if not option.startswith("log_path="):
                continue
            prefix = glob.escape(option[len("log_path="):])
            for path in sorted(set(glob.glob("%s.*.%d" % (prefix, pid)) + glob.glob("%s.%d" % (prefix, pid)))):
                with open(path, errors="replace") as f:
                    text = f.read()
                if text not in texts:
                    texts.append(text)
    return "".join(texts)


def rlc_gamma(r, l, c, f_hz, z0=50.0):
    """The reflection of a series R, L, C (c 0: none) at f_hz."""
    w = 2 * math.pi * f_hz
    z = complex(r, w * l)
    if c > 0:
        z -= 1j / (w * c)
    return (z - z0) / (z + z0)


def numbers(text):
    """The numbers of a comma-separated reply."""
    return [float(v) for v in text.split(",")]


# Where the tests of every process claim the ports they hand out: a file per
# port, held locked (flock) for as long as the process that claimed it runs.
# The C++ tests claim theirs the same way (support/LoopbackPort.h), so no
# two tests, side by side in any language, are given one port. A port
# picked by binding port 0 and closing it is the kernel's to give again: to
# another test, or as the local end of any connection.
PORT_CLAIMS = "/tmp/ovra-test-ports"
_claimed = []


def connection_port_range():
    """The kernel's range for the local ends of connections."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999


def port_range():
    """The ports tests hand out: the larger room beside the kernel's range
    for the local ends of connections (from port 10000 below it); where
    neither room holds 1000 ports, 10000 to 65535 (claimed all the same)."""
    low, high = connection_port_range()
    below, above = (10000, low - 1), (max(high + 1, 10000), 65535)
    best = max(below, above, key=lambda r: r[1] - r[0])
    return best if best[1] - best[0] >= 999 else (10000, 65535)


def bindable(port):
    """Nothing holds port on any address now (the way the program binds
    it: every address, the address kept for reuse)."""
    s = socket.socket()
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("0.0.0.0", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def free_port():
    """A port no program listens on now, claimed for this process: no other
    test process is handed it while this one runs."""
    os.makedirs(PORT_CLAIMS, exist_ok=True)
    first, last = port_range()
    count = last - first + 1
    start = random.SystemRandom().randrange(count)
    for i in range(count):
        port = first + (start + i) % count
        fd = os.open(os.path.join(PORT_CLAIMS, str(port)), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        if bindable(port):
            _claimed.append(fd)
            return port
        os.close(fd)
    raise RuntimeError("no port of %d-%d is free" % (first, last))


def listening_sockets(port):
    """The inodes of the sockets that listen on port (any address)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if len(fields) > 9 and fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(fields[9])
    return inodes


def holds_listener(pid, port):
    """Process pid itself holds a socket that listens on port."""
    inodes = listening_sockets(port)
    if not inodes:
        return False
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:[") and link[8:-1] in inodes:
            return True
    return False


def wait_listening(port, proc, seconds=60):
    """Waits until process proc itself listens on port and takes a
    connection (True), or it ended or seconds passed (False). A socket
    another process holds on the port does not count."""
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            return False
        if holds_listener(proc.pid, port):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return True
            except OSError:
                pass
        time.sleep(0.1)
    return False


def open_instrument(rm, port):
    """A pyvisa-py socket resource on the program's port."""
    inst = rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % port)
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    inst.timeout = 60000
    return inst



def answer_and_terminate(prog, args, env, what, pass_fds=()):
    """Starts prog's executable with args and env (its error output to
    stderr.txt in its folder; pass_fds: descriptors it inherits), checks
    that it listens on prog.port, answers *IDN? and ends with exit code 0
    on SYST:TERM. Returns what it said on its error output, or None when it
    never listened."""
    import pyvisa
    err = open(prog.file("stderr.txt"), "w")
    prog.proc = subprocess.Popen([prog.exe] + list(args), cwd=prog.folder, env=env,
                                 stdout=subprocess.DEVNULL, stderr=err, pass_fds=pass_fds)
    if not check(wait_listening(prog.port, prog.proc, 90),
                 "%s: the program starts and listens (exit code %s)" % (what, prog.proc.poll())):
        print(open(prog.file("stderr.txt")).read())
        return None
    inst = open_instrument(pyvisa.ResourceManager("@py"), prog.port)
    idn = inst.query("*IDN?").strip()
    check(idn.count(",") == 3, "%s: *IDN? answers (%s)" % (what, idn))
    inst.write("SYST:TERM")
    rc = prog.wait(60)
    check(rc == 0, "%s: SYST:TERM ends the program with exit code 0 (%s)" % (what, rc))
    try:
        inst.close()
    except Exception:  # noqa: BLE001 - the program has closed the socket
        pass
    return open(prog.file("stderr.txt")).read()

def close_after_end(inst, rm):
    """Closes a resource whose program has ended (and closed its socket),
    then its resource manager."""
    try:
        inst.close()
    except Exception:  # noqa: BLE001 - the program has closed the socket
        pass
    rm.close()


def wait_ready(inst, seconds=120):
    """True once the program reports its analyzers ready (SYST:READ?)."""
    end = time.time() + seconds
    while inst.query("SYST:READ?") != "1" and time.time() < end:
        time.sleep(0.05)
    return inst.query("SYST:READ?") == "1"


def bus_single(inst, seconds=60):
    """One bus trigger once the trigger waits for it ("TRIG:SING" while it
    does not is refused with -211, which the SYST:ERR? below reads, and
    the *OPC? behind it answers at once); returns when its
    channel, every source port of it, has been measured. True when it was
    taken without an error."""
    end = time.time() + seconds
    while inst.query("TRIG:STAT?") != "WAIT" and time.time() < end:
        time.sleep(0.05)
    inst.write("TRIG:SING")
    return inst.query("*OPC?") == "1" and inst.query("SYST:ERR?").startswith("0,")


def wait_sweeping(inst, what, seconds=120):
    """Waits until the analyzers are connected and the trigger has left
    HOLD, then checks it under the name what."""
    end = time.time() + seconds
    while inst.query("TRIG:STAT?") == "HOLD" and time.time() < end:
        time.sleep(0.05)
    check(inst.query("TRIG:STAT?") != "HOLD", what)

def until_state(inst, state, seconds=60):
    """True once "TRIG:STAT?" reads state, asked for seconds at most."""
    end = time.time() + seconds
    while time.time() < end:
        if inst.query("TRIG:STAT?") == state:
            return True
        time.sleep(0.02)
    return False


def read_within(inst, seconds):
    """The next line of inst, or a text saying that none came within seconds
    (inst's timeout stays as it was)."""
    import pyvisa
    saved = inst.timeout
    inst.timeout = int(seconds * 1000)
    try:
        return inst.read()
    except pyvisa.errors.VisaIOError:
        return "<nothing within %g s>" % seconds
    finally:
        inst.timeout = saved


def held_end(hold, proc, seconds):
    """Waits until the program stands at the hold of its ordered end
    (OVRA_HOLD_END names the FIFO hold): the FIFO has a reader once it does
    (an open for writing succeeds). The descriptor of that open, which holds
    the program there until it is closed; None when the program ended or
    did not come within seconds."""
    end = time.time() + seconds
    while time.time() < end and proc.poll() is None:
        try:
            return os.open(hold, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError:
            time.sleep(0.005)
    return None


def environment(folder):
    """Headless, with a runtime folder of its own below folder."""
    runtime = os.path.join(folder, "run")
    os.makedirs(runtime, 0o700, exist_ok=True)
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)


def whole_ini(text, first):
    """The text is a whole settings or state file as the program writes it:
    it holds the section first, ends with a line end and, where it opens
    with the program's mark, with the closing line "; End of file";
    unmarked, every line is a section, a key with its value or a
    comment."""
    lines = text.split("\r\n")
    if lines[0].startswith("; Written by Ovra"):
        return first in lines and lines[-2:] == ["; End of file", ""]
    return (first in lines and lines[-1] == "" and
            all(line.startswith(("[", ";")) or "=" in line for line in lines[:-1] if line))


def read_bytes(path):
    """The bytes of a whole file."""
    with open(path, "rb") as f:
        return f.read()


def write_text(path, text, newline=None):
    """Writes a file whole: a new file renamed over the old one, so that a
    reader (the simulator watching its rig file) never sees half of it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".new", "w", newline=newline) as f:
        f.write(text)
    os.replace(path + ".new", path)


class Program:
    """The built program in a temporary folder of its own.

    rig: the text of System/SimRig.ini; setup: the text of System/Setup.dat
    (written with its own line ends); socket: start with the SCPI socket on
    a free port (self.port)."""

    def __init__(self, program, prefix="ovra_e2e_", rig=None, setup=None, socket=True, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix=prefix)
        self.exe = os.path.join(self.folder, "ovra")
        if not os.path.exists(self.exe):
            shutil.copy2(os.path.abspath(program), self.exe)
        if rig is not None:
            self.write_rig(rig)
        if setup is not None:
            write_text(self.file("System", "Setup.dat"), setup, newline="")
        self.socket = socket
        self.port = None
        self.proc = None

    def file(self, *parts):
        return os.path.join(self.folder, *parts)

    def write_rig(self, text):
        """Replaces the rig file (a watched rig applies it before the
        analyzers take their next commands)."""
        write_text(self.file("System", "SimRig.ini"), text)

    def environment(self):
        return environment(self.folder)

    def start(self, *args, stderr=None):
        """Starts the program ("InvisibleMode", the socket when asked, then
        args); True once it listens (or at once without the socket).
        stderr: a file that takes the program's error output (none: it is
        discarded)."""
        command = [self.exe, "InvisibleMode"]
        if self.socket:
            self.port = free_port()
            command.append("EnableSocket:%d" % self.port)
        self.proc = subprocess.Popen(command + list(args), cwd=self.folder, env=self.environment(),
                                     stdout=subprocess.DEVNULL, stderr=stderr or subprocess.DEVNULL)
        return wait_listening(self.port, self.proc) if self.socket else True

    def wait(self, seconds=60):
        """The exit code once the program ended, None when it still runs."""
        try:
            rc = self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            return None
        self._ended()
        return rc

    def _ended(self):
        """Checks, once per started program, that it wrote no sanitizer
        report."""
        if getattr(self, "_checked", None) is self.proc:
            return
        self._checked = self.proc
        report = sanitizer_report(self.proc.pid)
        if report:
            print(report, flush=True)
        check(not report, "the program (pid %d) wrote no sanitizer report" % self.proc.pid)

    def stop(self, seconds=60):
        """Ends the program by SIGTERM and checks that it ended in order;
        the exit code (None when it did not end)."""
        self.proc.send_signal(signal.SIGTERM)
        rc = self.wait(seconds)
        check(rc in (0, -signal.SIGTERM), "the program ends on SIGTERM (rc %s)" % rc)
        return rc

    def kill(self, grace=0):
        """Ends a program still running: SIGTERM and grace seconds first
        when grace is given, then SIGKILL."""
        if self.proc is None:
            return
        if self.proc.poll() is None:
            if grace:
                self.proc.send_signal(signal.SIGTERM)
                if self.wait(grace) is not None:
                    return
            self.proc.kill()
            self.proc.wait()
        self._ended()

    def remove(self, grace=0):
        """Ends the program if it still runs and takes the folder away."""
        self.kill(grace)
        shutil.rmtree(self.folder, ignore_errors=True)
