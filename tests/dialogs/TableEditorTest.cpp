// The table-editor base on a small table of its own: edits started by a
// double-click or a typed key (which reaches a keypad as its first key, and
// nothing else), the keyboard and custom cells, the row moving down, Add,
// Delete and Clear without a question, save with the extension and the
// replace question, recall of a name that is not there.
#include <QPointer>

#include <optional>

#include "DialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "app/VirtualKeyboardUnit.h"
#include "dialogs/TableEditor.h"
#include "dialogs/analysis/DriveListUnit.h"
#include "platform/Paths.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/StringGrid.h"

namespace {

using namespace ovra::platform;
using dialog_test::DialogTest;

// A table of (name, value) rows: column 1 the name on the keyboard, column
// 2 the value on the keypad, column 3 a custom action.
class TTestTableFrm : public TTableEditorFrm {
 public:
  // Names and Values have in-class values, so they are filled before this body runs.
  // LayoutControls places all five buttons and btOk, so it must not run before they exist; Finish
  // therefore comes last.
  explicit TTestTableFrm(QWidget* owner) : TTableEditorFrm("TTestTableFrm", owner, TKeys::OkOnly) {
    SetCaption("Test Table");
    btAdd = MakeButton("btAdd", "Add", [this] {
      // The new row goes below the selected one. GetSelectedRow counts table entries from 0, so
      // the third of three rows gives 2 + 1 = 3 and appends. The clamp keeps the position valid
      // for an empty table, where only 0 is allowed.
      const int at = std::clamp(GetSelectedRow() + 1, 0, static_cast<int>(Names.size()));
      Names.insert(Names.begin() + at, "new");
      Values.insert(Values.begin() + at, 0);
      TableChanged();
    });
    btDel = MakeButton("btDel", "Delete", [this] {
      const int r = GetSelectedRow();
      // An empty table still shows a blank row that can be selected, so the index has to be
      // checked before erasing.
      if (r < 0 || r >= static_cast<int>(Names.size())) return;
      Names.erase(Names.begin() + r);
      Values.erase(Values.begin() + r);
      TableChanged();
    });
    btClear = MakeButton("btClear", "Clear", [this] {
      Names.clear();
      Values.clear();
      TableChanged();
    });
    btSave = MakeButton("btSave", "Save", [this] {
      // The callback only records the path and writes no file. Question is read at each click, so
      // a test can change it between two saves.
      SaveThroughChooser("Save Limit Table", 7, [this](const std::string& path) { Written.push_back(path); }, Question);
    });
    btRecall = MakeButton("btRecall", "Recall", [this] {
      RecallThroughChooser("Restore Limit Table", 7, [this](const std::string& path) { Read.push_back(path); });
    });
    MakeOk();
    sgList->SetColCount(4);
    Finish();
  }
  void RefreshValues() override {
    const int n = static_cast<int>(Names.size());
    // One row is the header and at least one more is kept: 3 entries give 4 rows, none gives
    // max(2, 1) = 2.
    sgList->SetRowCount(std::max(2, n + 1));
    // Row 1 remains when the table is empty, so its old text has to be cleared here. With entries
    // present the loop fills it again.
    for (int c = 1; c < 4; ++c) sgList->SetCell(c, 1, "");
    for (int i = 0; i < n; ++i) {
      sgList->SetCell(0, i + 1, std::to_string(i + 1));
      sgList->SetCell(1, i + 1, Names[static_cast<size_t>(i)]);
      sgList->SetCell(2, i + 1, std::to_string(Values[static_cast<size_t>(i)]));
    }
  }
  void LayoutControls() override {
    const int w = DialogWidth();
    SizeWindow(w, 8 * FieldHeight() + 5 * Gap());
    PlaceCaption(w);
    int row = 2;
    const TRect g = LayoutListGrid(sgList, &row, 5, w);
    SetBounds(sgList, g);
    // The integer division can leave up to three pixels of the grid's width unused.
    for (int c = 0; c < 4; ++c) sgList->SetColWidth(c, g.Width() / 4);
    // Both button rows are placed from the grid's bottom edge, three cells to a row, so they move
    // with the grid.
    SetBounds(btAdd, GetDialogCellRectOffset(g.Bottom, 1, w, 1, 3, 0));
    SetBounds(btDel, GetDialogCellRectOffset(g.Bottom, 1, w, 2, 3, 0));
    SetBounds(btClear, GetDialogCellRectOffset(g.Bottom, 1, w, 3, 3, 0));
    SetBounds(btSave, GetDialogCellRectOffset(g.Bottom, 2, w, 1, 3, 0));
    SetBounds(btRecall, GetDialogCellRectOffset(g.Bottom, 2, w, 2, 3, 0));
    SetBounds(btOk, GetDialogCellRectOffset(g.Bottom, 2, w, 3, 3, 0));
  }
  // Grid row 0 is the header, so row r edits entry r - 1. The header, the blank row of an empty
  // table and the number column get an empty editor. The lambdas keep the index by value and are
  // valid only as long as that entry exists.
  TCellEditor CellEditor(int col, int row) override {
    const int i = row - 1;
    if (i < 0 || i >= static_cast<int>(Names.size())) return {};
    if (col == 1)
      return {.Kind = TCellEditor::Keyboard,
              .GetText = [this, i] { return Names[static_cast<size_t>(i)]; },
              .SetText = [this, i](const std::string& t) { Names[static_cast<size_t>(i)] = t; }};
    if (col == 2)
      return {.Kind = TCellEditor::Keypad,
              .Value = {.Caption = "Value", .ValueKind = 5, .Get = [this, i] { return Values[static_cast<size_t>(i)]; },
                         .Set = [this, i](double v) { Values[static_cast<size_t>(i)] = TruncToInt(v); }},
              .MoveDown = true};
    if (col == 3) return {.Kind = TCellEditor::Custom, .Run = [this] { ++Custom; }};
    return {};
  }
  // Names and Values run in parallel: RefreshValues takes its count from Names and reads Values
  // with the same index, so a row must always be added to or removed from both.
  std::vector<std::string> Names{"a", "b", "c"};
  std::vector<int> Values{1, 2, 3};
  std::vector<std::string> Written, Read;
  int Custom = 0;
  TQuestionName Question = TQuestionName::AsChosen;
  TSoftButton *btAdd, *btDel, *btClear, *btSave, *btRecall;
};

class TableEditor : public DialogTest {
 protected:
  void TearDown() override {
    // One test leaves the digital panel off and ViewProperties is shared, so it is switched on
    // again for the tests that follow. The pointer may be null here.
    if (ViewProperties) ViewProperties->UseDigitalPanel = true;
    DialogTest::TearDown();
  }
  // The click on the cell is what chooses the column; SetRow sets the row alone.
  static void Select(TTestTableFrm& t, int col, int row) {
    t.sgList->SetRow(row);
    Click(t.sgList, t.sgList->CellRect(col, row).center());
  }
  static void Type(TTestTableFrm& t, char c) {
    // The previous case may have opened a dialog over the table, so the grid is given the focus
    // again before the key.
    t.sgList->setFocus();
    QTest::keyClick(t.sgList, c);
  }
};

TEST_F(TableEditor, ATypedKeyReachesTheKeypadAsItsFirstKeyAndNothingElse) {
  TTestTableFrm t(nullptr);
  t.show();
  // Both the point and the comma open the keypad with "0.". The last four cases open no keypad:
  // the panel is switched off, the number column is not editable, x is no keypad key, and column 1
  // opens the keyboard instead.
  struct Case {
    char key;
    bool panel;
    int col;
    bool keypad;
    const char* shown;  // the keypad's text as it opens
  } cases[] = {{'5', true, 2, true, "5"},   {'-', true, 2, true, "-"},  {'.', true, 2, true, "0."},
               {',', true, 2, true, "0."},  {'5', false, 2, false, ""}, {'7', true, 0, false, ""},
               {'x', true, 2, false, ""},   {'9', true, 1, false, ""}};
  for (const auto& c : cases) {
    ViewProperties->UseDigitalPanel = c.panel;
    Select(t, c.col, 1);
    // Cleared after the selecting click, so the list holds only what the typed key opens.
    Shown.clear();
    std::string seen;
    // A script is queued only where the keypad should open; one left over would fail the check at
    // the end of the test.
    if (c.keypad)
      Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
        auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
        // The text is read before anything is pressed, so it is exactly what the typed key
        // produced.
        seen = k.Text();
        MouseDown(k.btCancel);
      });
    if (c.col == 1 && c.key == '9')
      Expect("TVirtualKeyboardFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TVirtualKeyboardFrm&>(f).btCancel); });
    const std::vector<std::string> before = t.Names;
    Type(t, c.key);
    EXPECT_EQ(seen, c.shown) << c.key << c.col;
    EXPECT_EQ(!Shown.empty() && Shown[0] == "TDigitalKeyboardFrm", c.keypad) << c.key << c.col;
    // The key never comes back to the table.
    EXPECT_EQ(t.Names, before);
  }
  EXPECT_TRUE(AllScriptsRan());
}

