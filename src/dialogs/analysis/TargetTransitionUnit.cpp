#include "dialogs/analysis/TargetTransitionUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

OVRA_REGISTER_DIALOG(TTargetTransitionFrm);

using marker_dialogs::ActiveMarker;

TTargetTransitionFrm::TTargetTransitionFrm(QWidget* owner) : TListPickerFrm("TTargetTransitionFrm", owner) {
  Build({.Caption = "Target Transition",
         .Rows = {"Positive", "Negative", "Both"},
         // Another value, or no marker, leaves the list's own row.
         .Read = [] {
           TMarker* m = ActiveMarker();
           return m ? m->TargetTrans : -1;
         },
         // Without a marker the choice goes nowhere.
         .Apply = [](int transition) {
           if (TMarker* m = ActiveMarker()) m->SetTargetTransition(transition);
         },
         .TopRowFirst = true});
}
