// Reference frequency adjustment: the peak fit, the guards, the three
// sweeps on simulated analyzers with true reference errors, the outcome
// table and what every exit restores.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CalSimSupport.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "core/FastIni.h"
#include "platform/Paths.h"
#include "platform/usbsim/SimDut.h"
#include "core/NoData.h"

using namespace cal_sim;

namespace {


std::vector<double> Linear(double a, double b, int n) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = a + (b - a) * i / std::max(n - 1, 1);
  return x;
}

// Levels of a downward parabola with its vertex at xv.
std::vector<double> Parabola(const std::vector<double>& x, double xv, double width) {
  std::vector<double> y;
  for (double v : x) y.push_back(-20.0 - 12.0 * ((v - xv) / width) * ((v - xv) / width));
  return y;
}

}  // namespace

// --- The peak fit ---------------------------------------------------------------

TEST(FindPeakOffset, WindowAroundTheHighestPointAndTheFallbacks) {
  const std::vector<double> x = Linear(-0.00032, 0.00032, 65);
  int32_t p = -1;
  struct Case {
    const char* name;
    std::vector<double> y;
    int32_t peak;
    double offset;
  };
  std::vector<Case> cases;
  // An exact parabola whose vertex lies between two points.
  cases.push_back({"vertex between points", Parabola(x, 0.000123, 0.0001), 44, 0.000123});
  // Points outside the window are garbage: only 24..56 count.
  {
    std::vector<double> y = Parabola(x, 0.00025, 0.0001);
    for (int i = 0; i < 24; ++i) y[static_cast<size_t>(i)] = -100.0 - i;
    for (int i = 57; i < 65; ++i) y[static_cast<size_t>(i)] = -100.0 + i * 0.1;
    // the maximum is at index 60 for this vertex: move it to 40
    std::vector<double> z = Parabola(x, x[40] + 1e-6, 0.00005);
    for (int i = 24; i <= 56; ++i) y[static_cast<size_t>(i)] = z[static_cast<size_t>(i)];
    cases.push_back({"maximum at 40 fits 24..56", y, 40, x[40] + 1e-6});
  }
  {
    // Maximum at 0: the window is 0..16, the vertex outside it.
    std::vector<double> y = Parabola(x, x[0] - 2e-6, 0.0001);
    for (int i = 17; i < 65; ++i) y[static_cast<size_t>(i)] = -110.0 + i * 0.01;
    cases.push_back({"maximum at 0 fits 0..16", y, 0, x[0] - 2e-6});
  }
  {
    std::vector<double> y(65, -130.0);
    cases.push_back({"nothing above -120", y, 0, x[0]});
  }
  {
    std::vector<double> y(65, -25.0);
    y[10] = y[11] = -10.0;
    cases.push_back({"ties: the first is the peak", y, 10, kNoData});
  }
  {
    std::vector<double> y;
    for (double v : x) y.push_back(-30.0 + 1e8 * (v - 0.0001) * (v - 0.0001));
    cases.push_back({"upward parabola", y, 0, x[0]});
  }
  cases.push_back({"flat", std::vector<double>(65, -25.0), 0, x[0]});
  {
    std::vector<double> y = Parabola(x, 0.0001, 0.0001);
    y[45] = kNoData;
    cases.push_back({"a level not a number", y, 42, x[42]});
  }
  for (const Case& c : cases) {
    const double got = TCalibrator::FindPeakOffset(x, c.y, p);
    EXPECT_EQ(p, c.peak) << c.name;
    if (!std::isnan(c.offset)) { EXPECT_NEAR(got, c.offset, 1e-12) << c.name; }
  }
  // Three points: the highest, no fit.
  const std::vector<double> x3 = {1.0, 2.0, 3.0};
  EXPECT_EQ(TCalibrator::FindPeakOffset(x3, {-5.0, -1.0, -2.0}, p), 2.0);
  EXPECT_EQ(p, 1);
  EXPECT_TRUE(std::isnan(TCalibrator::FindPeakOffset({}, {}, p)));
  EXPECT_EQ(p, 0);
}

