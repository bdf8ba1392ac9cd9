#include "dialogs/analysis/FormatListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TFormatListFrm);

TFormatListFrm::TFormatListFrm(QWidget* owner) : TListPickerFrm("TFormatListFrm", owner) {
  Build({.Caption = "Format",
         .Rows = {"Log Magnitude", "Phase", "Expand Phase", "Group Delay", "SWR", "Real", "Imag", "Lin Magnitude",
                  "Smith (Lin)", "Smith (Log)", "Smith (Re/Im)", "Smith (R+jX)", "Smith (G+jB)", "Polar (Lin)",
                  "Polar (Log)", "Polar (Re/Im)", "Cable Loss"},
         .Values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17},
         // A format in no row (16, or a stored code out of range) leaves
         // the list's own row.
         .Read = [] {
           const TMeasurement* t = ActiveTrace();
           return t ? t->TraceFormat : -1;
         },
         .Apply = [](int format) {
           if (TMeasurement* t = ActiveTrace()) t->SetTraceFormat(format);
         },
         .VisibleRows = 6,
         .ScrollTrack = true,
         .DragScroll = true});
}
