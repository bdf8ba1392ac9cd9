#!/usr/bin/python3
"""Times the CSV export of one channel: ours against numpy's savetxt.

Runs bench_state's BM_ChannelCsv (JSON output) with the environment
variable OVRA_BENCH_CSV_DUMP set, so that the benchmark leaves the numbers
of its channel (sixteen traces at 16001 points: the stimulus and two
numbers per trace, as exact doubles) and the file it wrote. numpy then
writes the same numbers with savetxt in the same format ("%.8E" for the
stimulus, "% .8E" for the values, ", " between them, CR LF line ends), the
two files are compared byte by byte, and savetxt is timed. Prints both
times and the ratio.

usage: bench/compare_csv.py [--bench PATH_TO_bench_state] [--repeat N]
Without --bench the newest build*/bench/bench_state below the source tree is
used. Exit status 0 when the ratio reaches the target (10) and the files
agree, 1 when not, 2 when something could not be run.
"""
import argparse
import glob
import io
import json
import os
import subprocess
import sys
import tempfile
import timeit

import numpy as np

TARGET = 10.0


def find_bench(root):
    found = [p for p in glob.glob(os.path.join(root, "build*", "bench", "bench_state")) if os.access(p, os.X_OK)]
    return max(found, key=os.path.getmtime) if found else None


def run_bench(bench, dump, repeat):
    env = dict(os.environ, OVRA_BENCH_CSV_DUMP=dump, QT_QPA_PLATFORM="offscreen")
    result = dump + ".json"
    subprocess.run([bench, "--benchmark_filter=BM_ChannelCsv/", "--benchmark_out_format=json",
                    "--benchmark_out=" + result, "--benchmark_repetitions=%d" % max(1, repeat)],
                   env=env, check=True, capture_output=True, text=True)
    with open(result) as f:
        out = json.load(f)
    best = None
    for b in out["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        t = b["real_time"] * scale
        best = t if best is None else min(best, t)
    return best


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    bench = args.bench or find_bench(root)
    if not bench:
        print("bench_state not found", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "numbers.txt")
        ours = run_bench(bench, dump, args.repeat)
        data = np.loadtxt(dump)
        fmt = ["%.8E"] + ["% .8E"] * (data.shape[1] - 1)

        def write(path):
            np.savetxt(path, data, fmt=fmt, delimiter=", ", newline="\r\n")

        out = os.path.join(tmp, "numpy.csv")
        write(out)
        with open(out, "rb") as f:
            theirs_bytes = f.read()
        with open(dump + ".csv", "rb") as f:
            ours_bytes = f.read()
        same = theirs_bytes == ours_bytes
        t = min(timeit.repeat(lambda: write(out), number=1, repeat=max(1, args.repeat)))
    ratio = t / ours
    print("channel CSV, %d points x %d numbers: ours %.2f ms, numpy savetxt %.2f ms, ratio %.1f (target %g), files %s"
          % (data.shape[0], data.shape[1], ours * 1e3, t * 1e3, ratio, TARGET, "agree" if same else "DIFFER"))
    return 0 if same and ratio >= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
