#pragma once
// The ripple test of the active trace: the test, the ripple limits and the
// fail sign switched on and off, and the ripple table editor.
#include "dialogs/DialogFrame.h"

class TRippleTestFrm : public TDialogFrame {
 public:
  explicit TRippleTestFrm(QWidget* owner);
  void LayoutControls() override;

  // Opens the ripple table editor while this dialog hides; afterwards the
  // dialog comes back without reading the trace again (the refresh message
  // brings the rows).
  void btEditRippleLimitMouseDown();

  ovra::platform::TSoftButton* btEditRippleLimit = nullptr;
};
