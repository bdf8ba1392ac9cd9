#!/usr/bin/python3
"""Reference values for the automatic calibration module's data decoding.

A numpy transcription, written independently of the C++ code, of how a
standard's data block of the module memory turns into complex values and
how the temperature-compensation coefficients move them:

  data block      lo, hi (int16, 0.01 dB), then per point a 24-bit signed
                  magnitude code m and phase code p (little-endian):
                  dB = (lo+hi)/2 + m (hi-lo)/(2^24-1), phase = p pi/(2^23-1),
                  magnitude 10^(dB/20) (0 below 10^-308, 10^308 above)
  coefficients    lo, hi (int16, 0.01 units), then count int16 codes:
                  c = (lo+hi)/2 + code (hi-lo)/65535 on a uniform grid
  compensation    dB += M(f) (T - Tc), degrees += P(f) (T - Tc), with M and
                  P linearly interpolated on their grid (held at its ends)

Writes tests/data/calibration/ecal_refs.txt (run from anywhere). Each case:

  case k N startHz stopHz Tc T termoStartHz termoStopHz count
  block <hex bytes of the 6N+4 byte record, without its CRC>
  mag <hex bytes of the magnitude coefficient record, without CRC>
  pha <hex bytes of the phase coefficient record, without CRC>
  decoded re im re im ...        (N values)
  compensated re im re im ...    (N values)

Numbers are written with 17 significant digits. Seeded: the same file on
every run.
"""
import os

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "calibration")
rng = np.random.default_rng(38)


def fmt(x):
    return "%.17g" % x


def i16(b, at):
    return int(np.frombuffer(bytes(b[at:at + 2]), dtype="<i2")[0])


def i24(b, at):
    u = b[at] | b[at + 1] << 8 | b[at + 2] << 16
    return u - (1 << 24) if u & 0x800000 else u


def magnitude(db):
    x = db / 20.0
    if x < -308.0:
        return 0.0
    if x < 308.0:
        return 10.0 ** x
    return 1e308


def decode_block(b, n):
    lo, hi = i16(b, 0) / 100.0, i16(b, 2) / 100.0
    mid = (lo + hi) / 2.0
    out = []
    for i in range(n):
        m = i24(b, 4 + 6 * i)
        p = i24(b, 7 + 6 * i)
        db = mid + m * (hi - lo) / 16777215.0
        ph = p * np.pi / 8388607.0
        out.append(magnitude(db) * complex(np.cos(ph), np.sin(ph)))
    return out


def decode_coefficients(b, count):
    lo, hi = i16(b, 0) / 100.0, i16(b, 2) / 100.0
    mid = (lo + hi) / 2.0
    return [mid + i16(b, 4 + 2 * j) * (hi - lo) / 65535.0 for j in range(count)]


def on_grid(v, f, stop, start):
    if f <= start:
        return v[0]
    if f >= stop:
        return v[-1]
    step = (stop - start) / (len(v) - 1)
    i = int((f - start) / step)
    return v[i] + (v[i + 1] - v[i]) * ((f - start) - i * step) / step


def compensate(values, freqs, mag, pha, tstart, tstop, t, tc):
    out = []
    for v, f in zip(values, freqs):
        m = on_grid(mag, f, tstop, tstart)
        p = on_grid(pha, f, tstop, tstart)
        db = 20.0 * np.log10(abs(v)) + m * (t - tc)
        deg = np.degrees(np.arctan2(v.imag, v.real)) + p * (t - tc)
        rad = deg * np.pi / 180.0
        out.append(magnitude(db) * complex(np.cos(rad), np.sin(rad)))
    return out


def le16(v):
    return list(int(v).to_bytes(2, "little", signed=True))


def le24(v):
    return list(int(v & 0xFFFFFF).to_bytes(3, "little"))


def main():
    lines = ["# Decoding and temperature compensation of module data blocks (numpy); see gen_ecal_refs.py"]
    limits = [(-1000, 1000), (-6000, 200), (-2500, -2500), (300, -300), (-32768, 32767), (-4000, -100)]
    for case in range(12):
        k = int(rng.integers(0, 18))
        n = int(rng.integers(2, 40))
        start = float(rng.uniform(1e5, 5e7))
        stop = start + float(rng.uniform(1e8, 8e9))
        tc = float(np.round(rng.uniform(15, 35), 3))
        t = float(rng.integers(-20 * 256, 70 * 256)) / 256.0
        count = int(rng.integers(2, 60))
        tstart = start + float(rng.uniform(-1e7, 5e8))  # may begin inside the grid: ends are held
        tstop = stop + float(rng.uniform(-2e9, 1e9))
        lo, hi = limits[case % len(limits)]
        block = le16(lo) + le16(hi)
        for _ in range(n):
            block += le24(int(rng.integers(-(1 << 23), 1 << 23)))
            block += le24(int(rng.integers(-(1 << 23), 1 << 23)))
        if case == 0:  # extreme codes
            block[4:10] = le24(-(1 << 23)) + le24((1 << 23) - 1)
        coef = []
        for scale in (200, 3000):
            clo = int(rng.integers(-scale, 0))
            chi = int(rng.integers(0, scale))
            rec = le16(clo) + le16(chi)
            for _ in range(count):
                rec += le16(int(rng.integers(-32768, 32768)))
            coef.append(rec)
        freqs = [start + (stop - start) / (n - 1) * i for i in range(n)]
        decoded = decode_block(block, n)
        mag = decode_coefficients(coef[0], count)
        pha = decode_coefficients(coef[1], count)
        comp = compensate(decoded, freqs, mag, pha, tstart, tstop, t, tc)
        lines.append("case %d %d %s %s %s %s %s %s %d" % (k, n, fmt(start), fmt(stop), fmt(tc), fmt(t), fmt(tstart),
                                                         fmt(tstop), count))
        lines.append("block " + bytes(block).hex())
        lines.append("mag " + bytes(coef[0]).hex())
        lines.append("pha " + bytes(coef[1]).hex())
        lines.append("decoded " + " ".join(fmt(v.real) + " " + fmt(v.imag) for v in decoded))
        lines.append("compensated " + " ".join(fmt(v.real) + " " + fmt(v.imag) for v in comp))
    with open(os.path.join(OUT, "ecal_refs.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
