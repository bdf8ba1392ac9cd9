#pragma once
// The Conversion dialog: the conversion function of the active trace
// switched on and off, and the function (impedance, admittance, inverse,
// conjugate) chosen in its picker. The two settings are independent:
// choosing a function does not switch the conversion on.
#include <optional>
#include <string>

#include "dialogs/DialogFrame.h"

// The function text of a conversion type: the caption prefix and the
// translated name for 0..3, the prefix alone for any other value.
std::string ConversionFunctionText(int conversionType);

class TConversionFrm : public TDialogFrame {
 public:
  explicit TConversionFrm(QWidget* owner);

  void LayoutControls() override;

  // Opens the function picker while the dialog hides.
  void pnFunctionMouseDown();
};
