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

namespace {

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "bench_calmeasure";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

struct SweepRig {
  ovra::platform::FakeClock clock{1000000000};
  ovra::platform::ScopedClock clockScope{&clock};
  std::shared_ptr<ovra::usbsim::TSimRig> sim = std::make_shared<ovra::usbsim::TSimRig>();
  TDevice device;
  TSynthJasso jasso;
  TSynthKelmo kelmo;
  TSynthFenno fenno;
  TSynthHollin hollin;
  TSynthGorsa gorsa;
  TSynthIvrel ivrel;
  std::unique_ptr<TScanner> scan;
  TMultyRange* range = nullptr;
  int completed = 0;

  explicit SweepRig(int analyzers) {
    App();
    ovra::platform::InstallQtGuiPoster();
    // A private lock folder: other programs' device locks do not interfere.
    char folder[] = "/tmp/bench_calmeasure_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    ovra::platform::SetNamedLockFolder(folder);
    ovra::usbsim::InstallSimulator(sim);
    Device = &device;
    SynthJasso = &jasso;
    SynthKelmo = &kelmo;
    SynthFenno = &fenno;
    SynthHollin = &hollin;
    SynthGorsa = &gorsa;
    SynthIvrel = &ivrel;
    InstallChannelAdapters();
    device.AnalyzerCount = analyzers;
    for (int d = 0; d < analyzers; ++d) {
      ovra::usbsim::TSimAnalyzerSetup setup;
      setup.Model = 0;
      setup.Serial = 1000 + static_cast<uint32_t>(d);
      sim->AddAnalyzer(d, setup);
      sim->SetKeepCommands(d, false);
    }
    sim->SetSpeed(ovra::usbsim::TSimSpeed::Fast);
    scan = std::make_unique<TScanner>();
    scan->FSyncSource = 0;
    scan->ConnectNext();
    if (!scan->AllDevicesConnected()) std::abort();
    range = TFObject::Create<TMultyRange>(scan.get());
    range->BeginUpdate();
    range->SetPointCount(16001);
    range->SetStartFrequency(100);
    range->SetStopFrequency(1000);
    range->EndUpdate();
    range->SetActive(true);
    scan->BuildScanList();
    scan->OnSweepComplete = [this](TFObject*) { ++completed; };
  }
  ~SweepRig() {
    scan.reset();
    QCoreApplication::processEvents();
    ChannelServices = TChannelServices{};
    Device = nullptr;
    ovra::usbsim::InstallSimulator(nullptr);
  }

  void Sweep() {
    const int target = completed + 1;
    scan->PrepareScanItem(0);
    scan->StartSweep(0);
    while (completed < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
};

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
