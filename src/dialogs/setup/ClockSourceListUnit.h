#pragma once
// The reference source picker of the System dialog: Internal, External
// and Linked. Shown only modally.
#include "dialogs/ListPicker.h"

class TClockSourceListFrm : public TListPickerFrm {
 public:
  explicit TClockSourceListFrm(QWidget* owner);
};
