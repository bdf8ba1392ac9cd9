#pragma once
// The format picker: the seventeen display formats of the active trace
// (the last row is the cable loss, format 17). The list scrolls: six rows
// show, with the scroll track and drag scrolling.
#include "dialogs/ListPicker.h"

class TFormatListFrm : public TListPickerFrm {
 public:
  explicit TFormatListFrm(QWidget* owner);
};
