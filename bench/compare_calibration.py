#!/usr/bin/python3
"""Times the calibration solve of bench_calibration against scikit-rf and
against numpy solving every frequency at once.

Runs the Google Benchmark program and its peers on the same input: 16001
points from 300 kHz to 9 GHz, readings from the closed-form error terms of
bench_calibration.cpp and ideal standards (kit 0: Short -1, Open 1, Load 0,
flush thru).

  one-port:  BM_OnePortSolveAndCorrect (SOLT1 on the store, then every point
             of a DUT sweep corrected) against scikit-rf's
             OnePort(...).run() and apply_cal of the DUT (a least-squares
             solve per frequency in a Python loop), against numpy in closed
             form as ours solves them (the three terms by Cramer's rule over
             the arrays, the correction as array arithmetic) and, for
             reference, numpy's batched np.linalg.solve on the 16001 3x3
             systems at once with the same correction
  F2ST:      BM_F2STSolve against TwelveTerm(n_thrus=1).run(), and against
             numpy: both ports' one-port terms (closed form, and for
             reference batched solves) and the load match and transmission
             tracking (a magnitude, as ours keeps it) of both directions
             from the thru

The kit-21 split (kit models, solve, correction) is printed without a peer.
Timed as bench/fairtime.py describes (heap kept on both sides, in turns,
whole machine and one core).

    bench/compare_calibration.py [--bench path/to/bench_calibration] [--rounds N] [--runs N] [--core N]
"""
import sys
import warnings

import numpy as np

import fairtime

warnings.filterwarnings("ignore")
import skrf  # noqa: E402
from skrf.calibration import OnePort, TwelveTerm  # noqa: E402

N = 16001
TWO_PI = 6.283185307179586


def sweep_hz():
    i = np.arange(N, dtype=np.float64)
    return ((3e5 + (9e9 - 3e5) * i / (N - 1)) * 1e-6) * 1e6


def phasor(mag, hz, delay, phase=0.0):
    a = phase - TWO_PI * hz * delay
    return mag * (np.cos(a) + 1j * np.sin(a))


def error_terms(p, hz):
    k = 1.0 + 0.25 * p
    return dict(ed=phasor(0.05 * k, hz, 0.3e-9, 0.2), es=phasor(0.1 * k, hz, 0.5e-9, -0.4),
                el=phasor(0.08 * k, hz, 0.4e-9, 1.0), t=phasor(0.95, hz, 1.0e-9 * k), r=phasor(0.9, hz, 0.7e-9 * k))


def reflect(e, g):
    return e["ed"] + e["t"] * e["r"] * g / (1 - e["es"] * g)


def one_port_terms(m, g):
    """e00, e11 and delta = e00 e11 - e01 e10 of every frequency from the
    readings m[k] of the standards g[k]: m = e00 + (g m) e11 - g delta,
    three standards, one 3x3 system per frequency, solved all at once."""
    a = np.empty((len(m[0]), 3, 3), complex)
    for k in range(3):
        a[:, k, 0] = 1.0
        a[:, k, 1] = g[k] * m[k]
        a[:, k, 2] = -g[k]
    x = np.linalg.solve(a, np.stack(m, axis=1)[:, :, None])[:, :, 0]
    return x[:, 0], x[:, 1], x[:, 2]


def one_port_terms_closed(m, g):
    """The same terms in closed form: Cramer's rule on the rows
    (1, g m, -g), every determinant expanded along its first column (all
    ones), over whole arrays."""
    (m1, m2, m3), (g1, g2, g3) = m, g
    a1, a2, a3 = g1 * m1, g2 * m2, g3 * m3
    c1, c2, c3 = a3 * g2 - a2 * g3, a3 * g1 - a1 * g3, a2 * g1 - a1 * g2
    inv = 1.0 / (c1 - c2 + c3)
    e00 = (m1 * c1 - m2 * c2 + m3 * c3) * inv
    e11 = ((m3 * g2 - m2 * g3) - (m3 * g1 - m1 * g3) + (m2 * g1 - m1 * g2)) * inv
    delta = ((a2 * m3 - a3 * m2) - (a1 * m3 - a3 * m1) + (a1 * m2 - a2 * m1)) * inv
    return e00, e11, delta


def correct(m, e00, e11, delta):
    return (m - e00) / (m * e11 - delta)


