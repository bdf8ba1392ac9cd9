#include "dialogs/analysis/ConversionListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TConversionListFrm);

TConversionListFrm::TConversionListFrm(QWidget* owner) : TListPickerFrm("TConversionListFrm", owner) {
  Build({.Caption = "Conversion",
         .Rows = {"Impedance Z", "Admittance Y", "Inverse 1/S", "Conjugation"},
         // A type outside 0..3 (a state file's) leaves the list's own row,
         // the first one at opening.
         .Read = [] {
           const TMeasurement* t = ActiveTrace();
           return t ? t->ConversionType : -1;
         },
         .Apply = [](int type) {
           if (TMeasurement* t = ActiveTrace()) t->SetConversionType(type);
         },
         .TopRowFirst = true,
         .ModalOnly = true});
}
