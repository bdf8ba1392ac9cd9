#include "dialogs/analysis/PeakPolarityListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

OVRA_REGISTER_DIALOG(TPeakPolarityListFrm);

using marker_dialogs::ActiveMarker;

TPeakPolarityListFrm::TPeakPolarityListFrm(QWidget* owner) : TListPickerFrm("TPeakPolarityListFrm", owner) {
  Build({.Caption = "Peak Polarity",
         .Rows = {"Positive", "Negative", "Both"},
         // Another value, or no marker, leaves the list's own row.
         .Read = [] {
           TMarker* m = ActiveMarker();
           return m ? m->PeakPolarity : -1;
         },
         // Without a marker the choice goes nowhere.
         .Apply = [](int polarity) {
           if (TMarker* m = ActiveMarker()) m->SetPeakPolarity(polarity);
         },
         .TopRowFirst = true});
}
