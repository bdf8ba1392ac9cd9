#pragma once
// The reference of the bandwidth search: the maximum, the active marker or
// the minimum of the active trace.
#include "dialogs/ListPicker.h"

class TSearchRefListFrm : public TListPickerFrm {
 public:
  explicit TSearchRefListFrm(QWidget* owner);
};
