// The marker list: its rows and the active row for lists of each shape,
// adding, deleting and the reference toggle, the keypad on a double-click
// with its caption and units by transform state, the list following changes
// made elsewhere, scrolling, and the sub-dialogs it hides behind.
#include <QPointer>

#include "MarkerDialogTestSupport.h"
#include "dialogs/analysis/MarkersListUnit.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace ovra::platform;
using marker_dialog_test::MarkerDialogTest;

class MarkerList : public MarkerDialogTest {
 protected:
  static std::vector<std::string> Column(const TMarkerListFrm& d, int col) {
    std::vector<std::string> texts;
    for (int r = 0; r < d.sgList->RowCount(); ++r) texts.push_back(d.sgList->Cell(col, r));
    return texts;
  }
  static QPoint RowPoint(const TMarkerListFrm& d, int row) { return d.sgList->CellRect(1, row).center(); }
};

TEST_F(MarkerList, RowsActiveRowSearchKeyAndReferenceForEachShapeOfList) {
  struct Case {
    const char* name;
    int markers;
    bool reference;
    int active;  // stored ActiveMarker
    std::vector<std::string> numbers;
    int row;
    bool search;
  } cases[] = {
      {"empty", 0, false, 0, {""}, 0, false},
      {"reference-only", 0, true, 15, {"R"}, 0, true},
      {"three", 3, false, 1, {"1", "2", "3"}, 1, true},
      {"three-and-reference", 3, true, 15, {"1", "2", "3", "R"}, 3, true},
      {"active-names-no-marker", 3, true, 9, {"1", "2", "3", "R"}, 0, true},
      {"reference-only-active-names-none", 0, true, 4, {"R"}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearMarkers();
    AddMarkers(c.markers);
    Markers().SetEnableReference(c.reference);
    Markers().ActiveMarker = c.active;
    TMarkerListFrm d(MainFrm);
    EXPECT_EQ(Column(d, 0), c.numbers);
    EXPECT_EQ(d.sgList->Row(), c.row);
    EXPECT_EQ(d.btSearch->isEnabled(), c.search);
    EXPECT_EQ(d.pnReference->Caption(), " Reference Marker");
    EXPECT_EQ(d.pnReferenceValue->Caption(), c.reference ? " ON" : " OFF");
    // Each row's stimulus as its marker reads it.
    const std::vector<std::string> stimuli = Column(d, 1);
    for (int i = 0; i < c.markers; ++i) EXPECT_EQ(stimuli[i], Markers().FindMarker(i)->GetStimulusText());
    if (c.reference) {
      EXPECT_EQ(stimuli.back(), Markers().GetReference()->GetStimulusText());
    }
    if (c.markers + c.reference == 0) {
      EXPECT_EQ(stimuli, std::vector<std::string>{""});
    }
    if (std::string(c.name) == "three-and-reference") Grab(d, "marker-list");
    if (std::string(c.name) == "empty") Grab(d, "marker-list-empty");
  }
  // A marker at 200 MHz reads with eight digits, relative to the reference.
  ClearMarkers();
  AddMarkers(1);
  Markers().FindMarker(0)->SetStimulus(200);
  TMarkerListFrm d(MainFrm);
  EXPECT_EQ(d.sgList->Cell(1, 0), " 200.00000 MHz");
  Markers().SetEnableReference(true);
  Markers().GetReference()->SetStimulus(150);
  d.Refresh();
  EXPECT_EQ(d.sgList->Cell(1, 0), " 50.000000 MHz");
  EXPECT_EQ(d.sgList->Cell(1, 1), " 150.00000 MHz");
}

TEST_F(MarkerList, LayoutRowsAndTheScrollTrackOnceRowsOutgrowTheList) {
  ClearMarkers();
  TMarkerListFrm d(MainFrm);
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight(), w = TDialogFrame::DialogWidth();
  EXPECT_EQ(d.width(), w);
  EXPECT_EQ(d.height(), 7 * G + 9 * FH);
  EXPECT_EQ(d.sgList->geometry(), QRect(G, 3 * G + 2 * FH, w - 2 * G, 4 * FH + 1));
  EXPECT_EQ(d.sgList->ColWidth(0), TDialogFrame::HWidth(4));
  EXPECT_EQ(d.sgList->ColWidth(0) + d.sgList->ColWidth(1), w - 2 * G);
  EXPECT_EQ(d.btOk->geometry().bottom() + 1, 6 * G + 9 * FH + 1);
  EXPECT_TRUE(d.VScrollBar->geometry().isEmpty());
  // Add Marker sixteen times: fifteen markers, the list narrows for the
  // track at the fifth row and the sixteenth press changes nothing.
  for (int i = 1; i <= 16; ++i) {
    MouseDown(d.btAddMarker);
    const int n = std::min(i, 15);
    ASSERT_EQ(Markers().GetCount(), n);
    EXPECT_EQ(d.sgList->RowCount(), n);
    EXPECT_EQ(d.sgList->Row(), n - 1) << i;  // the new marker is active
    EXPECT_EQ(d.sgList->width(), n > 4 ? w - 6 * G : w - 2 * G) << i;
    EXPECT_EQ(d.VScrollBar->geometry().isEmpty(), n <= 4) << i;
  }
  MouseDown(d.pnReferenceValue);
  EXPECT_EQ(d.sgList->RowCount(), 16);
  EXPECT_EQ(d.sgList->Cell(0, 15), "R");
  Grab(d, "marker-list-full");
  // Markers deleted elsewhere (the active reference first) until the rows
  // fit again: the track goes.
  while (Markers().GetCount() > 2) Markers().DeleteActive();
  EXPECT_FALSE(Markers().EnableReference);
  EXPECT_EQ(d.sgList->RowCount(), 2);
  EXPECT_TRUE(d.VScrollBar->geometry().isEmpty());
  EXPECT_EQ(d.sgList->width(), w - 2 * G);
}

TEST_F(MarkerList, ClicksDeleteAndTheReferenceFollowTheRowIndexRule) {
  ClearMarkers();
  TMarkerListFrm d(MainFrm);
  // Delete on an empty list changes nothing.
  MouseDown(d.btDeleteMarker);
  EXPECT_TRUE(Markers().Children.empty());
  AddMarkers(3);
  MouseDown(d.pnReference);  // the caption panel toggles too
  ASSERT_TRUE(Markers().EnableReference);
  d.Refresh();
  struct Step {
    const char* action;
    int row;
    int active;    // ActiveMarker after
    int count;     // ordinary markers after
    bool reference;
  } steps[] = {
      {"click", 1, 1, 3, true},   {"click", 3, 15, 3, true},  {"delete", -1, 2, 3, false},
      {"click", 0, 0, 3, false},  {"delete", -1, 0, 2, false}, {"reference", -1, 15, 2, true},
      {"reference", -1, 1, 2, false},
  };
  for (const auto& s : steps) {
    const std::string a = s.action;
    if (a == "click") Click(d.sgList, RowPoint(d, s.row));
    if (a == "delete") MouseDown(d.btDeleteMarker);
    if (a == "reference") MouseDown(d.pnReferenceValue);
    EXPECT_EQ(Markers().ActiveMarker, s.active) << a << s.row;
    EXPECT_EQ(Markers().GetCount(), s.count) << a;
    EXPECT_EQ(Markers().EnableReference, s.reference) << a;
    EXPECT_EQ(d.pnReferenceValue->Caption(), s.reference ? " ON" : " OFF");
    // The list shows the model after every step (clicks through the
    // channel's change event).
    EXPECT_EQ(d.sgList->RowCount(), std::max(1, s.count + (s.reference ? 1 : 0))) << a;
    EXPECT_EQ(d.sgList->Row(), s.active == 15 ? s.count : s.active) << a;
  }
  // Clicks on an empty list set nothing.
  ClearMarkers();
  Markers().ActiveMarker = 4;
  Click(d.sgList, RowPoint(d, 0));
  EXPECT_EQ(Markers().ActiveMarker, 4);
}

TEST_F(MarkerList, DoubleClickTypesTheStimulusWithTheUnitsOfTheTransformState) {
  struct Case {
    bool transform;
    int metric;
    const char* caption;
    int kind, unit;
  } cases[] = {
      {false, 1, "Frequency", 0, 1}, {true, 0, "Distance", 1, 3}, {true, 1, "Distance", 2, 0},
      {true, 2, "Distance", 3, 1},   {true, 7, "Distance", 5, 0},
  };
  for (const auto& c : cases) {
    const auto u = TMarkerListFrm::KeypadUnits(c.transform, c.metric);
    EXPECT_EQ(std::string(u.Caption), c.caption);
    EXPECT_EQ(u.ValueKind, c.kind);
    EXPECT_EQ(u.Unit, c.unit);
  }
  ClearMarkers();
  AddMarkers(2);
  Markers().FindMarker(0)->SetStimulus(120);
  Markers().FindMarker(1)->SetStimulus(160);
  TMarkerListFrm d(MainFrm);
  // On the trace, frequency first: row 1 becomes active and moves to the
  // typed stimulus.
  TKeypadSeen seen;
  ExpectKeypad("250", &seen);
  DoubleClick(d.sgList, RowPoint(d, 1));
  EXPECT_EQ(seen.Caption, "Frequency");
  EXPECT_EQ(seen.Kind, 0);
  EXPECT_EQ(seen.Unit, 1);
  EXPECT_EQ(seen.Shown, "160");
  EXPECT_EQ(Markers().ActiveMarker, 1);
  EXPECT_DOUBLE_EQ(Markers().FindMarker(1)->Argument, 250);
  EXPECT_EQ(d.sgList->Cell(1, 1), Markers().FindMarker(1)->GetStimulusText());
  // Relative to the reference while it is on; beyond the trace it clamps.
  Markers().SetEnableReference(true);
  Markers().GetReference()->SetStimulus(200);
  ExpectKeypad("-30", &seen);
  DoubleClick(d.sgList, RowPoint(d, 0));
  EXPECT_EQ(seen.Shown, "-80");
  EXPECT_DOUBLE_EQ(Markers().FindMarker(0)->Argument, 170);
  ExpectKeypad("500");
  DoubleClick(d.sgList, RowPoint(d, 0));
  EXPECT_DOUBLE_EQ(Markers().FindMarker(0)->Argument, 300);
  // The reference row moves the reference itself, absolutely.
  ExpectKeypad("110", &seen);
  DoubleClick(d.sgList, RowPoint(d, 2));
  EXPECT_EQ(Markers().ActiveMarker, 15);
  EXPECT_EQ(seen.Shown, "200");
  EXPECT_DOUBLE_EQ(Markers().GetReference()->Argument, 110);
  // With the transform on in each distance unit: the keypad's caption and
  // units, the value in the axis unit.
  Markers().SetEnableReference(false);
  Trace().SetEnableTransform(true);
  ASSERT_TRUE(Trace().EnableTransform);
  for (int metric : {0, 1, 2}) {
    Trace().SetMetricSystem(metric);
    const double first = Trace().GetStimulus(0), last = Trace().GetStimulus(Trace().PointCount() - 1);
    const double target = first + (last - first) / 4;
    ExpectKeypad(std::to_string(target), &seen);
    DoubleClick(d.sgList, RowPoint(d, 1));
    EXPECT_EQ(seen.Caption, "Distance") << metric;
    EXPECT_EQ(seen.Kind, metric == 0 ? 1 : metric == 1 ? 2 : 3);
    EXPECT_EQ(seen.Unit, metric == 0 ? 3 : metric == 1 ? 0 : 1);
    EXPECT_NEAR(Markers().FindMarker(1)->Argument, target, 1e-6 * (last - first)) << metric;
    EXPECT_EQ(d.sgList->Cell(1, 1), Markers().FindMarker(1)->GetStimulusText());
  }
  EXPECT_TRUE(AllScriptsRan());
  Grab(d, "marker-list-transform");
}

TEST_F(MarkerList, WithoutTheDigitalPanelOrAValidNumberTheMarkerOnlyBecomesActive) {
  ClearMarkers();
  AddMarkers(3);
  Markers().FindMarker(0)->SetStimulus(150);
  TMarkerListFrm d(MainFrm);
  ViewProperties->UseDigitalPanel = false;
  DoubleClick(d.sgList, RowPoint(d, 0));
  EXPECT_EQ(Markers().ActiveMarker, 0);
  EXPECT_TRUE(Shown.empty());
  ViewProperties->UseDigitalPanel = true;
  // Text that is no finite number keeps the keypad open and moves nothing.
  for (const char* text : {"abc", "inf", "nan", ""}) {
    TKeypadSeen seen;
    ExpectKeypad(text, &seen);
    DoubleClick(d.sgList, RowPoint(d, 0));
    EXPECT_TRUE(seen.StayedOpen) << text;
    EXPECT_DOUBLE_EQ(Markers().FindMarker(0)->Argument, 150) << text;
  }
  // A marker deleted while its keypad is open is not moved, and nothing
  // else is either.
  const double second = Markers().FindMarker(1)->Argument;
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    Markers().DeleteActive();  // marker 1 itself, remotely
    k.CommonEdit->SetText("275");
    k.Apply();
  });
  DoubleClick(d.sgList, RowPoint(d, 1));
  ASSERT_EQ(Markers().GetCount(), 2);
  EXPECT_DOUBLE_EQ(Markers().FindMarker(0)->Argument, 150);
  EXPECT_NE(Markers().FindMarker(1)->Argument, 275);
  EXPECT_EQ(d.sgList->RowCount(), 2);
  (void)second;
}

