#include "dialogs/analysis/TimeDomainUnit.h"

#include <cmath>

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/analysis/TraceHandle.h"
#include "display/RangeViewFrame.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TTimeDomainFrm);

using ovra::platform::TSoftButton;
using TText = std::optional<std::string>;

std::optional<std::string> TimeAxisText(int metricSystem, double units) {
  if (!Units) return std::nullopt;
  const TMeasureUnits* table = nullptr;
  double value = units;
  switch (metricSystem) {
    case 0:
      table = &Units->TimeUnits;
      value = units * 1e-9;
      break;
    case 1: table = &Units->MetreUnits; break;
    case 2: table = &Units->FeetUnits; break;
    default: return std::nullopt;
  }
  // A NaN or an infinity never reaches a panel.
  if (!std::isfinite(value) || table->empty()) return std::nullopt;
  return CaptionPrefix() + Units->FormatValue(value, *table, 0);
}

TTimeAxisKeypad TimeAxisKeypad(int metricSystem) {
  switch (metricSystem) {
    case 0: return {.ValueKind = 1, .Unit = 3};  // ns
    case 1: return {.ValueKind = 2, .Unit = 0};  // m
    case 2: return {.ValueKind = 3, .Unit = 1};  // ft
    default: return {.ValueKind = 5, .Unit = 0};
  }
}

std::function<std::optional<std::string>()> ActiveTraceTimeText(double (TMeasurement::*get)() const) {
  return [get]() -> std::optional<std::string> {
    const TMeasurement* t = ActiveTrace();
    if (!t) return std::nullopt;
    return TimeAxisText(t->MetricSystem, (t->*get)());
  };
}

std::optional<TKeypadValue> ActiveTraceTimeKeypad(const char* caption, double (TMeasurement::*get)() const,
                                                  void (TMeasurement::*set)(double)) {
  const TMeasurement* trace = ActiveTrace();
  if (!trace) return std::nullopt;
  const TTimeAxisKeypad units = TimeAxisKeypad(trace->MetricSystem);
  return TKeypadValue{.Caption = caption,
                      .ValueKind = units.ValueKind,
                      .Unit = units.Unit,
                      .Get = [get] {
                        const TMeasurement* t = ActiveTrace();
                        return t ? (t->*get)() : 0.0;
                      },
                      .Set = [set](double value) {
                        if (TMeasurement* t = ActiveTrace()) (t->*set)(value);
                      }};
}

namespace {

// One text per value of a table; another value keeps the panel's text.
std::function<TText()> TableText(std::initializer_list<const char*> texts, int (*read)(const TMeasurement&)) {
  std::vector<std::string> rows(texts.begin(), texts.end());
  return [rows, read]() -> TText {
    const TMeasurement* t = ActiveTrace();
    if (!t) return std::nullopt;
    const int v = read(*t);
    if (v < 0 || v >= static_cast<int>(rows.size())) return std::nullopt;
    return LabelText(rows[static_cast<size_t>(v)]);
  };
}

}  // namespace

