#include "dialogs/analysis/ResponseTypeUnit.h"

#include "app/DialogFactory.h"

OVRA_REGISTER_DIALOG(TResponseTypeFrm);

TResponseTypeFrm::TResponseTypeFrm(QWidget* owner, int* type) : TListPickerFrm("TResponseTypeFrm", owner) {
  // A type outside the rows leaves the list's own row selected.
  Build({.Caption = "Response Type",
         .Rows = {"Bandpass", "Lowpass Impulse", "Lowpass Step"},
         .Target = type,
         .TopRowFirst = true});
}
