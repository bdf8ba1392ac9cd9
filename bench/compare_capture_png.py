#!/usr/bin/python3
"""Times the screen image of sixteen channels and its PNG encoding: ours
against Pillow encoding the same pixels.

Runs bench_capture with OVRA_BENCH_CAPTURE_DUMP set, so that the benchmark
leaves the RGB pixels of its capture (1920 x 1080 graph area and the date
line). Pillow then encodes the same pixels as PNG at compression level 9
(its adaptive row filters) into memory, as ours does (BM_EncodePng). Timed
as bench/fairtime.py describes (heap kept, in turns, whole machine and one
core); the capture itself is timed against the 40 ms repaint period.

usage: bench/compare_capture_png.py [--bench PATH_TO_bench_capture] [--rounds N] [--runs N] [--core N]
Exit status 0 when ours encodes at least as fast as Pillow and captures
within the period on the whole machine, 1 when not, 2 when something could
not be run.
"""
import io
import os
import statistics
import sys
import tempfile

from PIL import Image

import fairtime

CAPTURE_MS = 40.0


def main():
    fairtime.keep_heap()
    args = fairtime.arguments(__doc__.splitlines()[0], rounds=3, runs=3).parse_args()
    bench = fairtime.find_bench("bench_capture", args.bench)
    core = fairtime.one_core(args.core)
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "capture.rgb")
        try:
            first = fairtime.run_benchmark(bench, "^BM_EncodePng/", 1, env={"OVRA_BENCH_CAPTURE_DUMP": dump})
        except (OSError, RuntimeError) as e:
            print("running %s failed: %s" % (bench, e), file=sys.stderr)
            return 2
        with open(dump, "rb") as f:
            w, h = (int(v) for v in f.readline().split())
            pixels = f.read()
    image = Image.frombytes("RGB", (w, h), pixels)

    def encode():
        buf = io.BytesIO()
        image.save(buf, "PNG", compress_level=9)
        return buf

    theirs_bytes = len(encode().getvalue())
    labels = {"ours, PNG level 9": "BM_EncodePng", "ours, capture (print scheme)": "BM_Capture16",
              "ours, capture (screen colours)": "BM_CaptureColor"}
    peer = fairtime.Peer(encode, args.runs, 1, warm=1)
    try:
        times = fairtime.in_turns({"ours": fairtime.ours(bench, labels, args.runs), "Pillow, PNG level 9": peer},
                                  args.rounds, core)
    except (OSError, RuntimeError) as e:
        print("failed:", e, file=sys.stderr)
        return 2
    rep = fairtime.Report("screen image of 16 channels, %d x %d" % (w, h), core, args.rounds, args.runs)
    rep.print_times(times, list(labels) + ["Pillow, PNG level 9"])
    rep.ratio(times, "ours, PNG level 9", "Pillow, PNG level 9", target_machine=1.0, name="Pillow / ours, PNG")
    capture = statistics.median(times[("ours, capture (print scheme)", fairtime.MACHINE)]) * 1e3
    rep.note("PNG bytes: ours %d, Pillow %d" % (int(first["BM_EncodePng"][0].get("bytes", 0)), theirs_bytes))
    rep.note("capture %.2f ms on the whole machine (period %g ms): %s" %
             (capture, CAPTURE_MS, "within" if capture < CAPTURE_MS else "NOT within"))
    return rep.finish(capture >= CAPTURE_MS)


if __name__ == "__main__":
    sys.exit(main())
