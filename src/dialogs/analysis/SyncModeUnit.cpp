#include "dialogs/analysis/SyncModeUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TSyncModeFrm);

using namespace engine_texts;

TSyncModeFrm::TSyncModeFrm(QWidget* owner) : TListPickerFrm("TSyncModeFrm", owner) {
  Build({.Caption = "Synchronization",
         .Rows = kSyncSources,
         // A source outside the list leaves the selection alone.
         .Read = [] {
           const TScanner* s = Scanner();
           return s ? s->FSyncSource : -1;
         },
         // The scanner refuses the trigger link on model index 0 (its
         // reason is shown) and restarts the sweep on a change.
         .Apply = [](int source) {
           if (TScanner* s = Scanner()) SayReason(s->SetSyncSource(source));
         },
         .DragScroll = true,
         .NeverTranslucent = true,
         .Keys = TDialogFrame::TKeys::None});
}
