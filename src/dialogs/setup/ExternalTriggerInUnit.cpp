/*
 * Edits four settings of the scanner's trigger input, three as two-way toggles and the delay
 * through a keypad. The constructor gives each row small functions that fetch the scanner anew on
 * every call, so no scanner pointer is held between calls and a change without a scanner does
 * nothing. LayoutControls finds the rows by the names given in the constructor, so both must
 * agree.
 */
#include "dialogs/setup/ExternalTriggerInUnit.h"

#include "app/DialogFactory.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "dialogs/setup/EngineTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TExternalTriggerInFrm);

using namespace engine_texts;

namespace {

// A two-valued setting shown as a toggle: a click sets 0 when it is not 0,
// else 1; the text is the one of 0 or the one of every other value.
void AddTwoValueRow(TDialogFrame& d, const std::string& name, const std::string& label, int TScanner::*field,
                    void (TScanner::*set)(int32_t), std::string zero, std::string other) {
  // The field and its setter come as member pointers, so one helper serves three settings. The
  // lambdas capture them by value because they are called after this function has returned.
  TValueRow& row = d.AddToggleRow(
      name, label,
      [field] {
        const TScanner* s = Scanner();
        return s && s->*field != 0;
      },
      [set](bool on) {
        if (TScanner* s = Scanner()) (s->*set)(on ? 1 : 0);
      });
  // The two texts are moved into the lambda, which then owns them. Without a scanner it returns
  // nullopt instead of claiming either value.
  row.Text = [field, zero = std::move(zero), other = std::move(other)]() -> std::optional<std::string> {
    const TScanner* s = Scanner();
    if (!s) return std::nullopt;
    return LabelText(s->*field == 0 ? zero : other);
  };
}

}  // namespace

std::string TExternalTriggerInFrm::DelayText(double seconds) {
  // Without a loaded unit table the delay is shown in plain seconds with up to six decimals: 0.25
  // gives "0.25 s".
  if (Units && !Units->TimeUnits.empty()) return Units->FormatValue(seconds, Units->TimeUnits, 0);
  return FormatFloat("###0.######", seconds) + " s";
}

TExternalTriggerInFrm::TExternalTriggerInFrm(QWidget* owner)
    : TDialogFrame("TExternalTriggerInFrm", owner, TKeys::OkOnly) {
  SetCaption("Trigger Input");
  AddTwoValueRow(*this, "Event", "Event", &TScanner::FTriggerEvent, &TScanner::SetTriggerEvent, "On Sweep",
                 "On Point");
  AddTwoValueRow(*this, "Polarity", "Polarity", &TScanner::FTriggerInPolarity, &TScanner::SetTriggerInPolarity,
                 "Negative Edge", "Positive Edge");
  // Numbered the other way round from the output's positions.
  AddTwoValueRow(*this, "Position", "Position", &TScanner::FTriggerInPosition, &TScanner::SetTriggerInPosition,
                 "Before Sampling", "Before Setup");
  // The scanner clamps to 0..100 s and rounds to 100 ns.
  AddKeypadRow("Delay", "Delay",
               {.Caption = "Delay",
                .ValueKind = 1,
                .Unit = 0,
                .Get = [] {
                  const TScanner* s = Scanner();
                  return s ? s->FTriggerDelay : 0.0;
                },
                .Set = [](double seconds) {
                  if (TScanner* s = Scanner()) s->SetTriggerDelay(seconds);
                }},
               []() -> std::optional<std::string> {
                 const TScanner* s = Scanner();
                 if (!s) return std::nullopt;
                 // The text is made from the scanner's field, not from what was typed, so a delay
                 // that was clamped or rounded shows as it is stored.
                 return CaptionPrefix() + DelayText(s->FTriggerDelay);
               });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TExternalTriggerInFrm::LayoutControls() {
  const int w = DialogWidth();
  // Row 1 is left to the caption, the settings take rows 2 to 5 and Ok row 6; a further setting
  // needs a higher count here and Ok moved down.
  SizeRows(w, 6);
  PlaceCaption(w);
  PlaceRow("Event", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Polarity", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("Position", GetDialogCellRect(4, w, 1, 1, 0));
  PlaceRow("Delay", GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(6, w, 1, 1, 0));
}
