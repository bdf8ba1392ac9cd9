#pragma once
// The bandwidth search of the active trace: on and off, band-pass or
// notch, the reference (maximum, active marker, minimum) and the threshold.
#include "dialogs/DialogFrame.h"

class TBandwidthSearchFrm : public TDialogFrame {
 public:
  explicit TBandwidthSearchFrm(QWidget* owner);
  void LayoutControls() override;

  // The threshold on the keypad (the dialog stays visible), then a re-read.
  void pnExtMouseDown();
};
