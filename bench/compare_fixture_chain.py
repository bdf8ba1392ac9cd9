#!/usr/bin/python3
"""Times the fixture chain rerun of bench_fixture_chain against numpy.

Ours: BM_FixtureChainChannelRerun (16 ports, 256 S-parameters x 16001
points; port extension with delay and loss, Z conversion, a de-embedded and
an embedded network on every port). The peer: numpy doing the same rerun on
the same data, vectorised over all ports: the per-port factors (rotation,
loss law, Z conversion term, network magnitudes) computed once per rerun,
as ours does, folded into one factor per receiving and one per source port,
every transmission scaled by both at once over the whole array, and the
reflections of all ports at once. The data come from the benchmark itself (OVRA_FIXTURE_DUMP): the grid,
the networks at the channel's points, the error-corrected values and our
final values, which numpy's results are checked against.

Timed as bench/fairtime.py describes (heap kept on both sides above numpy's
largest temporary, in turns, whole machine and one core).

    bench/compare_fixture_chain.py [--bench path/to/bench_fixture_chain] [--rounds N] [--runs N] [--core N]
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

import fairtime

PORTS = 16
POINTS = 16001
# numpy's largest temporary: one array of every S-parameter at every point.
LARGEST = PORTS * PORTS * POINTS * 16
Z0 = 50.0
ZP = 75.0


def load(folder):
    grid = np.fromfile(os.path.join(folder, "grid.f64"))
    n = grid.size

    def c(name, shape):
        return np.fromfile(os.path.join(folder, name)).view(np.complex128).reshape(shape)

    nets = c("networks.c128", (PORTS, 2, 4, n))  # port, deembedded/embedded, S11 S21 S12 S22, point
    ec = c("ec.c128", (PORTS, PORTS, n))
    out = c("out.c128", (PORTS, PORTS, n))
    return grid, nets, ec, out


def rerun(f, nets, ec):
    """One rerun of every S-parameter; the per-port factors first."""
    delay = 1e-11 * (np.arange(PORTS) + 1.0)
    w = f * 2.0 * np.pi * 1e6
    theta = delay[:, None] * w[None, :]
    rot = np.cos(theta) + 1j * np.sin(theta)
    # Loss point 1 alone (0.5 dB at 1000 MHz), no loss at DC: exponent 0.5;
    # every port has the same law, so one factor per point serves them all.
    loss = np.clip(0.0 + (0.5 - 0.0) * np.sqrt(f / 1000.0), -180.0, 180.0)
    factor = np.power(10.0, 0.05 * loss)
    g = (ZP - Z0) / (ZP + Z0)
    d11, d21, d12, d22 = (nets[:, 0, s] for s in range(4))
    e11, e21, e12, e22 = (nets[:, 1, s] for s in range(4))
    ad21, ad12 = np.abs(d21), np.abs(d12)
    inv21 = np.where(ad21 <= 1e-12, 1.0, 1.0 / ad21)
    inv12 = np.where(ad12 <= 1e-12, 1.0, 1.0 / ad12)
    # A transmission from port j to port i takes the rotation and loss of
    # both ports and the magnitude ratio of both networks: one factor per
    # receiving port (rows) and one per source port (columns).
    rf = rot * factor
    row = rf * (np.abs(e12) * inv12)
    col = rf * (np.abs(e21) * inv21)
    out = ec * row[:, None, :]
    out *= col[None, :, :]
    # The reflections, every port at once: extension, Z conversion, the
    # de-embedded network removed and the embedded one added.
    p = np.arange(PORTS)
    v = ec[p, p] * (rf * rf)
    v = (v - g) / (1.0 - g * v)
    x = (v - d11) / (d12 * d21 + d22 * (v - d11))
    out[p, p] = e11 + e12 * e21 * x / (1.0 - e22 * x)
    return out


def main():
    fairtime.keep_heap(LARGEST)
    args = fairtime.arguments(__doc__.splitlines()[0]).parse_args()
    exe = fairtime.find_bench("bench_fixture_chain", args.bench)
    core = fairtime.one_core(args.core)

    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, OVRA_FIXTURE_DUMP=folder)
        subprocess.run([exe, "--benchmark_filter=BM_FixtureChainChannelRerun", "--benchmark_min_time=0.01"],
                       check=True, capture_output=True, env=env)
        f, nets, ec, ours_out = load(folder)
    if f.size != POINTS:
        print("bench_fixture_chain gave %d points, not %d" % (f.size, POINTS), file=sys.stderr)
        return 2

    got = rerun(f, nets, ec)
    scale = np.maximum(np.abs(ours_out), 1e-300)
    worst = float(np.max(np.abs(got - ours_out) / scale))
    identical = int(np.count_nonzero(got == ours_out))

    peer = fairtime.Peer(lambda: rerun(f, nets, ec), args.runs, 3, warm=6)
    label = "numpy (vectorised, factors once per rerun)"
    times = fairtime.in_turns({"ours": fairtime.ours(exe, {"ours (RerunChannel)": "BM_FixtureChainChannelRerun"},
                                                     args.runs, min_time=0.5),
                               label: peer}, args.rounds, core)
    points = PORTS * PORTS * f.size
    rep = fairtime.Report("fixture chain rerun, %d ports, %d S-parameter points" % (PORTS, points), core,
                          args.rounds, args.runs)
    rep.print_times(times, ["ours (RerunChannel)", label])
    rep.ratio(times, "ours (RerunChannel)", label, name="numpy / ours")
    rep.note("results: %d of %d values identical, largest relative difference %.2e" % (identical, got.size, worst))
    return rep.finish(worst >= 1e-12)


if __name__ == "__main__":
    sys.exit(main())
