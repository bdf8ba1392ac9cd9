#pragma once
// The record type picker of the sweep recorder: CSV, S1P or S2P files for
// the active channel's recorded sweeps. The choice is written straight
// into the channel window, without its change event.
#include <string>
#include <vector>

#include "dialogs/ListPicker.h"

// The record type names, type 0 first.
extern const std::vector<std::string> kRecordTypes;

class TFormatRecordListFrm : public TListPickerFrm {
 public:
  explicit TFormatRecordListFrm(QWidget* owner);
};