TEST_F(MarkerList, AKeypadLeftOpenNeverMovesANewerMarkerOrTraceMadeInThePlaceOfItsOwn) {
  // While the keypad is open its marker goes and a new one is made (a
  // remote delete and add); the new one often takes the freed address. The
  // typed value then moves nothing. Likewise when the whole trace goes and
  // a new trace with a marker is made.
  struct Case {
    const char* name;
    bool wholeTrace;
  } cases[] = {{"marker", false}, {"trace", true}};
  for (const auto& c : cases) {
    ClearMarkers();
    AddMarkers(2);
    Markers().FindMarker(0)->SetStimulus(150);
    Markers().FindMarker(1)->SetStimulus(160);
    TMarkerListFrm d(MainFrm);
    const void* oldMarker = nullptr;
    const void* newMarker = nullptr;
    double before = 0.0;
    Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      oldMarker = Markers().GetActive();
      if (c.wholeTrace) {
        Traces().DeleteActive();
        Traces().AddMeasurement(0, 0, 0, 0);
        Show(marker_dialog_test::kShape);
        AddMarkers(2);
        Markers().SetActiveMarker(1);
      } else {
        Markers().DeleteActive();
        ASSERT_TRUE(Markers().AddMarker());
      }
      newMarker = Markers().GetActive();
      before = Markers().GetActive()->Argument;
      k.CommonEdit->SetText("275");
      k.Apply();
    });
    DoubleClick(d.sgList, RowPoint(d, 1));
    EXPECT_TRUE(AllScriptsRan());
    ASSERT_NE(newMarker, nullptr);
    // The newer marker stays where it was made, wherever it lives.
    EXPECT_DOUBLE_EQ(Markers().GetActive()->Argument, before) << c.name << (oldMarker == newMarker ? " (same address)" : "");
    EXPECT_NE(Markers().GetActive()->Argument, 275) << c.name;
  }
}

