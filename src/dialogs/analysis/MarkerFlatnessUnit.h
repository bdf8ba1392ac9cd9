#pragma once
// The flatness of the active trace between two markers.
#include "dialogs/DialogFrame.h"

class TMarkerFlatnessFrm : public TDialogFrame {
 public:
  explicit TMarkerFlatnessFrm(QWidget* owner);
  void LayoutControls() override;
};
