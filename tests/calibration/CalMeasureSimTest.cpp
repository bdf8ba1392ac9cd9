// Standards measured on the simulated analyzers through the one-sweep
// measurement, and calibrations computed from them that read the
// simulated devices back as they are.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "calkit/CalKitsDM.h"
#include "core/EAbort.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerSimSupport.h"
#include "hardware/ScannerDM.h"
#include "platform/usbsim/SimDut.h"

namespace {

using ovra::usbsim::TSimRlc;
using ovra::usbsim::TSimThru;

// The wait form without a window: starts the sweep, sweeps again until the
// averaging of every active range is complete, and can be cancelled.
class HeadlessWait : public IWaitSweep {
 public:
  bool ExecuteSweep(const std::string& caption, bool hideProgress) override {
    Captions.push_back(caption);
    (void)hideProgress;
    TScanner* s = GetScanner();
    if (!s || Cancel) return false;
    bool done = false;
    s->OnSweepComplete = [&](TFObject*) {
      bool more = false;
      for (TFObject* child : s->Children)
        if (auto* r = dynamic_cast<TMultyRange*>(child); r && r->Active && r->AverageEnabled &&
                                                        r->AverageCount < r->AverageFactor)
          more = true;
      ++Sweeps;
      if (more && s->PrepareScanItem(0)) {
        s->StartSweep(0);
        return;
      }
      done = true;
    };
    // A sweep stopped midway resynchronises its analyzers first; a start
    // before they answered would be dropped.
    ovra::test::PumpUntil([&] { return !s->AnyResyncPending() && !s->FResyncing; });
    s->StartSweep(0);
    if (Inside) Inside();
    if (Lose) return false;
    return ovra::test::PumpUntil([&] { return done; }) && done;
  }
  std::vector<std::string> Captions;
  std::function<void()> Inside;  // runs while the sweep goes on
  bool Cancel = false;
  bool Lose = false;  // the sweep started, then the device went
  int Sweeps = 0;
};

class Windows : public ICalibrationWindows {
 public:
  TCalibr* GetCalibr(int32_t channel) override { return channel == 0 ? &Store : nullptr; }
  TMultyRange* GetRange(int32_t channel) override { return channel == 0 ? Range : nullptr; }
  int32_t ActiveChannel() const override { return 0; }
  TCalibr Store;
  TMultyRange* Range = nullptr;
};

class CalMeasureSimTest : public engine_sim::ScannerSimTest {
 protected:
  void SetUp() override {
    ScannerSimTest::SetUp();
    savedCal_ = CalibrationServices;
    savedModule_ = ::ScannerModule;
    kits_ = std::make_unique<TCalKitsModule>();
    CalKitsModule = kits_.get();
    kits_->DataModuleCreate();
    kits_->Kits->SelectKit(0);  // ideal standards, as the simulator's open, short, load and thru
    scannerModule_.Scanner = Scan.get();
    ::ScannerModule = &scannerModule_;
    Module = std::make_unique<TCalibrator>();
    Win = std::make_unique<Windows>();
    Wait = HeadlessWait{};
    ModuleChanges = 0;
    CalibrationServices.Windows = Win.get();
    CalibrationServices.WaitSweep = &Wait;
    Module->OnChange = [this](TCalibrator*) { ++ModuleChanges; };
  }
  void TearDown() override {
    if (Scan) Scan->StopSweep();
    if (Module) {
      Module->AutoExtOpenSweep.reset();
      Module->AutoExtShortSweep.reset();
    }
    Module.reset();
    CalibrationServices = savedCal_;
    Win.reset();
    scannerModule_.Scanner = nullptr;
    ::ScannerModule = savedModule_;
    CalKitsModule = nullptr;
    kits_.reset();
    ScannerSimTest::TearDown();
  }

