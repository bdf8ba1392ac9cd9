#pragma once
// The Stimulus dialog: start, stop, center and span, points, measurement
// delay, IF bandwidth, power and sweep type of the active channel, and the
// segment table in segment sweep. Keypad rows edit in MHz and ms; the
// other rows open their pickers and the Power dialog while this dialog
// hides.
#include <string>

#include "dialogs/DialogFrame.h"

class TStimulusFrm : public TDialogFrame {
 public:
  explicit TStimulusFrm(QWidget* owner);

  void RefreshValues() override;
  void LayoutControls() override;

  // Opens the segment table editor; nothing unless in segment sweep.
  void btSegmentTableMouseDown();

  // The Power text, decided in this order: RF output off, then by model
  // index (after the caption prefix).
  static std::string PowerRowText(bool rfOff, int modelIndex, double dbm, bool lowPower);

  ovra::platform::TSoftButton* btSegmentTable = nullptr;
};
