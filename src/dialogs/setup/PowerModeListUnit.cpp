/*
 * Edits the output power of the active range and two flags of the scanner, RF off and low power.
 * ModelIndex() decides how the power row behaves: a numeric value with step keys for an adjustable
 * source, otherwise a toggle of the low-power flag. Range and scanner are fetched at each use, and
 * the handlers finish with Refresh so that the rows show what the model holds after the edit.
 */
#include "dialogs/setup/PowerModeListUnit.h"

#include <QPointer>

#include "app/DialogFactory.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/setup/StimulusTexts.h"
#include "engine/ScannerUnit.h"

OVRA_REGISTER_DIALOG(TPowerModeListFrm);

using namespace stimulus_texts;

namespace {
bool AdjustableSource(int model) { return model >= 6 && model <= 9; }
}  // namespace

double TPowerModeListFrm::PowerStep(int modelIndex) { return modelIndex >= 7 && modelIndex <= 9 ? 0.25 : 1.0; }

std::string TPowerModeListFrm::OutputPowerText(int modelIndex, double dbm, bool lowPower) {
  switch (modelIndex) {
    case 2: return TLangModule::Translate("Rated");
    case 6:
    case 7: {
      std::string text = PowerText(dbm);
      // Both limits count as inside the range: -3.0 and -35.0 dBm get no note, while -2.75 and
      // -35.25 do.
      if (dbm > -3.0 || dbm < -35.0) text += TLangModule::Translate(", typ.");
      return text;
    }
    // This dialog shows no typical-range note on these two.
    case 8:
    case 9: return PowerText(dbm);
    default: return TLangModule::Translate(lowPower ? "Low" : "High");
  }
}

TPowerModeListFrm::TPowerModeListFrm(QWidget* owner) : TDialogFrame("TPowerModeListFrm", owner, TKeys::OkOnly) {
  SetCaption("Power");
  AddRow("OutputPower", "Output Power", [this] { pnOutputPowerMouseDown(); }).Text = [] {
    const TMultyRange* r = ActiveRange();
    const TScanner* s = Scanner();
    // Without a range the power reads 0 dBm, and without a scanner the low-power flag reads false.
    return std::optional<std::string>(CaptionPrefix() +
                                      OutputPowerText(ModelIndex(), r ? r->OutputPower : 0.0, s && s->GetLowPower()));
  };
  AddRow("RFOut", "RF Out", [this] { pnRFOutMouseDown(); }).Text = [] {
    const TScanner* s = Scanner();
    // The scanner stores "off" while the row shows "on", hence the negation; with no scanner the
    // row reads as on.
    return std::optional<std::string>(OnOffText(!(s && s->GetRFOff())));
  };
  btPowerMinus = MakeButton("btPowerMinus", "-", [this] { btPowerMouseDown(-1); });
  btPowerPlus = MakeButton("btPowerPlus", "+", [this] { btPowerMouseDown(+1); });
  MakeApply("Ok");
  Finish();
}

void TPowerModeListFrm::LayoutControls() {
  const int w = PickerWidth();
  SizeRows(w, 4);
  PlaceCaption(w);
  if (AdjustableSource(ModelIndex())) {
    PlaceRow("OutputPower", GetDialogButtonRect(2, w, 0, 2));
    SetBounds(btPowerMinus, GetDialogButtonRect(2, w, 1, 2));
    SetBounds(btPowerPlus, GetDialogButtonRect(2, w, 2, 2));
  } else {
    PlaceRow("OutputPower", GetDialogCellRect(2, w, 1, 1, 0));
    // Empty rectangles leave the step keys no area, and the power row takes the whole width
    // instead.
    SetBounds(btPowerMinus, TRect{});
    SetBounds(btPowerPlus, TRect{});
  }
  PlaceRow("RFOut", GetDialogCellRect(3, w, 1, 1, 0));
  SetBounds(btApply, GetDialogCellRect(4, w, 1, 1, 0));
}

void TPowerModeListFrm::pnRFOutMouseDown() {
  if (TScanner* s = Scanner()) s->SetRFOff(!s->GetRFOff());
  Refresh();
}

void TPowerModeListFrm::pnOutputPowerMouseDown() {
  // The dialog may be destroyed while the keypad is open; the guarded pointer is then null and the
  // last Refresh is skipped.
  QPointer<TPowerModeListFrm> self(this);
  if (AdjustableSource(ModelIndex())) {
    OpenKeypad({.Caption = "Output Power",
                .ValueKind = 6,
                .Unit = 0,
                .Get = [] {
                  const TMultyRange* r = ActiveRange();
                  return r ? r->OutputPower : 0.0;
                },
                .Set = [](double dbm) {
                  if (TMultyRange* r = ActiveRange()) SayingRefusal([&] { r->SetOutputPower(dbm); });
                }});
  } else if (TScanner* s = Scanner()) {
    // Also on the model of rated power, whose text does not show the flag.
    s->SetLowPower(!s->GetLowPower());
  }
  if (self) Refresh();
}

// Steps from the stored power, not from the text shown: at -10 dBm "+" asks for -9.75 on model
// index 8 and for -9 on index 6.
void TPowerModeListFrm::btPowerMouseDown(int direction) {
  // The range rounds and keeps the power within the analyzer's limits, so
  // repeated presses stop at a limit.
  if (TMultyRange* r = ActiveRange())
    SayingRefusal([&] { r->SetOutputPower(r->OutputPower + direction * PowerStep(ModelIndex())); });
  Refresh();
}
