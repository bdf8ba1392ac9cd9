#pragma once
// The peak searches of the active marker: the peak excursion, the peak
// polarity and the four peak searches. The search keys move the marker and
// re-read nothing (the dialog shows no search result).
#include "dialogs/DialogFrame.h"

class TSearchPeakFrm : public TDialogFrame {
 public:
  explicit TSearchPeakFrm(QWidget* owner);

  void LayoutControls() override;
  // Runs search kind 2..5 on the active marker (nothing without one).
  void Search(int kind);

  ovra::platform::TSoftButton *btSearchPeak, *btMaxPeak, *btPeakLeft, *btPeakRight;
};
