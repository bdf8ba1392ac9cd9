// The channel window: setters and their clamps, cable settings, the repaint
// throttle on the fake clock, the calibration status, the range events
// (swept and not swept) and the graph areas.
#include <memory>

#include "channel/Range.h"
#include "display/DisplayFakes.h"
#include "display/DrawingPlane.h"
#include "display/GuiTestSupport.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "engine/ScannerEngine.h"
#include "hardware/ScannerDM.h"

using display_test::FakeCalibration;
using display_test::RecordingTraceList;

namespace {

// Runs one channel window against recording fakes. The DisplayServices hooks hand the window a
// trace list and a calibration store that write to the shared Log, so a test calls a setter or
// fires a range event and then checks the window's fields, the order of the Log entries and the
// count of OnChange events. The window owns both fakes; the fixture keeps plain pointers to them.
// SetUp must install the hooks before it makes the window, because the constructor already calls
// them.
class RangeViewTest : public ovra::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    saved_ = DisplayServices;
    DisplayServices = TDisplayServices{};
    DisplayServices.MakeTraceList = [this](TRangeView& v) {
      auto l = std::make_unique<RecordingTraceList>(v, Log);
      list_ = l.get();
      return l;
    };
    // Called during construction too, so cal_ is set before a test body starts.
    DisplayServices.MakeCalibration = [this](TRangeView&) {
      auto c = std::make_unique<FakeCalibration>(Log);
      cal_ = c.get();
      return c;
    };
    // Both hooks read the fixture's flags when they are called, so a test can flip CorrectionOff
    // or QueuePending at any time after SetUp.
    DisplayServices.CorrectionOff = [this] { return CorrectionOff; };
    DisplayServices.QueuePending = [this] { return QueuePending; };
    vp_ = std::make_unique<TViewProperties>();
    ViewProperties = vp_.get();
    parent_ = std::make_unique<QWidget>();
    parent_->resize(400, 300);
    view_ = std::make_unique<TRangeView>(parent_.get());
    view_->OnChange = [this](void* s) {
      EXPECT_EQ(s, view_.get());
      ++changes_;
    };
    // Drops what construction logged, so each test sees only its own entries. OnChange is attached
    // after construction for the same effect on changes_.
    Log.clear();
  }
  void TearDown() override {
    // The window goes before its parent, since a QWidget deletes its remaining children and view_
    // would then delete it a second time. The hooks capture this fixture, so the saved services
    // come back once the window is gone.
    view_.reset();
    parent_.reset();
    ViewProperties = nullptr;
    vp_.reset();
    DisplayServices = saved_;
    GuiTest::TearDown();
  }
  // Shows the window inside its parent and lets Qt deliver the show and paint events, so that a
  // paint count taken afterwards starts from a settled state.
  void Show() {
    view_->setVisible(true);
    parent_->show();
    QApplication::processEvents();
  }
  // The argument is the count to reach, not the number to add: the window starts with one trace,
  // so AddTraces(2) adds one. A list that is already long enough stays as it is.
  void AddTraces(int total) {
    while (list_->Count() < total) list_->AddMeasurement(0, 0, 0, 0);
  }
  // The trace numbers of graph area a.
  std::vector<int> Area(int a) {
    std::vector<int> n;
    for (TMeasurement* t : view_->GetSubView(a)->Traces) n.push_back(list_->IndexOf(t));
    return n;
  }

  std::vector<std::string> Log;
  bool CorrectionOff = false;
  bool QueuePending = false;
  // Points into the window made last: a test that makes a second TRangeView moves list_ and cal_
  // to that window's fakes.
  RecordingTraceList* list_ = nullptr;
  FakeCalibration* cal_ = nullptr;
  std::unique_ptr<TViewProperties> vp_;
  std::unique_ptr<QWidget> parent_;
  std::unique_ptr<TRangeView> view_;
  int changes_ = 0;
  TDisplayServices saved_;
};

