#pragma once
// The sweep type picker of the active channel (linear, logarithmic,
// segment) with the Reverse Scan toggle, which acts at once.
#include "dialogs/ListPicker.h"

class TSweepTypeListFrm : public TListPickerFrm {
 public:
  explicit TSweepTypeListFrm(QWidget* owner);

 protected:
  void LayoutExtras(int offset, int width) override;
};
