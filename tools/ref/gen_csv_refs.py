#!/usr/bin/python3
"""Reference spellings of the CSV export's number format, from Python.

Writes tests/data/trace/csv_numbers.txt (run from anywhere): one line per
number, the number as repr (17 significant digits, exact) and its
"%.8E" text, the C library's exponent format with precision 8 that the
export writes (nine significant digits, at least two exponent digits).
The numbers cover zeros, powers of ten across the double range, values
that round up into the next decade (9.999999995), halfway cases of the
ninth digit, subnormals, and a seeded spread of random magnitudes and
signs. NaN and infinities are written as "nan", "inf", "-inf" with
Python's spelling "NAN", "INF", "-INF".
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "data", "trace", "csv_numbers.txt")


def main():
    rnd = random.Random(20261212)
    values = [0.0, -0.0, 1.0, -1.0, 1e9, -35.21, 1e100, 1e-100, 1.5e-9, -1.23456789e-3, 1.23456789e-3,
              9.999999995, 9.9999999949, 0.5, 2.5e-308, 5e-324, 1.7976931348623157e308, 123456789012.0,
              0.1, 1.0 / 3.0, -2.0 / 3.0, 1e22, 1e23, 4.35, 2.675, 1.000000005, 1.000000015]
    for e in range(-30, 31):
        values.append(10.0 ** e)
        values.append(-(10.0 ** e) * 1.234567891)
    for _ in range(400):
        m = rnd.uniform(1.0, 10.0)
        e = rnd.randint(-320, 300)
        v = m * 10.0 ** e if -300 < e else rnd.uniform(0, 1) * 1e-310
        if rnd.random() < 0.5:
            v = -v
        values.append(v)
    for _ in range(100):
        # Values on the rounding edge of the ninth digit.
        d = rnd.randint(100000000, 999999999)
        v = (d + 0.5) / 1e8 * 10.0 ** rnd.randint(-12, 12)
        values.append(v)
    with open(OUT, "w") as f:
        f.write("# value (repr) and its \"%.8E\" text; written by tools/ref/gen_csv_refs.py\n")
        for v in values:
            f.write("%r %s\n" % (v, "%.8E" % v))
        for v in (float("nan"), float("inf"), float("-inf")):
            f.write("%s %s\n" % (repr(v), "%.8E" % v))


if __name__ == "__main__":
    main()
