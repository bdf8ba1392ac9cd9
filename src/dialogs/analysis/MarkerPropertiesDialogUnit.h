#pragma once
// How markers are read out and coupled: the digits of the stimulus and
// response read-outs, read-outs of the active trace only, coupled markers
// across the channel's traces, the read-out alignment and memory values.
#include "dialogs/DialogFrame.h"

class TMarkerPropertiesFrm : public TDialogFrame {
 public:
  explicit TMarkerPropertiesFrm(QWidget* owner);

  void LayoutControls() override;

  // A digits row on the keypad (the dialog hides meanwhile), then a
  // re-read; only the re-read while the digital panel is off.
  void pnValueMouseDown(bool stimulus);
};
