#include "dialogs/setup/AllignListUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "display/RangeViewFrame.h"

OVRA_REGISTER_DIALOG(TAllignListFrm);

namespace {
TRangeView* ActiveView() { return MainFrm ? MainFrm->GetActiveRangeView() : nullptr; }
}  // namespace

TAllignListFrm::TAllignListFrm(QWidget* owner) : TListPickerFrm("TAllignListFrm", owner) {
  Build({.Caption = "Allign",
         .Rows = {"Vertical", "Horizontal", "OFF"},
         // A value outside 0..2 leaves the list's own row selected.
         .Read = [] {
           TRangeView* v = ActiveView();
           return v ? v->MarkerAlign : -1;
         },
         // The channel may refuse the horizontal alignment (it needs marker
         // coupling); the picker does not check.
         .Apply = [](int align) {
           if (TRangeView* v = ActiveView()) v->SetMarkerAlign(align);
         },
         .TopRowFirst = true});
}
