#pragma once
// The limit, ripple and cable dialog tests: the marker dialogs' fixture
// (the program held, channel 1 with 21 points from 100 to 300 MHz, its
// active trace in dB showing a known shape that crosses the limits below),
// the file chooser scripted, the grid read and clicked by cell.
//
//   point  0  1  2  3  4  5  6   7   8   9  10  11  12 13 14 15 16  17  18  19  20
//   MHz  100 ...                                                                300
//   dB   -10 -8 -6 -4 -2 -4 -8 -12 -16 -20 -16 -12 -8 -4  0 -4 -8 -10 -12 -14 -16
#include <string>
#include <vector>

#include "MarkerDialogTestSupport.h"
#include "dialogs/TableEditor.h"
#include "dialogs/analysis/DriveListUnit.h"
#include "platform/Paths.h"
#include "platform/qt/StringGrid.h"
#include "trace/LimitLine.h"

namespace limit_dialog_test {

using ovra::platform::TDialogForm;
using ovra::platform::TStringGrid;

class LimitDialogTest : public marker_dialog_test::MarkerDialogTest {
 protected:
  void TearDown() override {
    // The trace as a fresh one has it, for the next test's program.
    MarkerDialogTest::TearDown();
  }

  static TLimitLine& Limits() { return *Trace().LimitLine; }
  static TRippleLine& Ripples() { return *Trace().RippleLine; }

  // Limit segments (begin and end stimulus, begin and end response, type).
  static void SetLimits(const std::vector<LimitSegment>& segments) { Limits().Assign(segments); }
  static void SetRipples(const std::vector<RippleSegment>& segments) { Ripples().Assign(segments); }

  // Every text of the grid, row by row.
  static std::vector<std::vector<std::string>> Cells(const TStringGrid& g) {
    std::vector<std::vector<std::string>> all;
    for (int r = 0; r < g.RowCount(); ++r) {
      all.emplace_back();
      for (int c = 0; c < g.ColCount(); ++c) all.back().push_back(g.Cell(c, r));
    }
    return all;
  }
  static std::vector<std::string> Row(const TStringGrid& g, int r) {
    std::vector<std::string> row;
    for (int c = 0; c < g.ColCount(); ++c) row.push_back(g.Cell(c, r));
    return row;
  }
  // Selects a cell as a click does.
  static void Select(TTableEditorFrm& e, int col, int row) {
    e.sgList->SetRow(row);
    Click(e.sgList, e.sgList->CellRect(col, row).center());
  }
  // Double-clicks a cell (after selecting its row).
  static void Edit(TTableEditorFrm& e, int col, int row) {
    e.sgList->SetRow(row);
    DoubleClick(e.sgList, e.sgList->CellRect(col, row).center());
  }
  // Types a character on the grid.
  static void Type(TTableEditorFrm& e, int col, int row, char key) {
    Select(e, col, row);
    e.sgList->setFocus();
    QTest::keyClick(e.sgList, key);
  }

  // The next chooser: its caption and folder checked, the editor hidden,
  // the name typed, Ok (or Cancel when name is empty).
  void ChooserGives(const std::string& caption, const std::string& folder, const std::string& name,
                    QWidget* editor = nullptr) {
    Expect("TDriveListFrm", [=, this](TDialogForm& f) {
      auto& d = dynamic_cast<TDriveListFrm&>(f);
      if (editor) {
        EXPECT_FALSE(editor->isVisible());
      }
      EXPECT_EQ(d.TopPanel->Caption(), caption);
      EXPECT_EQ(d.Folder(), dir_.Path() + folder);
      if (name.empty()) {
        MouseDown(d.btCancel);
        return;
      }
      ASSERT_TRUE(d.SetTypedName(name));
      MouseDown(d.btOk);
    });
  }

  // The next keypad: notes what it showed, then enters the text on the unit
  // key (-1: its own unit) and applies it.
  struct TPad {
    std::string Caption, Shown;
    int Kind = -1, Unit = -1;
    bool StayedOpen = false;
  };
  void KeypadEnters(const std::string& text, TPad* seen = nullptr, int unitTag = -1) {
    Expect("TDigitalKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      if (seen) {
        seen->Caption = k.TopPanel->Caption();
        seen->Shown = k.Text();
        seen->Kind = k.ValueKind();
        seen->Unit = k.CallerUnitIndex();
      }
      if (unitTag >= 0) k.SelectUnit(unitTag);
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
      if (seen) seen->StayedOpen = k.ModalResult() == 0;
      // A keypad left open by a bad text is closed for the test.
      if (k.ModalResult() == 0) MouseDown(k.btCancel);
    });
  }
  void KeypadCancels(TPad* seen = nullptr) {
    Expect("TDigitalKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      if (seen) {
        seen->Caption = k.TopPanel->Caption();
        seen->Shown = k.Text();
        seen->Kind = k.ValueKind();
        seen->Unit = k.CallerUnitIndex();
      }
      MouseDown(k.btCancel);
    });
  }

  std::string Folder(const std::string& name) const { return dir_.Path() + name + "/"; }
};

}  // namespace limit_dialog_test
