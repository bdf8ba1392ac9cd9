#pragma once
// The Power dialog: the analyzers' RF output on or off and the output
// power of the active channel. Models with an adjustable source (indexes 6
// to 9) edit the power in dBm on the keypad and with "-" and "+"; the
// others choose the high or the low output level.
#include "dialogs/DialogFrame.h"

class TPowerModeListFrm : public TDialogFrame {
 public:
  explicit TPowerModeListFrm(QWidget* owner);

  void LayoutControls() override;

  // The row actions.
  void pnRFOutMouseDown();
  void pnOutputPowerMouseDown();
  // direction -1 for "-", +1 for "+".
  void btPowerMouseDown(int direction);

  // The power step of "-" and "+" on a model index: 0.25 dB on 7, 8 and 9,
  // 1 dB on the others.
  static double PowerStep(int modelIndex);
  // The Output Power text on a model index (after the caption prefix).
  static std::string OutputPowerText(int modelIndex, double dbm, bool lowPower);

  ovra::platform::TSoftButton* btPowerMinus = nullptr;
  ovra::platform::TSoftButton* btPowerPlus = nullptr;
};
