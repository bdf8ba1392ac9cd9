#pragma once
// The trigger out mode picker of the trigger output dialog: the moment of
// the sweep at which the output pulses. Shown only modally.
#include "dialogs/ListPicker.h"

class TExtTriggerModeFrm : public TListPickerFrm {
 public:
  explicit TExtTriggerModeFrm(QWidget* owner);
};
