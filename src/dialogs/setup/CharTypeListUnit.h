#pragma once
// The characterization picker of the automatic calibration module:
// Factory or User 1 to 3, applied to the module by the picker itself.
#include "dialogs/ListPicker.h"

class TCharTypeFrm : public TListPickerFrm {
 public:
  explicit TCharTypeFrm(QWidget* owner);
};
