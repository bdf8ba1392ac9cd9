// The Conversion dialog and its function picker on a running program: the
// switch and the function of the active trace independent of each other,
// the function text by type (the prefix alone outside the table), the
// picker modal only, opened on the trace's row (the first for a type
// outside the table), Enter applying and Escape cancelling, and the dialog
// re-read by the trace's change event.
#include "LimitDialogTestSupport.h"
#include "dialogs/analysis/ConversionListUnit.h"
#include "dialogs/analysis/ConversionUnit.h"

namespace {

using namespace limit_dialog_test;
using namespace ovra::platform;

class Conversion : public LimitDialogTest {
 protected:
  void TearDown() override {
    if (MainFrm && MainFrm->GetActiveMeasurement()) {
      Trace().SetConversionOn(false);
      Trace().ConversionType = 0;
    }
    LimitDialogTest::TearDown();
  }
};

TEST_F(Conversion, RowsCaptionsAndLayout) {
  TConversionFrm d(nullptr);
  EXPECT_EQ(d.TopPanel->Caption(), "Conversion");
  ASSERT_NE(Child<TLabelPanel>(d, "pnConversionState"), nullptr);
  EXPECT_EQ(Child<TLabelPanel>(d, "pnConversionState")->Caption(), " Conversion");
  EXPECT_EQ(Label(d, "Function")->Caption(), " Function");
  EXPECT_EQ(Value(d, "Conversion"), " OFF");
  EXPECT_EQ(Value(d, "Function"), " Impedance Z");
  EXPECT_EQ(d.btOk->Caption(), "Ok");
  ASSERT_NE(d.EscapeButton, nullptr);
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  EXPECT_EQ(d.width(), TDialogFrame::DialogWidth());
  EXPECT_EQ(d.height(), 5 * G + 4 * FH);
  EXPECT_LT(Child<TLabelPanel>(d, "pnConversionState")->y(), Label(d, "Function")->y());
  EXPECT_LT(Label(d, "Function")->y(), d.btOk->y());
  d.show();
  Grab(d, "conversion");
}

TEST_F(Conversion, EitherPanelOfTheSwitchTogglesItAndTheFunctionKeepsItsText) {
  Trace().SetConversionType(1);
  TConversionFrm d(nullptr);
  d.show();
  TLabelPanel* panels[] = {Child<TLabelPanel>(d, "pnConversionState"), ValuePanel(d, "Conversion")};
  bool on = false;
  for (int i = 0; i < 4; ++i) {
    MouseDown(panels[i % 2]);
    on = !on;
    EXPECT_EQ(Trace().ConversionOn, on);
    EXPECT_EQ(Value(d, "Conversion"), on ? " ON" : " OFF");
    EXPECT_EQ(Trace().ConversionType, 1);
    EXPECT_EQ(Value(d, "Function"), " Admittance Y");
  }
  EXPECT_TRUE(Shown.empty());
  // A change through the trace's setter reaches the open dialog.
  Trace().SetConversionOn(true);
  EXPECT_EQ(Value(d, "Conversion"), " ON");
  Trace().SetConversionType(3);
  EXPECT_EQ(Value(d, "Function"), " Conjugation");
}

TEST_F(Conversion, TheFunctionTextByTypeAndThePrefixAloneOutsideTheTable) {
  const struct {
    int type;
    const char* text;
  } cases[] = {{0, " Impedance Z"}, {1, " Admittance Y"}, {2, " Inverse 1/S"}, {3, " Conjugation"},
               {4, " "},            {-1, " "},           {1000, " "}};
  TConversionFrm d(nullptr);
  for (const auto& c : cases) {
    // As a state file may leave it.
    Trace().ConversionType = c.type;
    d.Refresh();
    EXPECT_EQ(Value(d, "Function"), c.text) << c.type;
    // Never a name left from the type before.
    Trace().ConversionType = 2;
    d.Refresh();
  }
}

TEST_F(Conversion, ThePickerAppliesTheChosenFunctionWithoutSwitchingTheConversionOn) {
  TConversionFrm d(nullptr);
  d.show();
  struct Case {
    int type;           // the trace's type at opening
    int selectedAtOpen; // the row the picker opens on
    const char* action; // "apply row n", "enter", "escape", "cancel"
    int row;
    int expected;
  } cases[] = {
      {0, 0, "apply", 2, 2},  {2, 2, "apply", 1, 1}, {3, 3, "enter", 0, 3},   {1, 1, "escape", 3, 1},
      {2, 2, "cancel", 0, 2}, {7, 0, "apply", 3, 3}, {-5, 0, "escape", 0, -5}, {9, 0, "enter", 0, 0},
  };
  for (const Case& c : cases) {
    Trace().ConversionType = c.type;
    d.Refresh();
    bool hidden = false;
    int result = -1;
    Expect("TConversionListFrm", [&](TDialogForm& f) {
      auto& p = dynamic_cast<TConversionListFrm&>(f);
      hidden = !d.isVisible();
      EXPECT_EQ(p.GetSelectedRow(), c.selectedAtOpen) << c.type;
      EXPECT_EQ(p.sgList->TopRow(), 0);
      const std::string action = c.action;
      if (action == "apply") {
        p.sgList->SetRow(c.row);
        MouseDown(p.btApply);
      } else if (action == "enter") {
        Key(p, Qt::Key_Return);
      } else if (action == "escape") {
        Key(p, Qt::Key_Escape);
      } else {
        MouseDown(p.btCancel);
      }
      result = p.ModalResult();
      // Closing never releases it: it is shown modally only.
      EXPECT_FALSE(p.Released());
    });
    MouseDown(ValuePanel(d, "Function"));
    ASSERT_TRUE(AllScriptsRan());
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(d.isVisible());
    const std::string action = c.action;
    EXPECT_EQ(result, action == "apply" || action == "enter" ? mrOk : mrCancel) << c.type << " " << c.action;
    EXPECT_EQ(Trace().ConversionType, c.expected) << c.type << " " << c.action;
    EXPECT_FALSE(Trace().ConversionOn);
    EXPECT_EQ(Value(d, "Function"), ConversionFunctionText(c.expected));
  }
  // The label panel opens it too.
  Expect("TConversionListFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TConversionListFrm&>(f).btCancel); });
  MouseDown(Label(d, "Function"));
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(Conversion, ThePickerShowsItsFourRowsAtOnce) {
  TConversionListFrm p(nullptr);
  EXPECT_EQ(p.TopPanel->Caption(), "Conversion");
  ASSERT_EQ(p.sgList->RowCount(), 4);
  const char* rows[] = {"Impedance Z", "Admittance Y", "Inverse 1/S", "Conjugation"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.sgList->Cell(0, i), rows[i]);
  EXPECT_EQ(p.btCancel->Caption(), "Cancel");
  EXPECT_EQ(p.btApply->Caption(), "Ok");
  EXPECT_TRUE(p.ModalOnly());
  const int G = TDialogFrame::Gap(), FH = TDialogFrame::FieldHeight();
  EXPECT_EQ(p.height(), 4 * G + 6 * FH);
  EXPECT_EQ(p.width(), TDialogFrame::PickerWidth());
  EXPECT_TRUE(p.VScrollBar == nullptr || p.VScrollBar->geometry().isEmpty());
  p.show();
  Grab(p, "conversion-list");
}

}  // namespace
