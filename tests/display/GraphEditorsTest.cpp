// The editors a click on a graph item opens: which form, with which owner
// and modality, the keypad's caption, value kind, unit and closures, the
// segment table in segment sweeps, the caption through the keyboard, and
// closures that never reach a value that went away.
#include <functional>
#include <string>

#include "display/GraphTestSupport.h"

namespace {

using display_test::GraphTest;
using display_test::OpenedForm;

class GraphEditorsTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    device_.Model = 0;  // 85 .. 5400 MHz
    Paint();
  }
  const OpenedForm& Only() {
    EXPECT_EQ(dialogs_.Opened.size(), 1u);
    static OpenedForm none;
    return dialogs_.Opened.empty() ? none : dialogs_.Opened.back();
  }
};

TEST_F(GraphEditorsTest, WhichFormOpensForEachItem) {
  TDrawingPlane* p = Plane();
  TMultyRange* r = view_->GetRange();
  struct Case {
    const char* Name;
    int Sweep;
    bool SegmentIfbw, SegmentPower;
    std::function<void()> Open;
    const char* Form;
    bool Modal;
  } cases[] = {
      {"sweep type", 0, false, false, [&] { p->ShowSweepTypeList(); }, "TSweepTypeListFrm", false},
      {"points", 0, false, false, [&] { p->ShowPointsEditor(); }, "TPointsListFrm", false},
      {"points, segments", 4, false, false, [&] { p->ShowPointsEditor(); }, "TSegmentListFrm", true},
      {"IF bandwidth", 4, false, false, [&] { p->ShowIFBWEditor(); }, "TIFBWListFrm", false},
      {"IF bandwidth per segment", 4, true, false, [&] { p->ShowIFBWEditor(); }, "TSegmentListFrm", true},
      {"power", 4, true, false, [&] { p->ShowPowerEditor(); }, "TPowerModeListFrm", false},
      {"power per segment", 4, false, true, [&] { p->ShowPowerEditor(); }, "TSegmentListFrm", true},
      {"start", 0, false, false, [&] { p->EditStartOrCenter(); }, "TDigitalKeyboardFrm", false},
      {"start, segments", 4, false, false, [&] { p->EditStartOrCenter(); }, "TSegmentListFrm", true},
      {"stop, segments", 4, false, false, [&] { p->EditStopOrSpan(); }, "TSegmentListFrm", true},
      {"format", 0, false, false, [&] { p->ShowFormatList(); }, "TFormatListFrm", false},
      {"display", 0, false, false, [&] { p->ShowTraceDisplayList(); }, "TTraceDisplayListFrm", false},
      {"measurement", 0, false, false, [&] { p->ShowMeasurementDialog(0); }, "TMeasModeFrm", false},
      {"caption", 0, false, false, [&] { p->EditCaption(); }, "TVirtualKeyboardFrm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    r->SweepMode = c.Sweep;
    r->SegmentListIFBW = c.SegmentIfbw;
    r->SegmentListPower = c.SegmentPower;
    dialogs_.Opened.clear();
    c.Open();
    const OpenedForm& f = Only();
    EXPECT_EQ(f.FormClass, c.Form);
    EXPECT_EQ(f.Modal, c.Modal);
    EXPECT_EQ(f.Owner, mainWindow_.get());
  }
  // The measurement dialog gets the trace it was opened for.
  AddTrace();
  dialogs_.Opened.clear();
  p->ShowMeasurementDialog(1);
  EXPECT_EQ(Only().Trace, Trace(1));
}

TEST_F(GraphEditorsTest, KeypadOnlyWhileTheDigitalPanelIsOn) {
  TDrawingPlane* p = Plane();
  TMarkerList* ml = Trace()->MarkerList;
  ml->AddMarker();
  Repaint();
  vp_->UseDigitalPanel = false;
  p->EditStartOrCenter();
  p->EditStopOrSpan();
  p->EditScale(0);
  p->EditRefValue(0);
  p->EditMarkerStimulus(Trace(), ml->FindMarker(0));
  EXPECT_TRUE(dialogs_.Opened.empty());
  // The pickers open all the same.
  p->ShowSweepTypeList();
  p->ShowFormatList();
  EXPECT_EQ(dialogs_.Opened.size(), 2u);
}

TEST_F(GraphEditorsTest, FrequencyKeypadsFollowTheCentreSpanToggle) {
  TDrawingPlane* p = Plane();
  TMultyRange* r = view_->GetRange();
  r->SetStartFrequency(100.0);
  r->SetStopFrequency(1100.0);
  int changes = 0;
  view_->OnChange = [&](void*) { ++changes; };
  p->EditStartOrCenter();
  const OpenedForm start = Only();
  EXPECT_EQ(start.Caption, "Start");
  EXPECT_EQ(start.ValueKind, 0);
  EXPECT_EQ(start.CallerUnit, 1);
  EXPECT_DOUBLE_EQ(start.GetValue(), 100.0);
  start.SetValue(300.0);
  EXPECT_NEAR(r->MinFrequency, 300.0, 1e-3);
  // The word "Start" switches to centre and span without a change event.
  changes = 0;
  p->ToggleCenterSpan();
  EXPECT_TRUE(r->FreqCenterPriority);
  EXPECT_EQ(changes, 0);
  dialogs_.Opened.clear();
  p->EditStartOrCenter();
  const OpenedForm centre = Only();
  EXPECT_EQ(centre.Caption, "Center");
  EXPECT_NEAR(centre.GetValue(), 700.0, 1e-3);
  centre.SetValue(1000.0);
  EXPECT_NEAR(r->GetCenterFrequency(), 1000.0, 1e-3);
  dialogs_.Opened.clear();
  p->EditStopOrSpan();
  const OpenedForm span = Only();
  EXPECT_EQ(span.Caption, "Span");
  EXPECT_NEAR(span.GetValue(), 800.0, 1e-3);
  p->ToggleCenterSpan();
  EXPECT_FALSE(r->FreqCenterPriority);
  dialogs_.Opened.clear();
  p->EditStopOrSpan();
  EXPECT_EQ(Only().Caption, "Stop");
  EXPECT_NEAR(Only().GetValue(), 1400.0, 1e-3);
  // The values clamp to the analyzer.
  Only().SetValue(1e9);
  EXPECT_NEAR(r->MaxFrequency, 5400.0, 1e-3);
}

TEST_F(GraphEditorsTest, ScaleAndReferenceKeypadKindsByFormatAndMeasureMode) {
  TDrawingPlane* p = Plane();
  TMeasurement* t = Trace();
  struct Case {
    int Format, MeasMode;
    int Kind, Unit;
  } cases[] = {
      {0, 0, 4, 0},   // log magnitude: dB
      {0, 3, 6, 0},   // log magnitude of a power: dBm
      {17, 0, 4, 0},  // cable loss: dB
      {3, 0, 1, 3},   // group delay: time, in ns
      {3, 3, 1, 3},
      {7, 3, 7, 0},   // linear magnitude of a power: mW
      {7, 0, 5, 0},   // linear magnitude: no unit
      {1, 0, 5, 0},   // phase: no unit
      {11, 0, 5, 0},  // Smith
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + " " + std::to_string(c.MeasMode));
    t->TraceFormat = c.Format;
    t->MeasMode = c.MeasMode;
    for (bool scale : {true, false}) {
      dialogs_.Opened.clear();
      if (scale) p->EditScale(0);
      else p->EditRefValue(0);
      const OpenedForm f = Only();
      EXPECT_EQ(f.Caption, scale ? "Scale" : "Reference Value");
      EXPECT_EQ(f.ValueKind, c.Kind);
      EXPECT_EQ(f.CallerUnit, c.Unit);
      EXPECT_FALSE(f.Modal);
    }
  }
  // The closures: full height for a chart, the scale per division else.
  t->TraceFormat = 11;
  dialogs_.Opened.clear();
  p->EditScale(0);
  Only().SetValue(3.0);
  EXPECT_NEAR(t->GetScaleSpan(), 3.0, 1e-12);
  EXPECT_NEAR(Only().GetValue(), 3.0, 1e-12);
  t->TraceFormat = 0;
  dialogs_.Opened.clear();
  p->EditRefValue(0);
  Only().SetValue(-20.0);
  EXPECT_DOUBLE_EQ(t->GetRefValue(), -20.0);
}

