#pragma once
// The data math picker of the active trace: "OFF" first, then the four
// operations with the memory. The trace keeps "OFF" while it has no
// memory of a matching sweep, and the picker shows the trace's reason.
#include <optional>
#include <string>

#include "dialogs/ListPicker.h"

class TDataMathListFrm : public TListPickerFrm {
 public:
  explicit TDataMathListFrm(QWidget* owner);
};

// The translated name of a data math code (0 "Data / Mem" .. 3
// "Data + Mem", 4 "OFF"); nothing for another code.
std::optional<std::string> DataMathText(int code);
