// The calibration kit list and the kit editor on a running program: the
// list's rows, selection, Ok and double-click (an empty user kit keeps the
// selection), Edit Cal Kit, the scroll track and drag scrolling; the
// editor's eighteen rows with their conversions, the delay unit and the
// media over all four standards, the permittivity keypad, the typed first
// key, the Touchstone row, Use Database Std, Restore and Erase, and .ckd
// save and load with the files that cannot be read or written.
#include <QFile>

#include <unistd.h>

#include <cmath>

#include "CalDialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "app/VirtualKeyboardUnit.h"
#include "calkit/CalKit.h"
#include "calkit/CalKitFiles.h"
#include "dialogs/analysis/DriveListUnit.h"
#include "dialogs/setup/CalKitListUnit.h"
#include "dialogs/setup/EditCalKitUnit.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace cal_dialog_test;

constexpr int kFirstUserKit = 31;

class CalKitDialogs : public CalDialogTest {
 protected:
  static TCalKits& Kits() { return *CalKitsModule->Kits; }
  static TCalKit& KitAt(int i) { return Kits().Kit(i); }

  // The next chooser: caption and kind checked, the name typed, Ok.
  // The next chooser: caption and the extension of its file kind
  // checked, the name typed in the kind's folder, Ok.
  void ChooserGives(const std::string& caption, const std::string& name, const std::string& extension = "") {
    Expect("TDriveListFrm", [=](TDialogForm& f) {
      auto& d = dynamic_cast<TDriveListFrm&>(f);
      EXPECT_EQ(d.TopPanel->Caption(), caption);
      if (!extension.empty()) {
        EXPECT_EQ(d.Extension(), extension);
      }
      ASSERT_TRUE(d.SetTypedName(name));
      MouseDown(d.btOk);
    });
  }
  void KeyboardGives(const std::string& text) {
    Expect("TVirtualKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TVirtualKeyboardFrm&>(f);
      k.CommonEdit->SetText(text);
      k.Apply();
    });
  }
  void KeypadEnters(const std::string& text, std::function<void(TDigitalKeyboardFrm&)> check = {}) {
    Expect("TDigitalKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      if (check) check(k);
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
    });
  }
  static void SelectCell(TCalKitFrm& e, int col, int row) {
    e.sgList->SetRow(row);
    e.sgList->SetCol(col);
  }
  // Counts the kit module's change events.
  int Changes() const { return changes_; }
  void CountChanges() {
    auto chained = CalKitsModule->OnChange;
    CalKitsModule->OnChange = [this, chained](void* sender) {
      ++changes_;
      if (chained) chained(sender);
    };
  }

 private:
  int changes_ = 0;
};

// --- The kit list ---------------------------------------------------------------------------

TEST_F(CalKitDialogs, TheListShowsEveryKitWithTheSelectedOneSelected) {
  StartRig();
  Kits().SelectKit(2);
  TCalKitListFrm l(nullptr);
  EXPECT_EQ(l.TopPanel->Caption(), "Calibration Kits");
  ASSERT_EQ(l.sgList->RowCount(), Kits().Count());
  EXPECT_EQ(l.sgList->ColCount(), 3);
  EXPECT_EQ(l.GetSelectedRow(), 2);
  for (int i : {0, 2, kFirstUserKit}) {
    EXPECT_EQ(l.sgList->Cell(0, i), std::to_string(i + 1));
    EXPECT_EQ(l.sgList->Cell(1, i), KitAt(i).Label);
    EXPECT_EQ(l.sgList->Cell(2, i), KitAt(i).Description);
  }
  EXPECT_EQ(l.btEdit->Caption(), "Edit Cal Kit");
  const int G = 6, FH = ViewProperties->FieldHeight;
  const int number = TDialogFrame::ButtonTextWidth(" 55 "), label = TDialogFrame::HWidth(14);
  EXPECT_EQ(l.width(), number + label + TDialogFrame::HWidth(43) + 6 + 2 * G + 12);
  EXPECT_EQ(l.height(), 5 * G + 9 * FH);
  EXPECT_EQ(l.sgList->height(), 6 * FH + 1);
  EXPECT_EQ(l.sgList->ColWidth(0), number + 6);
  EXPECT_EQ(l.sgList->ColWidth(1), label + 6);
  EXPECT_EQ(l.sgList->ColWidth(2), l.sgList->width() - number - label - 12);
  // Fifty kits in six rows: the scroll track shows.
  EXPECT_GT(l.VScrollBar->height(), 0);
  EXPECT_GT(l.VScrollShape->height(), 0);
  l.show();
  Grab(l, "calkit-list");
}

