#!/usr/bin/python3
"""Times the chirp-z transform from 32003 to 16001 points: ours against scipy.

Runs bench_fft's BM_ChirpZ32003To16001 and times scipy.signal.czt on the
same input and contour (the same signal formula, w = 1/W and a = 1/B for
the benchmark's W = exp(-j 1.2e-4) and B = exp(-j 3), times the
(B W^-k)^d factor our transform includes). Ours works out its chirps and
their transform in every call, as scipy.signal.czt does: that pair is the
comparison the target is judged on. For reference, a scipy.signal.CZT made
once outside the timed calls (its chirps and their transform computed in
advance, as scipy advises for a transform repeated with the same contour)
is timed too. Timed as bench/fairtime.py describes (heap kept, in turns,
whole machine and one core).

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

    def factor():
        a = D * (PHI_B + THETA * k)
        return np.cos(a) + 1j * np.sin(a)

    def czt():
        return scipy.signal.czt(x, m=MOUT, w=1 / W, a=1 / B) * factor()

    made_once = scipy.signal.CZT(NIN, m=MOUT, w=1 / W, a=1 / B)
    made_once_factor = factor()

    def czt_made_once():
        return made_once(x) * made_once_factor

    assert np.allclose(czt_made_once(), czt(), rtol=0, atol=1e-9 * np.max(np.abs(czt())))
    label = "scipy %s signal.czt" % scipy.__version__
    label_once = "scipy signal.CZT made once (reference)"
    peers = {label: fairtime.Peer(czt, args.runs, fairtime.autonumber(czt)),
             label_once: fairtime.Peer(czt_made_once, args.runs, fairtime.autonumber(czt_made_once))}
    sides = {"ours": fairtime.ours(bench, {"ours (ChirpZ)": "BM_ChirpZ32003To16001"}, args.runs)}
    sides.update(peers)
    try:
        times = fairtime.in_turns(sides, args.rounds, core)
    except (OSError, RuntimeError) as e:
        print("failed:", e, file=sys.stderr)
        return 2
    rep = fairtime.Report("chirp-z: %d points onto %d points" % (NIN, MOUT), core, args.rounds, args.runs)
    rep.print_times(times, ["ours (ChirpZ)", label, label_once])
    rep.ratio(times, "ours (ChirpZ)", label, target_machine=TARGET, name="scipy / ours")
    rep.ratio(times, "ours (ChirpZ)", label_once,
              name="scipy CZT made once / ours (ours works out its chirps in every call)")
    return rep.finish()


if __name__ == "__main__":
    sys.exit(main())