TEST_F(TableEditor, ADoubleClickEditsTheCellAndTheRowMovesDownAfterTheKeypad) {
  TTestTableFrm t(nullptr);
  t.show();
  // The keypad: value written, the next row selected (not past the last).
  for (int row : {1, 3}) {
    // The keypad hands over 42.9 and the table's setter cuts it to 42, the value expected in both
    // the data and the grid.
    Expect("TDigitalKeyboardFrm", [&](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      k.CommonEdit->SetText("42.9");
      MouseDown(k.btApply);
    });
    t.sgList->SetRow(row);
    DoubleClick(t.sgList, t.sgList->CellRect(2, row).center());
    EXPECT_EQ(t.Values[static_cast<size_t>(row - 1)], 42);
    EXPECT_EQ(t.sgList->Cell(2, row), "42");
    // From row 1 the selection moves to 2; row 3 is the last, so it stays there.
    EXPECT_EQ(t.sgList->Row(), row == 3 ? 3 : row + 1);
    EXPECT_FALSE(t.Scroller->ListHeld());
  }
  // The keyboard: written only on Apply, the editor hidden meanwhile.
  bool hidden = false;
  // Whether the editor is hidden can only be seen while the keyboard is open. The flag starts as
  // false, so the later check also fails if the script never ran.
  Expect("TVirtualKeyboardFrm", [&](TDialogForm& f) {
    hidden = !t.isVisible();
    auto& k = dynamic_cast<TVirtualKeyboardFrm&>(f);
    k.CommonEdit->SetText("renamed");
    MouseDown(k.btApply);
  });
  t.sgList->SetRow(2);
  DoubleClick(t.sgList, t.sgList->CellRect(1, 2).center());
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(t.isVisible());
  EXPECT_EQ(t.Names[1], "renamed");
  EXPECT_EQ(t.sgList->Cell(1, 2), "renamed");
  // The custom cell, the number column and the header.
  DoubleClick(t.sgList, t.sgList->CellRect(3, 2).center());
  EXPECT_EQ(t.Custom, 1);
  Shown.clear();
  DoubleClick(t.sgList, t.sgList->CellRect(0, 2).center());
  // Row 0 is the header. EditCell is called directly here, and the refusal comes from the empty
  // editor returned for that row.
  t.sgList->SetRow(0);
  t.EditCell();
  EXPECT_TRUE(Shown.empty());
  // With the digital panel off a keypad cell opens nothing.
  ViewProperties->UseDigitalPanel = false;
  DoubleClick(t.sgList, t.sgList->CellRect(2, 2).center());
  EXPECT_TRUE(Shown.empty());
  Grab(t, "table-editor");
}