TEST_F(GraphEditorsTest, MarkerStimulusKeypadInFrequencyOrDistance) {
  TDrawingPlane* p = Plane();
  TMeasurement* t = Trace();
  TMarkerList* ml = t->MarkerList;
  ml->AddMarker();
  ml->AddMarker();
  ml->FindMarker(0)->SetStimulus(300.0);
  ml->FindMarker(1)->SetStimulus(700.0);
  // Not laid out yet: the editor lays the box out first and stores its
  // place.
  TMarker* m = ml->FindMarker(1);
  ASSERT_EQ(m->ReadoutLineRect.Right, 0);
  ml->XPosition = 30;
  p->EditMarkerStimulus(t, m);
  EXPECT_GT(m->ReadoutLineRect.Right - m->ReadoutLineRect.Left, 0);
  const OpenedForm f = Only();
  EXPECT_EQ(f.Caption, "Frequency");
  EXPECT_EQ(f.ValueKind, 0);
  EXPECT_EQ(f.CallerUnit, 1);
  EXPECT_DOUBLE_EQ(f.GetValue(), 700.0);
  f.SetValue(650.0);
  EXPECT_DOUBLE_EQ(m->Argument, 650.0);
  // With the reference on, relative to the reference marker.
  ml->SetEnableReference(true);
  ml->GetReference()->SetStimulus(600.0);
  dialogs_.Opened.clear();
  p->EditMarkerStimulus(t, m);
  EXPECT_DOUBLE_EQ(Only().GetValue(), 50.0);
  Only().SetValue(100.0);
  EXPECT_DOUBLE_EQ(m->Argument, 700.0);
  // With the transform on: "Distance" in ns, m or ft by the metric system.
  ml->SetEnableReference(false);
  t->EnableTransform = true;
  struct Case {
    int Metric, Kind, Unit;
  } cases[] = {{0, 1, 3}, {1, 2, 0}, {2, 3, 1}, {7, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Metric);
    t->MetricSystem = c.Metric;
    dialogs_.Opened.clear();
    p->EditMarkerStimulus(t, m);
    EXPECT_EQ(Only().Caption, "Distance");
    EXPECT_EQ(Only().ValueKind, c.Kind);
    EXPECT_EQ(Only().CallerUnit, c.Unit);
  }
  t->EnableTransform = false;
}

