#pragma once
// The peak polarity of the active marker's peak searches: positive,
// negative or both.
#include "dialogs/ListPicker.h"

class TPeakPolarityListFrm : public TListPickerFrm {
 public:
  explicit TPeakPolarityListFrm(QWidget* owner);
};
