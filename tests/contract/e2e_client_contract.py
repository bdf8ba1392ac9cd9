#!/usr/bin/python3
"""The client contract, end to end: runs of the built program that begin
with scripted rounds (a wait of every form met by a cutter of every family,
shared among the fixed seeds), then seeded random runs with real SCPI
clients, the bus client and a real end, each judged by contract_checker.py
(what every client is owed, from the README).

    e2e_client_contract.py <ovra>                      the fixed seeds (CI)
    e2e_client_contract.py <ovra> --seeds 7,8 --seconds 60
    e2e_client_contract.py <ovra> --duration 3600 --first-seed 1000 --seconds 60
                                                       free runs: seed after seed
                                                       until the duration is spent
                                                       or a run finds something
    e2e_client_contract.py --replay run.json           judge a kept run again

A finding prints the seed, the client, the rule broken and the transcript
lines concerned (sent lines with the moments of their first and last
write, read lines with their moment), and the run is kept as JSON
(--keep, or a temporary folder named in the output) for a replay. The
runs go side by side (--jobs). Exit code 1 on a finding."""
import argparse
import json
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import contract_checker as cc  # noqa: E402
import contract_driver as cd  # noqa: E402
from e2e_program import SKIPPED  # noqa: E402

# The fixed seeds of the continuous integration, with the seconds each
# runs its random clients before its end is drawn. They go side by side,
# each beginning with its share of the scripted rounds (below).
# Between them they take every road to the end (5 and 15 Ctrl-C, 6, 14 and
# 118 SYST:TERM, 11 the bus's TERMinate, 174 SIGTERM) and one to four
# clients of every role; 5 and 11 end at a random moment of a run full of
# other clients' commands from the whole table (11 with two meddlers and
# the bus client's members that act). The others are patient runs whose
# last rounds each stop a wait of one form with one of the stops the README
# names and then wait for every reply, however long:
#   6: HOLD after INIT on the internal source, cut by SYST:PRES; a
#      standard's acquisition cut by ABOR; a judged single sweep cut by
#      another client's *RST.
#   14: a standard's acquisition cut by a state recall; WAIT waited for
#      alone, cut by SYST:PRES, then by TRIG:SOUR INT.
#   15: a single sweep of two source ports that nothing cuts (one trigger
#      measures the whole channel); WAIT waited for alone, cut by
#      SYST:PRES.
#   118: WAIT after *TRG cut by ABOR (the state comes back on its own once
#      the sweep is stopped); a single sweep with *OPC? cut by *RST; a
#      judged single sweep cut by ABOR.
#   174: a standard's acquisition cut by INIT:CONT OFF; WAIT after TRIG cut
#      by INIT:CONT OFF (the state then never comes).
FIXED = [(5, 20), (6, 20), (11, 20), (14, 20), (15, 20), (118, 20), (174, 20)]
# Before their random clients the fixed seeds share the scripted rounds of
# every family of cutters (contract_driver.round_plan, drawn with this
# seed): each family's cutters meet a wait of every form, each cutter at a
# form it tells something certain of. A free run begins with a few rounds
# drawn from its own seed's plan.
ROUND_PLAN_SEED = 0
FREE_ROUNDS = 3


def rounds_for(seed):
    """The scripted rounds a seed's run begins with."""
    import random
    fixed = [s for s, _ in FIXED]
    if seed in fixed:
        plan = cd.round_plan(random.Random(ROUND_PLAN_SEED))
        return plan[fixed.index(seed)::len(fixed)]
    rnd = random.Random(seed * 31 + 7)
    return rnd.sample(cd.round_plan(rnd), FREE_ROUNDS)


# Faults of the program known and still open, each known by the shape of
# its finding, as (fault, fits(run, finding)). Such a finding fails no run
# (unless --strict), but it is never silent: each one is printed as
# "KNOWN OPEN" with the whole finding, every run says how many it set
# apart, and the summary counts them per fault.


