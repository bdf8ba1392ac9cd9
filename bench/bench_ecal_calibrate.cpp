// A full two-port calibration (kind 9) with the automatic calibration
// module: a 2-port module of five standards (type 1) cabled crosswise to
// two simulated analyzers in fast mode, a 1601-point channel and a
// 1601-point characterization, automatic orientation on. No peer drives
// this module.
//
// What is timed is the host's own work outside the sweeps and the settling
// waits: the sweeps run in fast mode under a wait stand-in whose time is
// taken out, and the settling waits pass on a fake clock (the pumps that
// make them up are taken out too). The counter host_share compares that
// work with the time the same sweeps take on analyzers paced at 10,000
// points per second; the other counters split it (milliseconds per
// calibration): pausing the channels, orientation (outside its sweeps),
// module reading, the
// switch-and-measure sequence (switching, the one-sweep measurements'
// set-up, filing and restore), computing the error terms, and restoring the
// channels' sweep.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchSimSupport.h"
#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "calibration/Tavex/ECalServices.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKitsDM.h"
#include "engine/ScannerEngine.h"
#include "hardware/ScannerDM.h"
#include "platform/usbsim/SimECal.h"

namespace {

using bench_sim::SweepRig;
using Clock = std::chrono::steady_clock;

int64_t Ns(Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// Time taken out of the host's work: the sweeps and the settling pumps.
struct Excluded {
  int64_t SweepNs = 0;
  int64_t PumpNs = 0;
  int64_t Points = 0;  // points swept, for the hardware-paced time
  int64_t Total() const { return SweepNs + PumpNs; }
};

// The wait form without a window: sweeps the prepared scan list once.
class TimedWait : public IWaitSweep {
 public:
  explicit TimedWait(Excluded& x) : X(x) {}
  bool ExecuteSweep(const std::string&, bool) override {
    const auto t0 = Clock::now();
    TScanner* s = GetScanner();
    if (!s || s->FScanList.empty()) return false;
    TMultyRange* r = s->FScanList[0].Range;
    bool done = false;
    s->OnSweepComplete = [&](TFObject*) {
      s->OnSweepComplete = nullptr;
      done = true;
    };
    while (s->AnyResyncPending() || s->FResyncing) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    s->PrepareScanItem(0);
    s->StartSweep(0);
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!done && Clock::now() < limit) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (!done) s->OnSweepComplete = nullptr;
    X.Points += r ? r->Count() : 0;
    X.SweepNs += Ns(Clock::now() - t0);
    if (OnEnd) OnEnd();
    return done;
  }
  Excluded& X;
  std::function<void()> OnEnd;
};

class OneWindow : public ICalibrationWindows {
 public:
  TCalibr* GetCalibr(int32_t channel) override { return channel == 0 ? &Store : nullptr; }
  TMultyRange* GetRange(int32_t channel) override { return channel == 0 ? Range : nullptr; }
  int32_t ActiveChannel() const override { return 0; }
  TCalibr Store;
  TMultyRange* Range = nullptr;
};

// The module's status panel, marking the phases: each text shown and each
// hide is stamped with the host time spent so far.
class PhaseShell : public IECalShell {
 public:
  explicit PhaseShell(const Excluded& x) : X(x) {}
  void SetECalState(bool, const std::string& text) override { Marks.push_back({text, Host()}); }
  bool ECalStateShowsError() const override { return false; }
  void HideECalState() override { Marks.push_back({"hide", Host()}); }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  void SetBusyCursor(bool) override {}
  uint32_t StartTimer(uint32_t, std::function<void()>) override { return 1; }
  void KillTimer(uint32_t) override {}
  int64_t Host() const { return Ns(Clock::now() - Start) - X.Total(); }
  struct Mark {
    std::string Text;
    int64_t HostNs;
  };
  std::vector<Mark> Marks;
  Clock::time_point Start;
  const Excluded& X;
};

void BM_FullTwoPortCalibration(benchmark::State& state) {
  SweepRig rig(2);
  rig.range->SetPointCount(1601);
  // Synchronised over USB, as the program starts: the analyzer that listens
  // measures the transmission of the one that drives.
  rig.scan->FSyncSource = 1;
  rig.scan->BuildScanList();
  rig.scan->OnSweepComplete = nullptr;
  TScannerModule scannerModule;
  scannerModule.Scanner = rig.scan.get();
  ScannerModule = &scannerModule;
  TCalKitsModule kits;
  CalKitsModule = &kits;
  kits.DataModuleCreate();
  Excluded x;
  TimedWait wait(x);
  OneWindow window;
  window.Range = rig.range;
  rig.range->SetCalibration(&window.Store);
  CalibrationServices.Windows = &window;
  CalibrationServices.WaitSweep = &wait;
  PhaseShell shell(x);
  ECalServices.Shell = &shell;
  // The settling waits pass on the fake clock; their pumps are not the
  // host's work.
  ovra::platform::ScopedEventPump pump([&](uint32_t ms) {
    const auto t0 = Clock::now();
    QCoreApplication::processEvents();
    rig.clock.AdvanceMs(ms);
    x.PumpNs += Ns(Clock::now() - t0);
    return false;
  });
  ovra::usbsim::TSimECalSpec spec;
  spec.Type = 1;
  spec.Factory.Points = 1601;
  spec.Factory.StartHz = 50e6;
  spec.Factory.StopHz = 1.5e9;
  spec.Termo.Count = 201;
  auto module = ovra::usbsim::TSimECal::Plug(rig.sim, 2, spec);
  module->SetCable(1, 0);  // analyzer 0 at module port B
  module->SetCable(0, 1);  // analyzer 1 at module port A
  module->SetTemperature(31.5);
  {
    TCalibrator calibrator;
    calibrator.ECalType = kCalF2ST;
    TECal ecal;
    ecal.CheckDevice();
    if (!ecal.IsConnected()) {
      state.SkipWithError("module not connected");
      return;
    }
    int64_t hostNs = 0, pauseNs = 0, orientNs = 0, readNs = 0, sequenceNs = 0, computeNs = 0, restoreNs = 0, points = 0;
    bool failed = false;
    for (auto _ : state) {
      ecal.Path.fill(1);
      ecal.Path[0] = 0;
      x = Excluded{};
      shell.Marks.clear();
      // The host time at the end of the last sweep: the error terms are
      // computed after it.
      int64_t lastSweepEnd = 0;
      wait.OnEnd = [&] { lastSweepEnd = shell.Host(); };
      shell.Start = Clock::now();
      const bool ok = ecal.Calibrate(0, 1, false, 0);
      const int64_t host = shell.Host();
      failed |= !ok;
      hostNs += host;
      points += x.Points;
      // Phases from the panel's marks: stopping the channels' sweep up to
      // the orientation, the orientation with its restore up to the
      // reading, the reading up to its hide, the sequence up to the last
      // sweep's end, computing up to the final hide, restoring after it.
      const auto at = [&](size_t i) { return i < shell.Marks.size() ? shell.Marks[i].HostNs : host; };
      if (shell.Marks.size() == 6) {
        pauseNs += at(0);
        orientNs += at(2) - at(0);
        readNs += at(3) - at(2);
        sequenceNs += lastSweepEnd - at(3);
        computeNs += at(5) - lastSweepEnd;
        restoreNs += host - at(5);
      }
    }
    if (failed) state.SkipWithError("a calibration failed");
    const double n = static_cast<double>(state.iterations());
    const double hardwareNs = static_cast<double>(points) / n / 10000.0 * 1e9;
    state.counters["host_ms"] = static_cast<double>(hostNs) / n / 1e6;
    state.counters["hardware_sweeps_ms"] = hardwareNs / 1e6;
    state.counters["host_share"] = static_cast<double>(hostNs) / n / hardwareNs;
    state.counters["pause_ms"] = static_cast<double>(pauseNs) / n / 1e6;
    state.counters["orientation_ms"] = static_cast<double>(orientNs) / n / 1e6;
    state.counters["reading_ms"] = static_cast<double>(readNs) / n / 1e6;
    state.counters["sequence_ms"] = static_cast<double>(sequenceNs) / n / 1e6;
    state.counters["compute_ms"] = static_cast<double>(computeNs) / n / 1e6;
    state.counters["restore_ms"] = static_cast<double>(restoreNs) / n / 1e6;
    state.counters["points"] = static_cast<double>(points) / n;
  }
  ECalServices = TECalServices{};
  CalibrationServices = TCalibrationServices{};
  CalKitsModule = nullptr;
  scannerModule.Scanner = nullptr;
  ScannerModule = nullptr;
}
BENCHMARK(BM_FullTwoPortCalibration)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
