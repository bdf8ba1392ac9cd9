#pragma once
// The limit test of the active trace: the test, the line and the fail sign
// switched on and off, the stimulus and response offsets of the limit line
// on the keypad, and the limit table editor.
#include "dialogs/DialogFrame.h"

class TLimitTestFrm : public TDialogFrame {
 public:
  explicit TLimitTestFrm(QWidget* owner);
  void LayoutControls() override;

  // Opens the limit table editor while this dialog hides; afterwards the
  // dialog comes back without reading the trace again (the refresh message
  // brings the rows).
  void btEditLimitLineMouseDown();

  ovra::platform::TSoftButton* btEditLimitLine = nullptr;
};