TEST_F(CalKitDialogs, OkAndDoubleClickSelectAndAnEmptyUserKitKeepsTheSelection) {
  StartRig();
  ASSERT_TRUE(KitAt(kFirstUserKit).Label.empty());
  struct Row {
    const char* what;
    int row;
    bool doubleClick;
    int selected;
  } rows[] = {
      {"Ok on kit 4", 3, false, 3},
      {"a double-click on kit 2", 1, true, 1},
      {"Ok on an empty user kit", kFirstUserKit, false, 1},
      {"a double-click on an empty user kit", kFirstUserKit + 2, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TCalKitListFrm l(nullptr);
    Expect("TCalKitListFrm", [&](TDialogForm& f) {
      auto& list = dynamic_cast<TCalKitListFrm&>(f);
      list.sgList->SetRow(row.row);
      if (row.doubleClick)
        DoubleClick(list.sgList, list.sgList->CellRect(1, row.row).center());
      else
        MouseDown(list.btOk);
    });
    EXPECT_EQ(l.ShowModal(), mrOk);
    EXPECT_EQ(Kits().ActiveKitIndex, row.selected);
  }
  // Cancel and Escape select nothing.
  TCalKitListFrm l(nullptr);
  Expect("TCalKitListFrm", [&](TDialogForm& f) {
    dynamic_cast<TCalKitListFrm&>(f).sgList->SetRow(5);
    Key(f, Qt::Key_Escape);
  });
  EXPECT_EQ(l.ShowModal(), mrCancel);
  EXPECT_EQ(Kits().ActiveKitIndex, 1);
}

TEST_F(CalKitDialogs, EditCalKitOpensTheEditorOnTheSelectedRowAndTheListShowsItsEdits) {
  StartRig();
  TCalKitListFrm l(nullptr);
  l.show();
  l.sgList->SetRow(kFirstUserKit);
  bool hidden = false;
  Expect("TCalKitFrm", [&](TDialogForm& f) {
    auto& e = dynamic_cast<TCalKitFrm&>(f);
    hidden = !l.isVisible();
    EXPECT_EQ(e.KitIndex(), kFirstUserKit);
    KeyboardGives("My Kit");
    MouseDown(Child<QWidget>(e, "pnLabelValue"));
    e.PressOk();
  });
  MouseDown(l.btEdit);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(l.isVisible());
  EXPECT_EQ(KitAt(kFirstUserKit).Label, "My Kit");
  EXPECT_EQ(l.sgList->Cell(1, kFirstUserKit), "My Kit");
  EXPECT_EQ(l.GetSelectedRow(), kFirstUserKit);
  // Now labelled, the user kit can be selected.
  l.PressOk();
  EXPECT_EQ(Kits().ActiveKitIndex, kFirstUserKit);
}

TEST_F(CalKitDialogs, TheListScrollsByItsThumbAndByDragging) {
  StartRig();
  Kits().SelectKit(0);
  TCalKitListFrm l(nullptr);
  l.show();
  EXPECT_EQ(l.sgList->TopRow(), 0);
  // The thumb dragged to the end of the track shows the last rows.
  l.Scroller->ThumbDown();
  l.Scroller->ThumbMove(l.sgList->geometry().bottom() + 100);
  l.Scroller->ThumbUp();
  EXPECT_EQ(l.sgList->TopRow(), Kits().Count() - 6);
  // Dragging the list up by more than 10 pixels scrolls one row back.
  l.Scroller->ListDown(50);
  l.Scroller->ListMove(38);
  l.Scroller->ListUp();
  EXPECT_EQ(l.sgList->TopRow(), Kits().Count() - 7);
  Grab(l, "calkit-list-scrolled");
}

// --- The kit editor ---------------------------------------------------------------------------

TEST_F(CalKitDialogs, TheEditorShowsEighteenRowsOfFourStandardsWithTheirConversions) {
  StartRig();
  const int index = kFirstUserKit + 1;
  TCalKit& kit = KitAt(index);
  kit.Label = "Test";
  TCalStd& open = kit.StdAt(kSlotOpen);
  open.Name = "OPEN";
  open.C0 = 49.43e-15;
  open.C1 = -310.1e-27;
  open.C2 = 23.17e-36;
  open.C3 = -0.16e-45;
  open.L0 = 2.5e-12;
  open.L1 = 1.5e-24;
  open.L2 = 3e-33;
  open.L3 = -4e-42;
  open.OffsetDelay = 3.3356e-12;
  open.OffsetZ0 = 50;
  open.OffsetLoss = 2.2e9;
  open.Fmin = 0;
  open.Fmax = 18e9;
  open.HWRatio = 0.5;
  TCalKitFrm e(nullptr, index);
  EXPECT_EQ(e.TopPanel->Caption(), "Calibration Kit Editor");
  ASSERT_EQ(e.sgList->RowCount(), 18);
  ASSERT_EQ(e.sgList->ColCount(), 5);
  EXPECT_EQ(e.sgList->FixedCols, 1);
  struct Row {
    int row;
    const char* label;
    const char* open;
  } rows[] = {
      {0, "Standard Type", "OPEN"},        {1, "C0 [e-15 F]", "49.43"},
      {2, "C1 [e-27 F/Hz]", "-310.1"},     {3, "C2 [e-36 F/Hz^2]", "23.17"},
      {4, "C3 [e-45 F/Hz^3]", "-0.16"},    {5, "L0 [e-12 H]", "2.5"},
      {6, "L1 [e-24 H/Hz]", "1.5"},        {7, "L2 [e-33 H/Hz^2]", "3"},
      {8, "L3 [e-42 H/Hz^3]", "-4"},       {9, "Offset Delay [ps]", "3.336"},
      {10, "Offset Z0 [Ohm]", "50"},       {11, "Offset Loss [GOhm/s]", "2.2"},
      {12, "Touchstone File", ""},         {13, "Use Database Std", "OFF"},
      {14, "F min, [MHz]", "0"},           {15, "F max, [MHz]", "18000"},
      {16, "Media", "Coaxial"},            {17, "H/W", "0.5"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(e.sgList->Cell(0, row.row), row.label) << row.row;
    EXPECT_EQ(e.sgList->Cell(2, row.row), row.open) << row.row;
  }
  EXPECT_EQ(Label(e, "Label"), " Label");
  EXPECT_EQ(Value(e, "Label"), " Test");
  EXPECT_EQ(Value(e, "DelayUnit"), " Seconds");
  EXPECT_EQ(Label(e, "Epsilon"), " Offset Permittivity");
  const int G = 6, FH = ViewProperties->FieldHeight, col = TDialogFrame::HWidth(13);
  EXPECT_EQ(e.width(), TDialogFrame::HWidth(20) + 4 * col + 2 * G);
  EXPECT_EQ(e.height(), 7 * G + 11 * FH);
  EXPECT_EQ(e.sgList->ColWidth(1), col);
  EXPECT_EQ(e.sgList->ColWidth(0), e.sgList->width() - 4 * col);
  EXPECT_EQ(e.btRestore->Caption(), "Erase Cal Kit");
  EXPECT_TRUE(e.btRestore->isEnabled());
  e.show();
  Grab(e, "calkit-editor");
}

TEST_F(CalKitDialogs, KeypadRowsHandTheirValuesToTheSettersWithTheRowsConversion) {
  StartRig();
  const int index = kFirstUserKit;
  TCalStd& load = KitAt(index).StdAt(kSlotLoad);
  struct Row {
    int row;
    const char* typed;
    std::function<double()> read;
    double expected;
  } rows[] = {
      {1, "12.5", [&] { return load.C0; }, 12.5e-15},  {2, "-3", [&] { return load.C1; }, -3e-27},
      {3, "4", [&] { return load.C2; }, 4e-36},         {4, "5", [&] { return load.C3; }, 5e-45},
      {5, "6", [&] { return load.L0; }, 6e-12},         {6, "7", [&] { return load.L1; }, 7e-24},
      {7, "8", [&] { return load.L2; }, 8e-33},         {8, "9", [&] { return load.L3; }, 9e-42},
      {9, "10", [&] { return load.OffsetDelay; }, 10e-12}, {10, "75", [&] { return load.OffsetZ0; }, 75},
      {10, "1e9", [&] { return load.OffsetZ0; }, 10000},  // clamped by the setter
      {11, "1.5", [&] { return load.OffsetLoss; }, 1.5e9}, {14, "100", [&] { return load.Fmin; }, 100e6},
      {15, "6000", [&] { return load.Fmax; }, 6e9},      {17, "0.25", [&] { return load.HWRatio; }, 0.25},
  };
  TCalKitFrm e(nullptr, index);
  e.show();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.row);
    SelectCell(e, 3, row.row);
    std::string caption;
    KeypadEnters(row.typed, [&](TDigitalKeyboardFrm& k) { caption = k.TopPanel->Caption(); });
    e.EditCell();
    EXPECT_EQ(caption, e.sgList->Cell(0, row.row));
    EXPECT_NEAR(row.read(), row.expected, std::fabs(row.expected) * 1e-12);
    EXPECT_EQ(e.sgList->Cell(3, row.row), TCalKitFrm::NumberText(e.GetCellValue(row.row, 2)));
  }
  EXPECT_TRUE(AllScriptsRan());
  // A typed digit opens the keypad, which receives it as its first key.
  SelectCell(e, 1, 5);
  QString seen;
  Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
    auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
    seen = QString::fromStdString(k.Text());
    MouseDown(k.btApply);
  });
  e.sgList->setFocus();
  QTest::keyClick(e.sgList, '5');
  EXPECT_EQ(seen, "5");
  EXPECT_NEAR(KitAt(index).StdAt(kSlotShort).L0, 5e-12, 1e-24);
  // With UseDigitalPanel off no keypad opens and the key goes nowhere.
  ViewProperties->UseDigitalPanel = false;
  Shown.clear();
  QTest::keyClick(e.sgList, '7');
  EXPECT_TRUE(Shown.empty());
  EXPECT_NEAR(KitAt(index).StdAt(kSlotShort).L0, 5e-12, 1e-24);
  // ... but the permittivity opens it all the same, for all four standards.
  KeypadEnters("2.2", [](TDigitalKeyboardFrm& k) { EXPECT_EQ(k.TopPanel->Caption(), " Offset Permittivity"); });
  MouseDown(Child<QWidget>(e, "pnEpsilonValue"));
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(KitAt(index).StdAt(k).OffsetEpsilon, 2.2) << k;
  EXPECT_EQ(Value(e, "Epsilon"), " 2.2");
  KeypadEnters("0.5");  // kept within 1 .. 1000000
  MouseDown(Child<QWidget>(e, "pnEpsilon"));
  EXPECT_DOUBLE_EQ(KitAt(index).StdAt(3).OffsetEpsilon, 1.0);
}

