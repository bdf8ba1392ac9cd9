#!/usr/bin/python3
"""Reference tune tables of the STW81200 synthesizer classes.

Written independently of the C++ classes from the frequency plan they
follow, and run once to produce tests/data/hardware/stw_tune_reference.csv.
Every row: class, operation, reference path, IF path, frequency (and the
signal frequency for the divider-keeping heterodyne tune), then the record
(N, Frac, Mod, D, LowBand, Tripler), the acceptance result and the
frequency the record produces. Model kind 7 is assumed for the Gorsa class.
"""
import math
import os

MOD_H = 2097150
MOD_G = 2097151


def div_exp(target, f):
    l = math.floor(math.log2(target / f))
    return max(0, min(6, l))


def split(vco, fpfd, mod):
    x = vco / fpfd
    n = math.floor(x)
    return n, math.floor((x - n) * mod)


def base(ref, n, frac, mod, d):
    return math.ldexp(ref / 1 * (n + frac / mod + 0 / (2.0 * mod)), -d)


class Hollin:
    name = "hollin"
    ref = 38.4
    ifs = [0.3490909091, 0.2980044346]
    m3 = math.floor((6000.0 - 38.4) * 54613.28125 + 0.5) * 1.831056433731493e-05 + 38.4
    acc = 1e-5

    def step(self, f):
        return 5.494e-5 if f > self.m3 else 1.832e-5

    def regs(self, p, r):
        n, frac, mod, d, low, tri = r
        v = base(self.ref, n, frac, mod, d)
        return v * 3 if tri else v

    def signal(self, p, i, f):
        tri = 1 if f > self.m3 else 0
        fp = f / 3 if tri else f
        d = div_exp(6000.0, fp)
        n, frac = split(math.ldexp(fp, d), self.ref, MOD_H)
        r = (n, frac, MOD_H, d, tri, tri)
        return r, abs(self.regs(p, r) - f) < self.step(f)

    def het(self, p, i, f, frecv):
        fp = f / 3 if f > self.ifs[0] + self.m3 + self.step(frecv) / 2 else f
        d = div_exp(6000.0, fp)
        n, frac = split(math.ldexp(fp, d), self.ref, MOD_H)
        r = (n, frac, MOD_H, d, 0, 0)
        return r, abs(self.regs(p, r) - fp) < 3 * self.acc

    def hetdiv(self, p, i, f, sig):
        fp = f / 3 if sig[5] else f
        d = sig[3]
        n, frac = split(math.ldexp(fp, d), self.ref, MOD_H)
        r = (n, frac, MOD_H, d, 0, 0)
        return r, abs(self.regs(p, r) - fp) < self.acc


class Gorsa:
    name = "gorsa"
    refs = [40.0, 35.0, 40.029556325504]
    ifs = [0.342979635584, 0.32032032, 0.343347639458]
    low = 46.875
    acc = 1e-5
    tripler = False

    def step(self, f):
        return 1.9088e-5 if f > self.low else 2.99e-7

    def regs(self, p, r):
        n, frac, mod, d, low, tri = r
        v = base(self.refs[p], n, frac, mod, d)
        return v / 64 if low else v

    def signal(self, p, i, f):
        low = 1 if f < self.low else 0
        fp = 64 * f if low else f
        d = div_exp(6000.0, fp)
        vco = math.ldexp(fp, d)
        if abs(math.fmod(vco, self.refs[p])) <= 1e-12:
            vco -= 1.907e-5
        n, frac = split(vco, self.refs[p], MOD_G)
        r = (n, frac, MOD_G, d, low, low)
        return r, abs(self.regs(p, r) - f) < self.step(f)

    def het(self, p, i, f, frecv):
        low = 1 if f < self.ifs[i] + self.low else 0
        fp = 64 * f if low else f
        d = div_exp(6000.0 + self.ifs[i], fp)
        n, frac = split(math.ldexp(fp, d), self.refs[p], MOD_G)
        r = (n, frac, MOD_G, d, low, low)
        return r, abs(self.regs(p, r) - f) < 3 * self.acc

    def hetdiv(self, p, i, f, sig):
        if sig[4]:
            low, fp = 1, 64 * f
            d = div_exp(6000.0 + self.ifs[i], fp)
        else:
            low, fp, d = 0, f, sig[3]
        n, frac = split(math.ldexp(fp, d), self.refs[p], MOD_G)
        r = (n, frac, MOD_G, d, low, low)
        return r, abs(self.regs(p, r) - f) < self.acc


