/*
 * Hands the list picker three fixed rows and the caller's integer as target, keeping no choice of
 * its own.
 */
#include "dialogs/analysis/MethodListUnit.h"

#include "app/DialogFactory.h"

OVRA_REGISTER_DIALOG(TMethodListFrm);

TMethodListFrm::TMethodListFrm(QWidget* owner, int* method) : TListPickerFrm("TMethodListFrm", owner) {
  Build({.Caption = "Method",
         .Rows = {"Current Span", "User Span", "Active Marker"},
         .RowsPrefixed = true,
         .Target = method,
         .TopRowFirst = true});
}
