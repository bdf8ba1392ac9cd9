"""What the compare_*.py scripts share: finding a benchmark program, timing
it and its peer in turns, on the whole machine and on one core, and printing
both times, both sides' page faults, the ratios and the load average.

Fair to both sides:
  - The heap is kept on both sides: the script runs itself again with the
    allocator settings the program makes at start (blocks up to 32 MiB come
    from the heap, which goes back to the system only past 64 MiB free), or
    with higher ones where a call of the script makes a larger temporary
    (keep_heap(largest)): the thresholds always lie above the largest block
    a call allocates, so that no call is timed on fresh pages. The benchmark
    programs it starts inherit them.
  - Each side's page faults per call are counted and printed beside its
    time, so that a side timed on fresh pages shows. Both sides count them
    the same way: in an untimed pass after each timed run, of as many calls
    as the run made but at most 16, in the same state of the heap as the
    timed calls. Ours through the fault counter every benchmark program
    carries (bench/BenchFaults.cpp: Google Benchmark's extra pass after each
    repetition, whose count also holds the faults of the benchmark's set-up
    outside its timed loop), the peer's by Peer below.
  - The peer is warmed by untimed calls before the first round, and each of
    its results stays alive until the next call has made its own, as ours
    keep their output.
  - Ours and the peer run in turns, round after round, so that a change of
    the machine's load falls on both alike. A ratio is taken per round (the
    medians of the round's runs) and printed as the minimum, median and
    maximum over the rounds: on a shared machine the spread is the honest
    figure. Targets are judged on the median.
  - One core: ours is started with its affinity set to one processor (its
    task threads follow the processors it may run on), and every thread of
    this process, the peer's helper threads included, is set to the same
    processor while the peer runs.

Ratios are the peer's time over ours: above 1, ours is faster.
"""
import argparse
import glob
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

# The program's own allocator settings (KeepLargeBlocksForReuse): blocks up
# to this size come from the heap, which is trimmed past twice as much free.
PROGRAM_MMAP_THRESHOLD = 32 << 20
_MARK = "OVRA_FAIRTIME_HEAP"

MACHINE, CORE = "whole machine", "one core"

# The load when the script started, before anything was timed.
_START_LOAD = os.getloadavg()