  // count analyzers and one channel of n points, attached to the store.
  TMultyRange* ConnectChannel(int count, int32_t n, double start = 100.0, double stop = 1000.0) {
    for (int d = 0; d < count; ++d) Plug(d, 200 + static_cast<uint32_t>(d));
    device_->AnalyzerCount = count;
    Scan->ConnectNext();
    EXPECT_EQ(ConnectedCount(), count);
    TMultyRange* r = NewRange(n, start, stop);
    r->SetCalibration(&Win->Store);
    Win->Range = r;
    Scan->BuildScanList();
    Events.clear();
    ModuleChanges = 0;  // the factory calibration read at connection told its own
    return r;
  }
  void Measure(int32_t standard, int32_t receiver, int32_t source, bool restart = true) {
    Module->Calibrate(0, standard, receiver, source, restart);
  }
  void Connect(int port, std::shared_ptr<const ovra::usbsim::ISimOnePort> dut) { rig_->SetDut(port, std::move(dut)); }
  // Measures SHORT, OPEN and LOAD at a port.
  void MeasureOnePort(int32_t p, bool restart = true) {
    Connect(p, ovra::usbsim::SimShort());
    Measure(kStdShort, p, p, restart);
    Connect(p, ovra::usbsim::SimOpen());
    Measure(kStdOpen, p, p, restart);
    Connect(p, ovra::usbsim::SimLoad());
    Measure(kStdLoad, p, p, restart);
  }
  // One sweep of the channel with the given sources, through the correction.
  void SweepChannel(TMultyRange* r, std::initializer_list<int32_t> sources) {
    Scan->StopSweep();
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
  bool Sweeping() const { return Scan->GetSweepState() != 0; }

  std::unique_ptr<Windows> Win;
  HeadlessWait Wait;
  std::unique_ptr<TCalibrator> Module;
  int ModuleChanges = 0;

 private:
  TCalibrationServices savedCal_;
  TScannerModule* savedModule_ = nullptr;
  TScannerModule scannerModule_;
  std::unique_ptr<TCalKitsModule> kits_;
};

TEST_F(CalMeasureSimTest, OnePortSolt1ReadsTheRlcBackAsTheSimulatorHasIt) {
  for (const double noise : {0.0, 1e-4}) {
    SCOPED_TRACE(noise);
    TearDown();
    SetUp();
    TMultyRange* r = ConnectChannel(1, 51);
    if (noise > 0) rig_->SetNoise(noise, 11);
    MeasureOnePort(0);
    EXPECT_EQ(Wait.Captions.size(), 3u);
    EXPECT_EQ(ModuleChanges, 3);
    for (int32_t k : {kStdShort, kStdOpen, kStdLoad}) EXPECT_TRUE(Win->Store.IsStandardValid(k, 0, 0)) << k;
    Win->Store.CalType[0][0] = kCalSOLT1;
    Win->Store.ComputeCorrection(0, 0, kCalSOLT1);
    ASSERT_NE(Win->Store.GetCalRange(0, 0), nullptr);
    const TSimRlc rlc(30.0, 8e-9, 2e-12, false);
    Connect(0, std::make_shared<TSimRlc>(rlc));
    SweepChannel(r, {0});
    double worst = 0;
    for (int32_t k = 0; k < r->Count(); ++k) {
      const TComplex want = rlc.Reflection(r->Ports[0]->GetRawPointFrequency(k));
      worst = std::max(worst, CAbs(r->GetErrorCorrectedData(0, 0, k) - want));
    }
    // Single-precision replies without noise; well within ten sigma of
    // the noise (relative to the incident wave, magnified by the terms).
    EXPECT_LT(worst, noise > 0 ? 5e-3 : 1e-4);
  }
}

TEST_F(CalMeasureSimTest, TwoPortF2stReadsTheThruBackAndTheFirstThruLeavesTheScannerStopped) {
  TMultyRange* r = ConnectChannel(2, 41);
  // Measured as a calibration dialog would, but without restarting the
  // channel in between.
  MeasureOnePort(0, false);
  MeasureOnePort(1, false);
  for (int32_t p : {0, 1})
    for (int32_t k : {kStdShort, kStdOpen, kStdLoad}) ASSERT_TRUE(Win->Store.IsStandardValid(k, p, p)) << p << k;
  rig_->ConnectTwoPort(0, 1, std::make_shared<TSimThru>(0.0, 0.0));
  Measure(kStdThru, 1, 0, false);
  ASSERT_TRUE(Win->Store.IsStandardValid(kStdThru, 1, 0));
  EXPECT_FALSE(Sweeping());
  Measure(kStdThru, 0, 1, true);
  EXPECT_TRUE(Sweeping());
  for (auto [i, j] : {std::pair{1, 0}, std::pair{0, 1}}) {
    EXPECT_TRUE(Win->Store.IsStandardMeasured(kStdThru, i, j));
    EXPECT_TRUE(Win->Store.DataHeld[kStdThruMatch][i][j]);
    EXPECT_FALSE(Win->Store.IsStandardMeasured(kStdThruMatch, i, j));
  }
  const TSxData rawThru = Win->Store.GetThruTransmissionData(1, 0);
  ASSERT_EQ(rawThru.size(), 41u);
  Win->Store.CalType[1][0] = kCalF2ST;
  Win->Store.ComputeCorrection(1, 0, kCalF2ST);
  ASSERT_EQ(Win->Store.GetCalTypeText(1, 0), "F2ST");
  const TSimThru line(0.0, 3.0);
  rig_->ConnectTwoPort(0, 1, std::make_shared<TSimThru>(line));
  SweepChannel(r, {0, 1});
  // Transmission between two analyzers is scalar: the kind corrects the
  // magnitude by the tracking taken with the flush thru, which leaves the
  // ripple of the two analyzers' port matches (-20 dB each here) on a
  // line of another loss: a few parts in a thousand.
  double worst21 = 0;
  for (int32_t k = 0; k < r->Count(); ++k) {
    const auto s = line.S(r->Ports[0]->GetRawPointFrequency(k));
    worst21 = std::max(worst21, std::fabs(CAbs(r->GetErrorCorrectedData(1, 0, k)) - CAbs(s[1])));
  }
  EXPECT_LT(worst21, 5e-3);
  // Without the calibration the raw reading is far off.
  EXPECT_GT(std::fabs(CAbs(rawThru[20]) - CAbs(line.S(550.0)[1])), 0.05);
}

TEST_F(CalMeasureSimTest, ThruFilesTransmissionAndMatchAndRestoresTheScanner) {
  TMultyRange* r = ConnectChannel(2, 21);
  rig_->ConnectTwoPort(0, 1, std::make_shared<TSimThru>(0.5e-9, 1.0));
  int ours = 0;
  Scan->OnSweepComplete = [&](TFObject*) { ++ours; };
  const size_t children = Scan->Children.size();
  Measure(kStdThru, 1, 0, true);
  // S(1, 0) and S(0, 0) of the thru as the analyzers measure it raw.
  const TSxData& t = Win->Store.GetThruTransmissionData(1, 0);
  const TSxData& m = Win->Store.GetThruMatchData(1, 0);
  ASSERT_EQ(t.size(), 21u);
  ASSERT_EQ(m.size(), 21u);
  EXPECT_GT(CAbs(t[10]), 0.3);
  EXPECT_LT(CAbs(m[10]), 0.2);
  EXPECT_TRUE(Win->Store.IsStandardMeasured(kStdThru, 1, 0));
  EXPECT_FALSE(Win->Store.IsStandardMeasured(kStdThruMatch, 1, 0));
  // A thru at port 0 under the internal reference: the reference
  // adjustment's three sweeps (without caption) come first.
  EXPECT_EQ(Wait.Captions, (std::vector<std::string>{"", "", "", "Calibration"}));
  // Temporary range gone, channel range active again, our handler back
  // and the channel sweeping.
  EXPECT_EQ(Scan->Children.size(), children);
  EXPECT_TRUE(r->Active);
  EXPECT_TRUE(Scan->FSuspendedRanges.empty());
  ASSERT_TRUE(Until([&] { return ours > 0; }));
  // The adjustment's start and end, then the measurement.
  EXPECT_EQ(ModuleChanges, 3);
}

TEST_F(CalMeasureSimTest, CancelOrLostDeviceFilesNothingAndRestarts) {
  for (const bool lose : {false, true}) {
    SCOPED_TRACE(lose);
    TearDown();
    SetUp();
    TMultyRange* r = ConnectChannel(1, 11);
    Measure(kStdShort, 0, 0);
    const TSxData before = Win->Store.GetShortData(0);
    Wait.Cancel = !lose;
    Wait.Lose = lose;
    for (const bool restart : {false, true}) {
      Measure(kStdOpen, 0, 0, restart);
      EXPECT_EQ(Sweeping(), restart);
      Scan->StopSweep();
    }
    EXPECT_TRUE(Win->Store.GetOpenData(0).empty());
    EXPECT_FALSE(Win->Store.IsStandardMeasured(kStdOpen, 0, 0));
    EXPECT_EQ(Win->Store.GetShortData(0), before);
    EXPECT_TRUE(Win->Store.IsStandardMeasured(kStdShort, 0, 0));
    EXPECT_TRUE(r->Active);
    EXPECT_EQ(ModuleChanges, 3);
  }
}

TEST_F(CalMeasureSimTest, BadArgumentsAreRefusedBeforeTheScannerIsTouched) {
  TMultyRange* r = ConnectChannel(2, 11);
  Scan->PrepareScanItem(0);
  Scan->StartSweep(0);
  // A port at the analyzer count or beyond, within 0..15, says that its
  // analyzer is not connected; other arguments no caller gives are
  // invalid.
  const std::string invalid = "Invalid argument in method Calibrate";
  const struct {
    int32_t Standard, Receiver, Source;
    std::string Text;
    int Number;
  } cases[] = {
      {7, 0, 0, invalid, 0},
      {-1, 0, 0, invalid, 0},
      {kStdShort, 16, 16, invalid, 0},
      {kStdShort, -1, -1, invalid, 0},
      {kStdThru, 1, -1, invalid, 0},
      {kStdShort, 2, 2, "the analyzer of port 3 is not connected", 200},
      {kStdThru, 2, 0, "the analyzer of port 3 is not connected", 200},
      {kStdThru, 0, 5, "the analyzer of port 6 is not connected", 200},
  };
  for (const auto& k : cases) {
    try {
      Measure(k.Standard, k.Receiver, k.Source);
      ADD_FAILURE() << k.Standard << " " << k.Receiver << " " << k.Source;
    } catch (const EAbort& e) {
      EXPECT_EQ(e.what(), k.Text);
      EXPECT_EQ(e.ErrorNumber, k.Number);
    }
    // The reason the remote steps ask for first is the same.
    if (k.Standard >= 0 && k.Standard < 7) {
      EXPECT_EQ(Module->StandardPortsRefusal(k.Receiver, k.Source), k.Text);
    }
  }
  EXPECT_TRUE(Wait.Captions.empty());
  EXPECT_TRUE(Sweeping());
  EXPECT_TRUE(r->Active);
  EXPECT_EQ(ModuleChanges, 0);
}

TEST_F(CalMeasureSimTest, MeasurementInsideTheWaitIsRefusedAndTheFirstFinishes) {
  TMultyRange* r = ConnectChannel(1, 11);
  int ours = 0;
  Scan->OnSweepComplete = [&](TFObject*) { ++ours; };
  int refused = 0;
  Wait.Inside = [&] {
    Wait.Inside = nullptr;
    try {
      Measure(kStdLoad, 0, 0);
    } catch (const EAbort& e) {
      EXPECT_STREQ(e.what(), "Execution error");
      EXPECT_EQ(e.ErrorNumber, 200);
      ++refused;
    }
  };
  Measure(kStdOpen, 0, 0);
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(Win->Store.IsStandardValid(kStdOpen, 0, 0));
  EXPECT_FALSE(Win->Store.IsStandardMeasured(kStdLoad, 0, 0));
  EXPECT_TRUE(r->Active);
  EXPECT_TRUE(Scan->FSuspendedRanges.empty());
  EXPECT_FALSE(Module->Measuring());
  ASSERT_TRUE(Until([&] { return ours > 0; }));
}

TEST_F(CalMeasureSimTest, AveragingSweepsUntilTheFactorAndFilesTheAverage) {
  TMultyRange* r = ConnectChannel(1, 11);
  r->SetAverageEnabled(true);
  r->SetAverageFactor(3);
  Connect(0, ovra::usbsim::SimShort());
  Measure(kStdShort, 0, 0);
  EXPECT_EQ(Wait.Sweeps, 3);
  EXPECT_TRUE(Win->Store.IsStandardValid(kStdShort, 0, 0));
}

TEST_F(CalMeasureSimTest, ExceptionWhileFilingRestoresTheScanner) {
  TMultyRange* r = ConnectChannel(1, 11);
  int ours = 0;
  Scan->OnSweepComplete = [&](TFObject*) { ++ours; };
  const size_t children = Scan->Children.size();
  EXPECT_THROW(Module->MeasureOneSweep(*r, 0, "x", true, true, [](TMultyRange&) { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_EQ(Scan->Children.size(), children);
  EXPECT_TRUE(r->Active);
  EXPECT_FALSE(Module->Measuring());
  EXPECT_TRUE(Sweeping());
  ASSERT_TRUE(Until([&] { return ours > 0; }));
}

// --- Automatic port extension on the simulator ----------------------------

class Markers : public IActiveMarkers {
 public:
  bool HasMarker() override { return Has; }
  void AddMarker() override {
    Has = true;
    ++Added;
  }
  bool ActiveMarkerStimulus(double& mhz) override {
    mhz = 500.0;
    return Has;
  }
  bool Has = false;
  int Added = 0;
};

TEST_F(CalMeasureSimTest, AutoExtensionHoldsInactiveSweepsAndACancelRemovesOnlyThatOne) {
  TMultyRange* r = ConnectChannel(1, 21);
  Markers mk;
  CalibrationServices.Markers = &mk;
  Module->SetAutoExtMethod(2);
  ModuleChanges = 0;
  const size_t children = Scan->Children.size();
  Connect(0, ovra::usbsim::SimShort());
  Module->MeasureAutoExtShort();
  EXPECT_EQ(mk.Added, 1);
  ASSERT_TRUE(Module->IsAutoExtShortMeasured());
  EXPECT_FALSE(Module->AutoExtShortSweep->Active);
  EXPECT_EQ(Scan->Children.size(), children + 1);
  EXPECT_TRUE(r->Active);
  EXPECT_TRUE(Sweeping());  // always restarted
  EXPECT_EQ(Wait.Captions, std::vector<std::string>{"Auto Port Extension"});
  EXPECT_EQ(ModuleChanges, 1);
  // Uncorrected, the short reads as the analyzer's raw reflection.
  EXPECT_GT(CAbs(Module->AutoExtShortSweep->GetErrorCorrectedData(0, 0, 10)), 0.3);
  Wait.Cancel = true;
  Module->MeasureAutoExtOpen();
  EXPECT_FALSE(Module->IsAutoExtOpenMeasured());
  EXPECT_TRUE(Module->IsAutoExtShortMeasured());
  EXPECT_EQ(ModuleChanges, 2);
  Wait.Cancel = false;
  // A port whose analyzer is missing: nothing at all.
  r->SetExtensionPort(3);
  Module->MeasureAutoExtOpen();
  EXPECT_EQ(ModuleChanges, 2);
  EXPECT_EQ(Wait.Captions.size(), 2u);
  r->SetExtensionPort(0);
  Module->ApplyAutoExtension();
  EXPECT_FALSE(Module->IsAutoExtShortMeasured());
  EXPECT_EQ(Scan->Children.size(), children);
  EXPECT_TRUE(r->PortExtensionsEnabled);
}

}  // namespace
