#pragma once
// The Kaiser window of the active trace's transform: minimum, normal or
// maximum (Beta 0, 6 or 13), applied by the picker itself.
#include "dialogs/ListPicker.h"

class TWindowListFrm : public TListPickerFrm {
 public:
  explicit TWindowListFrm(QWidget* owner);
};