def moment(finding):
    """When the finding's wait (or call) began: its line's sending, or the
    moment its text names."""
    if finding.lines:
        return finding.lines[-1].t_sent
    m = re.search(r"(?:from|called at|succeeded at) (\d+\.\d+) s", finding.detail)
    return float(m.group(1)) if m else None


# Empty: every finding fails its run.
KNOWN_OPEN = []


def known_open(run, finding):
    """The known open fault a finding is of, or None."""
    for reason, fits in KNOWN_OPEN:
        if fits(run, finding):
            return reason
    return None


def judge(run, out=print, strict=False):
    """The run's findings that fail it (the known open ones printed apart
    unless strict), and the known open ones as (reason, finding)."""
    findings, summary = cc.check(run)
    out("%s\n  judged: %s" % (run.get("describe", "seed %s" % run.get("seed")),
                              ", ".join("%s %s" % (k, v) for k, v in summary.items())))
    failing, known = [], []
    for f in findings:
        reason = None if strict else known_open(run, f)
        if reason:
            known.append((reason, f))
            out("KNOWN OPEN seed %s (a fault of the program still open: %s): %s" % (run.get("seed"), reason, f.text()))
        else:
            failing.append(f)
            out("FINDING seed %s: %s" % (run.get("seed"), f.text()))
    if known:
        out("  seed %s: %d finding(s) of known open faults set apart, failing no run (--strict fails them)" % (
            run.get("seed"), len(known)))
    return failing, known


def show(run, t0, t1):
    """Prints what happened between t0 and t1, in order."""
    events = []
    for name, rec in sorted(run["clients"].items()):
        tr = cc.Transcript(name, rec)
        for line in tr.lines:
            if t0 <= line.t_complete <= t1:
                events.append((line.t_first, "%s > [%.3f..%.3f] %s" % (name, line.t_first, line.t_complete,
                                                                       line.text[:160])))
        for r in tr.replies:
            if t0 <= r.t <= t1:
                events.append((r.t, "%s < [%.3f] %s" % (name, r.t, r.text[:100])))
        if tr.closed is not None and t0 <= tr.closed <= t1:
            events.append((tr.closed, "%s closed [%.3f]" % (name, tr.closed)))
    for g, tg, _ in cc.generations(run):
        if t0 <= tg <= t1:
            events.append((tg, "rig generation %d [%.3f]" % (g, tg)))
    for call in run["bus"]["calls"]:
        if t0 <= call["t0"] <= t1 or (call.get("t1") and t0 <= call["t1"] <= t1):
            events.append((call["t0"], "bus %s [%.3f..%s] hr %s %s %s" % (
                call["what"], call["t0"], call.get("t1"), call.get("hr"), call.get("text"), call.get("transport", ""))))
    for key in ("end", "exit"):
        if run.get(key):
            events.append((run[key]["t"], "%s %s" % (key, run[key])))
    for _, text in sorted(events, key=lambda e: e[0]):
        print(text)


