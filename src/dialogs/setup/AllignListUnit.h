#pragma once
// The marker read-out alignment picker: vertical, horizontal or none, for
// the active channel window.
#include "dialogs/ListPicker.h"

class TAllignListFrm : public TListPickerFrm {
 public:
  explicit TAllignListFrm(QWidget* owner);
};
