#include "dialogs/analysis/RefAdjustUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TRefAdjustFrm);

using namespace engine_texts;

TRefAdjustFrm::TRefAdjustFrm(QWidget* owner) : TListPickerFrm("TRefAdjustFrm", owner) {
  Build({.Caption = "Frequency Adjust Period",
         .Rows = kAdjustPeriods,
         .Values = {-1, 0, 1, 2, 3, 4},
         // Opens on the current period, so that Ok without a move keeps it;
         // a code outside the list selects OFF.
         .Read = [] {
           const TScanner* s = Scanner();
           return s ? s->FRefAdjustPeriod : -1;
         },
         // Written straight into the scanner: no change event, no restart.
         // The main window asks for the adjustment after every continuous
         // sweep once the period has passed.
         .Apply = [](int code) {
           if (TScanner* s = Scanner()) s->FRefAdjustPeriod = code;
         },
         .Fallback = 0,
         .DragScroll = true,
         .NeverTranslucent = true,
         .Keys = TDialogFrame::TKeys::None});
}