TEST(FindPeakOffset, MatchesNumpyPolyfit) {
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/calibration/refadjust_peak.txt");
  ASSERT_TRUE(in) << "reference file missing";
  std::string line;
  std::vector<double> x, y;
  int32_t wantPeak = 0;
  double wantOffset = 0.0;
  int cases = 0;
  auto numbers = [](std::istringstream& s) {
    std::vector<double> v;
    double d;
    while (s >> d) v.push_back(d);
    return v;
  };
  while (std::getline(in, line)) {
    std::istringstream s(line);
    s.imbue(std::locale::classic());
    std::string tag;
    s >> tag;
    if (tag == "x") x = numbers(s);
    else if (tag == "y") y = numbers(s);
    else if (tag == "peak") s >> wantPeak;
    else if (tag == "offset") s >> wantOffset;
    else if (tag == "end") {
      int32_t p = -1;
      const double got = TCalibrator::FindPeakOffset(x, y, p);
      EXPECT_EQ(p, wantPeak) << "case " << cases;
      const double scale = std::max(std::fabs(x.front()), std::fabs(x.back()));
      EXPECT_NEAR(got, wantOffset, 1e-9 * scale) << "case " << cases;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 11);
}

// --- The adjustment on the simulated rig -------------------------------------------

namespace {

class RefAdjust : public CalSimTest {
 protected:
  // Analyzers of a row with true reference errors (ppm); slot 0 joined to
  // `linked` by a thru (0: to none).
  void Rig(int row, const std::vector<double>& ppm, int linked = 1, double lossDb = 0.0) {
    Connect(row, static_cast<int>(ppm.size()),
            [&](int d, TSimAnalyzerSetup& s) { s.ReferenceError = ppm[static_cast<size_t>(d)] * 1e-6; });
    if (linked > 0) Link(linked, lossDb);
    ChannelRange = NewRange(21, 500.0, 1500.0);
    Scan->BuildScanList();
    Events.clear();
  }
  void Link(int slot, double lossDb = 0.0) {
    rig_->ConnectTwoPort(0, slot, std::make_shared<ovra::usbsim::TSimThru>(0.3e-9, lossDb));
  }
  std::vector<double> Offsets() const {
    std::vector<double> o;
    for (int32_t i = 0; i < 16; ++i) o.push_back(Scan->GetRefOffset(i));
    return o;
  }
  void SetOffsets(const std::vector<std::pair<int32_t, double>>& list) {
    for (auto [slot, v] : list) Scan->SetRefOffset(slot, v);
  }
  // The frequency difference (Hz) a slot hears from slot 0 at f, in one
  // sweep of a channel of three points at f.
  double Residual(int32_t slot, double f) {
    Scan->StopSweep();
    for (TFObject* child : Scan->Children)
      if (auto* r = dynamic_cast<TMultyRange*>(child)) r->SetActive(false);
    TMultyRange* r = NewRange(3, f, f);
    for (int32_t p = 0; p < Scan->FSlotCount; ++p) r->SetSourceEnabled(p, p == 0);
    Scan->BuildScanList();
    EXPECT_TRUE(Until([&] { return !Scan->AnyResyncPending() && !Scan->FResyncing; }));
    const int before = Count("complete");
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    EXPECT_TRUE(Until([&] { return Count("complete") > before; }));
    Scan->StopSweep();
    r->Free();
    ChannelRange->SetActive(true);
    Scan->BuildScanList();
    return rig_->State(slot).LastOffsetHz;
  }
  // The offset that makes a slot of a wide-search model (32 MHz reference)
  // receive exactly what slot 0 transmits.
  double WideOffset(int32_t slot) const {
    return 32.0 * ((1.0 + Setups[0].ReferenceError) / (1.0 + Setups[static_cast<size_t>(slot)].ReferenceError) - 1.0);
  }

  TMultyRange* ChannelRange = nullptr;
};

}  // namespace

TEST_F(RefAdjust, GuardsComeFirst) {
  struct Case {
    const char* name;
    int analyzers;
    int configured;
    int sync;
    int reference;
    std::vector<std::pair<bool, std::string>> shown;
    int period;  // the automatic period afterwards
  } cases[] = {
      {"one analyzer", 1, 1, 1, 0, {}, 2},
      {"a slot not connected", 2, 3, 1, 0, {}, 2},
      {"free running", 2, 2, 0, 0, {{true, "Sync Failed"}}, 2},
      {"external reference", 2, 2, 1, 1, {{false, "No Adjustment Required"}}, -1},
      {"linked reference", 2, 2, 1, 2, {{false, "No Adjustment Required"}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Rig(0, std::vector<double>(static_cast<size_t>(c.analyzers), 1.0));
    device_->AnalyzerCount = c.configured;
    Scan->SetSyncSource(c.sync);
    Scan->SetReferenceSource(c.reference);
    Scan->StopSweep();
    Scan->FRefAdjustPeriod = 2;
    SetOffsets({{1, 1e-5}});
    const std::vector<double> before = Offsets();
    int changes = 0;
    Module->OnChange = [&](TCalibrator*) { ++changes; };
    Module->AdjustReference(0);
    EXPECT_EQ(Panel.Shown, c.shown);
    EXPECT_TRUE(Wait.Captions.empty());
    EXPECT_EQ(Offsets(), before);
    EXPECT_EQ(Scan->FRefAdjustPeriod, c.period);
    EXPECT_EQ(changes, 0);
  }
}

// The adjustment asked for now (the Device List, the remote roads) says
// why it measures nothing with one analyzer or one not connected, and
// leaves the sweep and the offsets alone.
TEST_F(RefAdjust, TheAdjustmentAskedForNowSaysWhyItCannotRun) {
  const struct {
    const char* name;
    int analyzers, configured;
    std::string reason;
  } cases[] = {
      {"one analyzer", 1, 1, "the reference adjustment aligns the analyzers after the first, and there is one"},
      {"a slot not connected", 2, 3, "the reference adjustment needs every analyzer connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Rig(0, std::vector<double>(static_cast<size_t>(c.analyzers), 1.0));
    device_->AnalyzerCount = c.configured;
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    SetOffsets({{1, 1e-5}});
    const std::vector<double> before = Offsets();
    EXPECT_EQ(Module->AdjustReferenceNow(), c.reason);
    EXPECT_EQ(Offsets(), before);
    EXPECT_TRUE(Wait.Captions.empty());
  }
}

TEST_F(RefAdjust, TwoToFourAnalyzersCancelTheirReferenceErrors) {
  struct Case {
    int row;
    std::vector<double> ppm;
    double f;         // where the residual is measured, MHz
    double tolerance; // Hz: the fine sweep's resolution there
  } cases[] = {
      // Wide search: fine steps of 5e-7 on a 32 MHz reference.
      {0, {0.4, 2.5, -3.1, 1.2}, 5000.0, 5000.0 * 5e-7 / 32.0 * 1e6},
      // Narrow search: fine steps of 1.25e-7 on a reference of 35 MHz or more.
      {9, {-0.3, 0.9, -1.2}, 17000.0, 17000.0 * 1.25e-7 / 35.0 * 1e6},
      {7, {0.6, -0.8}, 5500.0, 5500.0 * 1.25e-7 / 35.0 * 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    TearDown();
    SetUp();
    Rig(c.row, c.ppm);
    const size_t n = c.ppm.size();
    // Before: the receivers are far off.
    for (size_t s = 1; s < n; ++s) {
      Link(static_cast<int>(s));
      EXPECT_GT(std::fabs(Residual(static_cast<int32_t>(s), c.f)), 20 * c.tolerance) << s;
    }
    // One cable, moved from analyzer to analyzer: each adjustment sets the
    // slot it hears and keeps the others.
    for (size_t s = 1; s < n; ++s) {
      Link(static_cast<int>(s));
      Wait.Captions.clear();
      Panel.Shown.clear();
      const int hides = Panel.Hides;
      Module->AdjustReference(0);
      EXPECT_EQ(Wait.Captions, (std::vector<std::string>{"", "", ""}));
      EXPECT_EQ(Wait.Hidden, std::vector<bool>(Wait.Hidden.size(), true));
      EXPECT_EQ(Panel.Shown, (std::vector<std::pair<bool, std::string>>{{false, "Ref.Offset Adjust"}}));
      EXPECT_EQ(Panel.Hides, hides + 1);
      EXPECT_EQ(Scan->GetRefOffset(0), 0.0);
      if (c.row == 0) { EXPECT_NEAR(Scan->GetRefOffset(static_cast<int32_t>(s)), WideOffset(static_cast<int32_t>(s)), 5e-7); }
    }
    // After: every receiver hears slot 0 within the fine sweep's resolution.
    for (size_t s = 1; s < n; ++s) {
      Link(static_cast<int>(s));
      EXPECT_LT(std::fabs(Residual(static_cast<int32_t>(s), c.f)), c.tolerance) << s;
    }
    // The settings file keeps the offsets.
    TFastIni ini(GetExeFolder() + "System/Setup.dat");
    for (size_t s = 1; s < n; ++s)
      EXPECT_NEAR(ini.ReadFloat("Common", "RefOffset" + std::to_string(s), 1.0), Scan->GetRefOffset(static_cast<int32_t>(s)),
                  1e-12);
  }
}

TEST_F(RefAdjust, CancelOrALostDeviceDuringAnOffsetSweepRestoresEveryOffset) {
  struct Case {
    const char* name;
    int cancelAt, loseAt;
  } cases[] = {{"coarse cancelled", 2, 0}, {"fine cancelled", 3, 0}, {"device lost in the fine sweep", 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Rig(0, {0.0, 1.5});
    SetOffsets({{0, 2e-6}, {1, -3e-6}, {5, 7e-6}});  // slot 5 is not in use
    const std::vector<double> before = Offsets();
    int ours = 0;
    Scan->OnSweepComplete = [&](TFObject*) { ++ours; };
    const size_t children = Scan->Children.size();
    Wait.CancelAt = c.cancelAt;
    Wait.LoseAt = c.loseAt;
    Module->AdjustReference(0);
    EXPECT_EQ(Offsets(), before);
    EXPECT_EQ(Panel.Shown.back(), (std::pair<bool, std::string>{true, "Ref. Adjustment Error"}));
    EXPECT_EQ(Panel.Hides, 0);
    // Everything as it was, the sweep stopped.
    EXPECT_FALSE(Module->AdjustingReference());
    EXPECT_EQ(Scan->Children.size(), children);
    EXPECT_TRUE(ChannelRange->Active);
    EXPECT_TRUE(Scan->FSuspendedRanges.empty());
    EXPECT_EQ(Scan->GetSweepState(), 0);
    ASSERT_TRUE(Scan->OnSweepComplete);
    Scan->OnSweepComplete(Scan.get());
    EXPECT_EQ(ours, 1);
  }
}

TEST_F(RefAdjust, WithoutSignalEveryOffsetIsRestored) {
  Rig(0, {0.0, 1.5}, 0);
  SetOffsets({{0, 2e-6}, {1, -3e-6}, {7, 1e-6}});
  const std::vector<double> before = Offsets();
  Module->AdjustReference(0);
  EXPECT_EQ(Offsets(), before);
  EXPECT_EQ(Panel.Shown.back(), (std::pair<bool, std::string>{true, "Low Signal Level"}));
  EXPECT_EQ(Wait.Captions.size(), 3u);
}

TEST_F(RefAdjust, SlotsAboveTheLimitAreSetTheOthersKeepTheirsAndTheReferenceGetsZero) {
  Rig(0, {0.0, 1.5, -2.0});  // slot 2 hears nothing
  SetOffsets({{0, 4e-6}, {2, 5e-6}, {9, -6e-6}});
  Module->AdjustReference(0);
  EXPECT_EQ(Scan->GetRefOffset(0), 0.0);
  EXPECT_NEAR(Scan->GetRefOffset(1), WideOffset(1), 5e-7);
  EXPECT_EQ(Scan->GetRefOffset(2), 5e-6);
  // A slot outside the instrument keeps its offset (the settings file
  // takes it when that slot is in use again).
  EXPECT_EQ(Scan->GetRefOffset(9), -6e-6);
  EXPECT_EQ(device_->GetRefOffset(9), -6e-6);
  EXPECT_EQ(Panel.Hides, 1);
  TFastIni ini(GetExeFolder() + "System/Setup.dat");
  EXPECT_EQ(ini.ReadFloat("Common", "RefOffset2", 0.0), 5e-6);
  EXPECT_NEAR(ini.ReadFloat("Common", "RefOffset1", 0.0), Scan->GetRefOffset(1), 1e-12);
}

TEST_F(RefAdjust, ACancelledSearchOrAWeakSignalMeasuresAtTheCentreOfTheBand) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    TearDown();
    SetUp();
    // 35 dB of cable: below -40 dB everywhere, still above the -60 dB limit.
    Rig(0, {0.0, 2.0}, 1, cancel ? 0.0 : 35.0);
    Wait.CancelAt = cancel ? 1 : 0;
    Module->AdjustReference(0);
    // Point 50 of 101 across the model's 85..5400 MHz.
    EXPECT_NEAR(rig_->State(1).LastStimulusMHz, (85.0 + 5400.0) / 2.0, 0.1);
    EXPECT_NEAR(Scan->GetRefOffset(1), WideOffset(1), 5e-7);
    EXPECT_EQ(Panel.Hides, 1);
  }
}

TEST_F(RefAdjust, AFittedOffsetBeyondTheLimitIsStoredAtTheLimit) {
  Rig(0, {0.0, -12.0});  // 12 ppm: an offset of 3.84e-4 would be needed
  Module->AdjustReference(0);
  EXPECT_EQ(Scan->GetRefOffset(1), 0.00032);
}

TEST_F(RefAdjust, TheScannerHonoursTheRunningAdjustmentAndANestedOneIsRefused) {
  Rig(0, {0.0, 1.0});
  Scan->FRefAdjustPeriod = 0;
  int changes = 0;
  Module->OnChange = [&](TCalibrator*) { ++changes; };
  int inside = 0;
  Wait.Inside = [&](int) {
    ++inside;
    EXPECT_TRUE(Module->AdjustingReference());
    EXPECT_TRUE(Module->RefAdjustRunning);
    Clock.AdvanceMs(100000);
    EXPECT_FALSE(Scan->CheckAutoRefAdjust());
    // A remote command served meanwhile.
    try {
      Module->AdjustReference(0);
      ADD_FAILURE() << "a nested adjustment ran";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, 200);
      EXPECT_STREQ(e.what(), "Execution error");
    }
  };
  Module->AdjustReference(0);
  EXPECT_EQ(inside, 3);
  EXPECT_EQ(Wait.Captions.size(), 3u);
  EXPECT_EQ(changes, 2);  // running, then not
  EXPECT_FALSE(Module->AdjustingReference());
  // The periodic adjustment starts again afterwards.
  Wait.Inside = nullptr;
  EXPECT_TRUE(Scan->CheckAutoRefAdjust());
  EXPECT_EQ(Wait.Captions.size(), 6u);
}

TEST_F(RefAdjust, AnExceptionInsideRestoresEverything) {
  Rig(0, {0.0, 1.0});
  SetOffsets({{1, 3e-6}, {4, 2e-6}});
  const std::vector<double> before = Offsets();
  const size_t children = Scan->Children.size();
  Wait.Inside = [](int call) {
    if (call == 3) throw std::runtime_error("gone");
  };
  EXPECT_THROW(Module->AdjustReference(0), std::runtime_error);
  EXPECT_EQ(Offsets(), before);
  EXPECT_FALSE(Module->AdjustingReference());
  EXPECT_EQ(Scan->Children.size(), children);
  EXPECT_TRUE(ChannelRange->Active);
}
