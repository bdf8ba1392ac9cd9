#pragma once
// The hold picker of the active trace: off, maximum or minimum hold.
#include <optional>
#include <string>

#include "dialogs/ListPicker.h"

class THoldTypeListFrm : public TListPickerFrm {
 public:
  explicit THoldTypeListFrm(QWidget* owner);
};

// The translated name of a hold type (0 "OFF", 1 "Maximum", 2 "Minimum");
// nothing for another value.
std::optional<std::string> HoldTypeText(int holdType);
