#!/usr/bin/python3
"""Times the chirp-z transform from 32003 to 16001 points: ours against scipy.

Runs bench_fft's BM_ChirpZ32003To16001 and times scipy.signal.czt on the
same input and contour (the same signal formula, w = 1/W and a = 1/B for
the benchmark's W = exp(-j 1.2e-4) and B = exp(-j 3), times the
(B W^-k)^d factor our transform includes). Timed as bench/fairtime.py
describes (heap kept, in turns, whole machine and one core).

usage: bench/compare_czt.py [--bench PATH_TO_bench_fft] [--rounds N] [--runs N] [--core N]
Exit status 0 when ours is at least 3 times faster on the whole machine, 1
when not, 2 when something could not be run.
"""
import sys

import numpy as np
import scipy
import scipy.signal

import fairtime

NIN = 32003
MOUT = 16001
TARGET = 3.0
THETA = 1.2e-4
PHI_B = -3.0
D = -16001.0


def main():
    fairtime.keep_heap()
    args = fairtime.arguments(__doc__.splitlines()[0]).parse_args()
    bench = fairtime.find_bench("bench_fft", args.bench)
    core = fairtime.one_core(args.core)
    i = np.arange(NIN, dtype=float)
    x = (np.sin(0.37 * i) + 0.1 * np.cos(1.7 * i)) + 1j * np.cos(0.11 * i * i)
    W = np.exp(-1j * THETA)
    B = np.exp(1j * PHI_B)
    k = np.arange(MOUT)

    def czt():
        y = scipy.signal.czt(x, m=MOUT, w=1 / W, a=1 / B)
        return y * np.exp(D * (1j * PHI_B + 1j * THETA * k))

    peer = fairtime.Peer(czt, args.runs, fairtime.autonumber(czt))
    label = "scipy %s signal.czt" % scipy.__version__
    try:
        times = fairtime.in_turns({"ours": fairtime.ours(bench, {"ours (ChirpZ)": "BM_ChirpZ32003To16001"}, args.runs),
                                   label: peer}, args.rounds, core)
    except (OSError, RuntimeError) as e:
        print("failed:", e, file=sys.stderr)
        return 2
    rep = fairtime.Report("chirp-z: %d points onto %d points" % (NIN, MOUT), core, args.rounds, args.runs)
    rep.print_times(times, ["ours (ChirpZ)", label])
    rep.ratio(times, "ours (ChirpZ)", label, target_machine=TARGET, name="scipy / ours")
    return rep.finish()


if __name__ == "__main__":
    sys.exit(main())
