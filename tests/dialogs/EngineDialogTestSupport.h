#pragma once
// What the tests of the measurement engine's dialogs share: the program
// on one to sixteen simulated analyzers of a model index, the scanner,
// picker scripts, and geometry checks in rows of the display metrics.
#include <string>

#include "StimulusTestSupport.h"
#include "dialogs/ListPicker.h"
#include "platform/qt/StringGrid.h"

namespace engine_dialog_test {

using namespace ovra::platform;

class EngineDialogTest : public stimulus_test::StimulusTest {
 protected:
  // The program on analyzers simulated as the model (the indexes start-up
  // maps to others are set on the device module afterwards).
  void StartModel(int model, int analyzers = 1) {
    StartOn(model == 2 || model == 4 || model == 8 ? 0 : model == 5 || model == 6 ? 7 : model, analyzers);
    Device->ModelIndex = model;
  }
  // The program sweeping continuously on every analyzer.
  void StartSweeping(int model = 1, int analyzers = 1) {
    StartModel(model, analyzers);
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
    ASSERT_TRUE(SweepsMore(1));
  }

  static int G() { return 6; }
  static int FH() { return ViewProperties->FieldHeight; }
  // The height of a form of n rows, caption and buttons included.
  static int RowsHeight(int n) { return n * FH() + (n + 1) * G(); }

  // The rows of a picker's list, in order.
  static std::vector<std::string> Rows(const TListPickerFrm& p) {
    std::vector<std::string> rows;
    for (int i = 0; i < p.sgList->RowCount(); ++i) rows.push_back(p.sgList->Cell(0, i));
    return rows;
  }
  // The next picker of the class: checks first, then the row selected and
  // applied (-1: cancelled).
  void PickerChooses(const std::string& formClass, int row, std::function<void(TListPickerFrm&)> check = {}) {
    Expect(formClass, [=](TDialogForm& f) {
      auto& p = dynamic_cast<TListPickerFrm&>(f);
      if (check) check(p);
      if (row < 0) {
        MouseDown(p.btCancel);
        return;
      }
      p.sgList->SetRow(row);
      MouseDown(p.btApply);
    });
  }
};

}  // namespace engine_dialog_test
