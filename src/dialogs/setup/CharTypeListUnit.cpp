/*
 * Sets up a four-row picker that reads the calibration module's characterization number and passes
 * the chosen number back through its setter; without a module object it reads 0 and applies
 * nothing.
 */
#include "dialogs/setup/CharTypeListUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "calibration/Tavex/ECalUnit.h"

OVRA_REGISTER_DIALOG(TCharTypeFrm);

TCharTypeFrm::TCharTypeFrm(QWidget* owner) : TListPickerFrm("TCharTypeFrm", owner) {
  Build({.Caption = "Characterization",
         .Rows = {"Factory", "User 1", "User 2", "User 3"},
         .Read = [] { return ECal ? ECal->Characterization : 0; },
         .Apply = [](int n) {
           if (ECal) ECal->SetCharacterization(n);
         },
         .TopRowFirst = true,
         .VisibleRows = 4,
         .ModalOnly = true});
}
