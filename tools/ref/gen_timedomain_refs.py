#!/usr/bin/python3
"""Reference values for the time-domain tests, from numpy and scipy.

Writes small text files into tests/data/timedomain/ (run from anywhere):

  fft.txt        "case fft|chirp N inverse seed count", then "k re im":
                 numpy.fft.fft (forward) or N * numpy.fft.ifft (inverse) of
                 the test signal; every output up to 1024 points, 257
                 evenly spread outputs beyond
  czt.txt        "case nin mout logW_re logW_im logB_re logB_im d principal
                 seed count", then "k re im": scipy.signal.czt with
                 a = 1/B and w = 1/W, times (B W^-k)^d taken from the given
                 logarithms (principal 1: the tests pass B and W themselves,
                 whose principal logarithms these are); beyond 401 points
                 the direct sum, which scipy meets within 3e-8 there
  kaiser.txt     "case N beta sum count", then "i w": numpy.kaiser
  i0.txt         "x i0": scipy.special.i0
  gate.txt       "case N L beta width count", then "k re im": the gate
                 response by a direct inverse DFT sum of the windowed sinc
                 kernel, scaled by the magnitude of entry 0
  gating.txt     "case N f1 f2 start stop type shape", N lines "re im" of
                 the input, N lines "re im" of the gated output
  transform.txt  "case N f1 f2 type beta start stop", N lines "re im" of the
                 input, N lines "re im" of the time points

The gating and transform references are direct sums of the formulas with
numpy (DFT matrices, explicit exponentials), not a copy of the fast code.

The test signal of length N for a seed is built from splitmix64 values that
the tests compute exactly alike: x[n] = u(2n) + j u(2n + 1) with
u(i) = (splitmix64(seed * 2^32 + i) >> 11) * 2^-53 - 0.5.

Lines starting with '#' are comments; numbers carry 17 significant digits.
Running the script again writes the same files.
"""
import os

import numpy as np
import scipy.signal
import scipy.special

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "timedomain")
MASK = (1 << 64) - 1
C0 = 299792458.0


def splitmix64(i):
    z = ((i + 1) * 0x9E3779B97F4A7C15) & MASK
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def signal(n, seed):
    u = np.array([(splitmix64((seed << 32) + i) >> 11) * 2.0 ** -53 - 0.5 for i in range(2 * n)])
    return u[0::2] + 1j * u[1::2]


def fmt(x):
    return "%.17g" % x


def cplx(z):
    return fmt(z.real) + " " + fmt(z.imag)


