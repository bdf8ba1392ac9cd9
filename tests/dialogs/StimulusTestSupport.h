#pragma once
// What the tests of the stimulus dialogs share: the program on simulated
// analyzers of a model index (the indexes that start-up maps to others
// are set on the device module afterwards), the active channel's range,
// value texts by row name, and scripts for the numeric keypad.
#include <functional>
#include <string>

#include "DialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "app/MainForm.h"
#include "channel/Range.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/qt/EditBox.h"
#include "platform/qt/Panels.h"

namespace stimulus_test {

using namespace ovra::platform;

class StimulusTest : public dialog_test::DialogTest {
 protected:
  void TearDown() override {
    if (ViewProperties) ViewProperties->UseDigitalPanel = true;
    DialogTest::TearDown();
  }

  // The program with its model index set to model (also the indexes that
  // reading the settings replaces).
  void StartModel(int model) {
    StartOn(model == 2 || model == 4 || model == 8 ? 0 : model == 5 || model == 6 ? 7 : model);
    Device->ModelIndex = model;
  }

  static TMultyRange* Range() { return MainFrm->GetActiveRange(); }
  static TScanner* Scanner() { return GetScanner(); }

  // The value text of a row ("pn" + name + "Value").
  static std::string Value(const QWidget& form, const std::string& row) {
    auto* p = Child<TLabelPanel>(form, ("pn" + row + "Value").c_str());
    return p ? p->Caption() : "<no " + row + ">";
  }
  static QWidget* Panel(const QWidget& form, const std::string& name) {
    return Child<QWidget>(form, name.c_str());
  }

  // The next keypad: checks run first, then the text is entered on the
  // unit key (-1: the keypad's own unit) and applied.
  void KeypadEnters(const std::string& text, int unitTag = -1,
                    std::function<void(TDigitalKeyboardFrm&)> check = {}) {
    Expect("TDigitalKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      if (check) check(k);
      if (unitTag >= 0) k.SelectUnit(unitTag);
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
    });
  }
  void KeypadCancels(std::function<void(TDigitalKeyboardFrm&)> check = {}) {
    Expect("TDigitalKeyboardFrm", [=](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      if (check) check(k);
      MouseDown(k.btCancel);
    });
  }
};

}  // namespace stimulus_test
