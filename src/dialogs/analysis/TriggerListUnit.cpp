#include "dialogs/analysis/TriggerListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TTriggerListFrm);

using namespace engine_texts;

TTriggerListFrm::TTriggerListFrm(QWidget* owner) : TListPickerFrm("TTriggerListFrm", owner) {
  Build({.Caption = "Trigger Mode",
         .Rows = kTriggerModes,
         .Read = [] {
           const TScanner* s = Scanner();
           return s ? s->FTriggerMode : -1;
         },
         // Hold stops the sweep; Single and Continuous restart it. After a
         // single sweep the main window sets the mode to Hold.
         .Apply = [](int mode) {
           if (TScanner* s = Scanner()) s->SetTriggerMode(mode);
         },
         // A mode outside the list selects Hold.
         .Fallback = 0,
         .ModalOnly = true});
}
