#pragma once
// The Trigger dialog: the trigger mode and source of the measurement
// engine, and on the analyzers with trigger connectors the trigger input
// and output dialogs. A locked source shows its lock and does not open
// its picker.
#include "dialogs/DialogFrame.h"

class TTriggerFrm : public TDialogFrame {
 public:
  explicit TTriggerFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  void pnTriggerSourceMouseDown();
  void btExtTriggerInMouseDown();
  void btExtTriggerOutMouseDown();

  ovra::platform::TSoftButton* btExtTriggerIn;
  ovra::platform::TSoftButton* btExtTriggerOut;

  // The reason of the last lock the scanner reported (empty at first).
  const std::string& LockReason() const { return FLockReason; }

 private:
  std::string FLockReason;
  // The source text last written, without the lock suffix.
  std::string FSourceText;
};
