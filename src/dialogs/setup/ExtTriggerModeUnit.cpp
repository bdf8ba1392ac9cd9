/*
 * Builds a list picker over kOutPositions whose row numbers serve as the scanner's trigger out
 * position codes, so that row 2, "After Sampling", stands for position 2.
 */
#include "dialogs/setup/ExtTriggerModeUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TExtTriggerModeFrm);

using namespace engine_texts;

TExtTriggerModeFrm::TExtTriggerModeFrm(QWidget* owner) : TListPickerFrm("TExtTriggerModeFrm", owner) {
  Build({.Caption = "Trigger Out Mode",
         .Rows = kOutPositions,
         .Read = [] {
           const TScanner* s = Scanner();
           // -1 lies outside the rows, so without a scanner the fallback below decides the
           // selection.
           return s ? s->FTriggerOutPosition : -1;
         },
         .Apply = [](int position) {
           if (TScanner* s = Scanner()) s->SetTriggerOutPosition(position);
         },
         // A position outside the list selects Before Setup.
         .Fallback = 0,
         .ModalOnly = true});
}
