/*
 * Sets up a three-row picker that starts from the scanner's reference source and passes the chosen
 * source number to the scanner's setter. Both callbacks fetch the scanner afresh; when there is
 * none, reading gives 0 and applying does nothing.
 */
#include "dialogs/setup/ClockSourceListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TClockSourceListFrm);

using namespace engine_texts;

TClockSourceListFrm::TClockSourceListFrm(QWidget* owner) : TListPickerFrm("TClockSourceListFrm", owner) {
  Build({.Caption = "Reference Source",
         .Rows = {"Internal", "External", "Linked"},
         .Read = [] {
           const TScanner* s = Scanner();
           return s ? s->FReferenceSource : 0;
         },
         .Apply = [](int source) {
           if (TScanner* s = Scanner()) s->SetReferenceSource(source);
         },
         .Fallback = 0,
         .TopRowFirst = true,
         .VisibleRows = 3,
         .ApplyCaption = "Apply",
         .ModalOnly = true});
}