TEST_F(MarkerList, ThumbAndDragScrollTheListAndADoubleClickStartsNoDrag) {
  ClearMarkers();
  AddMarkers(15);
  Markers().SetActiveMarker(0);
  TMarkerListFrm d(MainFrm);
  ASSERT_EQ(d.sgList->RowCount(), 15);
  ASSERT_EQ(d.sgList->TopRow(), 0);
  const QRect track = d.VScrollBar->geometry();
  const QRect grid = d.sgList->geometry();
  const int G = TDialogFrame::Gap();
  EXPECT_EQ(track, QRect(grid.right() + 1 + 2 * G, grid.top(), G, grid.height()));
  // The thumb dragged to the track's end shows the last rows.
  MouseDown(d.VScrollShape);
  MouseMove(d.VScrollShape, d.VScrollShape->mapFrom(&d, QPoint(d.VScrollShape->x(), grid.bottom() + 50)));
  MouseUp(d.VScrollShape);
  EXPECT_EQ(d.sgList->TopRow(), 11);
  // Dragging the list more than ten pixels up scrolls one row back; down
  // at the end, nothing.
  const QPoint p = RowPoint(d, 12);
  MouseDown(d.sgList, p);
  MouseMove(d.sgList, p + QPoint(0, 11));
  EXPECT_EQ(d.sgList->TopRow(), 11);
  MouseMove(d.sgList, p - QPoint(0, 11));
  MouseUp(d.sgList, p - QPoint(0, 11));
  EXPECT_EQ(d.sgList->TopRow(), 10);
  EXPECT_EQ(d.VScrollShape->y(), GetGridScrollThumbRect(d.sgList).Top);
  // After a double-click (keypad cancelled) the pointer's moves scroll
  // nothing: its mouse-down held no list.
  Expect("TDigitalKeyboardFrm", [](TDialogForm& f) { dynamic_cast<TDigitalKeyboardFrm&>(f).Cancel(); });
  const QPoint q = RowPoint(d, 12);
  DoubleClick(d.sgList, q);
  EXPECT_EQ(Markers().ActiveMarker, 12);
  MouseMove(d.sgList, q + QPoint(0, 40));
  EXPECT_EQ(d.sgList->TopRow(), 10);
}

