#pragma once
// The Scale dialog: the vertical scale of the active trace of the active
// channel (scale per division, or the full scale of a Smith or polar
// chart; reference value and position), the channel's grid divisions, and
// the trace's electrical delay and phase offset, which the "-" and "+"
// keys step and repeat while held (once at the press, after 1 s, then
// every 100 ms). Auto scale of the active trace or of every trace of the
// channel, auto reference value, and the active trace. Every action reads
// the active channel and trace at its moment; each edit applies at once
// and the dialog shows what the model made of it.
#include "dialogs/DialogFrame.h"
#include "dialogs/RepeatKeys.h"

class TMeasViewFrm : public TDialogFrame {
 public:
  // The repeat modes of the step keys.
  enum TRepeatMode { rmNone = 0, rmDelayDown = 1, rmDelayUp = 2, rmPhaseDown = 3, rmPhaseUp = 4 };

  explicit TMeasViewFrm(QWidget* owner);
  ~TMeasViewFrm() override;

  void LayoutControls() override;

  // One step of the active trace's delay (0.01 ns at least) or phase
  // offset (0.1 degree at least) in the mode's direction.
  static void StepTrace(int mode);

  void btAutoScaleMouseDown();
  void btAutoRefMouseDown();
  void btAutoScaleAllMouseDown();

  ovra::platform::TSoftButton* btAutoScaleAll;
  ovra::platform::TSoftButton* btAutoScale;
  ovra::platform::TSoftButton* btAutoRef;
  ovra::platform::TSoftButton* btDelayMinus;
  ovra::platform::TSoftButton* btDelayPlus;
  ovra::platform::TSoftButton* btPhaseMinus;
  ovra::platform::TSoftButton* btPhasePlus;
  // The repeat of the step keys (its timer belongs to the dialog).
  TRepeatStepper* Repeat;

 protected:
  // A hidden dialog repeats nothing.
  void hideEvent(QHideEvent* event) override;
};
