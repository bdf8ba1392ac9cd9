/*
 * Shows the trigger mode and source and opens the dialogs that change them. The mode row reads the
 * scanner through its own function, while RefreshValues composes the source text because it may
 * carry a lock notice. LayoutControls gives the two connector buttons room only on models that
 * have the connectors.
 */
#include "dialogs/setup/TriggerDialogUnit.h"

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TTriggerFrm);

using namespace engine_texts;
using namespace ovra::platform;

TTriggerFrm::TTriggerFrm(QWidget* owner) : TDialogFrame("TTriggerFrm", owner, TKeys::OkOnly) {
  SetCaption("Trigger");
  AddPickerRow("Trigger", "Trigger Mode", {.FormClass = "TTriggerListFrm"}, [] {
    const TScanner* s = Scanner();
    return s ? ValueText(kTriggerModes, s->FTriggerMode) : std::nullopt;
  });
  // Its text, with the lock, is written by RefreshValues.
  AddRow("TriggerSource", "Trigger Source", [this] { pnTriggerSourceMouseDown(); });
  btExtTriggerIn = MakeButton("btExtTriggerIn", "Trigger Input", [this] { btExtTriggerInMouseDown(); });
  btExtTriggerOut = MakeButton("btExtTriggerOut", "Trigger Output", [this] { btExtTriggerOutMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TTriggerFrm::RefreshValues() {
  const TScanner* s = Scanner();
  if (!s) return;
  // A source outside the table keeps the text written before.
  if (std::optional<std::string> text = ValueText(kTriggerSources, s->FTriggerSource)) FSourceText = *text;
  std::string shown = FSourceText;
  std::string reason;
  // The notice goes on the local copy, so FSourceText stays bare and repeated refreshes do not
  // pile notices up: "Internal" with the reason "X" shows "Internal [locked by X]" each time,
  // before translation. Once unlocked, FLockReason keeps the last reason.
  if (s->IsTriggerSourceLocked(reason)) {
    FLockReason = reason;
    shown += TLangModule::Translate(" [locked by ") + reason + "]";
  }
  if (!shown.empty()) Row("TriggerSource")->Value->SetCaption(shown);
}

void TTriggerFrm::LayoutControls() {
  const int w = DialogWidth();
  const bool connectors = HasTriggerConnectors(ModelIndex());
  // The caption, two value rows and Ok make 4; the connector buttons take rows 4 and 5 and push Ok
  // down to 6.
  const int rows = connectors ? 6 : 4;
  SizeRows(w, rows);
  PlaceCaption(w);
  PlaceRow("Trigger", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("TriggerSource", GetDialogCellRect(3, w, 1, 1, 0));
  // Without the connectors the two buttons can be neither seen nor clicked.
  SetBounds(btExtTriggerIn, connectors ? GetDialogCellRect(4, w, 1, 1, 0) : TRect{});
  SetBounds(btExtTriggerOut, connectors ? GetDialogCellRect(5, w, 1, 1, 0) : TRect{});
  SetBounds(btOk, GetDialogCellRect(rows, w, 1, 1, 0));
}

void TTriggerFrm::pnTriggerSourceMouseDown() {
  const TScanner* s = Scanner();
  std::string reason;
  // Locked: no picker, no message, no re-read.
  if (!s || s->IsTriggerSourceLocked(reason)) return;
  // This dialog may be destroyed before OpenChild returns; the QPointer is then null and no member
  // is touched.
  QPointer<TTriggerFrm> self(this);
  OpenChild({.FormClass = "TTriggerSourceListFrm"});
  if (self) {
    LayoutControls();
    update();
  }
}

void TTriggerFrm::btExtTriggerInMouseDown() { OpenChild({.FormClass = "TExternalTriggerInFrm"}); }

void TTriggerFrm::btExtTriggerOutMouseDown() { OpenChild({.FormClass = "TExternalTriggerOutFrm"}); }