TEST_F(MarkerList, MarkersChangedElsewhereShowThroughTheRefreshMessage) {
  ClearMarkers();
  AddMarkers(2);
  Expect("TMarkerListFrm", [&](TDialogForm& f) {
    auto& d = dynamic_cast<TMarkerListFrm&>(f);
    // Moved on the graph or remotely: the channel's change event re-reads.
    Markers().FindMarker(1)->SetRelativeStimulus(260);
    EXPECT_EQ(d.sgList->Cell(1, 1), Markers().FindMarker(1)->GetStimulusText());
    Markers().SetActiveMarker(0);
    EXPECT_EQ(d.sgList->Row(), 0);
    Markers().AddMarker();
    EXPECT_EQ(d.sgList->RowCount(), 3);
    // Another trace made active: the list shows that trace's markers.
    Traces().AddMeasurement(0, 0, 0, 0);
    EXPECT_EQ(d.sgList->RowCount(), 1);
    EXPECT_EQ(d.sgList->Cell(0, 0), "");
    EXPECT_FALSE(d.btSearch->isEnabled());
    // Search checks again: nothing opens.
    d.btSearchMouseDown();
    MouseDown(d.btOk);
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TMarkerListFrm"}), mrOk);
  EXPECT_EQ(Shown, std::vector<std::string>{"TMarkerListFrm"});
}

TEST_F(MarkerList, SubDialogsHideTheListWhichComesBackReread) {
  ClearMarkers();
  AddMarkers(1);
  struct Case {
    const char* key;
    const char* formClass;
  } cases[] = {{"btSearch", "TMarkerSearchFrm"}, {"btProperties", "TMarkerPropertiesFrm"}, {"btMath", "TMarkerMathFrm"}};
  TMarkerListFrm d(MainFrm);
  d.show();
  for (const auto& c : cases) {
    bool hidden = false;
    QWidget* owner = nullptr;
    Expect(c.formClass, [&](TDialogForm& f) {
      hidden = !d.isVisible();
      owner = f.Owner();
      Markers().AddMarker();  // a change the list shows afterwards
      f.CloseWith(mrOk);
    });
    const int rows = d.sgList->RowCount();
    MouseDown(Child<TSoftButton>(d, c.key));
    EXPECT_TRUE(hidden) << c.formClass;
    EXPECT_EQ(owner, static_cast<QWidget*>(MainFrm)) << c.formClass;
    EXPECT_TRUE(d.isVisible()) << c.formClass;
    EXPECT_EQ(d.sgList->RowCount(), rows + 1) << c.formClass;
  }
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(Unscripted.empty());
}

TEST_F(MarkerList, EnterEscapeAndBreakCloseWithOk) {
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))},
                           std::pair{Qt::Key_Cancel, QString(QChar(3))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TMarkerListFrm", [key, text](TDialogForm& f) { Key(f, key, text); });
    EXPECT_EQ(OpenDialog({.FormClass = "TMarkerListFrm"}), mrOk);
  }
}

}  // namespace
