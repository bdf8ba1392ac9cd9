#!/usr/bin/python3
"""Times the screen image of sixteen channels and its PNG encoding: ours
against Pillow encoding the same pixels.

Runs bench_capture (JSON output) with OVRA_BENCH_CAPTURE_DUMP set, so that
the benchmark leaves the RGB pixels of its capture (1920 x 1080 graph area
and the date line). Pillow then encodes the same pixels as PNG at
compression level 9 (its adaptive row filters) and is timed in the same
run. Prints both times, the ratio ours / Pillow (target: at most 1), the
file sizes, the capture time against the 40 ms repaint period, and the
machine's load.

usage: bench/compare_capture_png.py [--bench PATH_TO_bench_capture] [--repeat N]
Without --bench the newest build*/bench/bench_capture below the source tree
is used. Exit status 0 when both targets are met, 1 when not, 2 when
something could not be run.
"""
import argparse
import glob
import io
import json
import os
import subprocess
import sys
import tempfile
import timeit

from PIL import Image

CAPTURE_MS = 40.0


def find_bench(root):
    found = [p for p in glob.glob(os.path.join(root, "build*", "bench", "bench_capture")) if os.access(p, os.X_OK)]
    return max(found, key=os.path.getmtime) if found else None


def run_bench(bench, dump, repeat):
    env = dict(os.environ, OVRA_BENCH_CAPTURE_DUMP=dump, QT_QPA_PLATFORM="offscreen")
    result = dump + ".json"
    subprocess.run([bench, "--benchmark_out_format=json", "--benchmark_out=" + result,
                    "--benchmark_repetitions=%d" % max(1, repeat)],
                   env=env, check=True, capture_output=True, text=True)
    with open(result) as f:
        out = json.load(f)
    best, extra = {}, {}
    for b in out["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        name = b["run_name"].split("/")[0]
        t = b["real_time"] * scale
        best[name] = min(best.get(name, t), t)
        extra[name] = b
    return best, extra


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench")
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()
    bench = args.bench or find_bench(root)
    if not bench:
        print("bench_capture not found", file=sys.stderr)
        return 2
    load = os.getloadavg()
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "capture.rgb")
        best, extra = run_bench(bench, dump, args.repeat)
        with open(dump, "rb") as f:
            w, h = (int(v) for v in f.readline().split())
            pixels = f.read()
        image = Image.frombytes("RGB", (w, h), pixels)

        def encode():
            buf = io.BytesIO()
            image.save(buf, "PNG", compress_level=9)
            return buf

        theirs_bytes = len(encode().getvalue())
        theirs = min(timeit.repeat(encode, number=1, repeat=max(1, args.repeat)))
    ours = best["BM_EncodePng"]
    capture = best["BM_Capture16"]
    ratio = ours / theirs
    print("capture of 16 channels, %d x %d: %.2f ms (colour %.2f ms; limit %g ms)"
          % (w, h, capture * 1e3, best.get("BM_CaptureColor", float("nan")) * 1e3, CAPTURE_MS))
    print("PNG level 9: ours %.2f ms (%d bytes), Pillow %.2f ms (%d bytes), ratio ours/Pillow %.2f (target <= 1)"
          % (ours * 1e3, int(extra["BM_EncodePng"].get("bytes", 0)), theirs * 1e3, theirs_bytes, ratio))
    print("load average at the start: %.2f %.2f %.2f on %d cores" % (load[0], load[1], load[2], os.cpu_count()))
    return 0 if ratio <= 1.0 and capture * 1e3 < CAPTURE_MS else 1


if __name__ == "__main__":
    sys.exit(main())
