#include "dialogs/analysis/UnitListUnit.h"

#include "app/DialogFactory.h"

OVRA_REGISTER_DIALOG(TUnitListFrm);

const std::vector<std::string> kTouchstoneUnits = {"Hz", "kHz", "MHz", "GHz"};

TUnitListFrm::TUnitListFrm(QWidget* owner, int* unit) : TListPickerFrm("TUnitListFrm", owner) {
  Build({.Caption = "Unit", .Rows = kTouchstoneUnits, .Target = unit, .Fallback = 0});
}
