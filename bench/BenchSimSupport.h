#pragma once
// The simulated analyzers in fast mode behind the real engine, for the
// benchmarks that sweep without the application: a fake clock, the six
// synthesizer modules, the device module, a private lock folder, and one
// 16001-point channel from 100 to 1000 MHz in the scan list.
#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <stdlib.h>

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

namespace bench_sim {

inline QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "bench_sim";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

// Sweeps one pass of the channel with Sweep(); completed counts the passes.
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
    char folder[] = "/tmp/bench_sim_XXXXXX";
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

}  // namespace bench_sim
