// End-to-end sweep throughput on the simulated analyzers in fast mode:
// commands out through the writers, replies in through the readers, the
// engine's reply processing and the filing into one channel of 16001
// points, with 1 and with 16 analyzers (every analyzer measures every
// point of the pass). Reported as points filed per second.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <stdlib.h>
#include <memory>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "engine/EngineServices.h"
#include "engine/ScannerUnit.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/qt/QtGuiThread.h"
#include "platform/usbsim/SimRig.h"
#include "BenchSimSupport.h"

namespace {

using bench_sim::SweepRig;

void BM_SweepThroughput(benchmark::State& state) {
  const int analyzers = static_cast<int>(state.range(0));
  SweepRig rig(analyzers);
  rig.Sweep();  // warm up: first allocations of the channel's data
  for (auto _ : state) rig.Sweep();
  const double points = static_cast<double>(state.iterations()) * 16001.0 * analyzers;
  state.counters["points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SweepThroughput)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
