/*
 * Shows two settings of the scanner's sweep time display as toggle rows and adds a button that
 * resets the measured times. Clicks go straight to the scanner, so the dialog holds no values of
 * its own and has nothing to commit on closing. Without a scanner the toggles read false and
 * clicks change nothing.
 */
#include "dialogs/setup/CycleUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TCycleFrm);

using namespace engine_texts;
using namespace ovra::platform;

TCycleFrm::TCycleFrm(QWidget* owner) : TDialogFrame("TCycleFrm", owner, TKeys::OkOnly) {
  SetCaption("Cycle Time");
  AddToggleRow(
      "CycleTime", "Cycle Time",
      [] {
        const TScanner* s = Scanner();
        return s && s->FDisplaySweepTime;
      },
      [](bool on) {
        if (TScanner* s = Scanner()) s->SetDisplaySweepTime(on);
      });
  TValueRow& method = AddToggleRow(
      "Method", "Method",
      [] {
        const TScanner* s = Scanner();
        return s && s->FSweepTimeMethod != 0;
      },
      [](bool maximum) {
        if (TScanner* s = Scanner()) s->SetSweepTimeMethod(maximum ? 1 : 0);
      });
  // Replaces the toggle row's own text, because this row names two methods: 0 shows Averaging,
  // anything else Max Hold. Without a scanner it returns no text.
  method.Text = []() -> std::optional<std::string> {
    const TScanner* s = Scanner();
    if (!s) return std::nullopt;
    return LabelText(s->FSweepTimeMethod != 0 ? "Max Hold" : "Averaging");
  };
  btRestart = MakeButton("btRestart", "Restart", [this] { btRestartMouseDown(); });
  btOk = MakeButton("btOk", "Ok", [this] { btOkMouseDown(); });
  MakeEscapeButton();
  Finish();
}

void TCycleFrm::LayoutControls() {
  const int w = PickerWidth();
  SizeRows(w, 5);
  PlaceCaption(w);
  PlaceRow("CycleTime", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Method", GetDialogCellRect(3, w, 1, 1, 0));
  SetBounds(btRestart, GetDialogCellRect(4, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(5, w, 1, 1, 0));
}

// The averaged and maximum times start again with the next sweep; the
// rows do not change.
void TCycleFrm::btRestartMouseDown() {
  if (TScanner* s = Scanner()) s->ResetSweepTime();
}

// Every click took effect already: Ok answers as Escape does.
void TCycleFrm::btOkMouseDown() { Close(mrCancel); }

// Return, Enter, Escape and the cancel key (or character 3, Ctrl+C) take the same path as the Ok
// button; other keys return false, unhandled.
bool TCycleFrm::FormKeyDown(int key, const QString& text) {
  const bool cancelKey = key == Qt::Key_Cancel || text == QString(QChar(3));
  if (cancelKey || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    btOkMouseDown();
    return true;
  }
  return false;
}
