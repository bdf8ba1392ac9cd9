// The cable loss correction dialog on a running program: the cable settings
// of the active channel window in their formats, the switch, the keypads in
// their unit tables (values clamped by the channel and shown as held), the
// cable list editor's choice coming back, the rows without the keypad, and
// the dialog re-read by the channel's change event.
#include <cmath>

#include <QPointer>

#include "LimitDialogTestSupport.h"
#include "dialogs/analysis/CableLossUnit.h"
#include "dialogs/setup/CableEditUnit.h"
#include "timedomain/CablesDM.h"

namespace {

using namespace limit_dialog_test;
using namespace ovra::platform;

// Fixture for the cable loss dialog tests. They drive the dialog through the active channel window
// and the global cable list, so a check can compare three places: the panel text, the channel's
// field and the list entry it came from.
class CableLoss : public LimitDialogTest {
 protected:
  // One test replaces the global cable list with two entries of its own, so the built-in list is
  // put back after each test. The null check lets teardown run when Cables was never set.
  void TearDown() override {
    if (Cables) Cables->RestoreDefaults();
    LimitDialogTest::TearDown();
  }
  // Takes a copy of the trace's formatted points in index order, so that two snapshots can be
  // compared with ==. A trace without points gives an empty vector.
  static std::vector<TComplex> Values() {
    std::vector<TComplex> v;
    for (int i = 0; i < Trace().PointCount(); ++i) v.push_back(Trace().GetFormattedPoint(i));
    return v;
  }
};

TEST_F(CableLoss, RowsInTheirFormatsAndTheLayout) {
  TRangeView& v = View();
  v.SetCableType("RG58");
  // A fourth decimal is given on purpose: 0.6591 is held by the channel, while the row shows
  // 0.659.
  v.SetVelocityFactor(0.6591);
  v.SetCableLoss(0.157);
  v.SetCableLossFrequency(1000);
  TCableLossFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Cable Loss Correction");
  // The leading space belongs to the expected label and value texts, so the comparisons below are
  // exact.
  const struct {
    const char* row;
    const char* label;
    const char* value;
  } rows[] = {{"EnableCL", " Cable Loss Correction", " OFF"},
              {"Cable", " Cable Type", " RG58"},
              {"Velocity", " Velocity Factor", " 0.659"},
              {"CableLoss", " Loss", " 0.157 dB/m"},
              {"Frequency", " Frequency", " 1 GHz"}};
  // Starts at the title panel and moves down with each row, so the table's order is also checked
  // as the order on the screen, from top to bottom.
  int y = d.TopPanel->y();
  for (const auto& r : rows) {
    ASSERT_NE(Label(d, r.row), nullptr) << r.row;
    EXPECT_EQ(Label(d, r.row)->Caption(), r.label);
    EXPECT_EQ(Value(d, r.row), r.value);
    EXPECT_GT(Label(d, r.row)->y(), y) << r.row;
    y = Label(d, r.row)->y();
  }
  EXPECT_EQ(d.btOk->Caption(), "Ok");
  ASSERT_NE(d.EscapeButton, nullptr);
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  EXPECT_EQ(d.width(), TDialogFrame::DialogWidth());
  // Seven field heights hold the title, the five rows and the button row; eight gaps lie before,
  // between and after them.
  EXPECT_EQ(d.height(), 8 * G + 7 * FH);
  d.show();
  Grab(d, "cable-loss");
  // The texts of the frequency and loss by size.
  const struct {
    double mhz;
    const char* text;
  } freqs[] = {{10000, " 10 GHz"}, {0.5, " 500 kHz"}, {0.001, " 1 kHz"}, {2.5, " 2.5 MHz"}};
  // Only the channel is set here, in MHz, and nothing refreshes the dialog by hand. The row has to
  // follow the channel's change by itself, for example 0.5 giving 500 kHz.
  for (const auto& f : freqs) {
    v.SetCableLossFrequency(f.mhz);
    EXPECT_EQ(Value(d, "Frequency"), f.text) << f.mhz;
  }
  v.SetCableLoss(0);
  EXPECT_EQ(Value(d, "CableLoss"), " 0 dB/m");
  v.SetVelocityFactor(1);
  EXPECT_EQ(Value(d, "Velocity"), " 1");
}

TEST_F(CableLoss, KeypadsInTheirUnitTablesAndTheChannelsLimits) {
  TRangeView& v = View();
  v.SetCableLossFrequency(1000);
  TCableLossFrm d(nullptr);
  d.show();
  struct Case {
    const char* row;
    bool label;  // the label panel pressed, else the value panel
    const char* caption;
    int kind, unit;
    const char* text;
    // A tag picks another unit for the typed number: 3 with 104 is stored as 3000 MHz, 500 with
    // 304 as 0.5, and 2000 with 404 as 0.002.
    int unitTag;  // -1: the keypad's own unit
    // A pointer to member lets one loop check whichever channel field the row edits.
    double TRangeView::*field;
    double stored;
    const char* shown;
  } cases[] = {
      {"Velocity", false, "Velocity", 5, 0, "0.7", -1, &TRangeView::VelocityFactor, 0.7, " 0.7"},
      {"Velocity", true, "Velocity", 5, 0, "0", -1, &TRangeView::VelocityFactor, 0.01, " 0.01"},
      {"Velocity", false, "Velocity", 5, 0, "2", -1, &TRangeView::VelocityFactor, 1.0, " 1"},
      {"CableLoss", false, "Cable Loss", 10, 0, "0.25", -1, &TRangeView::CableLoss, 0.25, " 0.25 dB/m"},
      {"CableLoss", true, "Cable Loss", 10, 0, "2000", -1, &TRangeView::CableLoss, 1000, " 1000 dB/m"},
      {"CableLoss", false, "Cable Loss", 10, 0, "-3", -1, &TRangeView::CableLoss, 0, " 0 dB/m"},
      {"Frequency", false, "Frequency", 0, 1, "250", -1, &TRangeView::CableLossFrequency, 250, " 250 MHz"},
      {"Frequency", true, "Frequency", 0, 1, "3", 104, &TRangeView::CableLossFrequency, 3000, " 3 GHz"},
      {"Frequency", false, "Frequency", 0, 1, "500", 304, &TRangeView::CableLossFrequency, 0.5, " 500 kHz"},
      {"Frequency", false, "Frequency", 0, 1, "2000", 404, &TRangeView::CableLossFrequency, 0.002, " 2 kHz"},
      {"Frequency", false, "Frequency", 0, 1, "20000", -1, &TRangeView::CableLossFrequency, 10000, " 10 GHz"},
      {"Frequency", false, "Frequency", 0, 1, "0", -1, &TRangeView::CableLossFrequency, 0.001, " 1 kHz"},
  };
  // The cases run in order on one channel and their values stay. The checks after the loop rely on
  // the last ones: the loss is left at 0 and the frequency at 0.001 MHz.
  for (const Case& c : cases) {
    TPad pad;
    // The script has to be queued before the click, because the keypad opens and is answered
    // inside MouseDown.
    KeypadEnters(c.text, &pad, c.unitTag);
    MouseDown(c.label ? Label(d, c.row) : ValuePanel(d, c.row));
    ASSERT_TRUE(AllScriptsRan()) << c.row;
    EXPECT_EQ(pad.Caption, c.caption);
    EXPECT_EQ(pad.Kind, c.kind) << c.caption;
    EXPECT_EQ(pad.Unit, c.unit) << c.caption;
    // A number out of range is still accepted and closes the keypad; the channel then clamps it,
    // as with velocity 2, which becomes 1.
    EXPECT_FALSE(pad.StayedOpen) << c.text;
    EXPECT_NEAR(v.*c.field, c.stored, 1e-12) << c.row << " " << c.text;
    EXPECT_EQ(Value(d, c.row), c.shown) << c.row << " " << c.text;
  }
  // The keypad shows the value held, in its unit (MHz for the frequency).
  TPad pad;
  KeypadCancels(&pad);
  MouseDown(ValuePanel(d, "Frequency"));
  // The keypad gives the bare number in MHz, although the row shows the same value as 1 kHz.
  EXPECT_EQ(pad.Shown, "0.001");
  // A text that is no number keeps the keypad open and the value.
  for (const char* bad : {"1e999", "abc", ""}) {
    TPad seen;
    KeypadEnters(bad, &seen);
    MouseDown(ValuePanel(d, "CableLoss"));
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_TRUE(seen.StayedOpen) << bad;
    EXPECT_EQ(v.CableLoss, 0) << bad;
  }
}

TEST_F(CableLoss, TheSwitchIsStoredAndShownAndWithTheTransformOffChangesNoValue) {
  TRangeView& v = View();
  TCableLossFrm d(nullptr);
  d.show();
  // With a loss of zero a correction would change nothing anyway, so a non-zero loss is needed for
  // the comparison of values to mean something.
  v.SetCableLoss(3);
  // Measured values to compare (a channel that never swept has none, and no
  // data equals nothing).
  ASSERT_NO_FATAL_FAILURE(SweepOnceAndHold());
  // Taken once the sweep is held, so that a later difference could only come from the switch and
  // not from new data.
  const std::vector<TComplex> before = Values();
  for (const TComplex& c : before) ASSERT_TRUE(std::isfinite(c.re)) << "no measured value";
  TLabelPanel* panels[] = {Label(d, "EnableCL"), ValuePanel(d, "EnableCL")};
  bool on = false;
  for (int i = 0; i < 4; ++i) {
    // The label and value panels take turns: the label's presses switch the correction on and the
    // value's switch it off, twice each.
    MouseDown(panels[i % 2]);
    on = !on;
    EXPECT_EQ(v.EnableCableLoss, on);
    EXPECT_EQ(Value(d, "EnableCL"), on ? " ON" : " OFF");
    EXPECT_FALSE(Trace().EnableTransform);
    EXPECT_EQ(Values(), before);
  }
  // The switch toggles in place, without opening a keypad or any other form.
  EXPECT_TRUE(Shown.empty());
}

TEST_F(CableLoss, TheCableTypeComesFromTheCableListEditorWhileTheDialogHides) {
  // The second cable lies outside the channel's limits in loss and frequency, so selecting it
  // shows 2000 stored as 1000 and 20000 as 10000.
  Cables->CableList = {{"RG58", 0.66, 0.5, 100}, {"Lossy", 0.2, 2000, 20000}};
  TRangeView& v = View();
  TCableLossFrm d(nullptr);
  d.show();
  struct Case {
    bool label;
    int row;       // the editor's list row selected (1-based)
    bool select;   // Select, else Cancel
    const char* type;
    double velocity, loss, mhz;
    const char* shownLoss;
  } cases[] = {
      {false, 1, true, "RG58", 0.66, 0.5, 100, " 0.5 dB/m"},
      // The channel clamps what the editor gives it.
      {true, 2, true, "Lossy", 0.2, 1000, 10000, " 1000 dB/m"},
      {false, 1, false, "Lossy", 0.2, 1000, 10000, " 1000 dB/m"},
  };
  // The order matters: the last case selects the first cable but cancels, and passes only if the
  // values of the second case are still held.
  for (const Case& c : cases) {
    bool hidden = false;
    QWidget* owner = nullptr;
    // This runs while the click below is still in progress, so it sees the dialog as it is with
    // the editor open. The results go to locals and are checked after the click returns.
    Expect("TCableEditFrm", [&](TDialogForm& f) {
      auto& e = dynamic_cast<TCableEditFrm&>(f);
      hidden = !d.isVisible();
      owner = f.Owner();
      e.sgList->SetRow(c.row);
      MouseDown(c.select ? e.btApply : e.btCancel);
    });
    MouseDown(c.label ? Label(d, "Cable") : ValuePanel(d, "Cable"));
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_TRUE(hidden);
    // The editor belongs to the main form and not to the dialog that opened it, which is hidden
    // meanwhile.
    EXPECT_EQ(owner, MainFrm);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(v.CableType, c.type);
    EXPECT_EQ(Value(d, "Cable"), std::string(" ") + c.type);
    EXPECT_NEAR(v.VelocityFactor, c.velocity, 1e-12);
    EXPECT_NEAR(v.CableLoss, c.loss, 1e-12);
    EXPECT_NEAR(v.CableLossFrequency, c.mhz, 1e-12);
    EXPECT_EQ(Value(d, "CableLoss"), c.shownLoss);
  }
  Grab(d, "cable-loss-after-select");
  // An exception inside the editor still brings the dialog back.
  Expect("TCableEditFrm", [&](TDialogForm&) { throw std::runtime_error("editor failed"); });
  // The exception is thrown during this click and must not get out of it, or the test would end
  // here before the checks below.
  MouseDown(ValuePanel(d, "Cable"));
  EXPECT_TRUE(AllScriptsRan());
  EXPECT_TRUE(d.isVisible());
}

TEST_F(CableLoss, WithoutTheKeypadTheNumberRowsDoNotReactWhileTheSwitchAndTheCableRowDo) {
  // Set before the dialog is built, so it applies for the dialog's whole life.
  ViewProperties->UseDigitalPanel = false;
  TRangeView& v = View();
  TCableLossFrm d(nullptr);
  d.show();
  // Copies of the channel's values before the six presses, to be compared exactly afterwards.
  const double velocity = v.VelocityFactor, loss = v.CableLoss, mhz = v.CableLossFrequency;
  for (const char* row : {"Velocity", "CableLoss", "Frequency"}) {
    MouseDown(Label(d, row));
    MouseDown(ValuePanel(d, row));
  }
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(v.VelocityFactor, velocity);
  EXPECT_EQ(v.CableLoss, loss);
  EXPECT_EQ(v.CableLossFrequency, mhz);
  MouseDown(ValuePanel(d, "EnableCL"));
  EXPECT_TRUE(v.EnableCableLoss);
  Expect("TCableEditFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TCableEditFrm&>(f).btCancel); });
  MouseDown(ValuePanel(d, "Cable"));
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(CableLoss, OkAndTheKeysCloseWithOne) {
  for (int k = 0; k < 4; ++k) {
    const int result = Run<TCableLossFrm>("TCableLossFrm", [k](TCableLossFrm& d) {
      if (k == 0) MouseDown(d.btOk);
      if (k == 1) Key(d, Qt::Key_Return);
      if (k == 2) Key(d, Qt::Key_Escape);
      if (k == 3) d.EscapeButtonClick();
    });
    // The Escape key closes with mrOk, just like Return and the Ok button; only the escape
    // button's click gives mrCancel.
    EXPECT_EQ(result, k == 3 ? mrCancel : mrOk) << k;
  }
}

}  // namespace
