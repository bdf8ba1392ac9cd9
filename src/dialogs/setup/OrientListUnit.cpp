#include "dialogs/setup/OrientListUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "calibration/Tavex/ECalUnit.h"

OVRA_REGISTER_DIALOG(TOrientListFrm);

namespace {

std::vector<std::string> OrientationRows() {
  if (ECal && ECal->GetPortCount() != 4) return {"AUTO", "Port A", "Port B"};
  return {"AUTO", "Port A", "Port B", "Port C", "Port D"};
}

}  // namespace

TOrientListFrm::TOrientListFrm(QWidget* owner, int* selection) : TListPickerFrm("TOrientListFrm", owner) {
  // A selection beyond the rows (a port kept from a four-port module
  // while a two-port one is open) selects the first row.
  Build({.Caption = "Orientation",
         .Rows = OrientationRows(),
         .Target = selection,
         .Fallback = 0,
         .TopRowFirst = true});
}
