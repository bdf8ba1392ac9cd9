#!/usr/bin/python3
"""Times bench_calfile's save and load against a Python reader of the same file.

Runs the Google Benchmark executable with OVRA_BENCH_CALFILE pointing at a
temporary file (a 16-port calibration at 16001 points: 256 blocks, about
230 MB), then reads that same file with a straightforward Python reader
(struct, zlib.crc32 and numpy.frombuffer: every header field, every CRC
checked, every item turned into frequency and complex term arrays), and
prints both times and their ratio. The peak-memory figure of the load
comes from a separate run of BM_CalLoadFresh in a fresh process.

    bench/compare_calfile.py [path/to/bench_calfile]
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np

ITEM = {1: 104, 2: 56}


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


def median_ms(runs, name):
    for r in runs:
        if r["name"].startswith(name) and r.get("aggregate_name", "median") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[r["time_unit"]]
            return r["real_time"] * scale, r
    raise KeyError(name)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "bench", "bench_calfile")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.cal")
        env = dict(os.environ, OVRA_BENCH_CALFILE=path)
        out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_filter=BM_CalSave|BM_RawAtomicWrite|BM_CalLoad/|BM_FirstTouch"],
                             check=True, capture_output=True, text=True, env=env).stdout
        runs = json.loads(out)["benchmarks"]
        fresh = subprocess.run([exe, "--benchmark_format=json", "--benchmark_filter=BM_CalLoadFresh"],
                               check=True, capture_output=True, text=True, env=env).stdout
        fresh_runs = json.loads(fresh)["benchmarks"]
        size = os.path.getsize(path)

        read_cal(path)  # page cache warm, as for the C++ loads
        times = []
        for _ in range(5):
            t0 = time.perf_counter()
            pairs = read_cal(path)
            times.append(time.perf_counter() - t0)
        assert len(pairs) == 256
        py_ms = min(times) * 1e3

    save_ms, _ = median_ms(runs, "BM_CalSave")
    raw_ms, _ = median_ms(runs, "BM_RawAtomicWrite")
    load_ms, _ = median_ms(runs, "BM_CalLoad/")
    touch_ms, _ = median_ms(runs, "BM_FirstTouch")
    fresh_ms, fr = median_ms(fresh_runs, "BM_CalLoadFresh")
    mb = size / 1e6
    print(f"calibration file: 16 ports, 16001 points, 256 blocks, {mb:.1f} MB")
    print(f"  save  (compose + CRCs + safe write)   {save_ms:8.1f} ms  {mb / save_ms:6.2f} GB/s")
    print(f"  raw atomic write of the same bytes    {raw_ms:8.1f} ms  {mb / raw_ms:6.2f} GB/s  save/raw = {save_ms / raw_ms:.2f}")
    print(f"  load  (store of the same shape)       {load_ms:8.1f} ms  {mb / load_ms:6.2f} GB/s")
    print(f"  load  (empty store, new memory)       {fresh_ms:8.1f} ms  {mb / fresh_ms:6.2f} GB/s")
    print(f"  first touch of the store's bytes      {touch_ms:8.1f} ms  (new memory on this machine)")
    print(f"  load peak memory                      {fr['peak_MB']:8.1f} MB of file + store {fr['file_plus_store_MB']:.1f} MB"
          f" (ratio {fr['peak_ratio']:.2f})")
    print(f"  Python reader (struct/zlib/numpy)     {py_ms:8.1f} ms  {mb / py_ms:6.2f} GB/s")
    print(f"  ratio Python / C++ load               {py_ms / load_ms:8.2f}")


if __name__ == "__main__":
    main()
