#pragma once
// What the tests of the Port Extension and Auto Extension Port dialogs
// share: the calibration dialogs' rig (simulated analyzers of model 1, one
// port each), a cable of known delay and loss ending in an open or a short
// to present on a port, the numeric keypad scripted, and the program's
// timers run on its clock.
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "CalDialogTestSupport.h"
#include "app/DigitalKeyboardUnit.h"
#include "dialogs/ListPicker.h"
#include "platform/qt/EditBox.h"
#include "platform/usbsim/SimDut.h"

namespace port_extension_test {

using namespace cal_dialog_test;

// A line of one-way delay (s) and loss (dB) ending in a termination: what
// a port extension is for. Its reflection is S21 S12 gamma.
class TSimCableEnd : public ovra::usbsim::ISimOnePort {
 public:
  TSimCableEnd(double delaySeconds, double lossDb, TComplex gamma) : line_(delaySeconds, lossDb), gamma_(gamma) {}
  TComplex Reflection(double fMHz) const override {
    return ovra::usbsim::SimInputReflection(line_.S(fMHz), gamma_);
  }

 private:
  ovra::usbsim::TSimThru line_;
  TComplex gamma_;
};

inline std::shared_ptr<const ovra::usbsim::ISimOnePort> CableEnd(double delay, double lossDb, double gamma) {
  return std::make_shared<TSimCableEnd>(delay, lossDb, TComplex{gamma, 0.0});
}

class PortExtensionTest : public CalDialogTest {
 protected:
  // What the last scripted keypad showed.
  struct TKeypadSeen {
    bool Ran = false;
    std::string Caption;
    int Kind = -1, Unit = -1;
    std::string Initial;  // the edit's text at open
    bool StayedOpen = false;  // Apply left it open (it was cancelled then)
  };
  // The next keypad gets text typed and applied (cancelled when it stays
  // open).
  TKeypadSeen* ExpectKeypad(const std::string& text) {
    seen_ = std::make_unique<TKeypadSeen>();
    TKeypadSeen* seen = seen_.get();
    Expect("TDigitalKeyboardFrm", [seen, text](TDialogForm& f) {
      auto& k = dynamic_cast<TDigitalKeyboardFrm&>(f);
      seen->Ran = true;
      seen->Caption = k.TopPanel->Caption();
      seen->Kind = k.ValueKind();
      seen->Unit = k.CallerUnitIndex();
      seen->Initial = k.CommonEdit->Text();
      k.CommonEdit->SetText(text);
      MouseDown(k.btApply);
      if (k.ModalResult() == mrNone) {
        seen->StayedOpen = true;
        MouseDown(k.btCancel);
      }
    });
    return seen;
  }
  // What the last scripted list picker saw at open.
  struct TPickerSeen {
    bool OwnerHidden = false;  // the dialog that opened it was hidden
    int Selected = -1;         // its selected row
    int Rows = -1;
  };
  // The next list picker of the class gets row chosen and applied (-1:
  // cancelled); owner is the dialog that opens it.
  TPickerSeen* ExpectPick(const std::string& formClass, const QWidget& owner, int row) {
    picked_ = std::make_unique<TPickerSeen>();
    TPickerSeen* seen = picked_.get();
    Expect(formClass, [seen, &owner, row](TDialogForm& f) {
      auto& picker = dynamic_cast<TListPickerFrm&>(f);
      seen->OwnerHidden = !owner.isVisible();
      seen->Selected = picker.GetSelectedRow();
      seen->Rows = picker.sgList->RowCount();
      if (row < 0) {
        picker.PressCancel();
        return;
      }
      picker.sgList->SetRow(row);
      picker.PressApply();
    });
    return seen;
  }
  // Runs the program's timers for ms milliseconds of its clock.
  void RunTimers(int ms) {
    for (int t = 0; t < ms; t += 10) {
      Clock.AdvanceMs(10);
      FireDueTimers();
    }
  }

 private:
  std::unique_ptr<TKeypadSeen> seen_;
  std::unique_ptr<TPickerSeen> picked_;
};

}  // namespace port_extension_test