TEST_F(RangeViewTest, ConstructionGivesTheInitialValuesAndOneTrace) {
  EXPECT_FALSE(view_->Visible());
  EXPECT_EQ(view_->Divisions, 10);
  EXPECT_EQ(view_->MarkerAlign, 2);
  EXPECT_EQ(view_->CableType, "...");
  EXPECT_EQ(view_->RecorderType, 1);
  EXPECT_EQ(view_->CableLossFrequency, 1000.0);
  EXPECT_TRUE(view_->ShowSweepPosition);
  EXPECT_EQ(list_->Count(), 1);
  EXPECT_EQ(view_->GetCalStatusText(), "--");
  EXPECT_EQ(view_->GetCalStatusLongText(), "No Calibration");
  EXPECT_EQ(view_->GetMarkerAlignMnemonic(), "NONE");
  ASSERT_NE(view_->GetRange(), nullptr);
  EXPECT_TRUE(static_cast<bool>(view_->GetRange()->OnRangeChange));
}

// The read-outs line up horizontally only while the markers are coupled:
// the window refuses it otherwise and returns the reason every road says.
TEST_F(RangeViewTest, HorizontalReadoutsWithoutCoupledMarkersAreRefusedSayingWhy) {
  const std::string uncoupled = "the read-outs line up horizontally only while the markers are coupled";
  list_->FMarkerCouple = false;
  changes_ = 0;
  EXPECT_EQ(view_->SetMarkerAlign(1), uncoupled);
  EXPECT_EQ(view_->SetMarkerAlignMnemonic("hor"), uncoupled);
  EXPECT_EQ(view_->MarkerAlign, 2);
  EXPECT_EQ(changes_, 0);
  // An empty text means the value was accepted. Mnemonics match in either case.
  EXPECT_EQ(view_->SetMarkerAlignMnemonic("VERT"), "");
  EXPECT_EQ(view_->MarkerAlign, 0);
  list_->FMarkerCouple = true;
  EXPECT_EQ(view_->SetMarkerAlign(1), "");
  EXPECT_EQ(view_->MarkerAlign, 1);
}

TEST_F(RangeViewTest, DivisionsRoundToEvenThenClamp) {
  // Odd values round down to even and the result is held within 4 to 20: 7 gives 6, 25 gives 24
  // and then 20, 3 gives 2 and then 4.
  const std::pair<int, int> cases[] = {{7, 6}, {25, 20}, {3, 4}, {-5, 4}, {12, 12}};
  for (auto [in, out] : cases) {
    view_->SetDivisions(in);
    EXPECT_EQ(view_->Divisions, out) << in;
  }
  // The comparison uses the rounded value, so 13 against the stored 12 raises no event. The cable
  // setters compare the raw argument instead.
  changes_ = 0;
  view_->SetDivisions(13);  // 12 again: no change
  EXPECT_EQ(changes_, 0);
}

TEST_F(RangeViewTest, MarkerAlignRefusedWithoutCouplingAndMnemonics) {
  list_->FMarkerCouple = false;
  view_->SetMarkerAlign(1);
  EXPECT_EQ(view_->MarkerAlign, 2);
  EXPECT_EQ(changes_, 0);
  view_->SetMarkerAlignMnemonic("vert");
  EXPECT_EQ(view_->MarkerAlign, 0);
  list_->FMarkerCouple = true;
  view_->SetMarkerAlignMnemonic("hor");
  EXPECT_EQ(view_->MarkerAlign, 1);
  // An unknown mnemonic leaves the alignment alone. The two events counted below come from "vert"
  // (2 to 0) and "hor" (0 to 1); the refusal and the unknown word add none.
  view_->SetMarkerAlignMnemonic("vertical");
  EXPECT_EQ(view_->MarkerAlign, 1);
  EXPECT_EQ(view_->GetMarkerAlignMnemonic(), "HOR");
  EXPECT_EQ(changes_, 2);
}

