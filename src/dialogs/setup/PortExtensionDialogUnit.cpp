#include "dialogs/setup/PortExtensionDialogUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "channel/Range.h"
#include "core/ConvertHelpers.h"
#include "core/UnitsDM.h"

OVRA_REGISTER_DIALOG(TPortExtensionFrm);

using ovra::platform::TSoftButton;

namespace {

using TText = std::optional<std::string>;
// A unit table of the global Units (which may come and go between dialogs).
using TTable = TMeasureUnits TUnits::*;

// A value of the selected port as the dialog shows it: the caption prefix
// and the value in the table's unit that suits its size.
TText PortValue(double (TMultyRange::*get)(int32_t) const, TTable table, double factor = 1.0) {
  const TMultyRange* r = TPortExtensionFrm::Range();
  if (!r || !Units) return std::nullopt;
  return CaptionPrefix() + Units->FormatValue((r->*get)(r->ExtSelectPort) * factor, Units->*table, 0);
}

// The keypad of a value of the selected port: the getter reads it through
// get (times factor), the setter passes the number (divided by factor) to set.
TKeypadValue PortKeypad(const char* caption, int table, int unit, double (TMultyRange::*get)(int32_t) const,
                        void (TMultyRange::*set)(int32_t, double), double factor = 1.0) {
  return {.Caption = caption,
          .ValueKind = table,
          .Unit = unit,
          .Get = [get, factor] {
            const TMultyRange* r = TPortExtensionFrm::Range();
            return r ? (r->*get)(r->ExtSelectPort) * factor : 0.0;
          },
          .Set = [set, factor](double v) {
            if (TMultyRange* r = TPortExtensionFrm::Range()) (r->*set)(r->ExtSelectPort, v / factor);
          }};
}

// The switch of a loss point of the selected port.
void SetPortLoss(void (TMultyRange::*set)(int32_t, bool), bool on) {
  if (TMultyRange* r = TPortExtensionFrm::Range()) (r->*set)(r->ExtSelectPort, on);
}

constexpr TTable kTime = &TUnits::TimeUnits;
constexpr TTable kDecibel = &TUnits::DecibelUnits;
constexpr TTable kFrequency = &TUnits::FrequencyUnits;

}  // namespace

TMultyRange* TPortExtensionFrm::Range() { return MainFrm ? MainFrm->GetActiveRange() : nullptr; }

int TPortExtensionFrm::Port() {
  const TMultyRange* r = Range();
  return r ? r->ExtSelectPort : 0;
}

void TPortExtensionFrm::StepDelay(int direction) {
  TMultyRange* r = Range();
  if (!r) return;
  const int p = r->ExtSelectPort;
  double ps = r->GetExtensionTime(p) * 1e12;
  StepValue(ps, direction, 0.01);
  r->SetExtensionTime(p, ps * 1e-12);
}

