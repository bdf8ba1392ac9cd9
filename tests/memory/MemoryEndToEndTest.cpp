// End to end: the engine sweeps a simulated analyzer on the fake clock; a
// trace is memorized and switched to "D/M", and the next sweep reads unity
// within the simulator's noise. The trace list is then written through
// TFastIni to a temporary file, and a fresh list read from it holds the same
// traces, markers, limit table and memories.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/FastIni.h"
#include "engine/ScannerSimSupport.h"
#include "support/TempDir.h"
#include "trace/FormatList.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MemoryList.h"
#include "trace/TraceTestSupport.h"

using engine_sim::ScannerSimTest;

namespace {

class MemoryEndToEnd : public ScannerSimTest {
 protected:
  void TearDown() override {
    Fresh.reset();
    List.reset();
    ScannerSimTest::TearDown();
  }

  bool SweepOnce() {
    Events.clear();
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    return Until([&] { return Count("complete") >= 1; });
  }

  trace_test::FakeView View;
  trace_test::FakeView FreshView;
  std::unique_ptr<TMeasureList> List;
  std::unique_ptr<TMeasureList> Fresh;
};

TEST_F(MemoryEndToEnd, DataOverMemoryReadsUnityAndTheStateReloadsIntoAFreshList) {
  Plug(0, 300);
  Scan->ConnectNext();
  ASSERT_EQ(ConnectedCount(), 1);
  rig_->SetDut(0, ovra::usbsim::SimShort());
  rig_->SetNoise(1e-3, 11);

  constexpr int32_t n = 101;
  TMultyRange* r = NewRange(n, 100, 1100);
  View.Range = r;
  List = std::make_unique<TMeasureList>(&View);
  View.List = List.get();
  List->AddMeasurement(0, 0, 0, 0);  // S11 log magnitude
  List->AddMeasurement(0, 0, 0, 1);  // S11 phase
  r->OnPointData = [&](TFObject*) {
    for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->UpdatePoint();
  };
  Scan->BuildScanList();
  for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->UpdateRange();
  ASSERT_TRUE(SweepOnce());
  for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->SweepDone();

  TMeasurement& mag = *List->GetItem(0);
  ASSERT_TRUE(mag.MemoryList->AddMemory());
  EXPECT_EQ(mag.TraceDisplay, 2);
  // The memory shows what the trace showed.
  EXPECT_EQ(mag.MemoryList->GetActive()->DisplayData, mag.DisplayData);
  mag.SetDataMathMnemonic("DIV");
  ASSERT_EQ(mag.GetDataMath(), 0);
  EXPECT_EQ(mag.GetDataMathName(), "D/M");

  ASSERT_TRUE(SweepOnce());
  for (int32_t k = 0; k < List->Count(); ++k) List->GetItem(k)->SweepDone();
  // A new sweep of the same load over its memory: 0 dB within the noise.
  double worst = 0.0;
  for (int32_t p = 0; p < n; ++p) worst = std::max(worst, std::fabs(mag.DisplayData[static_cast<size_t>(p)].re));
  EXPECT_LT(worst, 0.1);
  EXPECT_GT(worst, 0.0);  // a new sweep, not the memorized one

  // Markers on both traces read the memory; a limit table on the first.
  ASSERT_TRUE(mag.MarkerList->AddMarker());
  ASSERT_TRUE(mag.MarkerList->AddMarker());
  mag.MarkerList->Item(1)->SetStimulus(700.0);
  ASSERT_TRUE(List->GetItem(1)->MarkerList->AddMarker());
  mag.LimitLine->AddSegment(0);
  mag.LimitLine->SetEndValue(0, 3.0);
  mag.LimitTest = true;
  mag.Recalculate();
  EXPECT_NE(mag.MarkerList->Item(0)->MemoryValue, 0.0);

  ovra::test::TempDir dir;
  const std::string file = dir.File("state.cfg");
  {
    TFastIni ini(file);
    List->SaveToIni(ini, "Channel1");
    ini.UpdateFile();
  }
  FreshView.Range = r;
  Fresh = std::make_unique<TMeasureList>(&FreshView);
  FreshView.List = Fresh.get();
  {
    TFastIni ini(file);
    Fresh->LoadFromIni(ini, "Channel1");
  }
  ASSERT_EQ(Fresh->Count(), 2);
  for (int32_t k = 0; k < Fresh->Count(); ++k) Fresh->GetItem(k)->UpdateRange();
  EXPECT_EQ(Fresh->ActiveMeasurement, List->ActiveMeasurement);
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const TMeasurement& a = *List->GetItem(k);
    const TMeasurement& b = *Fresh->GetItem(k);
    EXPECT_EQ(b.TraceFormat, a.TraceFormat);
    EXPECT_EQ(b.TraceDisplay, a.TraceDisplay);
    EXPECT_EQ(b.DataMath, a.DataMath);
    EXPECT_EQ(b.LimitTest, a.LimitTest);
    ASSERT_EQ(b.MemoryList->Count(), a.MemoryList->Count());
    ASSERT_EQ(b.MarkerList->GetCount(), a.MarkerList->GetCount());
    for (int32_t m = 0; m < a.MarkerList->GetCount(); ++m) {
      EXPECT_NEAR(b.MarkerList->Item(static_cast<size_t>(m))->Argument,
                  a.MarkerList->Item(static_cast<size_t>(m))->Argument, 1e-9);
    }
  }
  const TMemoryTrace& ma = *mag.MemoryList->GetActive();
  const TMemoryTrace& mb = *Fresh->GetItem(0)->MemoryList->GetActive();
  ASSERT_EQ(mb.PointCount(), ma.PointCount());
  for (int32_t p = 0; p < n; ++p) {
    // Magnitude and phase pass through single precision.
    const TComplex va = ma.AcquiredData[static_cast<size_t>(p)], vb = mb.AcquiredData[static_cast<size_t>(p)];
    EXPECT_NEAR(vb.re, va.re, 1e-6 * (CAbs(va) + 1e-12)) << p;
    EXPECT_NEAR(vb.im, va.im, 1e-6 * (CAbs(va) + 1e-12)) << p;
  }
  EXPECT_EQ(Fresh->GetItem(0)->LimitLine->Count(), mag.LimitLine->Count());
  EXPECT_EQ(Fresh->GetItem(0)->GetDataMath(), 0);
  // The reloaded "D/M" over the channel's current data still reads unity.
  for (int32_t p = 0; p < n; ++p) EXPECT_LT(std::fabs(Fresh->GetItem(0)->DisplayData[static_cast<size_t>(p)].re), 0.1);
  EXPECT_NEAR(Fresh->GetItem(0)->MarkerList->Item(1)->MemoryValue, mag.MarkerList->Item(1)->MemoryValue, 1e-5);
}

}  // namespace
