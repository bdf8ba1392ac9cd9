#pragma once
// The limit type picker of the limit table editor: OFF, Min (lower limit)
// or Max (upper limit), returned through the caller's integer (0, 1, 2).
// A type outside 0..2 (a limit file may hold one) selects the first row.
#include "dialogs/ListPicker.h"

class TLimitListFrm : public TListPickerFrm {
 public:
  TLimitListFrm(QWidget* owner, int* type);
  TLimitListFrm(QWidget* owner, const TDialogRequest& request) : TLimitListFrm(owner, request.Value) {}
};