TEST_F(GraphEditorsTest, KeypadOfAValueThatWentAwayAppliesNothing) {
  TDrawingPlane* p = Plane();
  TMeasurement* t = Trace();
  TMarkerList* ml = t->MarkerList;
  ml->AddMarker();
  ml->AddMarker();
  ml->FindMarker(1)->SetStimulus(700.0);
  Repaint();
  // The marker is deleted while its keypad is open.
  ml->SetActiveMarker(1);
  p->EditMarkerStimulus(t, ml->FindMarker(1));
  const OpenedForm markerPad = Only();
  EXPECT_TRUE(markerPad.IsTargetAlive());
  ml->DeleteActive();
  ASSERT_EQ(ml->GetCount(), 1);
  const double kept = ml->FindMarker(0)->Argument;
  EXPECT_FALSE(markerPad.IsTargetAlive());
  markerPad.SetValue(250.0);
  EXPECT_DOUBLE_EQ(markerPad.GetValue(), 0.0);
  EXPECT_DOUBLE_EQ(ml->FindMarker(0)->Argument, kept);
  // A newer marker made meanwhile (often at the freed address) is not
  // taken for it.
  ASSERT_TRUE(ml->AddMarker());
  TMarker* newer = ml->FindMarker(1);
  const double newerAt = newer->Argument;
  EXPECT_FALSE(markerPad.IsTargetAlive());
  markerPad.SetValue(250.0);
  EXPECT_DOUBLE_EQ(newer->Argument, newerAt);
  ml->DeleteActive();
  // The trace is deleted while its scale keypad is open.
  TMeasurement* t1 = AddTrace();
  dialogs_.Opened.clear();
  p->EditScale(1);
  const OpenedForm scalePad = Only();
  List()->SetActive(1);
  List()->DeleteActive();
  ASSERT_EQ(List()->Count(), 1);
  (void)t1;
  EXPECT_FALSE(scalePad.IsTargetAlive());
  scalePad.SetValue(3.0);
  EXPECT_DOUBLE_EQ(Trace()->GetScaleDiv(), 10.0);
  // Nor is a newer trace made meanwhile.
  TMeasurement* t2 = AddTrace();
  EXPECT_FALSE(scalePad.IsTargetAlive());
  scalePad.SetValue(3.0);
  EXPECT_DOUBLE_EQ(t2->GetScaleDiv(), 10.0);
  List()->SetActive(1);
  List()->DeleteActive();
  // The channel window goes while its start keypad is open.
  dialogs_.Opened.clear();
  p->EditStartOrCenter();
  const OpenedForm startPad = Only();
  view_.reset();
  EXPECT_FALSE(startPad.IsTargetAlive());
  startPad.SetValue(500.0);
  EXPECT_DOUBLE_EQ(startPad.GetValue(), 0.0);
}

TEST_F(GraphEditorsTest, CaptionThroughTheKeyboard) {
  TDrawingPlane* p = Plane();
  view_->ShowCaption = true;
  view_->SetMeasCaption("Filter A");
  p->HoverItem = hiCaption;
  // Ok: the edited text becomes the caption.
  dialogs_.ModalResult = 1;
  dialogs_.EditedText = "Filter B";
  p->EditCaption();
  const OpenedForm f = Only();
  EXPECT_TRUE(f.HasText);
  EXPECT_EQ(f.Text, "Filter A");
  EXPECT_TRUE(f.Modal);
  EXPECT_EQ(p->HoverItem, hiNone);
  EXPECT_EQ(view_->MeasCaption, "Filter B");
  // Cancel leaves it.
  dialogs_.Opened.clear();
  dialogs_.ModalResult = 2;
  dialogs_.EditedText = "Filter C";
  p->EditCaption();
  EXPECT_EQ(view_->MeasCaption, "Filter B");
}

}  // namespace
