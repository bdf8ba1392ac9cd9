#pragma once
// The marker statistics of the active trace: on and off, and over the whole
// trace or between two markers.
#include "dialogs/DialogFrame.h"

class TMarkerStatisticsFrm : public TDialogFrame {
 public:
  explicit TMarkerStatisticsFrm(QWidget* owner);
  void LayoutControls() override;
};
