#pragma once
// The Port Extension dialog: port extension of the active channel on or
// off, and for the port it selects (TMultyRange::ExtSelectPort) the
// extension delay, the two loss points (each with its switch, loss and
// frequency) and the loss at DC. "-" and "+" step the delay (0.01 ps at
// least) once at the press, after 1 s and then every 100 ms while held.
// "Auto Port Extension" leads on to the automatic port extension dialog.
// Every edit goes to the active channel's range at once, fetched anew for
// each read and write; the dialog shows what the range holds afterwards (a
// port without its per-port range reads 0 and ignores edits). Opened by
// the calibration dialog's "Port Extension" button.
#include <optional>
#include <string>

#include "dialogs/DialogFrame.h"
#include "dialogs/RepeatKeys.h"

class TMultyRange;

class TPortExtensionFrm : public TDialogFrame {
 public:
  explicit TPortExtensionFrm(QWidget* owner);
  ~TPortExtensionFrm() override;

  void LayoutControls() override;

  // The active channel's range (null before the channel windows exist).
  static TMultyRange* Range();
  // The port the dialog edits: the range's ExtSelectPort (0 without a range).
  static int Port();
  // One step of the selected port's delay, in picoseconds with a smallest
  // step of 0.01 ps (StepValue), direction +1 or -1.
  static void StepDelay(int direction);

  void btAutoExtensionMouseDown();

  ovra::platform::TSoftButton* btExtMinus;
  ovra::platform::TSoftButton* btExtPlus;
  ovra::platform::TSoftButton* btAutoExtension;
  // The repeat of "-" and "+" (its timer goes with the dialog).
  TRepeatStepper* Repeat = nullptr;

 protected:
  // A hidden dialog repeats nothing.
  void hideEvent(QHideEvent* event) override;
};
