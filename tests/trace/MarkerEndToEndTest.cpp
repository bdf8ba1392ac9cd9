// End to end: the engine sweeps a simulated analyzer whose port ends in a
// series RLC circuit; the traces are fed point by point and finish each
// sweep as the channel window makes them. A tracking minimum marker stands
// at the lowest point of the notch after every sweep, follows the
// resonance when it moves, and the notch bandwidth search brackets it.
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "engine/ScannerSimSupport.h"
#include "platform/usbsim/SimDut.h"
#include "trace/MarkersUnit.h"
#include "trace/TraceTestSupport.h"

using engine_sim::ScannerSimTest;

namespace {

class MarkerEndToEnd : public ScannerSimTest {
 protected:
  void TearDown() override {
    List.reset();
    ScannerSimTest::TearDown();
  }

  bool SweepOnce() {
    Events.clear();
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    if (!Until([&] { return Count("complete") >= 1; })) return false;
    // The channel window's end of sweep.
    for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->SweepDone();
    return true;
  }

  trace_test::FakeView View;
  std::unique_ptr<TMeasureList> List;
};

TEST_F(MarkerEndToEnd, TrackingMinimumFollowsTheResonanceAndTheNotchSearchBracketsIt) {
  Plug(0, 300);
  device_->AnalyzerCount = 1;
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 1);
  rig_->SetNoise(1e-4, 7);

  constexpr int32_t n = 241;
  TMultyRange* r = NewRange(n, 100, 220);
  View.Range = r;
  List = std::make_unique<TMeasureList>(&View);
  View.List = List.get();
  List->AddMeasurement(0, 0, 0, 0);  // S11 log magnitude
  TMeasurement& t = *List->GetItem(0);
  r->OnPointData = [&](TFObject*) { t.UpdatePoint(); };
  Scan->BuildScanList();
  t.UpdateRange();

  TMarkerList& markers = *t.MarkerList;
  ASSERT_TRUE(markers.AddMarker());
  TMarker& m = *markers.GetActive();
  m.SetMarkerSearch(1);
  m.SetTracking(true);
  markers.SetBandwidthSearch(true);
  markers.SetBandwidthType(1);   // notch
  markers.SetBandwidthRef(1);    // around the active marker
  markers.SetBandwidthValue(3.0);

  // 30 ohm in series with 100 nH and C: the match is best at resonance.
  for (const double farads : {10e-12, 8e-12, 12e-12}) {
    const double f0 = 1.0 / (2.0 * std::numbers::pi * std::sqrt(100e-9 * farads)) / 1e6;
    SCOPED_TRACE(f0);
    rig_->SetDut(0, std::make_shared<ovra::usbsim::TSimRlc>(30.0, 100e-9, farads, false));
    ASSERT_TRUE(SweepOnce());

    // The trace's lowest point.
    int32_t lowest = 0;
    for (int32_t i = 1; i < n; ++i) {
      if (t.GetValue(i) < t.GetValue(lowest)) lowest = i;
    }
    EXPECT_DOUBLE_EQ(m.Argument, t.GetStimulus(lowest));
    EXPECT_DOUBLE_EQ(m.Value, t.GetValue(lowest));
    // Near the simulated resonance (the raw error model shifts it a little).
    EXPECT_NEAR(m.Argument, f0, 3.0);
    // A real notch: 30 ohm against 50 is about -12 dB, far below the edges.
    EXPECT_LT(m.Value, t.GetValue(0) - 3.0);
    EXPECT_LT(m.Value, t.GetValue(n - 1) - 3.0);

    double left = 0.0, right = 0.0, reference = 0.0;
    ASSERT_TRUE(t.SearchBandwidth(markers.GetBandwidthSettings(), left, right, reference));
    EXPECT_DOUBLE_EQ(reference, m.Value);
    EXPECT_LT(left, m.Argument);
    EXPECT_GT(right, m.Argument);
    EXPECT_NEAR(t.InterpolateValue(left), reference + 3.0, 1e-9);
    EXPECT_NEAR(t.InterpolateValue(right), reference + 3.0, 1e-9);
  }
}

}  // namespace