TEST_F(CalKitDialogs, DelayUnitAndMediaSwitchAllFourStandardsAndTheirLabels) {
  StartRig();
  const int index = kFirstUserKit;
  for (int k = 0; k < 4; ++k) KitAt(index).StdAt(k).OffsetDelay = 3.3356e-12 * (k + 1);
  TCalKitFrm e(nullptr, index);
  EXPECT_EQ(e.sgList->Cell(1, 9), "3.336");
  EXPECT_EQ(e.sgList->Cell(0, 9), "Offset Delay [ps]");
  MouseDown(Child<QWidget>(e, "pnDelayUnitValue"));
  EXPECT_EQ(Value(e, "DelayUnit"), " Meters");
  EXPECT_EQ(e.sgList->Cell(0, 9), "Offset Delay [mm]");
  for (int k = 0; k < 4; ++k) {
    const TCalStd& s = KitAt(index).StdAt(k);
    EXPECT_EQ(s.OffsetUnit, 1) << k;
    EXPECT_EQ(e.sgList->Cell(k + 1, 9),
              TCalKitFrm::NumberText(std::floor(s.GetOffsetDelay() * 1000 * 1000 + 0.5) * 0.001));
  }
  // The keypad edits millimetres now.
  SelectCell(e, 2, 9);
  KeypadEnters("25");
  e.EditCell();
  EXPECT_NEAR(KitAt(index).StdAt(1).GetOffsetDelay(), 0.025, 1e-12);
  EXPECT_EQ(e.sgList->Cell(2, 9), "25");
  MouseDown(Child<QWidget>(e, "pnDelayUnit"));
  EXPECT_EQ(KitAt(index).StdAt(3).OffsetUnit, 0);
  // Media: a double-click in any column switches all four.
  SelectCell(e, 4, 16);
  DoubleClick(e.sgList, e.sgList->CellRect(4, 16).center());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(KitAt(index).StdAt(k).StdMedia, 1) << k;
    EXPECT_EQ(e.sgList->Cell(k + 1, 16), "Waveguide");
  }
  EXPECT_EQ(e.sgList->Cell(0, 14), "F cut off, [MHz]");
  e.EditCell();
  EXPECT_EQ(KitAt(index).StdAt(0).StdMedia, 0);
  EXPECT_EQ(e.sgList->Cell(0, 14), "F min, [MHz]");
}

