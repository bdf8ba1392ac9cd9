#!/usr/bin/python3
"""Times reading 16001-point two-port Touchstone files: ours against scikit-rf.

Two file styles are timed, the same data written two ways:
  plain       GHz, values as Python's repr writes them (up to 17 digits,
              no exponents for these magnitudes), single blanks, LF;
  instrument  Hz, every number "%.9E", a tab and a blank between numbers
              (no blank before a minus sign), CRLF, as analyzers write them.

For each style, ours (bench_fixtparam's BM_ReadTouchstone16001 on the file,
named through the environment variable OVRA_BENCH_TOUCHSTONE, the data
lines read in blocks on the task threads as the program reads them), ours
with the data read in one block on the calling thread (OVRA_BENCH_BLOCKS=1),
a plain read + std::from_chars loop over the same file
(BM_FromCharsLoop16001) as a yardstick, and scikit-rf's Network(<file>)
are timed as bench/fairtime.py describes (heap kept, in turns, whole
machine and one core).

usage: bench/compare_touchstone.py [--bench PATH_TO_bench_fixtparam] [--rounds N] [--runs N] [--core N]
Exit status 0 when scikit-rf / ours reaches the target (50) on the whole
machine for both styles and the read in blocks takes at most 1.5 times the
one-block read on one core, 1 when not, 2 when something could not be run.
"""
import math
import os
import sys
import tempfile
import warnings

import fairtime

POINTS = 16001
TARGET = 50.0


def values(k, points):
    f = 0.01 + 6.0 * k / (points - 1)  # GHz
    vals = []
    for s in range(4):
        mag = 0.2 + 0.15 * s + 0.05 * math.sin(0.37 * k + s)
        ph = -2.0 * f * (s + 1) + 0.3 * s
        vals.append(mag * math.cos(ph))
        vals.append(mag * math.sin(ph))
    return f, vals


def make_plain(points):
    lines = ["!Created for the Touchstone read benchmark", "# GHz S RI R 50.0",
             "!freq ReS11 ImS11 ReS21 ImS21 ReS12 ImS12 ReS22 ImS22"]
    for k in range(points):
        f, vals = values(k, points)
        lines.append(" ".join([repr(f)] + [repr(v) for v in vals]))
    return "\n".join(lines) + "\n"


def make_instrument(points):
    def num(v):
        return ("" if v < 0 else " ") + "%.9E" % v
    lines = ["! Created for the Touchstone read benchmark", "! Data: Format [Calibration Info]",
             "! Frequency\tS11: Re/Im\tS21: Re/Im\tS12: Re/Im\tS22: Re/Im", "# HZ S RI R 50"]
    for k in range(points):
        f, vals = values(k, points)
        lines.append("%.9E" % (f * 1e9) + "".join("\t" + num(v) for v in vals))
    return "\r\n".join(lines) + "\r\n"


STYLES = (("plain", make_plain), ("instrument", make_instrument))


def main():
    fairtime.keep_heap()
    args = fairtime.arguments(__doc__.splitlines()[0]).parse_args()
    bench = fairtime.find_bench("bench_fixtparam", args.bench)
    core = fairtime.one_core(args.core)
    warnings.filterwarnings("ignore")
    try:
        import skrf as rf
    except ImportError as e:
        print("failed:", e, file=sys.stderr)
        return 2
    failed = False
    with tempfile.TemporaryDirectory(prefix="ovra-touchstone-") as tmp:
        for style, make in STYLES:
            path = os.path.join(tmp, "bench16001-%s.s2p" % style)
            with open(path, "w", newline="") as f:
                f.write(make(POINTS))
            size = os.path.getsize(path)
            env = {"OVRA_BENCH_TOUCHSTONE": path}
            try:
                net = rf.Network(path)
                if len(net.f) != POINTS or net.nports != 2:
                    raise RuntimeError("scikit-rf read %d points, %d ports" % (len(net.f), net.nports))
                points = fairtime.run_benchmark(bench, "^BM_ReadTouchstone16001$", 1, env=env,
                                                min_time=0.01)["BM_ReadTouchstone16001"][0].get("points")
                if int(points) != POINTS:
                    raise RuntimeError("bench_fixtparam read %d points instead of %d" % (points, POINTS))
                skrf_label = "scikit-rf %s Network()" % rf.__version__
                sides = {"ours": fairtime.ours(bench, {"ours (LoadS2P)": "BM_ReadTouchstone16001",
                                                       "read + from_chars loop": "BM_FromCharsLoop16001"},
                                               args.runs, env=env, min_time=0.05),
                         "ours, one block": fairtime.ours(bench, {"ours, data in one block": "BM_ReadTouchstone16001"},
                                                          args.runs, env=dict(env, OVRA_BENCH_BLOCKS="1"),
                                                          min_time=0.05),
                         skrf_label: fairtime.Peer(lambda: rf.Network(path), args.runs, 1, warm=1)}
                times = fairtime.in_turns(sides, args.rounds, core)
            except (OSError, RuntimeError) as e:
                print("failed:", e, file=sys.stderr)
                return 2
            rep = fairtime.Report("%s file: %d points, two-port, %.2f MB" % (style, POINTS, size / 1e6), core,
                                  args.rounds, args.runs)
            rep.print_times(times, ["ours (LoadS2P)", "ours, data in one block", "read + from_chars loop",
                                    skrf_label])
            rep.ratio(times, "ours (LoadS2P)", skrf_label, target_machine=TARGET, name="scikit-rf / ours")
            rep.ratio(times, "ours (LoadS2P)", "ours, data in one block", target_core=1 / 1.5,
                      name="one block / in blocks (at least 0.67: in blocks within 1.5 times one block)")
            rep.ratio(times, "ours (LoadS2P)", "read + from_chars loop", name="from_chars loop / ours")
            failed = rep.finish() != 0 or failed
            print()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