TEST_F(TableEditor, AddDeleteAndClearActAtOnceWithoutAQuestion) {
  TTestTableFrm t(nullptr);
  t.show();
  t.sgList->SetRow(3);
  MouseDown(t.btAdd);
  // Row 3 was selected, so the new entry lands behind "c"; with the header this makes five rows.
  EXPECT_EQ(t.Names, (std::vector<std::string>{"a", "b", "c", "new"}));
  EXPECT_EQ(t.sgList->RowCount(), 5);
  t.sgList->SetRow(1);
  MouseDown(t.btDel);
  EXPECT_EQ(t.Names, (std::vector<std::string>{"b", "c", "new"}));
  MouseDown(t.btClear);
  EXPECT_TRUE(t.Names.empty());
  // An empty table shows one blank row; Delete then does nothing.
  EXPECT_EQ(t.sgList->RowCount(), 2);
  EXPECT_EQ(t.sgList->Cell(1, 1), "");
  MouseDown(t.btDel);
  EXPECT_TRUE(Boxes.Questions.empty());
  EXPECT_TRUE(Boxes.Errors.empty());
}

TEST_F(TableEditor, SaveAddsTheExtensionAndReplacesOnlyAfterYes) {
  StartOn();
  const std::string limit = dir_.Path() + "Limit/";
  ForceDirectories(limit);
  // The content does not matter, only that old.lim exists and so brings up the question.
  Write(limit + "old.lim", "x");
  TTestTableFrm t(nullptr);
  t.show();
  // A name without an extension gets .lim before the file is looked for, so "old" meets old.lim.
  // The question then names the file as typed or with its extension, depending on the mode. A name
  // that has an extension keeps it: old.lim is not extended twice, and new.txt stays as it is.
  struct Case {
    std::string typed;
    TTableEditorFrm::TQuestionName question;
    IMessageBoxes::TAnswer answer;
    std::string written;  // "" none
    std::string asked;    // "" no question
  } cases[] = {
      {"fresh", TTableEditorFrm::TQuestionName::AsChosen, IMessageBoxes::No, limit + "fresh.lim", ""},
      {"old", TTableEditorFrm::TQuestionName::AsChosen, IMessageBoxes::No, "", "old"},
      {"old", TTableEditorFrm::TQuestionName::WithExtension, IMessageBoxes::Yes, limit + "old.lim", "old.lim"},
      {"old.lim", TTableEditorFrm::TQuestionName::AsChosen, IMessageBoxes::Yes, limit + "old.lim", "old.lim"},
      {"new.txt", TTableEditorFrm::TQuestionName::AsChosen, IMessageBoxes::No, limit + "new.txt", ""},
  };
  for (const auto& c : cases) {
    t.Written.clear();
    Boxes.Questions.clear();
    // The answer has to be set before the save, since the question comes up while the press on
    // Save is still being handled.
    Boxes.Answer = c.answer;
    t.Question = c.question;
    Expect("TDriveListFrm", [&](TDialogForm& f) {
      auto& d = dynamic_cast<TDriveListFrm&>(f);
      EXPECT_EQ(d.TopPanel->Caption(), "Save Limit Table");
      EXPECT_EQ(d.Folder(), dir_.Path() + "Limit");
      // The table gives way to the chooser while it is open and must be back once the save is
      // over.
      EXPECT_FALSE(t.isVisible());
      ASSERT_TRUE(d.SetTypedName(c.typed));
      MouseDown(d.btOk);
    });
    MouseDown(t.btSave);
    EXPECT_TRUE(t.isVisible());
    // Answering No must leave this list empty, which shows that the callback runs only after the
    // question has been settled.
    EXPECT_EQ(t.Written, c.written.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.written})
        << c.typed;
    if (c.asked.empty()) {
      EXPECT_TRUE(Boxes.Questions.empty()) << c.typed;
    } else {
      ASSERT_EQ(Boxes.Questions.size(), 1u) << c.typed;
      EXPECT_EQ(Boxes.Questions[0], c.asked + " already exist.\n\rDo you want to replace it?");
      EXPECT_EQ(Boxes.Titles.back(), "");
    }
  }
  // Cancel in the chooser: nothing written, nothing asked.
  t.Written.clear();
  Expect("TDriveListFrm", [&](TDialogForm& f) { MouseDown(dynamic_cast<TDriveListFrm&>(f).btCancel); });
  MouseDown(t.btSave);
  EXPECT_TRUE(t.Written.empty());
}