TEST_F(RangeViewTest, CableSettersCompareBeforeClampAndRecalculate) {
  view_->SetVelocityFactor(5);
  EXPECT_EQ(view_->VelocityFactor, 1.0);
  EXPECT_EQ(Log, (std::vector<std::string>{"recalc0"}));
  view_->SetVelocityFactor(5);  // 5 differs from the stored 1.0
  EXPECT_EQ(Log.size(), 2u);
  // Equal to the stored value, so nothing is recalculated.
  view_->SetVelocityFactor(1.0);
  EXPECT_EQ(Log.size(), 2u);
  view_->SetCableLoss(-3);
  EXPECT_EQ(view_->CableLoss, 0.0);
  EXPECT_EQ(Log.size(), 3u);  // -3 differs from 0 before the clamp
  view_->SetCableLossFrequency(0);
  EXPECT_EQ(view_->CableLossFrequency, 0.001);
  // NaN fails every ordered comparison, so a plain clamp would let it through; the stored loss
  // must still be 0.
  view_->SetCableLoss(std::nan(""));
  EXPECT_EQ(view_->CableLoss, 0.0);
  view_->SetCableType("RG58");
  EXPECT_EQ(view_->CableType, "RG58");
  EXPECT_EQ(changes_, 5);
}

TEST_F(RangeViewTest, ParentlessWindowIgnoresCaptionFlags) {
  // Making this window runs the hooks again, so list_ and cal_ no longer belong to view_ from here
  // on. The test uses neither.
  TRangeView lone;
  lone.SetShowCaption(true);
  lone.SetOneMeasurementMarkers(true);
  EXPECT_FALSE(lone.ShowCaption);
  EXPECT_FALSE(lone.OneMeasurementMarkers);
  view_->SetShowCaption(true);
  EXPECT_TRUE(view_->ShowCaption);
}

TEST_F(RangeViewTest, RepaintThrottleGivesOneAtOnceAndOneFromTheTimer) {
  Show();
  auto* plane = view_->DrawingPlane();
  // Puts the last repaint far enough back for the next request to paint at once.
  Clock.AdvanceMs(1000);
  const uint64_t paints = plane->PaintCount();
  view_->RequestRepaint();
  EXPECT_TRUE(plane->PaintPending());
  EXPECT_EQ(view_->LastRepaint(), ovra::platform::GetTickMs());
  QApplication::processEvents();
  EXPECT_EQ(plane->PaintCount(), paints + 1);
  Clock.AdvanceMs(10);
  view_->RequestRepaint();
  EXPECT_FALSE(plane->PaintPending());
  EXPECT_TRUE(view_->UpdateWatchDog().Enabled());
  const uint32_t due = view_->UpdateWatchDog().DueTick();
  Clock.AdvanceMs(5);
  view_->RequestRepaint();  // the timer runs: nothing more
  EXPECT_EQ(view_->UpdateWatchDog().DueTick(), due);
  // Now 50 ms after the immediate repaint and 40 ms after the timer was started. The request in
  // between did not push the due tick back, so steady requests cannot hold off the repaint.
  Clock.AdvanceMs(35);
  EXPECT_EQ(ovra::platform::FireDueTimers(), 1);
  EXPECT_FALSE(view_->UpdateWatchDog().Enabled());
  QApplication::processEvents();
  EXPECT_EQ(plane->PaintCount(), paints + 2);
}