TTimeDomainFrm::TTimeDomainFrm(QWidget* owner) : TDialogFrame("TTimeDomainFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("Time Domain");
  // The trace keeps the transform off where its sweep or measurement does
  // not allow it, and the reason is shown; the row shows what it holds.
  AddToggleRow(
      "TimeDomain", "Time Domain",
      [] {
        const TMeasurement* t = ActiveTrace();
        return t && t->EnableTransform;
      },
      [](bool on) {
        if (TMeasurement* t = ActiveTrace()) SayReason(t->SetEnableTransform(on));
      });
  AddRow("Start", "Start", [this] {
    OpenTimeKeypad("Start", &TMeasurement::GetTransformStartInUnits, &TMeasurement::SetTransformStartInUnits);
  }).Text = ActiveTraceTimeText(&TMeasurement::GetTransformStartInUnits);
  AddRow("Stop", "Stop", [this] {
    OpenTimeKeypad("Stop", &TMeasurement::GetTransformStopInUnits, &TMeasurement::SetTransformStopInUnits);
  }).Text = ActiveTraceTimeText(&TMeasurement::GetTransformStopInUnits);
  AddRow("Center", "Center", [this] {
    OpenTimeKeypad("Center", &TMeasurement::GetTransformCenterInUnits, &TMeasurement::SetTransformCenterInUnits);
  }).Text = ActiveTraceTimeText(&TMeasurement::GetTransformCenterInUnits);
  AddRow("Span", "Span", [this] {
    OpenTimeKeypad("Span", &TMeasurement::GetTransformSpanInUnits, &TMeasurement::SetTransformSpanInUnits);
  }).Text = ActiveTraceTimeText(&TMeasurement::GetTransformSpanInUnits);
  // The unit picker applies the choice itself; the Velocity Factor cell
  // shows only on a distance axis, so the dialog is laid out again.
  AddRow("Unit", "Unit", [this] {
    OpenChild({.FormClass = "TMetricListFrm"});
    LayoutControls();
  }).Text = TableText({"Time, ns", "Metric, m", "Imperial, ft"}, [](const TMeasurement& t) { return t.MetricSystem; });
  const TKeypadValue velocity{.Caption = "Velocity Factor",
                              .ValueKind = 5,
                              .Unit = 0,
                              .Get = [] {
                                const TRangeView* v = ActiveChannel();
                                return v ? v->VelocityFactor : 0.0;
                              },
                              .Set = [](double value) {
                                // Clamped to 0.01..1 by the channel.
                                if (TRangeView* v = ActiveChannel()) v->SetVelocityFactor(value);
                              }};
  AddRow("Velocity", "Velocity Factor", [this, velocity] {
    OpenKeypad(velocity);
    Refresh();
  }).Text = []() -> TText {
    const TRangeView* v = ActiveChannel();
    if (!v) return std::nullopt;
    return CaptionPrefix() + FormatFloat("###0.###", v->VelocityFactor);
  };
  // The type picker answers through an integer; the trace takes it on Ok.
  AddChoiceRow(
      "ResponseType", "Response Type", "TResponseTypeFrm",
      [] {
        const TMeasurement* t = ActiveTrace();
        return t ? t->ResponseType : 0;
      },
      [](int type) {
        if (TMeasurement* t = ActiveTrace()) t->SetResponseType(type);
      },
      TableText({"Bandpass", "Lowpass Impulse", "Lowpass Step"},
                [](const TMeasurement& t) { return t.ResponseType; }));
  AddPickerRow("Window", "Kaiser Window", {.FormClass = "TWindowListFrm"},
               TableText({"Minimum", "Normal", "Maximum"}, [](const TMeasurement& t) { return t.GetWindowShape(); }));
  // Until a refresh finds a shape of the table (a Beta of 0, 6 or 13).
  Row("Window")->Value->SetCaption(LabelText("Normal"));
  btCableCorrection =
      MakeButton("btCableCorrection", "Cable Loss Correction", [this] { btCableCorrectionMouseDown(); });
  btSetLowPass = MakeButton("btSetLowPass", "Set Frequency Low Pass", [this] { btSetLowPassMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TTimeDomainFrm::OpenTimeKeypad(const char* caption, double (TMeasurement::*get)() const,
                                    void (TMeasurement::*set)(double)) {
  if (const auto keypad = ActiveTraceTimeKeypad(caption, get, set)) OpenKeypad(*keypad);
  Refresh();
}

void TTimeDomainFrm::btCableCorrectionMouseDown() {
  // The velocity factor may change there: the re-read after it shows it.
  OpenChild({.FormClass = "TCableLossFrm"});
}

void TTimeDomainFrm::btSetLowPassMouseDown() {
  // The channel's change brings the new values through the refresh message.
  if (TMeasurement* t = ActiveTrace()) t->SetLowPassFrequency();
}

void TTimeDomainFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 10);
  PlaceCaption(w);
  PlaceRow("TimeDomain", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("Start", GetDialogCellRect(3, w, 1, 2, 0));
  PlaceRow("Center", GetDialogCellRect(3, w, 2, 2, 0));
  PlaceRow("Stop", GetDialogCellRect(4, w, 1, 2, 0));
  PlaceRow("Span", GetDialogCellRect(4, w, 2, 2, 0));
  // On a time axis the velocity factor plays no part: the Unit cell takes
  // the whole row and the Velocity Factor cell is not shown.
  const TMeasurement* t = ActiveTrace();
  const bool distance = t && t->MetricSystem != 0;
  if (distance) {
    PlaceRow("Unit", GetDialogCellRect(5, w, 1, 2, 0));
    PlaceRow("Velocity", GetDialogCellRect(5, w, 2, 2, 0));
  } else {
    PlaceRow("Unit", GetDialogCellRect(5, w, 1, 1, 0));
    PlaceRow("Velocity", TRect{});
  }
  PlaceRow("ResponseType", GetDialogCellRect(6, w, 1, 1, 0));
  PlaceRow("Window", GetDialogCellRect(7, w, 1, 1, 0));
  SetBounds(btCableCorrection, GetDialogCellRect(8, w, 1, 1, 0));
  SetBounds(btSetLowPass, GetDialogCellRect(9, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(10, w, 1, 1, 0));
}
