#pragma once
// The menu of the marker functions: statistics, flatness, bandwidth search
// and RF filter statistics, each in a dialog this menu owns (it hides while
// one runs).
#include "dialogs/DialogFrame.h"

class TMarkerMathFrm : public TDialogFrame {
 public:
  explicit TMarkerMathFrm(QWidget* owner);

  void LayoutControls() override;

  ovra::platform::TSoftButton *bt1Statistic, *bt1Flatness, *bt1BandwidthSearch, *bt1RFFilterStats;
};
