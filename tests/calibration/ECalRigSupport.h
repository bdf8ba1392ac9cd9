#pragma once
// The automatic calibration module on the simulated rig: two analyzers and
// a module cabled to them in a way the host does not know, the real
// scanner, calibration data module and kit module, two channels, the wait
// form's stand-in that records every sweep (the module's switch state and
// the port driven while it ran), and an event pump that processes the
// GUI thread's events and lets the settling waits pass on the fake clock.
#include <QCoreApplication>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "calibration/ECalTestSupport.h"
#include "calibration/Tavex/ECalServices.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitsDM.h"
#include "calkit/CalStd.h"
#include "core/EAbort.h"
#include "core/FixtParam.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerSimSupport.h"
#include "hardware/ScannerDM.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimECal.h"

namespace ecal_rig {

// One sweep under the wait form.
struct TSweep {
  std::string Caption;
  bool Hidden = false;
  int State = -1;          // the module's switch state while the sweep ran
  int Source = -1;         // the port the swept range drives
  int64_t SettledMs = 0;   // waited in the event pump since the sweep before
  int Points = 0;
  double FirstMHz = 0.0, LastMHz = 0.0;
  int32_t IFBandwidth = 0;
  bool LowPower = false;
};

// The wait form without a window: starts the prepared sweep, sweeps again
// until the averaging of every active range is complete, clears its
// handler when done (as the form does) and records the sweep. A sweep can
// be cancelled, and the readings of the swept range rewritten (Levels).
class RigWait : public IWaitSweep {
 public:
  bool ExecuteSweep(const std::string& caption, bool hideProgress) override {
    TScanner* s = GetScanner();
    TMultyRange* r = s && !s->FScanList.empty() ? s->FScanList[0].Range : nullptr;
    TSweep rec;
    rec.Caption = caption;
    rec.Hidden = hideProgress;
    rec.State = Module ? Module->State() : -1;
    rec.SettledMs = Settled;
    rec.LowPower = s && s->GetLowPower();
    Settled = 0;
    if (r) {
      for (int32_t p = 0; p < s->FSlotCount; ++p)
        if (r->GetSourceEnabled(p)) {
          rec.Source = p;
          break;
        }
      rec.Points = r->Count();
      if (r->Count() > 0) {
        rec.FirstMHz = r->Points[0].Frequency;
        rec.LastMHz = r->Points[static_cast<size_t>(r->Count() - 1)].Frequency;
      }
      rec.IFBandwidth = r->CommonIFBW;
    }
    Sweeps.push_back(rec);
    const int n = static_cast<int>(Sweeps.size());
    if (Inside) Inside(n);
    if (!s || !r || n == CancelAt) return false;
    bool done = false;
    s->OnSweepComplete = [&, s](TFObject*) {
      bool more = false;
      for (TFObject* child : s->Children)
        if (auto* m = dynamic_cast<TMultyRange*>(child);
            m && m->Active && m->AverageEnabled && m->AverageCount < m->AverageFactor)
          more = true;
      if (more && s->PrepareScanItem(0)) {
        s->StartSweep(0);
        return;
      }
      s->OnSweepComplete = nullptr;
      done = true;
    };
    ovra::test::PumpUntil([&] { return !s->AnyResyncPending() && !s->FResyncing; });
    s->StartSweep(0);
    const bool finished = ovra::test::PumpUntil([&] { return done; }) && done;
    if (!done) s->OnSweepComplete = nullptr;
    if (finished && Levels) Levels(*r, rec.State);
    return finished;
  }

  // The states the module stood in, in sweep order.
  std::vector<int> States() const {
    std::vector<int> v;
    for (const TSweep& s : Sweeps) v.push_back(s.State);
    return v;
  }

  std::vector<TSweep> Sweeps;
  std::shared_ptr<ovra::usbsim::TSimECal> Module;
  int64_t Settled = 0;
  int CancelAt = 0;                     // this sweep (1-based) is cancelled
  std::function<void(int sweep)> Inside;  // runs as the sweep starts
  std::function<void(TMultyRange& range, int state)> Levels;  // after a finished sweep
};

// Two channels, each with its store and range, and the active one.
class Channels : public ICalibrationWindows {
 public:
  TCalibr* GetCalibr(int32_t channel) override {
    return channel >= 0 && channel < 2 && Ranges[static_cast<size_t>(channel)] ? &Stores[static_cast<size_t>(channel)]
                                                                               : nullptr;
  }
  TMultyRange* GetRange(int32_t channel) override {
    return channel >= 0 && channel < 2 ? Ranges[static_cast<size_t>(channel)] : nullptr;
  }
  int32_t ActiveChannel() const override { return Active; }
  std::array<TCalibr, 2> Stores;
  std::array<TMultyRange*, 2> Ranges{};
  int32_t Active = 0;
};

// Module port of each analyzer (device index 0, 1); -1: not cabled.
using TCabling = std::array<int, 2>;

class ECalRigTest : public engine_sim::ScannerSimTest {
 protected:
  // A kit other than kit 0, so that the restored selection shows.
  static constexpr int kUserKit = 3;

  void SetUp() override {
    ScannerSimTest::SetUp();
    savedCal_ = CalibrationServices;
    savedModule_ = ::ScannerModule;
    kits_ = std::make_unique<TCalKitsModule>();
    CalKitsModule = kits_.get();
    kits_->DataModuleCreate();
    kits_->Kits->SelectKit(kUserKit);
    scannerModule_.Scanner = Scan.get();
    ::ScannerModule = &scannerModule_;
    Cal = std::make_unique<TCalibrator>();
    Win = std::make_unique<Channels>();
    Wait = RigWait{};
    Shell = ecaltest::FakeShell{};
    OnPump = nullptr;
    CalibrationServices.Windows = Win.get();
    CalibrationServices.WaitSweep = &Wait;
    ECalServices.Shell = &Shell;
  }

