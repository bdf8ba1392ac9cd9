#pragma once
// The Analysis menu: six buttons, each opening an analysis dialog of the
// active trace (time domain, gating, fixture simulator, conversion, limit
// test, ripple test) owned by this menu, which hides while it runs.
#include "dialogs/DialogFrame.h"

class TAnalysisFrm : public TDialogFrame {
 public:
  explicit TAnalysisFrm(QWidget* owner);

  void LayoutControls() override;

  ovra::platform::TSoftButton *btTimeDomain, *btGating, *bt1Fixture, *bt2Conversion, *bt3LimitTest, *bt4RippleTest;
};
