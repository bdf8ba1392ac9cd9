#include "dialogs/analysis/GatingUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/analysis/TimeDomainUnit.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TGatingFrm);

using TText = std::optional<std::string>;

namespace {

// A text of the table for the value; another value keeps the panel's text.
TText Pick(int value, std::initializer_list<const char*> texts) {
  if (value < 0 || value >= static_cast<int>(texts.size())) return std::nullopt;
  return LabelText(*(texts.begin() + value));
}

}  // namespace

TGatingFrm::TGatingFrm(QWidget* owner) : TDialogFrame("TGatingFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("Gating");
  // The trace keeps the gate off where its sweep or measurement does not
  // allow the time domain, and the reason is shown.
  AddToggleRow(
      "Gating", "Gating",
      [] {
        const TMeasurement* t = ActiveTrace();
        return t && t->EnableGating;
      },
      [](bool on) {
        if (TMeasurement* t = ActiveTrace()) SayReason(t->SetEnableGating(on));
      });
  AddRow("Start", "Start", [this] {
    OpenTimeKeypad("Start", &TMeasurement::GetGatingStartInUnits, &TMeasurement::SetGatingStartInUnits);
  }).Text = ActiveTraceTimeText(&TMeasurement::GetGatingStartInUnits);
  AddRow("Stop", "Stop", [this] {
    OpenTimeKeypad("Stop", &TMeasurement::GetGatingStopInUnits, &TMeasurement::SetGatingStopInUnits);
  }).Text = ActiveTraceTimeText(&TMeasurement::GetGatingStopInUnits);
  AddRow("Center", "Center", [this] {
    OpenTimeKeypad("Center", &TMeasurement::GetGatingCenterInUnits, &TMeasurement::SetGatingCenterInUnits);
  }).Text = ActiveTraceTimeText(&TMeasurement::GetGatingCenterInUnits);
  AddRow("Span", "Span", [this] {
    OpenTimeKeypad("Span", &TMeasurement::GetGatingSpanInUnits, &TMeasurement::SetGatingSpanInUnits);
  }).Text = ActiveTraceTimeText(&TMeasurement::GetGatingSpanInUnits);
  // A toggle: band-pass becomes notch, anything else band-pass.
  AddRow("Type", "Type", [this] {
    if (TMeasurement* t = ActiveTrace()) t->SetGatingType(t->GatingType != 0 ? 0 : 1);
    Refresh();
  }).Text = []() -> TText {
    const TMeasurement* t = ActiveTrace();
    return t ? Pick(t->GatingType, {"BandPass", "Notch"}) : std::nullopt;
  };
  // The shape picker answers through an integer; the trace takes it on Ok.
  AddChoiceRow(
      "Shape", "Shape", "TGatingShapeFrm",
      [] {
        const TMeasurement* t = ActiveTrace();
        return t ? t->GatingShape : 0;
      },
      [](int shape) {
        if (TMeasurement* t = ActiveTrace()) t->SetGatingShape(shape);
      },
      []() -> TText {
        const TMeasurement* t = ActiveTrace();
        return t ? Pick(t->GatingShape, {"Minimum", "Normal", "Wide", "Maximum"}) : std::nullopt;
      });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TGatingFrm::OpenTimeKeypad(const char* caption, double (TMeasurement::*get)() const,
                                void (TMeasurement::*set)(double)) {
  // In the axis unit of the time domain dialog; the trace keeps the gate
  // within the sweep's time range, the start not above the stop.
  if (const auto keypad = ActiveTraceTimeKeypad(caption, get, set)) OpenKeypad(*keypad);
  Refresh();
}

void TGatingFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 7);
  PlaceCaption(w);
  PlaceRow("Gating", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Start", GetDialogCellRect(3, w, 1, 2, 0));
  PlaceRow("Center", GetDialogCellRect(3, w, 2, 2, 0));
  PlaceRow("Stop", GetDialogCellRect(4, w, 1, 2, 0));
  PlaceRow("Span", GetDialogCellRect(4, w, 2, 2, 0));
  PlaceRow("Type", GetDialogCellRect(5, w, 1, 1, 0));
  PlaceRow("Shape", GetDialogCellRect(6, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}
