#pragma once
// The trigger source picker of the Trigger dialog: Internal, External and
// Bus on the analyzers with a trigger input, Internal and Bus on the
// others. Shown only modally.
#include <vector>

#include "dialogs/ListPicker.h"

class TTriggerSourceListFrm : public TListPickerFrm {
 public:
  explicit TTriggerSourceListFrm(QWidget* owner);

  // The sources the picker offers on a model index, row 0 first.
  static std::vector<int> Sources(int modelIndex);
};
