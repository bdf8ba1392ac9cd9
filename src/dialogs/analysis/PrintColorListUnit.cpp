/*
 * Offers the print colour modes 0 to 2 and reads and writes the main window's PrintColor directly,
 * with row texts from PrintColorText.
 */
#include "dialogs/analysis/PrintColorListUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "dialogs/analysis/PrintDialogUnit.h"

OVRA_REGISTER_DIALOG(TPrintColorListFrm);

TPrintColorListFrm::TPrintColorListFrm(QWidget* owner) : TListPickerFrm("TPrintColorListFrm", owner) {
  // PrintColorText has a text for 0 to 2, so the dereferences hold; it already translates, hence
  // TranslateRows is off.
  Build({.Caption = "Print Color",
         .Rows = {*PrintColorText(0), *PrintColorText(1), *PrintColorText(2)},
         .TranslateRows = false,
         // A mode outside the list leaves the list's own row.
         .Read = [] { return MainFrm ? MainFrm->PrintColor : -1; },
         .Apply =
             [](int mode) {
               if (MainFrm) MainFrm->PrintColor = mode;
             },
         .TopRowFirst = true,
         .Keys = TDialogFrame::TKeys::None});
}
