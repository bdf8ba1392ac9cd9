#pragma once
// The frequency adjust period picker of the Device List dialog: the
// period of the automatic reference frequency adjustment (OFF, 3 to 300
// seconds). It takes no keys and is never drawn translucent.
#include "dialogs/ListPicker.h"

class TRefAdjustFrm : public TListPickerFrm {
 public:
  explicit TRefAdjustFrm(QWidget* owner);
};
