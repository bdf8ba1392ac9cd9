#pragma once
// The RF filter statistics of the active trace: on and off (shown ON only
// while both passband markers exist), the passband and stopband markers.
#include "dialogs/DialogFrame.h"

class TRFFilterStatFrm : public TDialogFrame {
 public:
  explicit TRFFilterStatFrm(QWidget* owner);
  void LayoutControls() override;
};
