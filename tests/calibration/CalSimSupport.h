#pragma once
// The real calibration module on the engine and the simulated rig: the wait
// form without a window, a recording reference offset panel, and analyzers
// that each carry their own error box, level law and factory image.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerSimSupport.h"
#include "hardware/ScannerDM.h"
#include "platform/usbsim/SimRig.h"

namespace cal_sim {

using ovra::usbsim::TSimAnalyzerSetup;

// The wait form without a window: starts the sweep, sweeps again until the
// averaging of every active range is complete. Cancel or a lost device can
// be asked for at a given call (counted from 1).
class HeadlessWait : public IWaitSweep {
 public:
  bool ExecuteSweep(const std::string& caption, bool hideProgress) override {
    Captions.push_back(caption);
    Hidden.push_back(hideProgress);
    const int call = static_cast<int>(Captions.size());
    TScanner* s = GetScanner();
    if (!s || call == CancelAt) return false;
    bool done = false;
    s->OnSweepComplete = [&](TFObject*) {
      bool more = false;
      for (TFObject* child : s->Children)
        if (auto* r = dynamic_cast<TMultyRange*>(child); r && r->Active && r->AverageEnabled &&
                                                        r->AverageCount < r->AverageFactor)
          more = true;
      if (more && s->PrepareScanItem(0)) {
        s->StartSweep(0);
        return;
      }
      done = true;
    };
    // A sweep stopped midway resynchronises its analyzers first.
    ovra::test::PumpUntil([&] { return !s->AnyResyncPending() && !s->FResyncing; });
    s->StartSweep(0);
    if (Inside) Inside(call);
    if (call == LoseAt) return false;
    return ovra::test::PumpUntil([&] { return done; }) && done;
  }
  std::vector<std::string> Captions;
  std::vector<bool> Hidden;
  std::function<void(int call)> Inside;  // runs while the sweep goes on
  int CancelAt = 0;
  int LoseAt = 0;
};

// The reference offset panel, recording what it is told.
class RecordingRefPanel : public IRefOffsetPanel {
 public:
  void SetRefOffsetState(bool error, const std::string& text) override { Shown.emplace_back(error, text); }
  void HideRefOffsetState() override { ++Hides; }
  std::vector<std::pair<bool, std::string>> Shown;
  int Hides = 0;
};

class CalSimTest : public engine_sim::ScannerSimTest {
 protected:
  void SetUp() override {
    ScannerSimTest::SetUp();
    savedCal_ = CalibrationServices;
    savedModule_ = ::ScannerModule;
    scannerModule_.Scanner = Scan.get();
    ::ScannerModule = &scannerModule_;
    Module = std::make_unique<TCalibrator>();
    Setups.clear();
    Wait = HeadlessWait{};
    Panel = RecordingRefPanel{};
    CalibrationServices.WaitSweep = &Wait;
    CalibrationServices.RefOffsetPanel = &Panel;
  }
  void TearDown() override {
    if (Scan) Scan->StopSweep();
    Module.reset();
    CalibrationServices = savedCal_;
    scannerModule_.Scanner = nullptr;
    ::ScannerModule = savedModule_;
    ScannerSimTest::TearDown();
  }

  // A measuring analyzer of a model row with an error box, a level law and
  // a serial of its own.
  static TSimAnalyzerSetup SetupOf(int index, int row) {
    TSimAnalyzerSetup s;
    s.Model = row;
    s.Serial = 300 + static_cast<uint32_t>(index);
    s.Errors = ovra::usbsim::TSimErrorModel::Variant(index + 1);
    s.Level = ovra::usbsim::TSimLevelLaw::Variant(index + 1);
    return s;
  }

  // Plugs count analyzers of a row (tweak may change each setup) and
  // connects them as model index `row`.
  void Connect(int row, int count, const std::function<void(int, TSimAnalyzerSetup&)>& tweak = {}) {
    for (int d = 0; d < count; ++d) {
      TSimAnalyzerSetup s = SetupOf(d, row);
      if (tweak) tweak(d, s);
      Setups.push_back(s);
      ASSERT_TRUE(rig_->AddAnalyzer(d, s));
    }
    device_->ModelIndex = row;
    device_->AnalyzerCount = count;
    Scan->ConnectNext();
    ASSERT_EQ(ConnectedCount(), count);
    Events.clear();
  }

  std::unique_ptr<TCalibrator> Module;
  HeadlessWait Wait;
  RecordingRefPanel Panel;
  std::vector<TSimAnalyzerSetup> Setups;

 private:
  TCalibrationServices savedCal_;
  TScannerModule* savedModule_ = nullptr;
  TScannerModule scannerModule_;
};

}  // namespace cal_sim
