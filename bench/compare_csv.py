#!/usr/bin/python3
"""Times the CSV export of one channel: ours against numpy's savetxt.

Runs bench_state's BM_ChannelCsv with the environment variable
OVRA_BENCH_CSV_DUMP set, so that the benchmark leaves the numbers of its
channel (sixteen traces at 16001 points: the stimulus and two numbers per
trace, as exact doubles) and the file it wrote. numpy then writes the same
numbers with savetxt in the same format ("%.8E" for the stimulus, "% .8E"
for the values, ", " between them, CR LF line ends), and the two files are
compared byte by byte.

Both write the file the same way: into a temporary file in the same folder,
synced to the disk, renamed over the target, the folder synced (what our
safe write does). The text alone is compared too: BM_ChannelCsvText against
savetxt into memory. Timed as bench/fairtime.py describes (heap kept, in
turns, whole machine and one core).

usage: bench/compare_csv.py [--bench PATH_TO_bench_state] [--rounds N] [--runs N] [--core N]
Exit status 0 when the files agree and the ratio of the file written
reaches the target (10) on the whole machine, 1 when not, 2 when something could not
be run.
"""
import io
import os
import sys
import tempfile

import numpy as np

import fairtime

TARGET = 10.0


def main():
    fairtime.keep_heap()
    args = fairtime.arguments(__doc__.splitlines()[0], rounds=3, runs=3).parse_args()
    bench = fairtime.find_bench("bench_state", args.bench)
    core = fairtime.one_core(args.core)
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "numbers.txt")
        try:
            fairtime.run_benchmark(bench, "^BM_ChannelCsv/", 1, env={"OVRA_BENCH_CSV_DUMP": dump}, min_time=0.01)
        except (OSError, RuntimeError) as e:
            print("running %s failed: %s" % (bench, e), file=sys.stderr)
            return 2
        data = np.loadtxt(dump)
        fmt = ["%.8E"] + ["% .8E"] * (data.shape[1] - 1)
        out = os.path.join(tmp, "numpy.csv")

        def write_safely():
            fd, part = tempfile.mkstemp(dir=tmp, prefix=".numpy.csv.")
            with os.fdopen(fd, "wb") as f:
                np.savetxt(f, data, fmt=fmt, delimiter=", ", newline="\r\n")
                f.flush()
                os.fsync(f.fileno())
            os.rename(part, out)
            folder = os.open(tmp, os.O_RDONLY | os.O_DIRECTORY)
            try:
                os.fsync(folder)
            finally:
                os.close(folder)

        def text_only():
            buf = io.BytesIO()
            np.savetxt(buf, data, fmt=fmt, delimiter=", ", newline="\r\n")
            return buf

        write_safely()
        with open(out, "rb") as f:
            theirs_bytes = f.read()
        with open(dump + ".csv", "rb") as f:
            ours_bytes = f.read()
        same = theirs_bytes == ours_bytes and text_only().getvalue() == ours_bytes

        labels = {"ours, file": "BM_ChannelCsv", "ours, text alone": "BM_ChannelCsvText"}
        sides = {"ours": fairtime.ours(bench, labels, args.runs),
                 "numpy savetxt, file": fairtime.Peer(write_safely, args.runs, 1, warm=1),
                 "numpy savetxt, text alone": fairtime.Peer(text_only, args.runs, 1, warm=1)}
        times = fairtime.in_turns(sides, args.rounds, core)
    rep = fairtime.Report("channel CSV, %d points x %d numbers, %d bytes" % (data.shape[0], data.shape[1],
                                                                          len(ours_bytes)),
                          core, args.rounds, args.runs)
    rep.print_times(times, ["ours, file", "numpy savetxt, file", "ours, text alone", "numpy savetxt, text alone"])
    rep.ratio(times, "ours, file", "numpy savetxt, file", target_machine=TARGET, name="numpy / ours, file")
    rep.ratio(times, "ours, text alone", "numpy savetxt, text alone", name="numpy / ours, text alone")
    rep.note("files %s" % ("agree" if same else "DIFFER"))
    return rep.finish(not same)


if __name__ == "__main__":
    sys.exit(main())