  void TearDown() override {
    if (Scan) Scan->StopSweep();
    Ecal.reset();
    Cal.reset();
    OnPump = nullptr;
    ECalServices = TECalServices{};
    CalibrationServices = savedCal_;
    scannerModule_.Scanner = nullptr;
    ::ScannerModule = savedModule_;
    CalKitsModule = nullptr;
    kits_.reset();
    Wait.Module.reset();
    ModuleSim.reset();
    ScannerSimTest::TearDown();
    Win.reset();
  }

  // Two analyzers, channel 0 (and 1) of n points from start to stop MHz
  // with its store, and the described module at device index 2 cabled as
  // given. The module object is made and finds the module.
  void Build(const ovra::usbsim::TSimECalSpec& spec, TCabling cabling, int32_t n = 51, double start = 100.0,
             double stop = 1000.0) {
    for (int d = 0; d < 2; ++d) Plug(d, 300 + static_cast<uint32_t>(d));
    device_->AnalyzerCount = 2;
    Scan->ConnectNext();
    ASSERT_EQ(ConnectedCount(), 2);
    for (int c = 0; c < 2; ++c) {
      TMultyRange* r = NewRange(n, start, stop);
      r->SetCalibration(&Win->Stores[static_cast<size_t>(c)]);
      if (c == 1) r->SetActive(false);  // a channel not shown
      Win->Ranges[static_cast<size_t>(c)] = r;
    }
    Scan->BuildScanList();
    ModuleSim = ovra::usbsim::TSimECal::Plug(rig_, 2, spec);
    ModuleSim->SetKeepLog(true);
    for (int a = 0; a < 2; ++a)
      if (cabling[static_cast<size_t>(a)] >= 0) ModuleSim->SetCable(cabling[static_cast<size_t>(a)], a);
    Wait.Module = ModuleSim;
    Ecal = std::make_unique<TECal>();
    Ecal->CheckDevice();
    ASSERT_TRUE(Ecal->IsConnected());
    Events.clear();
  }

  // Public, so that the cases of table-driven tests reach them.
 public:
  TMultyRange* Range(int c = 0) { return Win->Ranges[static_cast<size_t>(c)]; }
  TCalibr& Store(int c = 0) { return Win->Stores[static_cast<size_t>(c)]; }
  TCalKits& Kits() { return *kits_->Kits; }
  bool Sweeping() const { return Scan->GetSweepState() != 0; }

  // Takes the module off the analyzers (they are left open) and puts a
  // device under test on each.
  void ConnectDuts(std::shared_ptr<const ovra::usbsim::ISimOnePort> d0,
                   std::shared_ptr<const ovra::usbsim::ISimOnePort> d1) {
    for (int p = 0; p < 4; ++p) ModuleSim->SetCable(p, -1);
    rig_->SetDut(0, std::move(d0));
    rig_->SetDut(1, std::move(d1));
  }

  // One sweep of a channel with the given sources, through its correction.
  void SweepChannel(TMultyRange* r, std::initializer_list<int32_t> sources) {
    Scan->StopSweep();
    Scan->OnSweepComplete = nullptr;
    Record(Scan->OnSweepComplete, "complete");
    for (int32_t p = 0; p < Scan->FSlotCount; ++p) r->SetSourceEnabled(p, false);
    for (int32_t p : sources) r->SetSourceEnabled(p, true);
    Scan->BuildScanList();
    ASSERT_TRUE(Until([&] { return !Scan->AnyResyncPending() && !Scan->FResyncing; }));
    const int before = Count("complete");
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    ASSERT_TRUE(Until([&] { return Count("complete") > before; }));
    Scan->StopSweep();
  }

  // The data set of a standard of a kit.
  static const TFixtParam& KitData(const TCalKit& kit, int slot) { return kit.Std(slot)->Data(); }

  std::unique_ptr<Channels> Win;
  RigWait Wait;
  ecaltest::FakeShell Shell;
  std::unique_ptr<TCalibrator> Cal;
  std::unique_ptr<TECal> Ecal;
  std::shared_ptr<ovra::usbsim::TSimECal> ModuleSim;
  // Called at every pump of the event loop by a waiting procedure.
  std::function<void()> OnPump;

 private:
  // Runs the GUI thread's events and moves the fake clock by the time the
  // caller would wait, counting it as settled.
  ovra::platform::ScopedEventPump pump_{[this](uint32_t ms) {
    QCoreApplication::processEvents();
    Clock.AdvanceMs(ms);
    Wait.Settled += ms;
    if (OnPump) OnPump();
    return false;
  }};
  TCalibrationServices savedCal_;
  TScannerModule* savedModule_ = nullptr;
  TScannerModule scannerModule_;
  std::unique_ptr<TCalKitsModule> kits_;
};

// The reflection a correction that maps the three true standards x1..x3
// onto the values y1..y3 it was told they have reads for a device of true
// reflection x: the bilinear map through the three pairs (cross ratio).
inline TComplex ThreePointMap(TComplex x, TComplex x1, TComplex x2, TComplex x3, TComplex y1, TComplex y2,
                              TComplex y3) {
  const TComplex k = (x - x1) * (x2 - x3) / ((x - x3) * (x2 - x1));
  // (y - y1)(y2 - y3) / ((y - y3)(y2 - y1)) = k, solved for y.
  const TComplex p = (y2 - y3), q = k * (y2 - y1);
  return (y1 * p - k * y3 * (y2 - y1)) / (p - q);
}

}  // namespace ecal_rig
