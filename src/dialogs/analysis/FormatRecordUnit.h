#pragma once
// The record type picker of the sweep recorder: CSV, S1P or S2P files for
// the active channel's recorded sweeps. The choice is written straight
// into the channel window, without its change event.
#include "dialogs/ListPicker.h"

class TFormatRecordListFrm : public TListPickerFrm {
 public:
  explicit TFormatRecordListFrm(QWidget* owner);
};
