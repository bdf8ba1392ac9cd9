#pragma once
// The trigger mode picker (Hold, Single, Continuous) of the Trigger
// dialog; shown only modally.
#include "dialogs/ListPicker.h"

class TTriggerListFrm : public TListPickerFrm {
 public:
  explicit TTriggerListFrm(QWidget* owner);
};