class Ivrel(Gorsa):
    name = "ivrel"
    m3 = 6000.0

    def step(self, f):
        if f > self.m3:
            return 5.727e-5
        return 1.9088e-5 if f > self.low else 2.99e-7

    def regs(self, p, r):
        n, frac, mod, d, low, tri = r
        v = base(self.refs[p], n, frac, mod, d)
        if low:
            return v / 64
        return v * 3 if tri else v

    def signal(self, p, i, f):
        low = tri = 0
        fp = f
        if f < self.low:
            low, fp = 1, 64 * f
        elif f > self.m3:
            tri, fp = 1, f / 3
        d = div_exp(6000.0, fp)
        vco = math.ldexp(fp, d)
        if abs(math.fmod(vco, self.refs[p])) <= 1e-12:
            vco -= 1.907e-5
        n, frac = split(vco, self.refs[p], MOD_G)
        r = (n, frac, MOD_G, d, low, tri)
        return r, abs(self.regs(p, r) - f) < 2 * self.step(f)

    def het(self, p, i, f, frecv):
        low = 0
        fp = f
        if f < self.ifs[i] + self.low:
            low, fp = 1, 64 * f
        elif f > self.ifs[i] + self.m3:
            fp = f / 3
        d = div_exp(6000.0 + self.ifs[i], fp)
        n, frac = split(math.ldexp(fp, d), self.refs[p], MOD_G)
        r = (n, frac, MOD_G, d, low, 0)
        aim = f if low else fp
        return r, abs(self.regs(p, r) - aim) < 3 * self.acc

    def hetdiv(self, p, i, f, sig):
        if sig[4]:
            low, fp = 1, 64 * f
            d = div_exp(6000.0 + self.ifs[i], fp)
        else:
            low = 0
            fp = f / 3 if sig[5] else f
            d = sig[3]
        n, frac = split(math.ldexp(fp, d), self.refs[p], MOD_G)
        r = (n, frac, MOD_G, d, low, 0)
        aim = f if low else fp
        return r, abs(self.regs(p, r) - aim) < 3 * self.acc


def frequencies(lo, hi):
    out = set()
    n = 120
    for k in range(n + 1):
        out.add(round(lo * (hi / lo) ** (k / n), 6))
    for e in (1.0, 10.0, 46.875, 46.8, 47.0, 100.0, 1234.5678, 3000.0, 4000.0, 5000.0, 6000.0,
              6000.0000091, 6000.35, 7000.0, 12345.678, 18000.0, 1.12, 2.3, 5.9999):
        if lo <= e <= hi:
            out.add(e)
    return sorted(out)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    path = os.path.join(root, "tests", "data", "hardware", "stw_tune_reference.csv")
    rows = []
    plans = [(Hollin(), 46.875, 18000.0, [(0, 0)]),
             (Gorsa(), 1.0, 6000.0, [(0, 0), (1, 1), (2, 2)]),
             (Ivrel(), 1.0, 18000.0, [(0, 0), (1, 1), (2, 2)])]
    for cls, lo, hi, paths in plans:
        for p, i in paths:
            for f in frequencies(lo, hi):
                sig, ok = cls.signal(p, i, f)
                fs = cls.regs(p, sig)
                rows.append((cls.name, "signal", p, i, f, 0.0, sig, ok, fs))
                ifv = cls.ifs[i] if cls.name != "hollin" else cls.ifs[0]
                h = fs + ifv
                r, ok = cls.het(p, i, h, fs)
                rows.append((cls.name, "het", p, i, h, fs, r, ok, cls.regs(p, r)))
                r, ok = cls.hetdiv(p, i, h, sig)
                rows.append((cls.name, "hetdiv", p, i, h, f, r, ok, cls.regs(p, r)))
    with open(path, "w") as out:
        out.write("class,op,p,i,f,f2,N,Frac,Mod,D,LowBand,Tripler,ok,F\n")
        for name, op, p, i, f, f2, r, ok, F in rows:
            out.write("%s,%s,%d,%d,%.17g,%.17g,%d,%d,%d,%d,%d,%d,%d,%.17g\n"
                      % (name, op, p, i, f, f2, r[0], r[1], r[2], r[3], r[4], r[5], 1 if ok else 0, F))
    print("wrote %d rows to %s" % (len(rows), path))


if __name__ == "__main__":
    main()