TPortExtensionFrm::TPortExtensionFrm(QWidget* owner) : TDialogFrame("TPortExtensionFrm", owner, TKeys::OkOnly) {
  SetCaption("Port Extension");
  AddToggleRow(
      "PortExtension", "Port Extension", [] { return Range() && Range()->PortExtensionsEnabled; },
      [](bool on) {
        if (TMultyRange* r = Range()) r->SetPortExtensionEnabled(on);
      });
  AddChoiceRow(
      "SelectPort", "Select Port", "TSourcePortFrm", [] { return Port(); },
      [](int port) {
        if (TMultyRange* r = Range()) r->SetExtensionPort(port);
      },
      [] { return Range() ? TText(CaptionPrefix() + std::to_string(Port() + 1)) : std::nullopt; });
  // Delay: seconds in the model, picoseconds on the keypad.
  AddKeypadRow("Extension", "Extension Value",
               PortKeypad("Extension Port", 1, 4, &TMultyRange::GetExtensionTime, &TMultyRange::SetExtensionTime, 1e12),
               [] { return PortValue(&TMultyRange::GetExtensionTime, kTime); });
  btExtMinus = MakeButton("btExtMinus", "-");
  btExtPlus = MakeButton("btExtPlus", "+");
  AddToggleRow(
      "Loss1On", "Loss 1", [] { return Range() && Range()->GetLoss1Enabled(Port()); },
      [](bool on) { SetPortLoss(&TMultyRange::SetLoss1Enabled, on); });
  AddToggleRow(
      "Loss2On", "Loss 2", [] { return Range() && Range()->GetLoss2Enabled(Port()); },
      [](bool on) { SetPortLoss(&TMultyRange::SetLoss2Enabled, on); });
  AddKeypadRow("Loss1", "Loss 1 Value", PortKeypad("Loss 1", 4, 0, &TMultyRange::GetLoss1, &TMultyRange::SetLoss1),
               [] { return PortValue(&TMultyRange::GetLoss1, kDecibel); });
  AddKeypadRow("Loss2", "Loss 2 Value", PortKeypad("Loss 2", 4, 0, &TMultyRange::GetLoss2, &TMultyRange::SetLoss2),
               [] { return PortValue(&TMultyRange::GetLoss2, kDecibel); });
  // Frequencies: MHz in the model and on the keypad, Hz for the text.
  AddKeypadRow("Frequency1", "Frequency 1",
               PortKeypad("Frequency 1", 0, 1, &TMultyRange::GetLoss1Frequency, &TMultyRange::SetLoss1Frequency),
               [] { return PortValue(&TMultyRange::GetLoss1Frequency, kFrequency, 1e6); });
  AddKeypadRow("Frequency2", "Frequency 2",
               PortKeypad("Frequency 2", 0, 1, &TMultyRange::GetLoss2Frequency, &TMultyRange::SetLoss2Frequency),
               [] { return PortValue(&TMultyRange::GetLoss2Frequency, kFrequency, 1e6); });
  AddKeypadRow("LossAtDC", "Loss at DC",
               PortKeypad("Loss at DC", 4, 0, &TMultyRange::GetLossAtDC, &TMultyRange::SetLossAtDC),
               [] { return PortValue(&TMultyRange::GetLossAtDC, kDecibel); });
  btAutoExtension = MakeButton("btAutoExtension", "Auto Port Extension", [this] { btAutoExtensionMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  SetModalOnly(true);
  Finish();
  // Each step, from the press or the timer, steps the port selected at
  // that moment and re-reads the dialog.
  Repeat = new TRepeatStepper(
      [this](int direction) {
        StepDelay(direction);
        Refresh();
      },
      this);
  Repeat->Bind(btExtMinus, -1);
  Repeat->Bind(btExtPlus, +1);
}

TPortExtensionFrm::~TPortExtensionFrm() {
  // No tick after the dialog starts going.
  if (Repeat) Repeat->Stop();
}

void TPortExtensionFrm::hideEvent(QHideEvent* event) {
  if (Repeat) Repeat->Stop();
  TDialogFrame::hideEvent(event);
}

void TPortExtensionFrm::btAutoExtensionMouseDown() { OpenChild({.FormClass = "TAutoExtensionFrm"}); }

void TPortExtensionFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 9);
  PlaceCaption(w);
  PlaceRow("PortExtension", GetDialogCellRect(2, w, 1, 2, 0));
  PlaceRow("SelectPort", GetDialogCellRect(2, w, 2, 2, 0));
  PlaceRow("Extension", GetDialogButtonRect(3, w, 0, 2));
  SetBounds(btExtMinus, GetDialogButtonRect(3, w, 1, 2));
  SetBounds(btExtPlus, GetDialogButtonRect(3, w, 2, 2));
  PlaceRow("Loss1On", GetDialogCellRect(4, w, 1, 2, 0));
  PlaceRow("Loss2On", GetDialogCellRect(4, w, 2, 2, 0));
  PlaceRow("Loss1", GetDialogCellRect(5, w, 1, 2, 0));
  PlaceRow("Loss2", GetDialogCellRect(5, w, 2, 2, 0));
  PlaceRow("Frequency1", GetDialogCellRect(6, w, 1, 2, 0));
  PlaceRow("Frequency2", GetDialogCellRect(6, w, 2, 2, 0));
  PlaceRow("LossAtDC", GetDialogCellRect(7, w, 1, 1, 0));
  SetBounds(btAutoExtension, GetDialogCellRect(8, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(9, w, 1, 1, 0));
}
