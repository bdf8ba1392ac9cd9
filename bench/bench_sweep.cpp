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

namespace {

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "bench_sweep";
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
    char folder[] = "/tmp/bench_sweep_XXXXXX";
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