TEST_F(RangeViewTest, RepaintDeferredWhilePaintsOrTimersWaitAndNoneWhenHiddenOrDisabled) {
  Show();
  Clock.AdvanceMs(1000);
  // Enough time has passed for an immediate repaint, so only the pending queue sends this request
  // to the timer.
  QueuePending = true;
  view_->RequestRepaint();
  EXPECT_FALSE(view_->DrawingPlane()->PaintPending());
  EXPECT_TRUE(view_->UpdateWatchDog().Enabled());
  // Stops the timer by hand; otherwise the check after the next request would see the one started
  // above.
  view_->UpdateWatchDog().SetEnabled(false);
  QueuePending = false;
  vp_->SetEnableUpdate(false);
  view_->RequestRepaint();
  EXPECT_FALSE(view_->UpdateWatchDog().Enabled());
  EXPECT_FALSE(view_->DrawingPlane()->PaintPending());
  vp_->SetEnableUpdate(true);
  view_->setVisible(false);
  view_->RequestRepaint();
  EXPECT_FALSE(view_->DrawingPlane()->PaintPending());
}

TEST_F(RangeViewTest, CalibrationStatusFromTheTracesPortPairs) {
  TMultyRange* r = view_->GetRange();
  ASSERT_GE(r->Count(), 2);
  std::vector<double> grid;
  for (int i = 0; i < r->Count(); ++i) grid.push_back(r->Points[static_cast<size_t>(i)].Frequency);
  AddTraces(2);
  // Trace 0 stays on port pair 0, 0 and trace 1 moves to 1, 1, so the cases can calibrate either
  // pair or both.
  list_->Entry(1).RPort = 1;
  list_->Entry(1).SPort = 1;
  struct Case {
    const char* Name;
    std::function<void()> Prepare;
    int Status;
  };
  auto shifted = grid;
  shifted.back() += 1e-3;
  auto wider = grid;
  wider.front() -= 1.0;
  wider.back() += 1.0;
  auto narrower = grid;
  narrower.back() -= 1.0;
  // The cases run in order on one window and their settings persist, so "correction off" comes
  // last: it gives 1 although the pairs of the case before it are still stored. A trace without a
  // calibration does not lower the status, as "exact" calibrates only pair 0, 0 and gives 2. One
  // pair whose grid ends below the sweep is enough for 4, even beside a wider one.
  const Case cases[] = {
      {"other pair only", [&] { cal_->Pairs = {{{2, 2}, grid}}; }, 0},
      {"exact", [&] { cal_->Pairs = {{{0, 0}, grid}}; }, 2},
      {"shifted point", [&] { cal_->Pairs = {{{0, 0}, shifted}}; }, 3},
      {"fewer points", [&] { cal_->Pairs = {{{0, 0}, {grid.front(), grid.back()}}}; }, 3},
      {"wider and narrower", [&] { cal_->Pairs = {{{0, 0}, wider}, {{1, 1}, narrower}}; }, 4},
      {"correction off", [&] { CorrectionOff = true; }, 1},
  };
  for (const auto& c : cases) {
    c.Prepare();
    view_->UpdateCalibrationStatus();
    EXPECT_EQ(view_->GetCalStatus(), c.Status) << c.Name;
  }
  EXPECT_EQ(view_->GetCalStatusText(), "Off");
}

TEST_F(RangeViewTest, ClearCalibrationClearsAllPairsWithTheHookDetached) {
  cal_->Pairs = {{{0, 0}, {1.0, 2.0}}};
  view_->UpdateCalibrationStatus();
  int calEvents = 0;
  view_->OnCalibrationChange = [&](void*) { ++calEvents; };
  Log.clear();
  view_->ClearCalibration();
  // All 256 pairs are cleared though only one holds data. With the hook detached meanwhile,
  // listeners get a single event for the whole run.
  EXPECT_EQ(cal_->Cleared, 256);
  EXPECT_EQ(view_->GetCalStatus(), 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"detach", "attach", "ports"}));
  EXPECT_EQ(calEvents, 1);
  cal_->Changed();  // the re-attached hook works
  EXPECT_EQ(calEvents, 2);
}

