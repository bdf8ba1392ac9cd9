#include "dialogs/analysis/WindowListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TWindowListFrm);

TWindowListFrm::TWindowListFrm(QWidget* owner) : TListPickerFrm("TWindowListFrm", owner) {
  Build({.Caption = "Kaiser Window",
         .Rows = {"Minimum", "Normal", "Maximum"},
         // A Beta other than 0, 6 or 13 (shape 3) leaves the list's own row.
         .Read = [] {
           const TMeasurement* t = ActiveTrace();
           return t ? t->GetWindowShape() : -1;
         },
         .Apply = [](int shape) {
           if (TMeasurement* t = ActiveTrace()) t->SetWindowShape(shape);
         },
         .TopRowFirst = true});
}