def one(exe, seed, seconds, keep, lock, results, strict=False):
    lines = []

    def log(text):
        lines.append(text)
    run = cd.Run(exe, seed, seconds, keep_folder=False, log=log, rounds=rounds_for(seed))
    record = None
    try:
        if run.start():
            run.drive()
        record = run.record()
    except Exception as e:  # noqa: BLE001 - a driver fault is a failed run, named
        log("seed %d: the driver failed: %r" % (seed, e))
        results.append((seed, ["driver: %r" % e], []))
        run.close()
        with lock:
            print("\n".join(lines), flush=True)
        return
    if run.setup_failure:
        log("seed %d: the set-up failed: %s\n%s" % (seed, run.setup_failure, run.stderr_text()[-3000:]))
        results.append((seed, ["set-up: " + run.setup_failure], []))
        run.close()
        with lock:
            print("\n".join(lines), flush=True)
        return
    known = []
    try:
        findings, known = judge(record, log, strict)
    except Exception:  # noqa: BLE001 - a checker fault: the run is kept for it
        log("seed %d: the checker failed:\n%s" % (seed, traceback.format_exc()))
        findings = [cc.Finding("checker", "the checker judges every run", "it failed")]
    path = None
    if findings or known or keep:
        folder = keep or tempfile.mkdtemp(prefix="ovra_contract_runs_")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "run_%d.json" % seed)
        with open(path, "w") as f:
            json.dump(record, f)
        log("  the run is kept in %s (replay: %s --replay %s)" % (path, sys.argv[0], path))
        if findings:
            log("  the program's error output:\n" + run.stderr_text()[-2000:])
    run.close()
    results.append((seed, [f.rule for f in findings], [reason for reason, _ in known]))
    with lock:
        print("\n".join(lines), flush=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("exe", nargs="?")
    p.add_argument("--seeds", help="comma-separated seeds (default: the fixed seeds)")
    p.add_argument("--seconds", type=float, help="seconds of each run before its end is drawn")
    p.add_argument("--jobs", type=int, help="runs side by side (default: 4; the fixed seeds all at once)")
    p.add_argument("--keep", help="folder for the recorded runs (JSON)")
    p.add_argument("--duration", type=float, help="free runs for this many seconds in all")
    p.add_argument("--first-seed", type=int, default=1000, help="the first seed of the free runs")
    p.add_argument("--go-on", action="store_true", help="free runs go on after a finding")
    p.add_argument("--strict", action="store_true", help="the known open faults fail a run too")
    p.add_argument("--replay", help="judge a recorded run again")
    p.add_argument("--show", help="with --replay: every client's lines and replies between two moments (a,b)")
    a = p.parse_args()
    if a.replay:
        with open(a.replay) as f:
            run = json.load(f)
        if a.show:
            show(run, *[float(x) for x in a.show.split(",")])
        return 1 if judge(run, strict=a.strict)[0] else 0
    if not a.exe:
        p.error("the path of the built program is needed")
    skipped = False
    if not shutil.which("dbus-daemon"):
        if os.environ.get("CI") == "true":
            print("FAIL: dbus-daemon is needed for the bus client (CI=true: tools/deps.sh installs it)")
            return 1
        print("SKIPPED: dbus-daemon is needed for the bus client: the runs go without it")
        skipped = True
    if a.jobs is None:
        a.jobs = len(FIXED) if not (a.seeds or a.duration) else 4
    lock = threading.Lock()
    results = []
    started = time.monotonic()

    def batches():
        if a.duration:
            seed = a.first_seed
            while time.monotonic() - started < a.duration:
                yield [(s, a.seconds or 60) for s in range(seed, seed + a.jobs)]
                seed += a.jobs
        else:
            plan = [(int(s), a.seconds or 20) for s in a.seeds.split(",")] if a.seeds else \
                [(s, a.seconds or t) for s, t in FIXED]
            for i in range(0, len(plan), a.jobs):
                yield plan[i:i + a.jobs]
    for batch in batches():
        threads = [threading.Thread(target=one, args=(a.exe, s, t, a.keep, lock, results, a.strict))
                   for s, t in batch]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if a.duration and not a.go_on and any(rules for _, rules, _ in results):
            break
    bad = [(s, rules) for s, rules, _ in results if rules]
    known = [(s, reasons) for s, _, reasons in results if reasons]
    print("%d run(s) in %.0f s, %d with findings%s" % (
        len(results), time.monotonic() - started, len(bad),
        "".join("\n  seed %d: %s" % (s, "; ".join(sorted(set(r)))) for s, r in bad)))
    if known:
        counts = {}
        for _, reasons in known:
            for r in reasons:
                counts[r] = counts.get(r, 0) + 1
        print("KNOWN OPEN: %d finding(s) in %d run(s) are of faults of the program still open; they fail no run "
              "(--strict fails them):%s%s" % (
                  sum(counts.values()), len(known), "".join("\n  %d x %s" % (n, r) for r, n in sorted(counts.items())),
                  "".join("\n  seed %d: %d" % (s, len(r)) for s, r in known)))
    return 1 if bad else SKIPPED if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