TEST_F(CalKitDialogs, TheTouchstoneRowLoadsDataOrSaysTheFileIsInvalid) {
  StartRig();
  const int index = kFirstUserKit;
  const std::string folder = dir_.Path() + "Touchstone/";
  ovra::platform::ForceDirectories(folder);
  Write(folder + "open.s1p", "# MHz S RI R 50\n100 1 0\n200 0.99 -0.01\n300 0.98 -0.02\n");
  Write(folder + "line_with_a_long_name.s2p",
        "# MHz S RI R 50\n100 0 0 1 0 1 0 0 0\n200 0 0 0.9 0 0.9 0 0 0\n");
  Write(folder + "broken.s1p", "this is not touchstone\n");
  // A copy cut short inside the last number of its last line.
  Write(folder + "cut.s1p", "# MHz S RI R 50\n100 1 0\n200 0.99 -1.5e");
  TCalKitFrm e(nullptr, index);
  e.show();
  struct Row {
    const char* what;
    int col;
    const char* file;
    const char* extension;  // of the chooser's file kind: 0 one-port, 4 two-port
    bool loaded;
    std::string why;  // what the reader says of a file that gives no data
  } rows[] = {
      {"a one-port file on the Open", 2, "open.s1p", ".s1p", true, ""},
      {"a two-port file on the Thru", 4, "line_with_a_long_name.s2p", ".s2p", true, ""},
      {"an invalid file on the Short", 1, "broken.s1p", ".s1p", false,
       "\"" + folder + "broken.s1p\" has the option line \"this is not touchstone\" (line 1), not \"# <unit> S <format> R "
       "<impedance>\""},
      {"a cut file on the Short", 1, "cut.s1p", ".s1p", false,
       "'-1.5e' is not a valid floating point value (line 3 of \"" + folder + "cut.s1p\")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Boxes.Messages.clear();
    SelectCell(e, row.col, 12);
    ChooserGives("Load Touchstone File", row.file, row.extension);
    e.EditCell();
    const TCalStd& s = KitAt(index).StdAt(row.col - 1);
    EXPECT_EQ(s.IsDataBased(), row.loaded);
    EXPECT_EQ(e.sgList->Cell(row.col, 13), row.loaded ? "ON" : "OFF");
    if (row.loaded) {
      EXPECT_TRUE(Boxes.Messages.empty());
      EXPECT_EQ(e.sgList->Cell(row.col, 12), TCalKitFrm::ShortTouchstoneName(s.TouchstoneFile));
    } else {
      EXPECT_EQ(Boxes.Messages, std::vector<std::string>{"Invalid Touchstone File Format!\n" + row.why});
      EXPECT_EQ(Boxes.Titles.back(), "");
      EXPECT_TRUE(s.TouchstoneFile.empty());
    }
  }
  EXPECT_EQ(e.sgList->Cell(2, 12), "open.s1p");
  // A chosen file that does not exist does nothing.
  Boxes.Messages.clear();
  SelectCell(e, 2, 12);
  ChooserGives("Load Touchstone File", "missing.s1p");
  e.EditCell();
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_TRUE(KitAt(index).StdAt(kSlotOpen).IsDataBased());
  // Use Database Std toggles while the standard has data, and cannot be
  // switched on without.
  SelectCell(e, 2, 13);
  e.EditCell();
  EXPECT_EQ(e.sgList->Cell(2, 13), "OFF");
  e.EditCell();
  EXPECT_EQ(e.sgList->Cell(2, 13), "ON");
  SelectCell(e, 1, 13);
  e.EditCell();
  EXPECT_EQ(e.sgList->Cell(1, 13), "OFF");
  Grab(e, "calkit-editor-touchstone");
}

TEST_F(CalKitDialogs, TouchstoneNamesAreShortenedDownToThreeCharacters) {
  StartRig();
  const int limit = TDialogFrame::ButtonTextWidth("HHHHHHHHHHH..");
  EXPECT_EQ(TCalKitFrm::ShortTouchstoneName("/a/b/open.s1p"), "open.s1p");
  const std::string s = TCalKitFrm::ShortTouchstoneName("/x/WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.s2p");
  EXPECT_LT(TDialogFrame::ButtonTextWidth(s), limit);
  EXPECT_EQ(s.substr(s.size() - 2), "..");
  // However long the name, it is shortened in passes that stop at three
  // characters.
  EXPECT_GE(TCalKitFrm::ShortTouchstoneName("/x/" + std::string(400, 'W')).size(), 3u);
}

TEST_F(CalKitDialogs, RestoreAndEraseAreEnabledOnlyForAChangedKitAndAnnounceTheirWork) {
  StartRig();
  CountChanges();
  // A built-in kit at its defaults: Restore, disabled.
  TCalKitFrm built(nullptr, 0);
  EXPECT_EQ(built.btRestore->Caption(), "Restore Cal Kit");
  EXPECT_FALSE(built.btRestore->isEnabled());
  built.btRestoreMouseDown();
  EXPECT_EQ(Changes(), 0);
  // One coefficient changed: enabled; Restore brings the defaults back.
  const double c0 = KitAt(0).StdAt(kSlotOpen).C0;
  SelectCell(built, 2, 1);
  KeypadEnters("77");
  built.EditCell();
  EXPECT_TRUE(built.btRestore->isEnabled());
  const int before = Changes();
  MouseDown(built.btRestore);
  EXPECT_DOUBLE_EQ(KitAt(0).StdAt(kSlotOpen).C0, c0);
  EXPECT_FALSE(built.btRestore->isEnabled());
  EXPECT_GT(Changes(), before);
  // A standard's name typed in the editor is announced too.
  SelectCell(built, 1, 0);
  KeyboardGives("SHORT-X");
  const int beforeName = Changes();
  built.EditCell();
  EXPECT_EQ(KitAt(0).StdAt(kSlotShort).Name, "SHORT-X");
  EXPECT_EQ(built.sgList->Cell(1, 0), "SHORT-X");
  EXPECT_GT(Changes(), beforeName);
  // Erase of the selected user kit selects kit 0.
  KitAt(kFirstUserKit).SetLabel("Mine");
  Kits().SelectKit(kFirstUserKit);
  ASSERT_EQ(Kits().ActiveKitIndex, kFirstUserKit);
  TCalKitFrm user(nullptr, kFirstUserKit);
  EXPECT_EQ(user.btRestore->Caption(), "Erase Cal Kit");
  ASSERT_TRUE(user.btRestore->isEnabled());
  user.show();
  Grab(user, "calkit-editor-user");
  MouseDown(user.btRestore);
  EXPECT_TRUE(KitAt(kFirstUserKit).Label.empty());
  EXPECT_EQ(Kits().ActiveKitIndex, 0);
  EXPECT_FALSE(user.btRestore->isEnabled());
  // Outside English mode the captions are the fixed Russian texts.
  LangModule->EnglishMode = false;
  user.Refresh();
  built.Refresh();
  EXPECT_EQ(user.btRestore->Caption(), "\u0421\u0442\u0435\u0440\u0435\u0442\u044C \u043A\u043E\u043C\u043F\u043B\u0435\u043A\u0442 \u043C\u0435\u0440");
  EXPECT_EQ(built.btRestore->Caption(),
            "\u0412\u043E\u0441\u0441\u0442\u0430\u043D\u043E\u0432\u0438\u0442\u044C \u043A\u043E\u043C\u043F\u043B"
            "\u0435\u043A\u0442 \u043C\u0435\u0440");
  LangModule->EnglishMode = true;
}

TEST_F(CalKitDialogs, SaveAndLoadCkdFilesThroughTheChooser) {
  StartRig();
  const int index = kFirstUserKit;
  KitAt(index).SetLabel("Saved");
  KitAt(index).StdAt(kSlotLoad).C0 = 1.5e-15;
  TCalKitFrm e(nullptr, index);
  e.show();
  const std::string folder = dir_.Path() + "CalKit/";
  ovra::platform::ForceDirectories(folder);
  // A new name without extension gets ".ckd".
  ChooserGives("Save Cal Kit", "mine", ".ckd");
  MouseDown(e.btSave);
  ASSERT_TRUE(ovra::platform::FileExists(folder + "mine.ckd"));
  EXPECT_TRUE(Boxes.Questions.empty());
  // The same name again: the question shows the name as chosen; No keeps
  // the file.
  const std::string before = ovra::test::ReadFileBytes(folder + "mine.ckd");
  KitAt(index).SetLabel("Changed");
  Boxes.Answer = ovra::platform::IMessageBoxes::No;
  ChooserGives("Save Cal Kit", "mine");
  MouseDown(e.btSave);
  ASSERT_EQ(Boxes.Questions.size(), 1u);
  EXPECT_EQ(Boxes.Questions[0], "mine already exist.\n\rDo you want to replace it?");
  EXPECT_EQ(Boxes.Titles.back(), "");
  EXPECT_EQ(ovra::test::ReadFileBytes(folder + "mine.ckd"), before);
  // Load reads it back into the kit.
  ChooserGives("Load Cal Kit", "mine.ckd", ".ckd");
  MouseDown(e.btLoad);
  EXPECT_EQ(KitAt(index).Label, "Saved");
  EXPECT_EQ(Value(e, "Label"), " Saved");
  // A file the kit module cannot read: a message, the kit unchanged.
  KitAt(index).SetLabel("Kept");
  const std::string unreadable = folder + "locked.ckd";
  Write(unreadable, "[CalKit]\r\nName=Other\r\n");
  QFile::setPermissions(QString::fromStdString(unreadable), QFileDevice::Permissions());
  Boxes.Messages.clear();
  ChooserGives("Load Cal Kit", "locked.ckd");
  MouseDown(e.btLoad);
  if (::access(unreadable.c_str(), R_OK) != 0) {  // root reads any file
    ASSERT_EQ(Boxes.Messages.size(), 1u);
    EXPECT_NE(Boxes.Messages[0].find("locked.ckd"), std::string::npos);
    EXPECT_EQ(KitAt(index).Label, "Kept");
  }
  // A file that cannot be written: a message, the old file unchanged.
  const std::string blocked = folder + "dir.ckd";
  ovra::platform::ForceDirectories(blocked);
  Boxes.Messages.clear();
  Boxes.Answer = ovra::platform::IMessageBoxes::Yes;
  ChooserGives("Save Cal Kit", "dir.ckd");
  MouseDown(e.btSave);
  ASSERT_EQ(Boxes.Messages.size(), 1u);
  EXPECT_NE(Boxes.Messages[0].find("dir.ckd"), std::string::npos);
  EXPECT_TRUE(ovra::platform::DirectoryExists(blocked));
}

}  // namespace
