#pragma once
// The span method picker of the automatic port extension: current span,
// user span or active marker, returned through the caller's integer.
#include "dialogs/ListPicker.h"

class TMethodListFrm : public TListPickerFrm {
 public:
  TMethodListFrm(QWidget* owner, int* method);
  TMethodListFrm(QWidget* owner, const TDialogRequest& request) : TMethodListFrm(owner, request.Value) {}
};
