#!/usr/bin/python3
"""Times the Touchstone recall into memory: ours against scikit-rf.

Ours: bench_touchstone_recall's BM_RecallActiveMemory (the Recall Touchstone
dialog's read of a 16001-point two-port file into the active trace's memory
on a 16001-point channel: read, grid check, interpolation at every point of
the channel), the same with the file's data read in one block on the
calling thread (OVRA_BENCH_BLOCKS=1), the recall into all memories of
sixteen traces (BM_RecallAllMemories16), and both again with the status
bar's memory panel reading /proc at every trace refresh as the program does
(the plain runs stub that reading). The peer: scikit-rf's Network(<file>)
followed by interpolate() onto the channel's grid (the file's own
frequencies, which the benchmark wrote on the channel's grid). Timed as
bench/fairtime.py describes (heap kept, in turns, whole machine and one
core).

usage: bench/compare_touchstone_recall.py [--bench PATH] [--rounds N] [--runs N] [--core N]
Exit status 0 when scikit-rf / ours reaches the target (10) on the whole
machine and the recall with the file read in blocks takes at most 1.5 times
the one-block recall on one core, 1 when not, 2 when something could not be
run.
"""
import os
import sys
import tempfile
import warnings

import fairtime

TARGET = 10.0


def main():
    fairtime.keep_heap()
    args = fairtime.arguments(__doc__.splitlines()[0]).parse_args()
    bench = fairtime.find_bench("bench_touchstone_recall", args.bench)
    core = fairtime.one_core(args.core)
    warnings.filterwarnings("ignore")
    try:
        import skrf as rf
    except ImportError as e:
        print("failed:", e, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="ovra-recall-") as tmp:
        path = os.path.join(tmp, "recall16001.s2p")
        env = {"OVRA_BENCH_RECALL_FILE": path}
        try:
            fairtime.run_benchmark(bench, "^BM_RecallActiveMemory/", 1, env=env, min_time=0.01)  # writes the file
            net = rf.Network(path)
            if len(net.f) != 16001 or net.nports != 2:
                raise RuntimeError("scikit-rf read %d points, %d ports" % (len(net.f), net.nports))

            def skrf_recall():
                n = rf.Network(path)
                return n.interpolate(rf.Frequency.from_f(n.f, unit="hz"))

            skrf_label = "scikit-rf %s Network + interpolate" % rf.__version__
            labels = {"ours, active trace's memory": "BM_RecallActiveMemory",
                      "ours, all memories of 16 traces": "BM_RecallAllMemories16",
                      "ours, active, memory panel read": "BM_RecallActiveMemoryWithMemoryPanel",
                      "ours, 16 traces, memory panel read": "BM_RecallAllMemories16WithMemoryPanel"}
            one_block = {"ours, active, file in one block": "BM_RecallActiveMemory"}
            sides = {"ours": fairtime.ours(bench, labels, args.runs, env=env, min_time=0.05),
                     "ours, one block": fairtime.ours(bench, one_block, args.runs,
                                                      env=dict(env, OVRA_BENCH_BLOCKS="1"), min_time=0.05),
                     skrf_label: fairtime.Peer(skrf_recall, args.runs, 1, warm=1)}
            times = fairtime.in_turns(sides, args.rounds, core)
        except (OSError, RuntimeError) as e:
            print("failed:", e, file=sys.stderr)
            return 2
    rep = fairtime.Report("16001-point two-port file into memory on a 16001-point channel", core, args.rounds,
                          args.runs)
    rep.print_times(times, list(labels) + list(one_block) + [skrf_label])
    rep.ratio(times, "ours, active trace's memory", skrf_label, target_machine=TARGET, name="scikit-rf / ours")
    rep.ratio(times, "ours, active, memory panel read", skrf_label, name="scikit-rf / ours with the memory panel")
    rep.ratio(times, "ours, active trace's memory", "ours, active, file in one block", target_core=1 / 1.5,
              name="one block / in blocks (at least 0.67: in blocks within 1.5 times one block)")
    return rep.finish()


if __name__ == "__main__":
    sys.exit(main())
