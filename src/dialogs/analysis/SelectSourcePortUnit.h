#pragma once
// The port picker: one of the sixteen analyzer ports, returned through the
// caller's integer (0-based), written only on Ok.
#include "dialogs/ListPicker.h"

class TSourcePortFrm : public TListPickerFrm {
 public:
  TSourcePortFrm(QWidget* owner, int* port);
  TSourcePortFrm(QWidget* owner, const TDialogRequest& request) : TSourcePortFrm(owner, request.Value) {}
};
