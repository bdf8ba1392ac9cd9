#include "dialogs/analysis/CableLossUnit.h"

#include <optional>

#include "app/DialogFactory.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "dialogs/analysis/TraceHandle.h"
#include "display/RangeViewFrame.h"

OVRA_REGISTER_DIALOG(TCableLossFrm);

std::string VelocityFactorText(double velocityFactor) { return FormatFloat("###0.###", velocityFactor); }

std::string CableLossText(double dbPerMetre) {
  if (Units && !Units->DecibelPerMetreUnits.empty())
    return Units->FormatValue(dbPerMetre, Units->DecibelPerMetreUnits, 0);
  return FormatFloat("###0.######", dbPerMetre) + " dB/m";
}

std::string CableLossFrequencyText(double mhz) {
  if (Units && !Units->FrequencyUnits.empty()) return Units->FormatValue(mhz * 1e6, Units->FrequencyUnits, 0);
  return FormatFloat("###0.######", mhz) + " MHz";
}

namespace {

// A value text of the active channel window; nothing while there is none
// (the panel keeps its text).
template <class F>
std::function<std::optional<std::string>()> ChannelText(F text) {
  return [text]() -> std::optional<std::string> {
    const TRangeView* v = ActiveChannel();
    if (!v) return std::nullopt;
    return CaptionPrefix() + text(*v);
  };
}

// The keypad on a number of the active channel window.
TKeypadValue ChannelKeypad(const char* caption, int kind, int unit, double TRangeView::*field,
                           void (TRangeView::*set)(double)) {
  return {.Caption = caption,
          .ValueKind = kind,
          .Unit = unit,
          .Get = [field] {
            const TRangeView* v = ActiveChannel();
            return v ? v->*field : 0.0;
          },
          .Set = [set](double value) {
            if (TRangeView* v = ActiveChannel()) (v->*set)(value);
          }};
}

}  // namespace

TCableLossFrm::TCableLossFrm(QWidget* owner) : TDialogFrame("TCableLossFrm", owner, TKeys::OkOnly) {
  SetCaption("Cable Loss Correction");
  AddToggleRow(
      "EnableCL", "Cable Loss Correction",
      [] {
        const TRangeView* v = ActiveChannel();
        return v && v->EnableCableLoss;
      },
      [](bool on) {
        if (TRangeView* v = ActiveChannel()) v->SetEnableCableLoss(on);
      });
  AddRow("Cable", "Cable Type", [this] { pnCableMouseDown(); }).Text =
      ChannelText([](const TRangeView& v) { return v.CableType; });
  // The channel clamps what the keypads give (0.01..1, 0..1000 dB/m,
  // 0.001..10000 MHz) and the rows show what it holds.
  AddKeypadRow("Velocity", "Velocity Factor",
               ChannelKeypad("Velocity", 5, 0, &TRangeView::VelocityFactor, &TRangeView::SetVelocityFactor),
               ChannelText([](const TRangeView& v) { return VelocityFactorText(v.VelocityFactor); }));
  AddKeypadRow("CableLoss", "Loss", ChannelKeypad("Cable Loss", 10, 0, &TRangeView::CableLoss, &TRangeView::SetCableLoss),
               ChannelText([](const TRangeView& v) { return CableLossText(v.CableLoss); }));
  // The frequency is held in MHz; a value typed in another unit reaches
  // the setter converted.
  AddKeypadRow("Frequency", "Frequency",
               ChannelKeypad("Frequency", 0, 1, &TRangeView::CableLossFrequency, &TRangeView::SetCableLossFrequency),
               ChannelText([](const TRangeView& v) { return CableLossFrequencyText(v.CableLossFrequency); }));
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TCableLossFrm::pnCableMouseDown() {
  // The editor's Select copies the chosen cable into the channel window;
  // the rows show it when the dialog reads the channel again.
  OpenChild({.FormClass = "TCableEditFrm"});
}

void TCableLossFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 7);
  PlaceCaption(w);
  const char* rows[] = {"EnableCL", "Cable", "Velocity", "CableLoss", "Frequency"};
  for (int i = 0; i < 5; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}
