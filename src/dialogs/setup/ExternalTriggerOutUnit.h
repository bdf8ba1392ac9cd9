#pragma once
// The trigger output dialog: enable, polarity and position of the
// external trigger output. A locked output shows its lock and does not
// toggle.
#include "dialogs/DialogFrame.h"

class TExternalTriggerOutFrm : public TDialogFrame {
 public:
  explicit TExternalTriggerOutFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  void pnEnableOutMouseDown();

  // The reason of the last lock the scanner reported (empty at first).
  const std::string& LockReason() const { return FLockReason; }

 private:
  std::string FLockReason;
};