TEST_F(RangeViewTest, RangeEventsDriveEveryTraceInOrder) {
  AddTraces(2);
  Log.clear();
  TMultyRange* r = view_->GetRange();
  // Each event reaches all traces, in list order, before the next one is raised: point data logs
  // "point", the sweep end "markers" and the data change "done".
  r->OnPointData(r);
  r->OnSweepEnd(r);
  r->OnDataChange(r);
  EXPECT_EQ(Log, (std::vector<std::string>{"point0", "point1", "markers0", "markers1", "done0", "done1"}));
}

TEST_F(RangeViewTest, StimulusChangeOnAnUnsweptChannelStillFollowsTheGrid) {
  ASSERT_FALSE(view_->GetRange()->Active);
  // Set to false so that the check below proves RangeChanged turns it back on.
  view_->ShowSweepPosition = false;
  changes_ = 0;
  view_->RangeChanged(view_->GetRange());
  EXPECT_EQ(Log, (std::vector<std::string>{"range0"}));
  EXPECT_TRUE(view_->ShowSweepPosition);
  EXPECT_EQ(changes_, 1);
}

TEST_F(RangeViewTest, SweptChannelRebuildsTheScanListAroundAGridChange) {
  InstallScannerEngine();
  TScannerModule module;
  TScannerModule* previous = ScannerModule;
  ScannerModule = &module;
  module.DataModuleCreate();
  ASSERT_NE(GetScanner(), nullptr);
  {
    // Made only now, when the scanner exists, so that its range has the scanner as owner. The
    // inner block destroys the window before the module is taken down.
    TRangeView swept(parent_.get());
    TMultyRange* r = swept.GetRange();
    EXPECT_EQ(r->Owner, GetScanner());
    r->SetActive(true);
    // Activating the range alone does not fill the scan list; RangeChanged does.
    EXPECT_TRUE(GetScanner()->FScanList.empty());
    swept.RangeChanged(r);
    ASSERT_EQ(GetScanner()->FScanList.size(), 1u);
    EXPECT_EQ(GetScanner()->FScanList[0].Range, r);
    r->SetActive(false);
    swept.RebuildAfterRangeChange();  // not swept: the scan list is left alone
    EXPECT_EQ(GetScanner()->FScanList.size(), 1u);
  }
  module.DataModuleDestroy();
  ScannerModule = previous;
}

// Traces are dealt in turn, trace n to area n modulo the number of areas: with five traces over
// four areas, trace 4 joins trace 0 in area 0. Layout numbers are held within 0 to 11, and layout
// 0 has one area.
TEST_F(RangeViewTest, TracesAreDealtOverTheLayoutsAreas) {
  AddTraces(5);
  view_->SetTraceLayout(4);
  EXPECT_EQ(Area(0), (std::vector<int>{0, 4}));
  EXPECT_EQ(Area(1), (std::vector<int>{1}));
  EXPECT_EQ(Area(3), (std::vector<int>{3}));
  AddTraces(8);
  view_->SetTraceLayout(3);
  EXPECT_EQ(view_->GetSubViewIndex(list_->Item(7)), 1);
  view_->SetTraceLayout(15);
  EXPECT_EQ(view_->TraceLayout, 11);
  view_->SetTraceLayout(-1);
  EXPECT_EQ(view_->TraceLayout, 0);
  EXPECT_EQ(view_->GetSubViewCount(), 1);
}

TEST_F(RangeViewTest, FewerAreasMoveTheActiveAreaAndItsTraceBecomesActive) {
  AddTraces(4);
  view_->SetTraceLayout(4);
  view_->SetActiveSubView(3);
  EXPECT_EQ(view_->ActiveSubView, 3);
  EXPECT_EQ(list_->ActiveIndex(), 3);
  // Area 3 no longer exists, so the active area falls back to 0, and the list's active trace must
  // be the one that area 0 holds as active.
  view_->SetTraceLayout(1);
  EXPECT_EQ(view_->ActiveSubView, 0);
  const int expected = list_->IndexOf(view_->GetSubView(0)->GetTrace(view_->GetSubView(0)->GetActiveIndex()));
  EXPECT_EQ(list_->ActiveIndex(), expected);
  const int before = view_->ActiveSubView;
  view_->SetActiveSubView(5);  // an empty area
  EXPECT_EQ(view_->ActiveSubView, before);
}

