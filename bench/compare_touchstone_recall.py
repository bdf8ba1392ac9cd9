#!/usr/bin/python3
"""Times the Touchstone recall into memory: ours against scikit-rf.

Ours: bench_touchstone_recall's BM_RecallActiveMemory (the Recall Touchstone
dialog's read of a 16001-point two-port file into the active trace's memory
on a 16001-point channel: read, grid check, interpolation at every point of
the channel). The peer: scikit-rf's Network(<file>) followed by
interpolate() onto the channel's grid (the file's own frequencies, which the
benchmark wrote on the channel's grid). The two take turns, round by round,
so that a change of the machine's load falls on both alike. The recall into
all memories of sixteen traces (BM_RecallAllMemories16) is reported too, and
both again with the status bar's memory panel reading /proc at every trace
refresh as the program does (the plain runs stub that reading).

usage: bench/compare_touchstone_recall.py [--bench PATH] [--rounds N] [--runs N]
Exit status 0 when the median ratio reaches the target (10), 1 when it does
not, 2 when something could not be run.
"""
import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

TARGET = 10.0


def find_bench(root):
    found = [p for p in glob.glob(os.path.join(root, "build*", "bench", "bench_touchstone_recall"))
             if os.access(p, os.X_OK)]
    return max(found, key=os.path.getmtime) if found else None


def run_bench(bench, path, name, repetitions):
    env = dict(os.environ, OVRA_BENCH_RECALL_FILE=path, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([bench, "--benchmark_filter=^%s(/real_time)?$" % name, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repetitions, "--benchmark_min_time=0.05"],
                         env=env, check=True, capture_output=True, text=True).stdout
    times = []
    for b in json.loads(out)["benchmarks"]:
        if not b["name"].startswith(name) or b.get("run_type", "iteration") != "iteration":
            continue
        if b.get("error_occurred"):
            raise RuntimeError(b.get("error_message", "benchmark failed"))
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        times.append(b["real_time"] * scale)
    if not times:
        raise RuntimeError(name + " not in the benchmark output")
    return times


def time_skrf(rf, path, runs):
    kept, times = [], []
    for _ in range(runs):
        t0 = time.perf_counter()
        net = rf.Network(path)
        grid = rf.Frequency.from_f(net.f, unit="hz")
        net = net.interpolate(grid)
        times.append(time.perf_counter() - t0)
        kept.append(net)
    return times


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bench", help="path of the bench_touchstone_recall executable")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    bench = args.bench or find_bench(os.path.dirname(here))
    if not bench:
        print("bench_touchstone_recall not found; build it or pass --bench", file=sys.stderr)
        return 2
    warnings.filterwarnings("ignore")
    try:
        import skrf as rf
    except ImportError as e:
        print("failed:", e, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="ovra-recall-") as tmp:
        path = os.path.join(tmp, "recall16001.s2p")
        try:
            ours, theirs, all16, panel, panel16 = [], [], [], [], []
            for r in range(max(1, args.rounds)):
                ours += run_bench(bench, path, "BM_RecallActiveMemory", args.runs)
                if r == 0:
                    net = rf.Network(path)  # warm, and a check of the file
                    if len(net.f) != 16001 or net.nports != 2:
                        raise RuntimeError("scikit-rf read %d points, %d ports" % (len(net.f), net.nports))
                theirs += time_skrf(rf, path, args.runs)
                all16 += run_bench(bench, path, "BM_RecallAllMemories16", 1)
                panel += run_bench(bench, path, "BM_RecallActiveMemoryWithMemoryPanel", args.runs)
                panel16 += run_bench(bench, path, "BM_RecallAllMemories16WithMemoryPanel", 1)
        except (subprocess.CalledProcessError, RuntimeError) as e:
            print("failed:", e, file=sys.stderr)
            return 2
    o_med, p_med = statistics.median(ours), statistics.median(theirs)
    ratio = p_med / o_med
    print("16001-point two-port file into memory on a 16001-point channel; load %s" %
          " ".join("%.2f" % x for x in os.getloadavg()))
    print("  ours, active trace's memory:        min %8.3f ms  median %8.3f ms" % (min(ours) * 1e3, o_med * 1e3))
    print("  scikit-rf %s Network + interpolate: min %8.3f ms  median %8.3f ms" %
          (rf.__version__, min(theirs) * 1e3, p_med * 1e3))
    print("  ours, all memories of 16 traces:    min %8.3f ms  median %8.3f ms" %
          (min(all16) * 1e3, statistics.median(all16) * 1e3))
    print("  with the status bar's memory panel read from /proc at each trace refresh:")
    print("    active trace's memory:            min %8.3f ms  median %8.3f ms (ratio %.1fx)" %
          (min(panel) * 1e3, statistics.median(panel) * 1e3, p_med / statistics.median(panel)))
    print("    all memories of 16 traces:        min %8.3f ms  median %8.3f ms" %
          (min(panel16) * 1e3, statistics.median(panel16) * 1e3))
    print("  ratio: median %.1fx, min %.1fx faster (target %.0fx): %s" %
          (ratio, min(theirs) / min(ours), TARGET, "met" if ratio >= TARGET else "NOT met"))
    return 0 if ratio >= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
