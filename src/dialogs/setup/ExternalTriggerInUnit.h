#pragma once
// The trigger input dialog: event, polarity, position and delay of the
// external trigger input of the measurement engine.
#include "dialogs/DialogFrame.h"

class TExternalTriggerInFrm : public TDialogFrame {
 public:
  explicit TExternalTriggerInFrm(QWidget* owner);

  void LayoutControls() override;

  // The delay in seconds with the time unit that suits it ("1.5 us", "0 ps").
  static std::string DelayText(double seconds);
};
