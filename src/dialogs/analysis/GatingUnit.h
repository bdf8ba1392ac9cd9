#pragma once
// The time gate of the active trace: on and off, its start, stop, centre
// and span on the axis unit chosen in the time domain dialog, band-pass or
// notch, and its shape. The trace clamps the gate to the time range of the
// channel's sweep and keeps the start not above the stop.
#include "dialogs/DialogFrame.h"

class TMeasurement;

class TGatingFrm : public TDialogFrame {
 public:
  explicit TGatingFrm(QWidget* owner);

  void LayoutControls() override;

 private:
  void OpenTimeKeypad(const char* caption, double (TMeasurement::*get)() const, void (TMeasurement::*set)(double));
};
