#pragma once
// The Cycle Time dialog: whether the measured sweep time is shown, as an
// average or as the maximum, and a restart of the measurement. Its Ok
// closes with result 2, as Escape does.
#include "dialogs/DialogFrame.h"

class TCycleFrm : public TDialogFrame {
 public:
  explicit TCycleFrm(QWidget* owner);

  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;

  void btRestartMouseDown();
  void btOkMouseDown();

  ovra::platform::TSoftButton* btRestart;
};
