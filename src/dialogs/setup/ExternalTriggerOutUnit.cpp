/*
 * Shows and changes the scanner's trigger output. Polarity toggles in place and the position opens
 * a picker, while the enable row is handled separately because the scanner can lock it.
 * RefreshValues writes that row's text, and a click on the row changes the scanner first and then
 * calls Refresh, so the text follows the scanner's state.
 */
#include "dialogs/setup/ExternalTriggerOutUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TExternalTriggerOutFrm);

using namespace engine_texts;

TExternalTriggerOutFrm::TExternalTriggerOutFrm(QWidget* owner)
    : TDialogFrame("TExternalTriggerOutFrm", owner, TKeys::OkOnly) {
  SetCaption("Trigger Output");
  // Its text, with the lock, is written by RefreshValues.
  AddRow("EnableOut", "Enable Out", [this] { pnEnableOutMouseDown(); });
  TValueRow& polarity = AddToggleRow(
      "Polarity", "Polarity",
      [] {
        const TScanner* s = Scanner();
        return s && s->FTriggerOutPolarity != 0;
      },
      [](bool on) {
        if (TScanner* s = Scanner()) s->SetTriggerOutPolarity(on ? 1 : 0);
      });
  polarity.Text = []() -> std::optional<std::string> {
    const TScanner* s = Scanner();
    if (!s) return std::nullopt;
    return LabelText(s->FTriggerOutPolarity == 0 ? "Negative Edge" : "Positive Edge");
  };
  AddPickerRow("Position", "Position", {.FormClass = "TExtTriggerModeFrm"}, [] {
    const TScanner* s = Scanner();
    // A position outside the table gives nullopt, the same as a missing scanner.
    return s ? ValueText(kOutPositions, s->FTriggerOutPosition) : std::nullopt;
  });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TExternalTriggerOutFrm::RefreshValues() {
  const TScanner* s = Scanner();
  if (!s) return;
  std::string text = OnOffText(s->FTriggerOutEnable);
  std::string reason;
  // The lock is asked for on every refresh, so the bracketed reason leaves the text once the lock
  // is gone. FLockReason is not cleared then and keeps the last reason.
  if (s->IsTriggerOutLocked(reason)) {
    FLockReason = reason;
    text += " [" + reason + "]";
  }
  Row("EnableOut")->Value->SetCaption(text);
}

void TExternalTriggerOutFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 5);
  PlaceCaption(w);
  PlaceRow("EnableOut", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Polarity", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("Position", GetDialogCellRect(4, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(5, w, 1, 1, 0));
}

void TExternalTriggerOutFrm::pnEnableOutMouseDown() {
  TScanner* s = Scanner();
  // The call needs a string to fill, but the reason is dropped here: a click on a locked row does
  // not update FLockReason.
  std::string reason;
  // Locked: no change, no re-read.
  if (!s || s->IsTriggerOutLocked(reason)) return;
  s->SetTriggerOutEnable(!s->FTriggerOutEnable);
  Refresh();
}
