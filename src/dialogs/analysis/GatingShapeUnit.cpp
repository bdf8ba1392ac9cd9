#include "dialogs/analysis/GatingShapeUnit.h"

#include "app/DialogFactory.h"

OVRA_REGISTER_DIALOG(TGatingShapeFrm);

TGatingShapeFrm::TGatingShapeFrm(QWidget* owner, int* shape) : TListPickerFrm("TGatingShapeFrm", owner) {
  // Four rows, all in view; a shape outside them leaves the list's own row.
  Build({.Caption = "Shape",
         .Rows = {"Minimum", "Normal", "Wide", "Maximum"},
         .Target = shape,
         .TopRowFirst = true});
}