def sampled(n):
    if n <= 1024:
        return list(range(n))
    return sorted(set(int(i * (n - 1) // 256) for i in range(257)))


def write(name, header, lines):
    with open(os.path.join(OUT, name), "w", newline="\n") as f:
        for h in header:
            f.write("# " + h + "\n")
        for line in lines:
            f.write(line + "\n")


def gen_fft():
    lines = []
    seed = 1
    pow2 = [2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 32768, 65536]
    chirp = [1, 2, 3, 4, 5, 7, 8, 13, 64, 97, 201, 402, 1000, 1024, 4001, 16001, 32002]
    for kind, sizes in (("fft", pow2), ("chirp", chirp)):
        for n in sizes:
            for inverse in (0, 1):
                x = signal(n, seed)
                X = n * np.fft.ifft(x) if inverse else np.fft.fft(x)
                ks = sampled(n)
                lines.append("case %s %d %d %d %d" % (kind, n, inverse, seed, len(ks)))
                lines += ["%d %s" % (k, cplx(X[k])) for k in ks]
                seed += 1
    write("fft.txt", ["Fft and ChirpDft against numpy.fft (see gen_timedomain_refs.py)"], lines)


def czt_direct(x, m, logW, logB, d):
    n = np.arange(len(x))
    return np.array([np.sum(x * np.exp((n + d) * (logB - k * logW))) for k in range(m)])


def czt_direct_at(x, ks, logW, logB, d):
    n = np.arange(len(x))
    return np.array([np.sum(x * np.exp((n + d) * (logB - k * logW))) for k in ks])


def gen_czt():
    lines = []
    cases = [
        # nin, mout, logW, logB, d, principal
        (201, 201, 2j * np.pi / 201, 0j, 0.0, 1),    # forward DFT
        (201, 201, -2j * np.pi / 201, 0j, 0.0, 1),   # unscaled inverse DFT
        (64, 100, -0.021j, 0.7j, 0.0, 1),
        (100, 37, 0.013j, -2.6j, -12.5, 1),
        (333, 250, 2e-5 - 0.017j, -0.003 + 1.1j, 3.25, 1),  # off the unit circle
        (401, 201, -0.0157j, 4.0j, -401.0, 0),       # B's angle beyond pi
        (201, 201, -0.031j, -5.5j, 70.35, 0),
        (4001, 2001, -0.00157j, -1.9j, 16.0, 1),
        (32003, 16001, -1.2e-4j, -3.0j, -16001.0, 0),
    ]
    seed = 100
    for nin, mout, logW, logB, d, principal in cases:
        x = signal(nin, seed)
        W = np.exp(logW)
        B = np.exp(logB)
        if principal:
            logW = np.log(W)
            logB = np.log(B)
        y = scipy.signal.czt(x, m=mout, w=1 / W, a=1 / B)
        k = np.arange(mout)
        y = y * np.exp(d * (logB - k * logW))
        ks = sampled(mout)
        if nin <= 401:  # scipy's reading of its arguments, checked by the sum itself
            ref = czt_direct(x, mout, logW, logB, d)
            err = np.max(np.abs(ref - y)) / np.max(np.abs(ref))
            assert err <= 1e-9, "czt convention"
        else:
            # From a few thousand points on, scipy's chirp powers of large
            # arguments drift (2e-10 of the largest output at 4001 points,
            # 1.2e-8 at 32003): the sampled outputs come from the direct
            # sum there, which scipy must still meet within 3e-8.
            ref = czt_direct_at(x, ks, logW, logB, d)
            err = np.max(np.abs(ref - y[ks])) / np.max(np.abs(ref))
            assert err <= 3e-8, "czt against the direct sum"
            y = np.zeros(mout, dtype=complex)
            y[ks] = ref
        lines.append("case %d %d %s %s %s %s %s %d %d %d" % (
            nin, mout, fmt(logW.real), fmt(logW.imag), fmt(logB.real), fmt(logB.imag), fmt(d), principal, seed,
            len(ks)))
        lines += ["%d %s" % (i, cplx(y[i])) for i in ks]
        seed += 1
    write("czt.txt", ["ChirpZ against scipy.signal.czt (see gen_timedomain_refs.py)"], lines)


def gen_kaiser():
    lines = []
    for n, beta in ((1, 6.0), (2, 6.0), (4, 6.0), (5, 6.0), (201, 6.0), (201, 0.0), (402, 13.0), (1001, 3.5),
                    (403, 7.235), (16001, 6.0)):
        w = np.kaiser(n, beta)
        ks = sampled(n)
        lines.append("case %d %s %s %d" % (n, fmt(beta), fmt(np.sum(w)), len(ks)))
        lines += ["%d %s" % (i, fmt(w[i])) for i in ks]
    write("kaiser.txt", ["TKaiserWindow against numpy.kaiser (see gen_timedomain_refs.py)"], lines)
    xs = [0.0, 1e-3, 0.5, 1.0, 2.5, 3.0, 5.5, 6.0, 7.0, 10.0, 13.0, -4.0, 20.0, 50.0, 120.0, 300.0, 700.0]
    write("i0.txt", ["BesselI0 against scipy.special.i0"], ["%s %s" % (fmt(x), fmt(scipy.special.i0(x))) for x in xs])


def gate_response(n, L, beta, width):
    h = np.zeros(n, dtype=complex)
    win = np.kaiser(L, beta)
    i = np.arange(L)
    h[n // 2 - L // 2 + i] = width * np.sinc(width * (i + 0.5 - L * 0.5)) * win
    k = np.arange(n)
    r = np.exp(2j * np.pi * np.outer(k, np.arange(n)) / n) @ h
    m = abs(r[0])
    return r / m if m > 1e-12 else r


def gen_gate():
    lines = []
    for n, L, beta, width in ((402, 201, 6.0, 0.3), (402, 101, 5.5, 0.1), (400, 49, 7.0, 0.05), (402, 201, 6.0, 1.0),
                              (402, 201, 3.0, 0.0), (64, 9, 6.0, 0.5), (2, 1, 6.0, 0.25)):
        r = gate_response(n, L, beta, width)
        lines.append("case %d %d %s %s %d" % (n, L, fmt(beta), fmt(width), n))
        lines += ["%d %s" % (k, cplx(r[k])) for k in range(n)]
    write("gate.txt", ["TTimeGate against a direct inverse DFT sum (see gen_timedomain_refs.py)"], lines)


SHAPE_BETA = [3.0, 6.0, 5.5, 7.0]
SHAPE_FACTOR = [1.0, 1.0, 0.5, 0.25]


def kernel_length(n, shape):
    v = n * SHAPE_FACTOR[shape]
    nearest = int(np.floor(v + 0.5))  # positive: halves away from zero
    return (nearest - 1) | 1


def grid(n, f1, f2):
    return f1 + (f2 - f1) * np.arange(n) / (n - 1)


def gate_direct(x, f, f1, f2, start, stop, gtype, shape):
    n = len(x)
    T = (n - 1) / ((f2 - f1) * 1e6)
    w = min(max((stop - start) / T, 0.0), 1.0)
    c = (start + stop) / 2
    if gtype == 1:
        w, c = 1 - w, c + T / 2
    y = x * np.exp(2j * np.pi * f * 1e6 * c)
    G = np.concatenate([y[::-1], y])
    m = 2 * n
    kk = np.arange(m)
    E = np.exp(2j * np.pi * np.outer(kk, kk) / m)
    g = E @ G                                  # inverse DFT sum, unscaled
    g = g * gate_response(m, kernel_length(n, shape), SHAPE_BETA[shape], w)
    G2 = np.conj(E) @ g                        # forward DFT sum
    return G2[:n] * np.exp(-2j * np.pi * f * 1e6 * c) / m


def reflections(f, items):
    return sum(g * np.exp(-2j * np.pi * f * 1e6 * tau) for g, tau in items)


def gen_gating():
    lines = []
    cases = [
        # N, f1, f2 (MHz), start, stop (s), type, shape
        (201, 1.0, 201.0, 40e-9, 60e-9, 0, 1),
        (201, 1.0, 201.0, 40e-9, 60e-9, 1, 1),
        (201, 300.0, 1300.0, -5e-9, 25e-9, 0, 0),
        (200, 100.0, 3000.0, 2e-9, 8e-9, 0, 2),
        (200, 100.0, 3000.0, 2e-9, 8e-9, 1, 3),
        (101, 10.0, 510.0, -0.1e-6, 0.1e-6, 0, 1),
    ]
    for idx, (n, f1, f2, start, stop, gtype, shape) in enumerate(cases):
        f = grid(n, f1, f2)
        x = reflections(f, [(0.5, 10e-9), (-0.3 + 0.2j, 50e-9)]) + 0.01 * signal(n, 300 + idx)
        y = gate_direct(x, f, f1, f2, start, stop, gtype, shape)
        lines.append("case %d %s %s %s %s %d %d" % (n, fmt(f1), fmt(f2), fmt(start), fmt(stop), gtype, shape))
        lines += [cplx(v) for v in x]
        lines += [cplx(v) for v in y]
    write("gating.txt", ["Gating against direct DFT sums (see gen_timedomain_refs.py)"], lines)


def transform_direct(x, f1, f2, rtype, beta, start, stop):
    """The time response at the window's N points, summed term by term.

    Band-pass: the Kaiser-weighted data at their own frequencies,
    sum_n w_n x_n exp(j 2 pi f_n t) / sum(w). Low-pass: the data as the
    harmonics m f1 (m = 1..N) of a grid from 0 Hz, mirrored as conjugates,
    with the value at 0 Hz from the cubic through the real parts at -2 f1,
    -f1, f1 and 2 f1; the impulse weighted by the window of 2N + 1 points
    over its sum, the step the integral of the unnormalised impulse over one
    period from -T/2 to t, divided by T (T = 1 / f1)."""
    n = len(x)
    t = start + np.arange(n) * (stop - start) / (n - 1)
    if rtype == 0:
        w = np.kaiser(n, beta)
        f = grid(n, f1, f2) * 1e6
        return np.exp(2j * np.pi * np.outer(t, f)) @ (x * w / np.sum(w))
    df = f2 * 1e6 / n
    T = 1.0 / df
    dc = (4.0 * x[0].real - x[1].real) / 3.0 if n > 1 else x[0].real
    m = np.arange(-n, n + 1)
    H = np.concatenate([np.conj(x[::-1]), [dc], x])
    w = np.kaiser(2 * n + 1, beta)
    if rtype == 1:
        return np.exp(2j * np.pi * np.outer(t, m * df)) @ (H * w / np.sum(w))
    out = dc * w[n] * (t + T / 2) / T
    k = m != 0
    terms = (np.exp(2j * np.pi * np.outer(t, m[k] * df)) - np.exp(-1j * np.pi * m[k])) / (2j * np.pi * m[k])
    return out + terms @ (H[k] * w[k])


def gen_transform():
    lines = []
    cases = [
        # N, f1, f2 (MHz), type, beta, start, stop (s)
        (201, 1.0, 201.0, 0, 6.0, -1e-8, 1e-8),
        (201, 300.0, 1300.0, 0, 0.0, 0.0, 60e-9),
        (201, 300.0, 1300.0, 0, 13.0, 160e-9, 190e-9),   # start beyond T/2 (T = 200 ns)
        (200, 15.0, 3000.0, 1, 6.0, -2e-9, 20e-9),
        (200, 15.0, 3000.0, 2, 6.0, -2e-9, 20e-9),
        (101, 10.0, 1010.0, 2, 2.5, -40e-9, 60e-9),
        (101, 10.0, 1010.0, 1, 9.0, -101e-9, -60e-9),
    ]
    for idx, (n, f1, f2, rtype, beta, start, stop) in enumerate(cases):
        f = grid(n, f1, f2)
        x = reflections(f, [(0.5, 10e-9), (-0.3 + 0.2j, 50e-9)]) + 0.01 * signal(n, 400 + idx)
        y = transform_direct(x, f1, f2, rtype, beta, start, stop)
        lines.append("case %d %s %s %d %s %s %s" % (n, fmt(f1), fmt(f2), rtype, fmt(beta), fmt(start), fmt(stop)))
        lines += [cplx(v) for v in x]
        lines += [cplx(v) for v in y]
    write("transform.txt", ["Transforms against direct sums (see gen_timedomain_refs.py)"], lines)


def main():
    os.makedirs(OUT, exist_ok=True)
    gen_fft()
    gen_czt()
    gen_kaiser()
    gen_gate()
    gen_gating()
    gen_transform()


if __name__ == "__main__":
    main()
