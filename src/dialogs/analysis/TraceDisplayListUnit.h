#pragma once
// The picker of what the active trace shows: data, memory, both or
// nothing. The rows are decided when the picker is made: a trace with a
// memory gets the four of them, a trace without one only "Data" and "OFF".
// A row applies the value it showed; the trace refuses the memory rows
// once its memory is gone meanwhile, and stays as it was.
#include <optional>
#include <string>

#include "dialogs/ListPicker.h"

class TTraceDisplayListFrm : public TListPickerFrm {
 public:
  explicit TTraceDisplayListFrm(QWidget* owner);
  // Whether the picker offers the memory rows.
  bool WithMemory() const { return FWithMemory; }

 private:
  bool FWithMemory = false;
};

// The translated name of a display mode (0 "Data", 1 "Memory",
// 2 "Data && Memory", 3 "OFF"), as a caption shows it ("&&" is one "&");
// nothing for another mode.
std::optional<std::string> TraceDisplayText(int mode);
// A caption's text as shown: "&&" stands for a single "&".
std::string ShownCaption(const std::string& text);
