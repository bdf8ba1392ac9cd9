#pragma once
// The conversion function picker of the active trace: impedance,
// admittance, inverse or conjugate. Shown modally only.
#include "dialogs/ListPicker.h"

class TConversionListFrm : public TListPickerFrm {
 public:
  explicit TConversionListFrm(QWidget* owner);
};
