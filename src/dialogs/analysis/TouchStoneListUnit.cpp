/*
 * Lets the user pick one of three number formats by row index, through an integer the caller owns.
 */
#include "dialogs/analysis/TouchStoneListUnit.h"

#include "app/DialogFactory.h"

OVRA_REGISTER_DIALOG(TTouchStoneListFrm);

// The recorder dialog looks up its format text in this same table, so the order fixes the stored
// numbers.
const std::vector<std::string> kTouchstoneFormats = {"Real-Imaginary", "Magnitude-Angle", "dB-Angle"};

TTouchStoneListFrm::TTouchStoneListFrm(QWidget* owner, int* format) : TListPickerFrm("TTouchStoneListFrm", owner) {
  Build({.Caption = "Touchstone Format",
         .Rows = kTouchstoneFormats,
         .Target = format,
         .Fallback = 0,
         .ModalOnly = true});
}
