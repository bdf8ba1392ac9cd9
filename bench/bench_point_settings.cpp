// Per-point hardware settings of one port at 16001 points on the real
// synthesizer modules (through the channel adapters): every point tunes the
// signal and the heterodyne (and, on the Fenno model, the transfer
// synthesizer), with the path rules of its model kind.
#include <benchmark/benchmark.h>

#include <string>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/FStorage.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace {

struct BenchScanner : IChannelScanner {
  TFContainer Container;
  int32_t Analyzers = 0;
  TFContainer* RangeOwner() override { return &Container; }
  int32_t AnalyzerCount() const override { return Analyzers; }
  int32_t GetSweepState() const override { return 0; }
  bool GetRFOff() const override { return false; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return false; }
};

void BM_BuildPortPoints(benchmark::State& state) {
  static TDevice device;
  static TSynthJasso jasso;
  static TSynthKelmo kelmo;
  static TSynthFenno fenno;
  static TSynthHollin hollin;
  static TSynthGorsa gorsa;
  static TSynthIvrel ivrel;
  static BenchScanner scanner;
  Device = &device;
  SynthJasso = &jasso;
  SynthKelmo = &kelmo;
  SynthFenno = &fenno;
  SynthHollin = &hollin;
  SynthGorsa = &gorsa;
  SynthIvrel = &ivrel;
  ChannelServices.Scanner = &scanner;
  InstallChannelAdapters();
  device.ModelIndex = static_cast<int>(state.range(0));

  TMultyRange* range = TFObject::Create<TMultyRange>(scanner.RangeOwner());
  range->NPoints = 16001;
  range->Rebuild(false);  // the grid; no analyzer yet
  TSingleRange& port = *range->Ports[0];
  for (auto _ : state) {
    port.BuildPoints();
    benchmark::DoNotOptimize(port.Points.Data());
  }
  state.counters["points"] = static_cast<double>(port.Count());
  state.counters["failed"] = static_cast<double>(port.FailedPoints.size());
  state.SetItemsProcessed(state.iterations() * port.Count());
  range->Free();
}
BENCHMARK(BM_BuildPortPoints)->Arg(0)->Arg(2)->Arg(3)->Arg(4)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
