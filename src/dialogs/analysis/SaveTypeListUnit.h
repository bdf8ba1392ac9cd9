#pragma once
// The save type picker: what a saved state or channel slot holds besides
// the settings (nothing, the calibration, the measured data, or both).
// The choice goes to the main window's save type. Shown only modally, by
// the state, channel and Touchstone save dialogs.
#include <string>
#include <vector>

#include "dialogs/ListPicker.h"

// The save type names, type 0 first (English; translated when shown).
extern const std::vector<std::string> kSaveTypes;

class TSaveTypeListFrm : public TListPickerFrm {
 public:
  explicit TSaveTypeListFrm(QWidget* owner);
};
