#pragma once
// The transition of the active marker's target searches: positive,
// negative or both.
#include "dialogs/ListPicker.h"

class TTargetTransitionFrm : public TListPickerFrm {
 public:
  explicit TTargetTransitionFrm(QWidget* owner);
};
