#!/usr/bin/python3
"""Times bench_calfile's save and load against a Python reader of the same file.

Runs the Google Benchmark program with OVRA_BENCH_CALFILE pointing at a
temporary file (a 16-port calibration at 16001 points: 256 blocks, about
230 MB): once for the save, the raw write of the same bytes and the first
touch of new memory, once alone for the load into an empty store with its
peak memory (BM_CalLoadFresh in a fresh process). Then the load into a
store of the same shape (BM_CalLoad) and a straightforward Python reader of
the same file (struct, zlib.crc32 and numpy.frombuffer: every header field,
every CRC checked, every item turned into frequency and complex term
arrays) are timed as bench/fairtime.py describes (heap kept above the size
of the file, which the reader takes whole, in turns, whole machine and one
core), the file in the page cache for both.

    bench/compare_calfile.py [--bench path/to/bench_calfile] [--rounds N] [--runs N] [--core N]
"""
import os
import struct
import sys
import tempfile
import zlib

import numpy as np

import fairtime

ITEM = {1: 104, 2: 56}
PORTS, POINTS = 16, 16001
# The largest block of a call: the file, read whole by the Python reader
# (header, and per pair its block of items and CRC).
FILE_BYTES = 1032 + PORTS * PORTS * (86 + ITEM[2] * POINTS)


def read_cal(path):
    """The pairs of a .cal file as {(i, j): (kind, freqs, terms[n, 3])}."""
    with open(path, "rb") as fh:
        data = fh.read()
    version, n_ports = struct.unpack_from("<ii", data, 0)
    sizes = np.frombuffer(data, dtype="<i4", count=256, offset=8).reshape(16, 16)
    pairs = {}
    at = 1032
    item = ITEM[version]
    for j in range(n_ports):
        for i in range(n_ports):
            size = int(sizes[i, j])
            if size <= 0:
                continue
            block = memoryview(data)[at:at + size]
            at += size
            n = struct.unpack_from("<i", block, 78)[0]
            body = 82 + n * item
            if zlib.crc32(block[:body]) != struct.unpack_from("<I", block, body)[0]:
                raise ValueError("CRC of pair (%d, %d)" % (i, j))
            kind = struct.unpack_from("<i", block, 68)[0]
            items = np.frombuffer(block, dtype="<f8", count=n * item // 8, offset=82).reshape(n, item // 8)
            terms = items[:, 1:7].copy().view(np.complex128)
            pairs[(i, j)] = (kind, items[:, 0].copy(), terms)
    return pairs


def main():
    fairtime.keep_heap(FILE_BYTES)
    args = fairtime.arguments(__doc__.splitlines()[0], rounds=3, runs=3).parse_args()
    exe = fairtime.find_bench("bench_calfile", args.bench)
    core = fairtime.one_core(args.core)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.cal")
        env = {"OVRA_BENCH_CALFILE": path}
        once = fairtime.run_benchmark(exe, "^(BM_CalSave|BM_RawAtomicWrite|BM_FirstTouch)(/|$)", 1, env=env)
        fresh = fairtime.run_benchmark(exe, "^BM_CalLoadFresh(/|$)", 1, env=env)["BM_CalLoadFresh"][0]
        size = os.path.getsize(path)
        if size > FILE_BYTES:
            print("the file has %d bytes, more than the %d the heap settings allow for" % (size, FILE_BYTES),
                  file=sys.stderr)
            return 2
        assert len(read_cal(path)) == 256
        peer = fairtime.Peer(lambda: read_cal(path), args.runs, 1, warm=2)
        times = fairtime.in_turns({"ours": fairtime.ours(exe, {"ours, load (store of the same shape)": "BM_CalLoad"},
                                                         args.runs, env=env, min_time=0.5),
                                   "Python reader (struct/zlib/numpy)": peer}, args.rounds, core)

    def sec(name):
        return once[name][0]["seconds"]

    mb = size / 1e6
    rep = fairtime.Report("calibration file: 16 ports, 16001 points, 256 blocks, %.1f MB" % mb, core, args.rounds,
                          args.runs)
    rep.note("once, whole machine:")
    rep.note("  save  (compose + CRCs + safe write)   %8.1f ms  %6.2f GB/s" % (sec("BM_CalSave") * 1e3,
                                                                             mb / sec("BM_CalSave") / 1e3))
    rep.note("  raw atomic write of the same bytes    %8.1f ms  save/raw = %.2f" %
             (sec("BM_RawAtomicWrite") * 1e3, sec("BM_CalSave") / sec("BM_RawAtomicWrite")))
    rep.note("  load  (empty store, new memory)       %8.1f ms" % (fresh["seconds"] * 1e3))
    rep.note("  first touch of the store's bytes      %8.1f ms  (new memory on this machine)" %
             (sec("BM_FirstTouch") * 1e3))
    rep.note("  load peak memory                      %8.1f MB of file + store %.1f MB (ratio %.2f)" %
             (fresh["peak_MB"], fresh["file_plus_store_MB"], fresh["peak_ratio"]))
    rep.print_times(times, ["ours, load (store of the same shape)", "Python reader (struct/zlib/numpy)"])
    rep.ratio(times, "ours, load (store of the same shape)", "Python reader (struct/zlib/numpy)",
              name="Python reader / ours")
    return rep.finish()


if __name__ == "__main__":
    sys.exit(main())
