#pragma once
// The calibration type picker of the Calibration dialog: the six kinds,
// selected from the calibration module's kind, the chosen code written
// into the caller's integer on Ok.
#include "dialogs/ListPicker.h"

class TCalTypeFrm : public TListPickerFrm {
 public:
  TCalTypeFrm(QWidget* owner, int* kind);
  TCalTypeFrm(QWidget* owner, const TDialogRequest& request) : TCalTypeFrm(owner, request.Value) {}
};
