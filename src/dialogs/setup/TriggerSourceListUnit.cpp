#include "dialogs/setup/TriggerSourceListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TTriggerSourceListFrm);

using namespace engine_texts;

std::vector<int> TTriggerSourceListFrm::Sources(int modelIndex) {
  if (HasExternalTrigger(modelIndex)) return {0, 1, 2};
  return {0, 2};
}

// The model is asked once, here: rows, selection, height and Apply all
// follow the same list.
TTriggerSourceListFrm::TTriggerSourceListFrm(QWidget* owner) : TListPickerFrm("TTriggerSourceListFrm", owner) {
  const std::vector<int> sources = Sources(ModelIndex());
  std::vector<std::string> rows;
  for (int source : sources) rows.push_back(kTriggerSources[static_cast<size_t>(source)]);
  Build({.Caption = "Trigger Source",
         .Rows = rows,
         .Values = sources,
         .Read = [] {
           const TScanner* s = Scanner();
           return s ? s->FTriggerSource : -1;
         },
         // The scanner refuses a change while the source is locked.
         .Apply = [](int source) {
           if (TScanner* s = Scanner()) s->SetTriggerSource(source);
         },
         // A source the list lacks (External on a model without a trigger
         // input) selects Internal.
         .Fallback = 0,
         .ModalOnly = true});
}
