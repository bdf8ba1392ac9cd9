// End to end: the engine sweeps the simulated analyzers behind the USB
// driver layer; the channel window double feeds every trace point by point
// from the channel's point events, as the channel window does. After each
// sweep every trace shows exactly what a full recalculation from the
// channel's stored data gives.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/ScannerSimSupport.h"
#include "trace/TraceTestSupport.h"

using engine_sim::ScannerSimTest;

namespace {

class TraceEndToEnd : public ScannerSimTest {
 protected:
  void TearDown() override {
    List.reset();
    ScannerSimTest::TearDown();
  }

  bool SweepOnce() {
    Events.clear();
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    return Until([&] { return Count("complete") >= 1; });
  }

  // Every trace (of a reflection only, when asked) against a full
  // recalculation of itself.
  void ExpectTracesEqualRecalculation(const std::string& what, bool reflectionsOnly) {
    for (int32_t k = 0; k < List->Count(); ++k) {
      TMeasurement& t = *List->GetItem(k);
      if (reflectionsOnly && t.RPort != t.SPort) continue;
      const TComplexBuffer display = t.DisplayData;
      const TComplexBuffer hold = t.HoldData;
      t.Recalculate();
      ASSERT_EQ(display.size(), t.DisplayData.size());
      for (size_t p = 0; p < display.size(); ++p) {
        ASSERT_EQ(display[p], t.DisplayData[p]) << what << " trace " << k << " point " << p;
      }
      if (t.HoldType != 0 && !t.IsPolarFormat()) {
        // The first sweep after a grid change restarts the hold: it holds
        // the sweep itself.
        for (size_t p = 0; p < display.size(); ++p) ASSERT_EQ(hold[p], display[p]) << what << " hold " << p;
      }
    }
  }

  trace_test::FakeView View;
  std::unique_ptr<TMeasureList> List;
};

TEST_F(TraceEndToEnd, PointByPointTracesEqualTheFullRecalculationForwardAndReverse) {
  for (int d = 0; d < 2; ++d) Plug(d, 200 + static_cast<uint32_t>(d));
  device_->AnalyzerCount = 2;
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 2);
  rig_->SetDut(0, ovra::usbsim::SimShort());
  rig_->SetDut(1, ovra::usbsim::SimLoad());
  rig_->SetNoise(1e-3, 5);

  constexpr int32_t n = 61;
  TMultyRange* r = NewRange(n, 100, 1600);
  View.Range = r;
  List = std::make_unique<TMeasureList>(&View);
  View.List = List.get();
  // S11 log magnitude, S21 phase smoothed, S12 group delay with max hold,
  // S22 SWR with min hold, S11 Smith (R+jX) smoothed with max hold, S21 expanded phase with
  // offset and delay, S11 impedance real part, S22 group delay smoothed
  // with max hold.
  List->AddMeasurement(0, 0, 0, 0);
  List->AddMeasurement(0, 1, 0, 1);
  List->AddMeasurement(0, 0, 1, 3);
  List->AddMeasurement(0, 1, 1, 4);
  List->AddMeasurement(0, 0, 0, 11);
  List->AddMeasurement(0, 1, 0, 2);
  List->AddMeasurement(0, 0, 0, 5);
  List->AddMeasurement(0, 1, 1, 3);
  List->GetItem(1)->Smoothing = true;
  List->GetItem(1)->SmoAperture = 8.0;
  List->GetItem(4)->Smoothing = true;
  List->GetItem(4)->SmoAperture = 5.0;
  List->GetItem(2)->HoldType = 1;
  List->GetItem(3)->HoldType = 2;
  List->GetItem(4)->HoldType = 1;
  List->GetItem(5)->PhaseOffset = 20.0;
  List->GetItem(5)->ElectricalDelay = 2e-9;
  List->GetItem(6)->ConversionOn = true;
  List->GetItem(7)->Smoothing = true;
  List->GetItem(7)->SmoAperture = 10.0;
  List->GetItem(7)->HoldType = 1;
  EXPECT_TRUE(r->GetSourceEnabled(0));
  EXPECT_TRUE(r->GetSourceEnabled(1));

  int points = 0;
  r->OnPointData = [&](TFObject*) {
    ++points;
    for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->UpdatePoint();
  };

  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "reverse" : "forward");
    r->SetSweepReverse(reverse);
    Scan->BuildScanList();
    for (int32_t k = 0; k < List->Count(); ++k) {
      TMeasurement& t = *List->GetItem(k);
      t.UpdateRange();
      // Whatever the last recalculation left is overwritten by the sweep.
      for (auto* b : {&t.AcquiredData, &t.ProcessedData, &t.FormattedData, &t.DisplayData}) {
        for (auto& v : *b) v = TComplex{77.0, -77.0};
      }
    }
    points = 0;
    ASSERT_TRUE(SweepOnce());
    EXPECT_GE(points, 2 * n);
    EXPECT_EQ(r->GetLastUpdatedPoint(0, 0), reverse ? 0 : n - 1);
    // The engine reports no transmission points during a reverse sweep
    // (their progress stays where it was), so only the reflections are
    // compared there.
    ExpectTracesEqualRecalculation(reverse ? "reverse" : "forward", reverse);
    // The traces show the measured values, not the start readings.
    const TMeasurement& s11 = *List->GetItem(0);
    for (int32_t p = 0; p < n; ++p) {
      EXPECT_EQ(s11.GetDataPoint(p), r->GetCorrectedData(0, 0, p)) << p;
      const TComplex v = s11.GetDataPoint(p);
      EXPECT_TRUE(std::isfinite(v.re) && std::isfinite(v.im)) << p << ": no data where the sweep measured";
    }
  }
}

}  // namespace
