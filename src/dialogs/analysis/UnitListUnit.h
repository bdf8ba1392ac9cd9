#pragma once
// The frequency unit picker of Touchstone files: Hz, kHz, MHz or GHz,
// answered through the caller's integer (written on Ok only; a value
// outside the list opens on the first row). Modal from a dialog; a
// modeless one goes when it loses activation.
#include <string>
#include <vector>

#include "dialogs/ListPicker.h"

// The unit names, unit 0 first (English; translated when shown).
extern const std::vector<std::string> kTouchstoneUnits;

class TUnitListFrm : public TListPickerFrm {
 public:
  TUnitListFrm(QWidget* owner, int* unit);
  TUnitListFrm(QWidget* owner, const TDialogRequest& request) : TUnitListFrm(owner, request.Value) {}
};
