#pragma once
// The Touchstone dialogs. Save Touchstone: the file type, the receiver and
// source ports, the number format and the frequency unit (all the main
// window's), and the write of the active channel. The texts and pickers
// here are shared with the recall dialog.
#include <optional>
#include <string>

#include "dialogs/DialogFrame.h"

namespace touchstone_texts {
// " S1P" for type 0, " S2P" otherwise.
std::optional<std::string> TypeText();
// A 0-based port shown from 1.
std::optional<std::string> PortText(int port);
// " Real-Imaginary", " Magnitude-Angle", " dB-Angle"; nothing for another value.
std::optional<std::string> FormatText();
// " Hz", " kHz", " MHz", " GHz"; nothing for another value.
std::optional<std::string> UnitText();
}  // namespace touchstone_texts

// Toggles the main window's Touchstone type between 0 and 1.
void ToggleTouchType();

class TSaveTouchstoneFrm : public TDialogFrame {
 public:
  explicit TSaveTouchstoneFrm(QWidget* owner);

  void LayoutControls() override;

  void pnFormatMouseDown();
  void pnUnitMouseDown();
  void btSaveTouchstoneMouseDown();

  ovra::platform::TSoftButton* btSaveTouchstone = nullptr;
};
