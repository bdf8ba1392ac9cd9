#pragma once
// The print colour picker of the Print dialog: full colours, grey scale or
// black and white for the screen images, written into the main window's
// option. It takes no keys.
#include "dialogs/ListPicker.h"

class TPrintColorListFrm : public TListPickerFrm {
 public:
  explicit TPrintColorListFrm(QWidget* owner);
};
