#include "dialogs/analysis/ConversionUnit.h"

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TConversionFrm);

namespace {
const char* const kFunctions[] = {"Impedance Z", "Admittance Y", "Inverse 1/S", "Conjugation"};
}  // namespace

std::string ConversionFunctionText(int conversionType) {
  // Built from nothing: a type outside the table shows the prefix alone,
  // never a name left from before.
  std::string text = CaptionPrefix();
  if (conversionType >= 0 && conversionType < 4) text += TLangModule::Translate(kFunctions[conversionType]);
  return text;
}

TConversionFrm::TConversionFrm(QWidget* owner) : TDialogFrame("TConversionFrm", owner, TKeys::OkOnly) {
  SetCaption("Conversion");
  TValueRow& state = AddToggleRow(
      "Conversion", "Conversion",
      [] {
        const TMeasurement* t = ActiveTrace();
        return t && t->ConversionOn;
      },
      [](bool on) {
        if (TMeasurement* t = ActiveTrace()) t->SetConversionOn(on);
      });
  // The switch's label panel keeps the form's own name.
  state.Label->setObjectName("pnConversionState");
  AddRow("Function", "Function", [this] { pnFunctionMouseDown(); }).Text = []() -> std::optional<std::string> {
    const TMeasurement* t = ActiveTrace();
    if (!t) return std::nullopt;
    return ConversionFunctionText(t->ConversionType);
  };
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TConversionFrm::pnFunctionMouseDown() {
  // The picker applies the choice itself; the dialog reads it back.
  OpenChild({.FormClass = "TConversionListFrm"});
}

void TConversionFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 4);
  PlaceCaption(w);
  PlaceRow("Conversion", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Function", GetDialogCellRect(3, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(4, w, 1, 1, 0));
}
