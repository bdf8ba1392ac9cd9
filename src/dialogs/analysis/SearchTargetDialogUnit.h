#pragma once
// The target searches of the active marker: the target value, the
// transition and the three target searches. The search keys move the
// marker and re-read nothing.
#include "dialogs/DialogFrame.h"

class TSearchTargetFrm : public TDialogFrame {
 public:
  explicit TSearchTargetFrm(QWidget* owner);

  void LayoutControls() override;
  // Runs search kind 6..8 on the active marker (nothing without one).
  void Search(int kind);

  ovra::platform::TSoftButton *btSearchTarget, *btTargetLeft, *btTargetRight;
};
