#pragma once
// The IF bandwidth picker of the active channel; its rows depend on the
// configured analyzer model.
#include <vector>

#include "dialogs/ListPicker.h"

class TIFBWListFrm : public TListPickerFrm {
 public:
  explicit TIFBWListFrm(QWidget* owner);

  // The bandwidths (Hz) the picker offers on a model index, row 0 first:
  // 100 kHz down to 10 Hz on 4..9, 30 kHz down to 10 Hz on the others.
  static std::vector<int> Bandwidths(int modelIndex);
};
