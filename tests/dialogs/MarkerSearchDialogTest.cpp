// The marker search dialogs: the search kind shown after every search, the
// maximum and minimum within and without the search range, the range on
// the keypad clamped to the trace, the peak and target values clamped to
// the format, the polarity and transition pickers, and dialogs whose trace
// has lost its last marker.
#include "MarkerDialogTestSupport.h"
#include "core/NoData.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "dialogs/analysis/MarkerSearchDialogUnit.h"
#include "dialogs/analysis/PeakPolarityListUnit.h"
#include "dialogs/analysis/SearchPeakDialogUnit.h"
#include "dialogs/analysis/SearchTargetDialogUnit.h"
#include "dialogs/analysis/TargetTransitionUnit.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace ovra::platform;
using marker_dialog_test::MarkerDialogTest;

class MarkerSearch : public MarkerDialogTest {
 protected:
  void SetUp() override {
    MarkerDialogTest::SetUp();
    AddMarkers(1);
  }
  static TMarker& M() { return *Markers().GetActive(); }
};

TEST_F(MarkerSearch, EverySearchMovesTheMarkerAndNamesItselfInTheSearchDialog) {
  M().SetTargetValue(-10);
  struct Case {
    int kind;
    const char* dialog;  // the dialog holding the key
    const char* key;
    double from, to;     // MHz
    const char* text;
  } cases[] = {
      {0, "", "btSearchMax", 150, 240, " Maximum"},
      {1, "", "btSearchMin", 150, 190, " Minimum"},
      {2, "TSearchPeakFrm", "btSearchPeak", 150, 140, " Near Peak"},
      {3, "TSearchPeakFrm", "btMaxPeak", 150, 240, " Max Peak"},
      {4, "TSearchPeakFrm", "btPeakLeft", 230, 140, " Peak Left"},
      {5, "TSearchPeakFrm", "btPeakRight", 150, 240, " Peak Right"},
      {6, "TSearchTargetFrm", "btSearchTarget", 150, 165, " Target"},
      {7, "TSearchTargetFrm", "btTargetLeft", 230, 215, " Target Left"},
      {8, "TSearchTargetFrm", "btTargetRight", 150, 165, " Target Right"},
  };
  for (const auto& c : cases) {
    M().SetMarkerSearch(c.kind == 0 ? 1 : 0);
    M().SetStimulus(c.from);
    std::string shownAfter;
    Expect("TMarkerSearchFrm", [&](TDialogForm& f) {
      auto& d = dynamic_cast<TMarkerSearchFrm&>(f);
      if (*c.dialog) {
        Expect(c.dialog, [&](TDialogForm& sub) {
          EXPECT_FALSE(d.isVisible());
          MouseDown(Child<TSoftButton>(sub, c.key));
          MouseDown(Child<TSoftButton>(sub, "btOk"));
        });
        MouseDown(std::string(c.dialog) == "TSearchPeakFrm" ? d.btSearchReak : d.btSearchTarget);
        EXPECT_TRUE(d.isVisible());
      } else {
        MouseDown(Child<TSoftButton>(d, c.key));
      }
      shownAfter = Value(d, "SearchType");
      MouseDown(d.btOk);
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TMarkerSearchFrm"}), mrOk);
    EXPECT_EQ(M().MarkerSearch, c.kind);
    EXPECT_NEAR(M().Argument, c.to, 1e-9) << c.text;
    EXPECT_EQ(shownAfter, c.text);
  }
  EXPECT_TRUE(AllScriptsRan());
  // A kind outside 0..8 shows the prefix alone.
  M().MarkerSearch = 12;
  TMarkerSearchFrm d(MainFrm);
  EXPECT_EQ(Value(d, "SearchType"), " ");
}

// A search that finds nothing leaves the marker where it was and says why
// in a message, from the search dialog and from the peak and target
// dialogs alike; one that finds something says nothing.
TEST_F(MarkerSearch, ASearchThatFindsNothingSaysWhyAndLeavesTheMarker) {
  M().SetStimulus(150);
  M().SetTargetValue(-30);  // below the whole shape
  M().SetPeakExcursion(50);  // no peak stands out so far
  const struct {
    const char* dialog;  // the dialog holding the key, "" for the search dialog
    const char* key;
    std::string why;
  } cases[] = {
      {"TSearchTargetFrm", "btSearchTarget", "the trace does not cross the target level in the search range"},
      {"TSearchTargetFrm", "btTargetRight", "the trace does not cross the target level right of the marker in the "
                                            "search range"},
      {"TSearchPeakFrm", "btPeakLeft", "no peak stands out by more than the peak excursion left of the marker in "
                                       "the search range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Boxes.Messages.clear();
    TDialogForm* sub = nullptr;
    Expect(c.dialog, [&](TDialogForm& f) {
      sub = &f;
      MouseDown(Child<TSoftButton>(f, c.key));
      EXPECT_EQ(Boxes.Messages, std::vector<std::string>{"The search found nothing: " + c.why + "."});
      MouseDown(Child<TSoftButton>(f, "btOk"));
    });
    OpenDialog({.FormClass = c.dialog});
    EXPECT_NE(sub, nullptr);
    EXPECT_DOUBLE_EQ(M().Argument, 150);
  }
  // A trace without data: the maximum finds nothing either.
  Show(std::vector<double>(marker_dialog_test::kShape.size(), kNoData));
  Boxes.Messages.clear();
  TMarkerSearchFrm d(MainFrm);
  MouseDown(d.btSearchMax);
  EXPECT_EQ(Boxes.Messages,
            std::vector<std::string>{"The search found nothing: no point of the search range holds measured data."});
  EXPECT_DOUBLE_EQ(M().Argument, 150);
  EXPECT_EQ(Value(d, "SearchType"), " Maximum");
  // Found: no message, the marker moved.
  Show(marker_dialog_test::kShape);
  Boxes.Messages.clear();
  MouseDown(d.btSearchMin);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_DOUBLE_EQ(M().Argument, 190);
}

TEST_F(MarkerSearch, TheRangeBoundsSearchesOnlyWhileItIsOn) {
  TMarkerSearchFrm d(MainFrm);
  EXPECT_EQ(Value(d, "SearchRange"), " OFF");
  struct Step {
    const char* row;  // keypad row typed, or a toggle clicked
    const char* typed;
    const char* start;
    const char* stop;
  } steps[] = {
      {"SearchStart", "120", "  120.00000 MHz", "  300.00000 MHz"},
      {"SearchStop", "180", "  120.00000 MHz", "  180.00000 MHz"},
      {"SearchStop", "1e6", "  120.00000 MHz", "  300.00000 MHz"},   // clamped to the trace
      {"SearchStart", "-50", "  100.00000 MHz", "  300.00000 MHz"},  // likewise
      {"SearchStop", "180", "  100.00000 MHz", "  180.00000 MHz"},
  };
  for (const auto& s : steps) {
    TKeypadSeen seen;
    ExpectKeypad(s.typed, &seen);
    MouseDown(ValuePanel(d, s.row));
    EXPECT_EQ(seen.Caption, std::string(s.row) == "SearchStart" ? "Search Start" : "Search Stop");
    EXPECT_EQ(seen.Kind, 5);
    EXPECT_EQ(seen.Unit, 0);
    EXPECT_EQ(Value(d, "SearchStart"), s.start) << s.typed;
    EXPECT_EQ(Value(d, "SearchStop"), s.stop) << s.typed;
  }
  // Off: the whole trace, whatever the bounds hold; on: 100..180 MHz. The
  // values are the caption prefix and the value as formatted (which has a
  // blank of its own before a positive number).
  MouseDown(d.btSearchMax);
  EXPECT_DOUBLE_EQ(M().Argument, 240);
  MouseDown(ValuePanel(d, "SearchRange"));
  EXPECT_TRUE(M().SearchRangeOn);
  EXPECT_EQ(Value(d, "SearchRange"), " ON");
  MouseDown(d.btSearchMax);
  EXPECT_DOUBLE_EQ(M().Argument, 140);
  MouseDown(d.btSearchMin);
  EXPECT_DOUBLE_EQ(M().Argument, 180);
  EXPECT_EQ(Value(d, "SearchType"), " Minimum");
  MouseDown(Label(d, "Tracking"));
  EXPECT_TRUE(M().Tracking);
  EXPECT_EQ(Value(d, "Tracking"), " ON");
  Grab(d, "marker-search");
  // With the transform on the bounds read in the axis unit of the trace.
  Trace().SetEnableTransform(true);
  ASSERT_TRUE(Trace().EnableTransform);
  for (auto [metric, unit] : {std::pair{0, " ns"}, std::pair{1, " m"}, std::pair{2, " ft"}}) {
    Trace().SetMetricSystem(metric);
    const double last = Trace().GetStimulus(Trace().PointCount() - 1);
    ExpectKeypad("1e9");
    MouseDown(ValuePanel(d, "SearchStop"));
    EXPECT_DOUBLE_EQ(M().SearchStop, last);
    const std::string text = Value(d, "SearchStop");
    EXPECT_EQ(text, marker_dialogs::StimulusValueText(Trace(), last));
    EXPECT_EQ(text.substr(text.size() - std::string(unit).size()), unit);
  }
}

TEST_F(MarkerSearch, PeakAndTargetValuesClampToTheFormatAndShowResponseDigits) {
  const double top = Trace().GetMax(), bottom = Trace().GetMin();
  struct Case {
    const char* dialog;
    const char* row;
    const char* typed;
    double stored;
  } cases[] = {
      {"TSearchPeakFrm", "PeakExcursion", "2.5", 2.5},
      {"TSearchPeakFrm", "PeakExcursion", "1e300", top},
      {"TSearchTargetFrm", "TargetValue", "-6", -6},
      {"TSearchTargetFrm", "TargetValue", "-1e300", bottom},
  };
  for (const auto& c : cases) {
    Expect(c.dialog, [&](TDialogForm& f) {
      TKeypadSeen seen;
      ExpectKeypad(c.typed, &seen);
      MouseDown(ValuePanel(f, c.row));
      EXPECT_EQ(seen.Kind, 5);
      const double v = std::string(c.row) == "PeakExcursion" ? M().PeakExcursion : M().TargetValue;
      EXPECT_DOUBLE_EQ(v, c.stored) << c.typed;
      EXPECT_EQ(Value(f, c.row), marker_dialogs::ResponseValueText(Trace(), c.stored));
      MouseDown(Child<TSoftButton>(f, "btOk"));
    });
    EXPECT_EQ(OpenDialog({.FormClass = c.dialog}), mrOk);
  }
  // Five response digits and the unit of the format.
  M().SetTargetValue(-6);
  TSearchTargetFrm t(MainFrm);
  EXPECT_EQ(Value(t, "TargetValue"), " -6.0000 dB");
  EXPECT_EQ(Value(t, "TargetTrans"), " Both");
  Grab(t, "search-target");
  TSearchPeakFrm p(MainFrm);
  EXPECT_EQ(Value(p, "PeakPolarity"), " Positive");
  Grab(p, "search-peak");
}

TEST_F(MarkerSearch, PolarityAndTransitionPickersSelectApplyAndCancel) {
  struct Case {
    const char* picker;
    const char* opener;
    const char* row;
    int stored;
    int selected;  // at open
    const char* action;
    int pick;
    int after;
    const char* text;
  } cases[] = {
      {"TPeakPolarityListFrm", "TSearchPeakFrm", "PeakPolarity", 0, 0, "apply", 2, 2, " Both"},
      {"TPeakPolarityListFrm", "TSearchPeakFrm", "PeakPolarity", 2, 2, "enter", 1, 1, " Negative"},
      {"TPeakPolarityListFrm", "TSearchPeakFrm", "PeakPolarity", 1, 1, "escape", 0, 1, " Negative"},
      {"TPeakPolarityListFrm", "TSearchPeakFrm", "PeakPolarity", 7, 0, "dblclick", 1, 1, " Negative"},
      {"TTargetTransitionFrm", "TSearchTargetFrm", "TargetTrans", 2, 2, "apply", 0, 0, " Positive"},
      {"TTargetTransitionFrm", "TSearchTargetFrm", "TargetTrans", 0, 0, "cancel", 1, 0, " Positive"},
      {"TTargetTransitionFrm", "TSearchTargetFrm", "TargetTrans", -3, 0, "enter", 2, 2, " Both"},
  };
  for (const auto& c : cases) {
    int& field = std::string(c.row) == "PeakPolarity" ? M().PeakPolarity : M().TargetTrans;
    field = c.stored;
    Expect(c.opener, [&](TDialogForm& f) {
      Expect(c.picker, [&](TDialogForm& pf) {
        auto& p = dynamic_cast<TListPickerFrm&>(pf);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(p.GetSelectedRow(), c.selected) << c.picker << c.stored;
        EXPECT_EQ(p.sgList->TopRow(), 0);
        const std::string a = c.action;
        const QPoint at = p.sgList->CellRect(0, c.pick).center();
        if (a == "dblclick") {
          DoubleClick(p.sgList, at);
          return;
        }
        Click(p.sgList, at);
        if (a == "apply") MouseDown(p.btApply);
        if (a == "cancel") MouseDown(p.btCancel);
        if (a == "enter") Key(pf, Qt::Key_Return, "\r");
        if (a == "escape") Key(pf, Qt::Key_Escape, QString(QChar(27)));
      });
      MouseDown(ValuePanel(f, c.row));
      EXPECT_TRUE(f.isVisible());
      EXPECT_EQ(Value(f, c.row), c.text) << c.action;
      MouseDown(Child<TSoftButton>(f, "btOk"));
    });
    OpenDialog({.FormClass = c.opener});
    EXPECT_EQ(field, c.after) << c.picker << " " << c.action;
  }
  EXPECT_TRUE(AllScriptsRan());
  TPeakPolarityListFrm grab(MainFrm);
  Grab(grab, "peak-polarity-picker");
  TTargetTransitionFrm transition(MainFrm);
  Grab(transition, "target-transition-picker");
}

TEST_F(MarkerSearch, WithoutAMarkerValuesShowThePrefixAndNothingActsUntilOneExists) {
  struct Case {
    const char* dialog;
    std::vector<const char*> rows;
    std::vector<const char*> keys;
  } cases[] = {
      {"TMarkerSearchFrm",
       {"SearchType", "Tracking", "SearchRange", "SearchStart", "SearchStop"},
       {"btSearchMax", "btSearchMin", "btSearchReak", "btSearchTarget"}},
      {"TSearchPeakFrm", {"PeakExcursion", "PeakPolarity"}, {"btSearchPeak", "btMaxPeak", "btPeakLeft", "btPeakRight"}},
      {"TSearchTargetFrm", {"TargetValue", "TargetTrans"}, {"btSearchTarget", "btTargetLeft", "btTargetRight"}},
  };
  for (const auto& c : cases) {
    ClearMarkers();
    AddMarkers(1);
    Expect(c.dialog, [&](TDialogForm& f) {
      // The last marker deleted remotely, then another trace made active.
      Markers().DeleteActive();
      auto& d = dynamic_cast<TDialogFrame&>(f);
      d.Refresh();
      for (const char* row : c.rows) EXPECT_EQ(Value(f, row), " ") << c.dialog << row;
      Traces().AddMeasurement(0, 0, 0, 0);
      d.Refresh();
      for (const char* row : c.rows) {
        MouseDown(Label(f, row));
        MouseDown(ValuePanel(f, row));
        EXPECT_EQ(Value(f, row), " ");
      }
      for (const char* key : c.keys) MouseDown(Child<TSoftButton>(f, key));
      // Nothing opened, nothing made.
      EXPECT_EQ(Shown, std::vector<std::string>{c.dialog});
      EXPECT_TRUE(Markers().Children.empty());
      // Once a marker exists the rows read it again.
      Markers().AddMarker();
      d.Refresh();
      EXPECT_NE(Value(f, c.rows[1]), " ");
      Key(f, Qt::Key_Return, "\r");
    });
    EXPECT_EQ(OpenDialog({.FormClass = c.dialog}), mrOk);
    Shown.clear();
    Traces().DeleteActive();
  }
  // The pickers, opened without a marker, apply nothing and close.
  ClearMarkers();
  for (const char* picker : {"TPeakPolarityListFrm", "TTargetTransitionFrm"}) {
    Expect(picker, [](TDialogForm& f) { MouseDown(dynamic_cast<TListPickerFrm&>(f).btApply); });
    EXPECT_EQ(OpenDialog({.FormClass = picker}), mrOk);
  }
  EXPECT_TRUE(Markers().Children.empty());
}

}  // namespace
