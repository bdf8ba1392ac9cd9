#pragma once
// The cable loss correction dialog: the cable settings of the active
// channel window that the time-domain transform uses (correction on or off,
// the cable type chosen in the cable list editor, velocity factor, loss per
// metre and the frequency of that loss). Every row acts on the channel at
// once; Ok only closes.
#include <string>

#include "dialogs/DialogFrame.h"

class TCableLossFrm : public TDialogFrame {
 public:
  explicit TCableLossFrm(QWidget* owner);

  void LayoutControls() override;

  // The Cable Type row: the cable list editor while this dialog hides.
  void pnCableMouseDown();
};

// The value texts of the dialog ("0.66", "0.157 dB/m", "1 GHz").
std::string VelocityFactorText(double velocityFactor);
std::string CableLossText(double dbPerMetre);
std::string CableLossFrequencyText(double mhz);
