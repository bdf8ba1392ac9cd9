// The IF bandwidth picker (rows by model, selection, scroll track and
// thumb) and the Average dialog (its five rows, the keypad rows truncating
// and the model clamping, the toggles, the picker row, the background
// that drags the window).
#include "StimulusTestSupport.h"
#include "dialogs/setup/AverageDialogUnit.h"
#include "dialogs/setup/IFBWListUnit.h"
#include "platform/qt/Forms.h"
#include "platform/qt/StringGrid.h"
#include "trace/Measurement.h"

namespace {

using namespace stimulus_test;

// Runs the bandwidth picker and the Average dialog against a simulated analyzer and checks both
// the widgets and the channel or trace behind them. Tests either build a form directly and press
// its panels, or queue a script with Expect and let OpenDialog run the form modally, so the script
// must be queued before the press or call that opens the form. Values are set on the channel and
// trace, read back through the dialog's panels, changed by simulated input and compared again on
// both sides.
class IFBWPicker : public StimulusTest {};

// Models 4 to 9 get a ninth row, 100 kHz, on top of the list that otherwise starts at 30 kHz, so
// every shared bandwidth sits one row lower there: 300 Hz is row 5 instead of 4. The loop runs
// from -1 to 10 to cover both edges of that range and an index below zero.
TEST_F(IFBWPicker, RowsByModel) {
  StartOn(1);
  for (int model = -1; model <= 10; ++model) {
    Device->ModelIndex = model;
    // Built anew on each pass, after the model is set, so the rows come from the current model.
    TIFBWListFrm p(nullptr);
    const bool wide = model >= 4 && model <= 9;
    ASSERT_EQ(p.sgList->RowCount(), wide ? 9 : 8) << model;
    EXPECT_EQ(p.sgList->Cell(0, 0), wide ? "100 kHz" : "30 kHz") << model;
    EXPECT_EQ(p.sgList->Cell(0, p.sgList->RowCount() - 1), "10 Hz");
    EXPECT_EQ(p.sgList->Cell(0, wide ? 5 : 4), "300 Hz");
    EXPECT_EQ(TIFBWListFrm::Bandwidths(model).size(), wide ? 9u : 8u);
  }
}

TEST_F(IFBWPicker, SelectsTheBandwidthAppliesTheRowAndScrollsWithItsThumb) {
  StartModel(7);
  TIFBWListFrm p(nullptr);
  const int G = 6, FH = ViewProperties->FieldHeight;
  EXPECT_EQ(p.TopPanel->Caption(), "IFBW");
  EXPECT_EQ(p.btApply->Caption(), "Ok");
  EXPECT_EQ(p.height(), 4 * G + 8 * FH);
  EXPECT_EQ(p.sgList->VisibleRowCount(), 6);
  // Nine rows in six: the list leaves room for the track and thumb.
  EXPECT_EQ(p.sgList->width(), p.width() - 6 * G);
  EXPECT_FALSE(p.VScrollBar->geometry().isEmpty());
  EXPECT_FALSE(p.VScrollShape->geometry().isEmpty());
  p.show();
  Grab(p, "ifbw-picker");
  // The thumb dragged past the bottom of the track shows the last rows.
  const QRect g = p.sgList->geometry();
  p.Scroller->ThumbDown();
  p.Scroller->ThumbMove(g.bottom() + 100);
  // Nine rows with six visible leave 9 - 6 = 3 as the last possible top row, however far the thumb
  // is dragged.
  EXPECT_EQ(p.sgList->TopRow(), 3);
  EXPECT_LE(p.VScrollShape->geometry().top(), g.top() + g.height() - 3 * G + 1);
  p.Scroller->ThumbMove(g.top() - 100);
  EXPECT_EQ(p.sgList->TopRow(), 0);
  p.Scroller->ThumbUp();
  // Model 7 lists 100 kHz, 30 kHz, 10 kHz, 3 kHz, 1 kHz, 300, 100, 30 and 10 Hz. A listed
  // bandwidth overrides the row set before, as 1000 moves row 0 to row 4. The unlisted 0 and 1
  // leave the row alone, so Apply writes that row's value: row 2 gives 10000, row 6 gives 100.
  struct Case {
    int ifbw;     // common bandwidth before
    int before;   // the list's own row
    int selected;
    int after;    // after Apply
  } cases[] = {{100000, 4, 0, 100000}, {1000, 0, 4, 1000}, {10, 0, 8, 10}, {0, 2, 2, 10000},
               {1, 6, 6, 100},         {3000, 8, 3, 3000}};
  for (const Case& c : cases) {
    // Assigned to the field directly, so that values outside the list can be tried too.
    Range()->CommonIFBW = c.ifbw;
    Expect("TIFBWListFrm", [&](TDialogForm& f) {
      auto& q = dynamic_cast<TIFBWListFrm&>(f);
      q.sgList->SetRow(c.before);
      q.Refresh();
      EXPECT_EQ(q.GetSelectedRow(), c.selected) << c.ifbw;
      MouseDown(q.btApply);
    });
    EXPECT_EQ(OpenDialog({.FormClass = "TIFBWListFrm"}), mrOk);
    EXPECT_EQ(Range()->CommonIFBW, c.after) << c.ifbw;
  }
  // Cancel and Escape apply nothing; a double-click applies.
  int expected = 0;
  Range()->SetIFBandwidth(1000);
  // The row is moved to 100 kHz first; otherwise an Escape that wrongly applied would still leave
  // 1000 and go unnoticed.
  Expect("TIFBWListFrm", [&](TDialogForm& f) {
    dynamic_cast<TIFBWListFrm&>(f).sgList->SetRow(0);
    Key(f, Qt::Key_Escape, QString(QChar(27)));
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TIFBWListFrm"}), mrCancel);
  EXPECT_EQ(Range()->CommonIFBW, 1000);
  Expect("TIFBWListFrm", [&](TDialogForm& f) {
    auto& q = dynamic_cast<TIFBWListFrm&>(f);
    // The clicked row depends on how far the list has scrolled, so the expected bandwidth is
    // looked up inside the script and compared once the dialog has closed.
    const int row = q.sgList->TopRow() + 1;
    expected = TIFBWListFrm::Bandwidths(7)[static_cast<size_t>(row)];
    DoubleClick(q.sgList, q.sgList->CellRect(0, row).center());
  });
  EXPECT_EQ(OpenDialog({.FormClass = "TIFBWListFrm"}), mrOk);
  EXPECT_EQ(Range()->CommonIFBW, expected);
}

// --- The Average dialog --------------------------------------------------------------------

class AverageDialog : public StimulusTest {
 protected:
  static TMeasurement* Trace() { return MainFrm->GetActiveMeasurement(); }
};

// The values are set before the dialog is built, so this checks what it shows on opening, without
// any input.
TEST_F(AverageDialog, FiveRowsOfTheChannelAndItsActiveTrace) {
  StartOn(1);
  Range()->SetIFBandwidth(3000);
  Range()->SetAverageEnabled(true);
  Range()->SetAverageFactor(16);
  ASSERT_NE(Trace(), nullptr);
  Trace()->SetSmoothing(true);
  Trace()->SetSmoAperture(1.5);
  TAveragingFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Average");
  struct Row {
    const char* name;
    const char* label;
    const char* value;
  } rows[] = {{"IFBW", " IFBW", " 3 kHz"},
              {"Average", " Averaging", " ON"},
              {"AvFactor", " Averaging Factor", " 16"},
              {"Smoothing", " Smoothing", " ON"},
              {"SmAperture", " Smoothing Aperture", " 1.5 %"}};
  int top = 0;
  for (const Row& r : rows) {
    // Each row is a pair of panels: "pn" plus the name is the label, and the same with "Value"
    // appended holds the value.
    auto* label = Child<TLabelPanel>(d, ("pn" + std::string(r.name)).c_str());
    ASSERT_NE(label, nullptr) << r.name;
    EXPECT_EQ(label->Caption(), r.label);
    EXPECT_EQ(Value(d, r.name), r.value);
    EXPECT_GT(label->geometry().top(), top) << r.name;  // one column, top to bottom
    top = label->geometry().top();
  }
  const int G = 6, FH = ViewProperties->FieldHeight;
  // Seven fields and eight gaps. The Ok button starts below six fields and seven gaps, which
  // leaves one field and one gap for it.
  EXPECT_EQ(d.height(), 8 * G + 7 * FH);
  EXPECT_EQ(d.btOk->geometry().top(), 7 * G + 6 * FH);
  d.show();
  Grab(d, "average");
}

TEST_F(AverageDialog, KeypadRowsTruncateTheFactorAndTheModelClamps) {
  StartOn(1);
  TAveragingFrm d(nullptr);
  d.show();
  struct Case {
    const char* row;
    const char* caption;
    const char* text;
    std::function<double()> read;
    double expected;
    const char* shown;
  } cases[] = {
      {"AvFactor", "Averaging Factor", "12.9", [] { return Range()->AverageFactor; }, 12, " 12"},
      {"AvFactor", "Averaging Factor", "0.5", [] { return Range()->AverageFactor; }, 1, " 1"},
      {"AvFactor", "Averaging Factor", "1e30", [] { return Range()->AverageFactor; }, 999, " 999"},
      {"AvFactor", "Averaging Factor", "-1e30", [] { return Range()->AverageFactor; }, 1, " 1"},
      {"SmAperture", "Smoothing Aperture", "2.5", [] { return Trace()->SmoAperture; }, 2.5, " 2.5 %"},
      {"SmAperture", "Smoothing Aperture", "35", [] { return Trace()->SmoAperture; }, 20, " 20 %"},
      {"SmAperture", "Smoothing Aperture", "0", [] { return Trace()->SmoAperture; }, 0.01, " 0.01 %"},
  };
  for (const Case& c : cases) {
    KeypadEnters(c.text, -1, [&](TDigitalKeyboardFrm& k) {
      EXPECT_EQ(k.TopPanel->Caption(), c.caption);
      EXPECT_EQ(k.ValueKind(), 5);
    });
    MouseDown(Panel(d, std::string("pn") + c.row + "Value"));
    // The value is read through a function because it must be fetched after the keypad has closed,
    // not when the table is built.
    EXPECT_DOUBLE_EQ(c.read(), c.expected) << c.row << " " << c.text;
    EXPECT_EQ(Value(d, c.row), c.shown) << c.row << " " << c.text;
  }
  EXPECT_TRUE(AllScriptsRan());
  ViewProperties->UseDigitalPanel = false;
  // With the keypads off, a press must open nothing; a form shown without a script would be
  // recorded in Unscripted.
  MouseDown(Panel(d, "pnAvFactor"));
  MouseDown(Panel(d, "pnSmAperture"));
  EXPECT_TRUE(Unscripted.empty());
}

TEST_F(AverageDialog, TogglesAndTheIFBWPicker) {
  StartOn(1);
  Range()->SetAverageEnabled(false);
  Trace()->SetSmoothing(false);
  TAveragingFrm d(nullptr);
  d.show();
  // Both switches start off, so the first press turns them on and the second off. One is pressed
  // on its value and the other on its label, since either half of a row reacts.
  for (bool expected : {true, false}) {
    MouseDown(Panel(d, "pnAverageValue"));
    EXPECT_EQ(Range()->AverageEnabled, expected);
    EXPECT_EQ(Value(d, "Average"), expected ? " ON" : " OFF");
    MouseDown(Panel(d, "pnSmoothing"));
    EXPECT_EQ(Trace()->Smoothing, expected);
    EXPECT_EQ(Value(d, "Smoothing"), expected ? " ON" : " OFF");
  }
  bool hidden = false;
  Expect("TIFBWListFrm", [&](TDialogForm& f) {
    // Sampled while the picker is open, because the dialog is visible again by the time the press
    // returns.
    hidden = !d.isVisible();
    auto& p = dynamic_cast<TIFBWListFrm&>(f);
    // Row 7 is the last of this model's eight rows, 10 Hz.
    p.sgList->SetRow(7);
    MouseDown(p.btApply);
  });
  MouseDown(Panel(d, "pnIFBW"));
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Range()->CommonIFBW, 10);
  EXPECT_EQ(Value(d, "IFBW"), " 10 Hz");
  // A change made elsewhere is read again.
  Range()->SetIFBandwidth(300);
  // The test itself asks for no refresh between the change and this check.
  EXPECT_EQ(Value(d, "IFBW"), " 300 Hz");
}

TEST_F(AverageDialog, TheBackgroundDragsTheWindowTranslucentWhileHeld) {
  StartOn(1);
  TAveragingFrm d(nullptr);
  d.move(100, 100);
  d.show();
  // A point of the background: the gap left of the IFBW row.
  const QPoint bg(2, Panel(d, "pnIFBW")->geometry().center().y());
  // Makes sure the point hits no child widget, which would take the press and start no drag.
  ASSERT_EQ(d.childAt(bg), nullptr);
  const QPoint start = d.pos();
  MouseDown(&d, bg);
  EXPECT_TRUE(d.Dragging());
  MouseMove(&d, bg + QPoint(15, 10));
  EXPECT_EQ(d.pos(), start + QPoint(15, 10));
  MouseUp(&d, bg + QPoint(15, 10));
  EXPECT_FALSE(d.Dragging());
  // A press on a row is the row's, not a drag.
  Expect("TIFBWListFrm", [&](TDialogForm& f) { f.CloseWith(mrCancel); });
  // The press opens the picker, which the script closes at once.
  MouseDown(Panel(d, "pnIFBWValue"));
  EXPECT_FALSE(d.Dragging());
  // Ok and the keys close it; Escape's hidden button gives 2.
  for (const auto& key_text : {std::pair{Qt::Key_Return, QString("\r")}, std::pair{Qt::Key_Escape, QString(QChar(27))}}) {
    const auto key = key_text.first;  // named copies: the lambdas capture them
    const auto text = key_text.second;
    Expect("TAveragingFrm", [&](TDialogForm& f) { Key(f, key, text); });
    // Escape returns mrOk here, unlike in the bandwidth picker: rows write their changes
    // immediately, so closing has nothing to discard.
    EXPECT_EQ(OpenDialog({.FormClass = "TAveragingFrm"}), mrOk);
  }
  Expect("TAveragingFrm", [&](TDialogForm& f) { dynamic_cast<TAveragingFrm&>(f).EscapeButton->Click(); });
  EXPECT_EQ(OpenDialog({.FormClass = "TAveragingFrm"}), mrCancel);
}

}  // namespace