def main():
    fairtime.keep_heap()
    args = fairtime.arguments(__doc__.splitlines()[0], rounds=3, runs=3).parse_args()
    exe = fairtime.find_bench("bench_calibration", args.bench)
    core = fairtime.one_core(args.core)

    hz = sweep_hz()
    freq = skrf.Frequency.from_f(hz, unit="hz")
    one, zero = np.ones(N, complex), np.zeros(N, complex)
    ideal = {"S": -one, "O": one, "L": zero}

    def net1(s):
        return skrf.Network(frequency=freq, s=s.reshape(-1, 1, 1), z0=50)

    def net2(s11, s21, s12, s22):
        s = np.zeros((N, 2, 2), complex)
        s[:, 0, 0], s[:, 1, 0], s[:, 0, 1], s[:, 1, 1] = s11, s21, s12, s22
        return skrf.Network(frequency=freq, s=s, z0=50)

    # one-port
    e0, e1 = error_terms(0, hz), error_terms(1, hz)
    raw = [reflect(e0, ideal[k]) for k in "SOL"]
    std = [ideal[k] for k in "SOL"]
    meas = [net1(r) for r in raw]
    ideals = [net1(g) for g in std]
    dut = phasor(0.5, hz, 2e-9, 0.3)
    dut_raw = reflect(e0, dut)
    dut_m = net1(dut_raw)

    def skrf_one_port():
        cal = OnePort(measured=meas, ideals=ideals)
        cal.run()
        return cal.apply_cal(dut_m).s[:, 0, 0]

    def numpy_one_port():
        return correct(dut_raw, *one_port_terms_closed(raw, std))

    def numpy_batched_one_port():
        return correct(dut_raw, *one_port_terms(raw, std))

    assert np.allclose(skrf_one_port(), dut, atol=1e-9)
    assert np.allclose(numpy_one_port(), dut, atol=1e-9)
    assert np.allclose(numpy_batched_one_port(), dut, atol=1e-9)

    # F2ST: both ports' standards and the flush thru in both directions
    raw2 = [reflect(e1, ideal[k]) for k in "SOL"]
    m2 = [net2(raw[k], zero, zero, raw2[k]) for k in range(3)]
    i2 = [net2(ideal[k], zero, zero, ideal[k]) for k in "SOL"]
    d10 = 1 - e0["es"] * e1["el"]
    d01 = 1 - e1["es"] * e0["el"]
    t11 = e0["ed"] + e0["t"] * e0["r"] * e1["el"] / d10
    t21 = e0["t"] * e1["r"] / d10
    t12 = e1["t"] * e0["r"] / d01
    t22 = e1["ed"] + e1["t"] * e1["r"] * e0["el"] / d01
    thru = net2(t11, t21, t12, t22)

    def skrf_twelve():
        cal = TwelveTerm(measured=m2 + [thru], ideals=i2 + [net2(zero, one, one, zero)], n_thrus=1)
        cal.run()
        return cal.coefs["forward transmission tracking"]

    def numpy_twelve(terms):
        a00, a11, ad = terms(raw, std)
        b00, b11, bd = terms(raw2, std)
        # The flush thru seen from each port is the other port's match;
        # the tracking follows from its transmission.
        el_f = correct(t11, a00, a11, ad)
        el_r = correct(t22, b00, b11, bd)
        et_f = np.abs(t21 * (1 - a11 * el_f))
        et_r = np.abs(t12 * (1 - b11 * el_r))
        return et_f, et_r, el_f, el_r

    def numpy_f2st():
        return numpy_twelve(one_port_terms_closed)

    def numpy_batched_f2st():
        return numpy_twelve(one_port_terms)

    want = np.abs(e0["t"] * e1["r"])
    assert np.allclose(np.abs(skrf_twelve()), want, atol=1e-9)
    assert np.allclose(numpy_f2st()[0], want, atol=1e-9)
    assert np.allclose(numpy_batched_f2st()[0], want, atol=1e-9)
    assert np.allclose(numpy_f2st()[2], e1["el"], atol=1e-9)

    labels = {"ours, one-port solve + correction": "BM_OnePortSolveAndCorrect", "ours, F2ST solve": "BM_F2STSolve",
              "ours, kit 21 models (Short, Open, Load)": "BM_Kit21Models",
              "ours, kit 21 one-port solve": "BM_OnePortSolveKit21",
              "ours, one-port correction alone": "BM_OnePortCorrect"}

    def numpy_peer(fn):
        return fairtime.Peer(fn, args.runs, fairtime.autonumber(fn))

    peers = {"scikit-rf OnePort.run + apply_cal": fairtime.Peer(skrf_one_port, 1, 1, warm=1),
             "numpy closed-form one-port solve + correction": numpy_peer(numpy_one_port),
             "numpy batched one-port solve + correction": numpy_peer(numpy_batched_one_port),
             "scikit-rf TwelveTerm.run": fairtime.Peer(skrf_twelve, 1, 1, warm=1),
             "numpy closed-form F2ST solve": numpy_peer(numpy_f2st),
             "numpy batched F2ST solve": numpy_peer(numpy_batched_f2st)}
    sides = {"ours": fairtime.ours(exe, labels, args.runs)}
    sides.update(peers)
    times = fairtime.in_turns(sides, args.rounds, core)
    rep = fairtime.Report("calibration, %d points, 300 kHz .. 9 GHz (scikit-rf %s: one run a turn)" %
                          (N, skrf.__version__), core, args.rounds, args.runs)
    rep.print_times(times, list(labels) + list(peers))
    rep.ratio(times, "ours, one-port solve + correction", "scikit-rf OnePort.run + apply_cal",
              name="scikit-rf / ours, one-port")
    rep.ratio(times, "ours, one-port solve + correction", "numpy closed-form one-port solve + correction",
              name="numpy closed form / ours, one-port")
    rep.ratio(times, "ours, one-port solve + correction", "numpy batched one-port solve + correction",
              name="numpy batched solve / ours, one-port")
    rep.ratio(times, "ours, F2ST solve", "scikit-rf TwelveTerm.run", name="scikit-rf / ours, F2ST")
    rep.ratio(times, "ours, F2ST solve", "numpy closed-form F2ST solve", name="numpy closed form / ours, F2ST")
    rep.ratio(times, "ours, F2ST solve", "numpy batched F2ST solve", name="numpy batched solve / ours, F2ST")
    return rep.finish()


if __name__ == "__main__":
    sys.exit(main())
