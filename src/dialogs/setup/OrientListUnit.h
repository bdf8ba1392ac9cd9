#pragma once
// The orientation picker of a module port: AUTO, then the module's ports
// (A to D for a four-port module and while none is open, A and B for a
// two-port one); the chosen row is written into the caller's integer.
#include "dialogs/ListPicker.h"

class TOrientListFrm : public TListPickerFrm {
 public:
  TOrientListFrm(QWidget* owner, int* selection);
  TOrientListFrm(QWidget* owner, const TDialogRequest& request) : TOrientListFrm(owner, request.Value) {}
};
