#pragma once
// The automatic calibration kind picker: Full 1-Port, One Path 2-Port and
// Full 2-Port, selected from the calibration module's automatic kind, the
// chosen kind written into the caller's integer on Ok.
#include "dialogs/ListPicker.h"

class TECalTypeFrm : public TListPickerFrm {
 public:
  TECalTypeFrm(QWidget* owner, int* kind);
  TECalTypeFrm(QWidget* owner, const TDialogRequest& request) : TECalTypeFrm(owner, request.Value) {}
};