def heap_settings(largest=0):
    """The allocator settings (GLIBC_TUNABLES) for a script whose largest
    block of a call has `largest` bytes: the program's own, or the next
    multiple of 32 MiB above that block with the trim threshold at twice
    it."""
    step = PROGRAM_MMAP_THRESHOLD
    threshold = max(step, (int(largest) // step + 1) * step)
    return "glibc.malloc.mmap_threshold=%d:glibc.malloc.trim_threshold=%d" % (threshold, 2 * threshold)


def keep_heap(largest=0):
    """Runs the calling script again with the heap kept (heap_settings of
    largest, the size in bytes of the largest block either side allocates
    for one call), unless it already is; call it first thing in main()."""
    settings = heap_settings(largest)
    if os.environ.get(_MARK) == settings:
        return
    env = dict(os.environ)
    old = env.get("GLIBC_TUNABLES")
    env["GLIBC_TUNABLES"] = settings if not old else old + ":" + settings
    env[_MARK] = settings
    sys.stdout.flush()
    sys.stderr.flush()
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


def arguments(description, rounds=5, runs=3):
    """An argument parser with the options every script has: --bench,
    --rounds, --runs and --core."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--bench", help="path of the benchmark program (default: the newest build*/bench/ one)")
    ap.add_argument("--rounds", type=int, default=rounds, help="rounds of ours and the peer in turn")
    ap.add_argument("--runs", type=int, default=runs, help="timed runs of each side per round")
    ap.add_argument("--core", type=int, help="the processor of the one-core runs (default: the last one allowed)")
    return ap


def find_bench(name, given=None):
    """The benchmark program: the one given, else the newest
    build*/bench/<name> below the source tree. Exits with status 2 when
    there is none."""
    if given:
        found = [given] if os.access(given, os.X_OK) else []
    else:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        found = [p for p in glob.glob(os.path.join(root, "build*", "bench", name)) if os.access(p, os.X_OK)]
    if not found:
        print("%s not found; build it or pass --bench" % name, file=sys.stderr)
        sys.exit(2)
    return max(found, key=os.path.getmtime)


def one_core(chosen=None):
    """The processor of the one-core runs."""
    allowed = sorted(os.sched_getaffinity(0))
    if chosen is not None:
        if chosen not in allowed:
            print("processor %d is not available (allowed: %s)" % (chosen, allowed), file=sys.stderr)
            sys.exit(2)
        return chosen
    return allowed[-1]


_SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

# The parts Google Benchmark adds to a benchmark's name for its options.
_OPTIONS = r"/(iterations|min_time|min_warmup_time|repeats|threads):[0-9.]+|/real_time|/manual_time|/process_time"


def _run_on(core, cmd, env):
    """Runs cmd to its end, on processor core alone when given. The child
    takes the affinity of the thread that starts it, which is set for the
    moment of the start: a preexec_fn would make subprocess fork this
    process instead of starting the child without copying it, and every
    page of this process's heap would then take a fault at its next write,
    timed on the peer's side."""
    before = os.sched_getaffinity(0) if core is not None else None
    if before is not None:
        os.sched_setaffinity(0, {core})
    try:
        child = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    finally:
        if before is not None:
            os.sched_setaffinity(0, before)
    _, err = child.communicate()
    return subprocess.CompletedProcess(cmd, child.returncode, None, err)


def run_benchmark(exe, pattern, repetitions=3, env=None, core=None, min_time=None, args=()):
    """Runs the benchmarks of exe whose names match pattern, repetitions
    times each (on processor core alone when given), and returns
    {name: [entry, ...]}, one Google Benchmark JSON entry per repetition
    with "seconds" (its real time per iteration) added. The name is the
    benchmark's without the parts its options add ("/iterations:5",
    "/min_time:2.000", "/real_time" ...). Raises RuntimeError on a failed
    benchmark."""
    full_env = dict(os.environ)
    full_env.setdefault("QT_QPA_PLATFORM", "offscreen")
    if env:
        full_env.update(env)
    with tempfile.TemporaryDirectory(prefix="ovra-fairtime-") as tmp:
        out = os.path.join(tmp, "out.json")
        cmd = [exe, "--benchmark_filter=" + pattern, "--benchmark_repetitions=%d" % max(1, repetitions),
               "--benchmark_out_format=json", "--benchmark_out=" + out]
        if min_time is not None:
            cmd.append("--benchmark_min_time=%g" % min_time)
        cmd += list(args)
        r = _run_on(core, cmd, full_env)
        if r.returncode != 0:
            raise RuntimeError("%s ended with status %d: %s" % (os.path.basename(exe), r.returncode, r.stderr[-2000:]))
        with open(out) as f:
            data = json.load(f)
    found = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        if b.get("error_occurred"):
            raise RuntimeError("%s: %s" % (b["name"], b.get("error_message", "failed")))
        name = re.sub(_OPTIONS, "", b.get("run_name", b["name"]))
        b["seconds"] = b["real_time"] * _SCALE[b.get("time_unit", "ns")]
        found.setdefault(name, []).append(b)
    if not found:
        raise RuntimeError("no benchmark of %s matches %s" % (os.path.basename(exe), pattern))
    return found


class Sample(list):
    """The seconds per call of one turn's runs, with the page faults per
    call (faults) of the runs that counted them."""

    def __init__(self, seconds, faults=()):
        super().__init__(seconds)
        self.faults = list(faults)


def ours(exe, names, runs, env=None, min_time=None):
    """Our side of the comparison: the benchmarks of exe named by names
    (label -> benchmark name), run in one process, runs repetitions each a
    turn, with their page faults counted (OVRA_BENCH_FAULTS). Called with
    the processor (or None) it returns {label: Sample}."""
    counted = dict(env or {}, OVRA_BENCH_FAULTS="1")

    def run(core):
        pattern = "^(%s)(%s)*$" % ("|".join(sorted(set(names.values()))), _OPTIONS)
        got = run_benchmark(exe, pattern, runs, env=counted, core=core, min_time=min_time)
        missing = [n for n in names.values() if n not in got]
        if missing:
            raise RuntimeError("not in the output of %s: %s" % (os.path.basename(exe), ", ".join(missing)))
        return {label: Sample([b["seconds"] for b in got[name]],
                              [b["allocs_per_iter"] for b in got[name] if "allocs_per_iter" in b])
                for label, name in names.items()}
    return run


def _pin_all_threads(cpus):
    """Sets every thread of this process to the processors cpus; returns
    what each had."""
    before = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            t = int(tid)
            before[t] = os.sched_getaffinity(t)
            os.sched_setaffinity(t, cpus)
        except OSError:
            pass  # a thread that has ended
    return before


def _restore_threads(before):
    for t, cpus in before.items():
        try:
            os.sched_setaffinity(t, cpus)
        except OSError:
            pass


# The most calls of the untimed pass that counts a run's page faults, as
# Google Benchmark's pass for the benchmark programs' fault counter has.
FAULT_PASS_CALLS = 16


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


class Peer:
    """A side of the comparison computed in this process: fn() timed number
    calls a run, runs runs a turn, each result kept until the next exists.
    It is warmed by `warm` untimed calls before its first turn. After each
    timed run an untimed pass of min(number, 16) calls counts the page
    faults per call, as the benchmark programs count ours."""

    def __init__(self, fn, runs, number=1, warm=2):
        self.fn, self.runs, self.number, self.warm = fn, runs, max(1, number), warm
        self.kept = None

    def __call__(self, core):
        before = _pin_all_threads({core}) if core is not None else None
        try:
            for _ in range(self.warm):
                self.kept = self.fn()
            self.warm = 0
            times, faults = [], []
            counted = min(self.number, FAULT_PASS_CALLS)
            for _ in range(self.runs):
                t0 = time.perf_counter()
                for _ in range(self.number):
                    self.kept = self.fn()  # the previous result is freed once this one exists
                times.append((time.perf_counter() - t0) / self.number)
                f0 = minor_faults()
                for _ in range(counted):
                    self.kept = self.fn()
                faults.append((minor_faults() - f0) / counted)
            return Sample(times, faults)
        finally:
            if before is not None:
                _restore_threads(before)


def autonumber(fn, target=0.05):
    """Calls of fn a timed run takes to last about target seconds."""
    t0 = time.perf_counter()
    fn()
    t = max(time.perf_counter() - t0, 1e-6)
    return max(1, int(target / t))


class Times(dict):
    """{(label, MACHINE or CORE): [seconds, ...]} of every run, with the
    runs of each round apart (rounds) and the page faults per call of the
    runs that counted them (faults), under the same keys."""

    def __init__(self):
        super().__init__()
        self.rounds = {}
        self.faults = {}


def in_turns(sides, rounds, core):
    """Runs every side round after round, first on the whole machine, then
    on one core. A side is a callable given the processor (or None) that
    answers a Sample (or [seconds]) for its own label, or {label: Sample}
    (ours()). Returns the Times."""
    times = Times()
    for _ in range(max(1, rounds)):
        for mode, c in ((MACHINE, None), (CORE, core)):
            for label, run in sides.items():
                got = run(c)
                if not isinstance(got, dict):
                    got = {label: got}
                for l, t in got.items():
                    times.setdefault((l, mode), []).extend(t)
                    times.rounds.setdefault((l, mode), []).append(list(t))
                    times.faults.setdefault((l, mode), []).extend(getattr(t, "faults", []))
    return times


def _ms(t):
    return "%9.3f ms" % (t * 1e3) if t >= 1e-4 else "%9.2f us" % (t * 1e6)


def round_ratios(times, ours_label, peer_label, mode):
    """peer / ours of every round (the medians of the round's runs)."""
    o = getattr(times, "rounds", {}).get((ours_label, mode))
    p = getattr(times, "rounds", {}).get((peer_label, mode))
    if not o or not p:
        a, b = times.get((ours_label, mode)), times.get((peer_label, mode))
        o, p = ([a], [b]) if a and b else ([], [])
    return [statistics.median(pr) / statistics.median(orr) for orr, pr in zip(o, p) if orr and pr]


class Report:
    """The printed comparison."""

    def __init__(self, title, core, rounds, runs):
        self.title, self.core = title, core
        self.rounds, self.runs = rounds, runs
        self.load = _START_LOAD
        self.failed = False
        self.headed = False

    def _head(self):
        if not self.headed:
            print(self.title)
            self.headed = True

    def print_times(self, times, labels):
        """Each label's median and shortest time and its page faults per
        call (the median of its runs; "-" where they were not counted)."""
        self._head()
        print("  %d rounds x %d runs each side, in turns; median (min), page faults per call" %
              (self.rounds, self.runs))
        faults = getattr(times, "faults", {})
        rows = []
        for label in labels:
            cells = []
            for mode in (MACHINE, CORE):
                t = times.get((label, mode))
                f = faults.get((label, mode))
                pf = "%.3g" % statistics.median(f) if f else "-"
                cells.append("%s (%s), %s" % (_ms(statistics.median(t)).strip(), _ms(min(t)).strip(), pf)
                             if t else "-")
            rows.append((label, cells))
        width = max(len(l) for l in labels)
        cell = max([26] + [len(c[0]) for _, c in rows])
        print("  %-*s  %-*s  %s" % (width, "", cell, MACHINE, "%s (cpu %d)" % (CORE, self.core)))
        for label, cells in rows:
            print("  %-*s  %-*s  %s" % (width, label, cell, cells[0], cells[1]))

    def ratio(self, times, ours_label, peer_label, target_machine=None, target_core=None, name=None):
        """Prints peer / ours on both, the minimum, median and maximum over
        the rounds; returns the (machine, core) medians. A target missed by
        the median makes failed true."""
        spread = {}
        for mode in (MACHINE, CORE):
            r = round_ratios(times, ours_label, peer_label, mode)
            spread[mode] = (min(r), statistics.median(r), max(r)) if r else (float("nan"),) * 3
        verdict = []
        for mode, target in ((MACHINE, target_machine), (CORE, target_core)):
            if target is not None:
                met = spread[mode][1] >= target
                self.failed = self.failed or not met
                verdict.append("%s target %gx %s" % (mode, target, "met" if met else "NOT met"))
        print("  ratio %s, min / median / max of the rounds: %s %s, %s %s%s" %
              (name or "%s / %s" % (peer_label, ours_label),
               MACHINE, " / ".join("%.2fx" % v for v in spread[MACHINE]),
               CORE, " / ".join("%.2fx" % v for v in spread[CORE]),
               ("  (" + "; ".join(verdict) + ")") if verdict else ""))
        return spread[MACHINE][1], spread[CORE][1]

    def note(self, text):
        self._head()
        print("  " + text)

    def finish(self, extra_failed=False):
        end = os.getloadavg()
        print("  load average: %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end; %d processors" %
              (self.load + end + (os.cpu_count(),)))
        return 1 if self.failed or extra_failed else 0
