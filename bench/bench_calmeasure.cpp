// The one-sweep measurement's own work for one standard at 16001 points on
// the simulated analyzers in fast mode, with 1 and with 16 analyzers: the
// copy of the channel's range, the scan lists, filing the sweep in the
// channel's store and the restore of the scanner. The wait stands in for
// the sweep itself (which is hardware-bound) and returns at once, so only
// the measurement's work is timed. The counter sweep_share compares it
// with the 1.6 s the same sweep takes on analyzers paced at 10,000 points
// per second.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <stdlib.h>
#include <memory>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "engine/EngineServices.h"
#include "engine/ScannerUnit.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "hardware/ScannerDM.h"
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

class InstantWait : public IWaitSweep {
 public:
  bool ExecuteSweep(const std::string&, bool) override { return true; }
};

class OneWindow : public ICalibrationWindows {
 public:
  TCalibr* GetCalibr(int32_t channel) override { return channel == 0 ? &Store : nullptr; }
  TMultyRange* GetRange(int32_t channel) override { return channel == 0 ? Range : nullptr; }
  int32_t ActiveChannel() const override { return 0; }
  TCalibr Store;
  TMultyRange* Range = nullptr;
};

void BM_MeasureStandard(benchmark::State& state) {
  const int analyzers = static_cast<int>(state.range(0));
  SweepRig rig(analyzers);
  TScannerModule module;
  module.Scanner = rig.scan.get();
  ScannerModule = &module;
  InstantWait wait;
  OneWindow window;
  window.Range = rig.range;
  CalibrationServices.Windows = &window;
  CalibrationServices.WaitSweep = &wait;
  {
    TCalibrator calibrator;
    int32_t port = 0;
    for (auto _ : state) {
      calibrator.Calibrate(0, kStdOpen, port, port, false);
      port = (port + 1) % analyzers;
    }
  }
  CalibrationServices = TCalibrationServices{};
  module.Scanner = nullptr;
  ScannerModule = nullptr;
  state.counters["sweep_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1.6, benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_MeasureStandard)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