TEST_F(TableEditor, RecallReadsOnlyANameThatExistsAndRefreshesEitherWay) {
  StartOn();
  const std::string limit = dir_.Path() + "Limit/";
  ForceDirectories(limit);
  Write(limit + "there.lim", "x");
  TTestTableFrm t(nullptr);
  t.show();
  // The first name has no file and the second does. Both passes share one table, so it grows to
  // four rows and then to five.
  for (const std::string name : {"missing.lim", "there.lim"}) {
    Expect("TDriveListFrm", [&](TDialogForm& f) {
      auto& d = dynamic_cast<TDriveListFrm&>(f);
      EXPECT_EQ(d.TopPanel->Caption(), "Restore Limit Table");
      ASSERT_TRUE(d.SetTypedName(name));
      MouseDown(d.btOk);
    });
    // A row added outside the form, with its value: the refresh reads both.
    t.Names.push_back("grown");
    t.Values.push_back(0);
    MouseDown(t.btRecall);
    // The last grid row equals the number of names because row 0 is the header. Finding the new
    // row there in both passes shows that the refresh does not depend on a file having been read.
    EXPECT_EQ(t.sgList->Cell(1, static_cast<int>(t.Names.size())), "grown");
  }
  // A single entry after two recalls: the missing name never reached the callback, and no error
  // box told of it either.
  EXPECT_EQ(t.Read, std::vector<std::string>{limit + "there.lim"});
  EXPECT_TRUE(Boxes.Errors.empty());
}

}  // namespace
