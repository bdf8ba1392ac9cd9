#pragma once
// The Touchstone number format picker: real and imaginary part, magnitude
// and angle, or dB and angle, answered through the caller's integer
// (written on Ok only; a value outside the list opens on the first row).
// Shown only modally, by the trace recorder and the Touchstone save dialog.
#include <string>
#include <vector>

#include "dialogs/ListPicker.h"

// The format names, format 0 first (English; translated when shown).
extern const std::vector<std::string> kTouchstoneFormats;

class TTouchStoneListFrm : public TListPickerFrm {
 public:
  TTouchStoneListFrm(QWidget* owner, int* format);
  TTouchStoneListFrm(QWidget* owner, const TDialogRequest& request) : TTouchStoneListFrm(owner, request.Value) {}
};
