#include "dialogs/analysis/LimitListUnit.h"

#include "app/DialogFactory.h"

OVRA_REGISTER_DIALOG(TLimitListFrm);

TLimitListFrm::TLimitListFrm(QWidget* owner, int* type) : TListPickerFrm("TLimitListFrm", owner) {
  Build({.Caption = "Type",
         .Rows = {"OFF", "Min", "Max"},
         .Target = type,
         .Fallback = 0,
         .TopRowFirst = true,
         .DragScroll = true});
}