TEST_F(RangeViewTest, MaximizedShowsOnlyTheActiveTracesArea) {
  AddTraces(3);
  view_->SetTraceLayout(2);
  // Trace 1 lies in area 1, so maximizing must move the active area there and empty the others.
  list_->SetActive(1);
  Log.clear();
  view_->SetSubViewMaximized(true);
  EXPECT_EQ(view_->ActiveSubView, 1);
  EXPECT_EQ(Area(1), (std::vector<int>{1}));
  EXPECT_TRUE(Area(0).empty());
  EXPECT_EQ(Log, (std::vector<std::string>{"ports"}));
  view_->SetSweepMaximizedOnly(true);
  EXPECT_EQ(Log.size(), 2u);
}

TEST_F(RangeViewTest, AreaHelpersSkipTracesThatAreOff) {
  AddTraces(3);
  // A TraceDisplay of 3 is off and 0 is shown. With all three off, GetVisibleTrace(0) falls back
  // to the first trace; once trace 2 is shown, it becomes visible trace 0.
  for (int i = 0; i < 3; ++i) list_->Entry(i).TraceDisplay = 3;
  view_->LayoutSubViews();
  TSubView* a = view_->GetSubView(0);
  EXPECT_EQ(a->GetVisibleTrace(0), list_->Item(0));
  list_->Entry(2).TraceDisplay = 0;
  EXPECT_EQ(a->GetVisibleTrace(0), list_->Item(2));
  EXPECT_EQ(a->GetVisiblePosition(list_->Item(2)), 0);
  // A trace that is not found gets the position after the last visible one, here 1.
  EXPECT_EQ(a->GetVisiblePosition(nullptr), 1);
  // An active index left beyond the shortened list is reset to 0 by GetActiveIndex, which also
  // stores the correction.
  a->ActiveIndex = 2;
  a->Traces.resize(1);
  EXPECT_EQ(a->GetActiveIndex(), 0);
  EXPECT_EQ(a->ActiveIndex, 0);
}

}  // namespace

namespace {

TEST_F(RangeViewTest, FinishedSweepIsRecordedOnlyWhenTheRecorderIsDue) {
  InstallScannerEngine();
  TScannerModule module;
  TScannerModule* previous = ScannerModule;
  ScannerModule = &module;
  module.DataModuleCreate();
  TScanner* s = GetScanner();
  ASSERT_NE(s, nullptr);
  int recorded = 0;
  // This hook refers to the local counter, so no sweep may finish once the test body has returned.
  DisplayServices.RecordSweep = [&](TRangeView& v) {
    EXPECT_EQ(&v, view_.get());
    ++recorded;
  };
  // A sweep is recorded when the recorder is on and either the source or the mode is 1. Source 0
  // with mode 2 and source 2 with mode 0 record nothing, nor does a recorder that is off with both
  // at 1.
  const struct {
    bool On;
    int Source, Mode;
    int Recorded;
  } cases[] = {{true, 0, 2, 0}, {true, 1, 2, 1}, {true, 0, 1, 1}, {false, 1, 1, 0}, {true, 2, 0, 0}};
  for (const auto& c : cases) {
    recorded = 0;
    view_->RecorderState = c.On;
    s->FTriggerSource = c.Source;
    s->FTriggerMode = c.Mode;
    view_->GetRange()->OnDataChange(view_->GetRange());
    EXPECT_EQ(recorded, c.Recorded) << c.On << c.Source << c.Mode;
  }
  module.DataModuleDestroy();
  ScannerModule = previous;
}

}  // namespace
