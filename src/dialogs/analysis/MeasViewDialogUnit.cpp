/*
 * Builds a dialog of value rows and keys over the active trace and channel, neither of which is
 * stored: the callbacks look them up again each time they run. A row pairs an action with a text
 * function, and the text functions return nothing when there is no trace or list to read. Edits go
 * through the model's setters, and the delay is turned from stored seconds into nanoseconds for
 * the keypad and the step keys. The four step keys act through Repeat, which calls StepTrace and
 * then Refresh, and which is stopped when the dialog hides or is destroyed.
 */
#include "dialogs/analysis/MeasViewDialogUnit.h"

#include <string>

#include "app/DialogFactory.h"
#include "core/ConvertHelpers.h"
#include "core/LanguageDM.h"
#include "core/NumberFormat.h"
#include "core/UnitsDM.h"
#include "dialogs/analysis/TraceHandle.h"
#include "display/RangeViewFrame.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TMeasViewFrm);

using ovra::platform::TSoftButton;

namespace {

using TText = std::optional<std::string>;

// Smith and polar charts have no divisions, reference value or position.
bool Polar() {
  // With no active trace the answer is false too, so a caller must not take false as proof that a
  // trace exists.
  const TMeasurement* t = ActiveTrace();
  return t && t->IsPolarFormat();
}

// Shows at most three decimals and drops trailing zeros, so 2.5 stays 2.5 and 0.12345 becomes
// 0.123. The rounding is for display only; the keypads and step keys work on the full value.
std::string Number(double v) { return FormatFloat("###0.###", v); }

// A polar trace shows its full span and plain unit, another trace its scale per division. With 10
// and the unit dB the second case reads "10 dB/div", where only the "/div" part is translated.
TText ScaleText() {
  const TMeasurement* t = ActiveTrace();
  if (!t) return std::nullopt;
  if (t->IsPolarFormat()) return CaptionPrefix() + Number(t->GetScaleSpan()) + " " + t->GetResponseUnit();
  return CaptionPrefix() + Number(t->GetScaleDiv()) + " " + t->GetResponseUnit() + TLangModule::Translate("/div");
}

// The rows a chart lacks show the prefix alone.
TText ScalarOnly(const std::function<std::string(const TMeasurement&)>& text) {
  // No trace gives no text at all, which is a different result from the bare prefix of a polar
  // chart. The callback runs only for an existing trace that is not polar, so it can use its
  // reference unchecked.
  const TMeasurement* t = ActiveTrace();
  if (!t) return std::nullopt;
  return CaptionPrefix() + (t->IsPolarFormat() ? std::string() : text(*t));
}

}  // namespace

void TMeasViewFrm::StepTrace(int mode) {
  TMeasurement* t = ActiveTrace();
  if (!t) return;
  // Both directions of a quantity share one case, and only the sign passed to StepValue differs.
  // StepValue changes its first argument in place.
  switch (mode) {
    case rmDelayDown:
    case rmDelayUp: {
      // The delay is stored in seconds but stepped in nanoseconds, so that the 0.01 limit means
      // 0.01 ns. A stored 2.5e-9 is stepped as 2.5 and scaled back by 1e-9 for the setter.
      double ns = t->ElectricalDelay * 1e9;
      StepValue(ns, mode == rmDelayUp ? 1 : -1, 0.01);
      t->SetElectricalDelay(ns * 1e-9);
      break;
    }
    case rmPhaseDown:
    case rmPhaseUp: {
      // The offset is already held in degrees and needs no conversion, so 0.1 is the limit in
      // degrees.
      double degrees = t->PhaseOffset;
      StepValue(degrees, mode == rmPhaseUp ? 1 : -1, 0.1);
      t->SetPhaseOffset(degrees);
      break;
    }
    // rmNone and unknown modes leave the trace as it is.
    default: break;
  }
}

TMeasViewFrm::TMeasViewFrm(QWidget* owner) : TDialogFrame("TMeasViewFrm", owner, TKeys::OkOnly) {
  SetCaption("Scale");
  AddRow("ActiveTrace", "Active Trace", [this] {
    // Goes on to the next trace and wraps after the last: with three traces the index runs 0, 1,
    // 2, 0. The count test keeps an empty list from being given index 0.
    if (TMeasureList* list = ActiveTraceList(); list && list->Count() > 0)
      list->SetActive(list->ActiveMeasurement + 1 < list->Count() ? list->ActiveMeasurement + 1 : 0);
    Refresh();
  }).Text = [] {
    const TMeasureList* list = ActiveTraceList();
    // The index counts from 0 and the shown number from 1.
    return list ? TText(CaptionPrefix() + std::to_string(list->ActiveMeasurement + 1)) : std::nullopt;
  };
  btAutoScaleAll = MakeButton("btAutoScaleAll", "Auto Scale All", [this] { btAutoScaleAllMouseDown(); });
  // Scale: the full scale of a chart, the scale per division otherwise.
  AddKeypadRow("Scale", "Scale",
               {.Caption = "Scale",
                .ValueKind = 5,
                .Unit = 0,
                .Get = [] {
                  // Getter, setter and ScaleText must choose between span and division by the same
                  // test; otherwise the keypad would open on one quantity and write the other.
                  const TMeasurement* t = ActiveTrace();
                  return !t ? 0.0 : t->IsPolarFormat() ? t->GetScaleSpan() : t->GetScaleDiv();
                },
                .Set = [](double v) {
                  TMeasurement* t = ActiveTrace();
                  if (!t) return;
                  if (t->IsPolarFormat()) t->SetScaleSpan(v);
                  else t->SetScaleDiv(v);
                }},
               ScaleText);
  btAutoScale = MakeButton("btAutoScale", "Auto Scale", [this] { btAutoScaleMouseDown(); });
  // The row's handler captures this description by value, since the local is gone once the
  // constructor returns.
  const TKeypadValue refValue{.Caption = "Reference Value",
                              .ValueKind = 5,
                              .Unit = 0,
                              .Get = [] {
                                const TMeasurement* t = ActiveTrace();
                                return t ? t->GetRefValue() : 0.0;
                              },
                              .Set = [](double v) {
                                if (TMeasurement* t = ActiveTrace()) t->SetRefValue(v);
                              }};
  // The row names follow the panels: pnReference / pnRefValue.
  TValueRow& reference = AddRow("Reference", "Ref Value", [this, refValue] {
    if (!Polar()) OpenKeypad(refValue);
  });
  reference.Value->setObjectName("pnRefValue");
  reference.Text = [] {
    return ScalarOnly([](const TMeasurement& t) { return Number(t.GetRefValue()) + " " + t.GetResponseUnit(); });
  };
  btAutoRef = MakeButton("btAutoRef", "Auto Ref Value", [this] { btAutoRefMouseDown(); });
  const TKeypadValue divisions{.Caption = "Divisions",
                               .ValueKind = 5,
                               .Unit = 0,
                               .Get = [] {
                                 const TRangeView* v = ActiveChannel();
                                 return v ? static_cast<double>(v->Divisions) : 0.0;
                               },
                               .Set = [](double value) {
                                 // The keypad delivers a double while divisions are whole, so the
                                 // fraction is cut off: 10.9 sets 10.
                                 if (TRangeView* v = ActiveChannel()) v->SetDivisions(TruncToInt(value));
                               }};
  AddRow("Divisions", "Divisions", [this, divisions] {
    if (!Polar()) OpenKeypad(divisions);
  }).Text = [] {
    const TRangeView* v = ActiveChannel();
    // Divisions belong to the channel, but ScalarOnly also asks for a trace, so the row has a text
    // only when both exist.
    if (!v) return TText();
    return ScalarOnly([v](const TMeasurement&) { return std::to_string(v->Divisions); });
  };
  const TKeypadValue refPosition{.Caption = "Ref Position",
                                 .ValueKind = 5,
                                 .Unit = 0,
                                 .Get = [] {
                                   const TMeasurement* t = ActiveTrace();
                                   return t ? static_cast<double>(t->GetRefPosition()) : 0.0;
                                 },
                                 .Set = [](double v) {
                                   // Truncated like the divisions: 4.7 sets position 4.
                                   if (TMeasurement* t = ActiveTrace()) t->SetRefPosition(TruncToInt(v));
                                 }};
  AddRow("RefPos", "Ref Position", [this, refPosition] {
    if (!Polar()) OpenKeypad(refPosition);
  }).Text = [] { return ScalarOnly([](const TMeasurement& t) { return std::to_string(t.GetRefPosition()); }); };
  // The keypad works in nanoseconds, so the factors in Get and Set must stay each other's inverse
  // and agree with Unit. The row's text takes the stored seconds and leaves the scaling to Units,
  // without which it shows nothing.
  AddKeypadRow("EDelay", "Electrical Delay",
               {.Caption = "Electrical Delay",
                .ValueKind = 1,
                .Unit = 3,  // ns
                .Get = [] {
                  const TMeasurement* t = ActiveTrace();
                  return t ? t->ElectricalDelay * 1e9 : 0.0;
                },
                .Set = [](double ns) {
                  if (TMeasurement* t = ActiveTrace()) t->SetElectricalDelay(ns * 1e-9);
                }},
               [] {
                 const TMeasurement* t = ActiveTrace();
                 if (!t || !Units) return TText();
                 return TText(CaptionPrefix() + Units->FormatValue(t->ElectricalDelay, Units->TimeUnits, 0));
               });
  AddKeypadRow("PhaseOffset", "Phase Offset",
               {.Caption = "Phase Offset",
                .ValueKind = 11,
                .Unit = 0,
                .Get = [] {
                  const TMeasurement* t = ActiveTrace();
                  return t ? t->PhaseOffset : 0.0;
                },
                .Set = [](double degrees) {
                  if (TMeasurement* t = ActiveTrace()) t->SetPhaseOffset(degrees);
                }},
               [] {
                 const TMeasurement* t = ActiveTrace();
                 return t ? TText(CaptionPrefix() + Number(t->PhaseOffset) + " \u00B0") : std::nullopt;
               });
  // The step keys get no handler here; the Bind calls at the end of the constructor connect them,
  // so the keys have to be made before that.
  btDelayMinus = MakeButton("btDelayMinus", "-");
  btDelayPlus = MakeButton("btDelayPlus", "+");
  btPhaseMinus = MakeButton("btPhaseMinus", "-");
  btPhasePlus = MakeButton("btPhasePlus", "+");
  MakeOk();
  MakeEscapeButton();
  Finish();
  // The repeat after the rest, idle: each step, from the press or the
  // timer, steps the trace that is active at that moment.
  Repeat = new TRepeatStepper(
      [this](int mode) {
        StepTrace(mode);
        Refresh();
      },
      this);
  // The mode given here is the value the stepper hands back to the callback, which passes it to
  // StepTrace.
  Repeat->Bind(btDelayMinus, rmDelayDown);
  Repeat->Bind(btDelayPlus, rmDelayUp);
  Repeat->Bind(btPhaseMinus, rmPhaseDown);
  Repeat->Bind(btPhasePlus, rmPhaseUp);
}

// The stepper's callback uses this dialog, and Qt deletes child objects only in the QObject base
// destructor, after this body has run.
TMeasViewFrm::~TMeasViewFrm() {
  // No tick after the dialog starts going.
  if (Repeat) Repeat->Stop();
}

// A dialog hidden while a step key is held may not see the release, so the repeat is ended here,
// before the base class handles the event.
void TMeasViewFrm::hideEvent(QHideEvent* event) {
  if (Repeat) Repeat->Stop();
  TDialogFrame::hideEvent(event);
}

// Refresh runs even without a trace, so the rows also catch up with a trace that has gone.
void TMeasViewFrm::btAutoScaleMouseDown() {
  if (TMeasurement* t = ActiveTrace()) t->AutoScale();
  Refresh();
}

void TMeasViewFrm::btAutoRefMouseDown() {
  if (TMeasurement* t = ActiveTrace()) t->AutoRefValue();
  Refresh();
}

void TMeasViewFrm::btAutoScaleAllMouseDown() {
  // Every trace of the active channel, the others untouched.
  if (TMeasureList* list = ActiveTraceList())
    for (int i = 0; i < list->Count(); ++i) list->GetItem(i)->AutoScale();
  Refresh();
}

void TMeasViewFrm::LayoutControls() {
  const int w = DialogWidth();
  // Eight rows are sized and Ok takes the last, so an added row needs a new count here and a new
  // place for Ok. GetDialogCellRect is given columns from 1, GetDialogButtonRect positions from 0.
  SizeRows(w, 8);
  PlaceCaption(w);
  PlaceRow("ActiveTrace", GetDialogCellRect(2, w, 1, 2, 0));
  SetBounds(btAutoScaleAll, GetDialogCellRect(2, w, 2, 2, 0));
  PlaceRow("Scale", GetDialogCellRect(3, w, 1, 2, 0));
  SetBounds(btAutoScale, GetDialogCellRect(3, w, 2, 2, 0));
  PlaceRow("Reference", GetDialogCellRect(4, w, 1, 2, 0));
  SetBounds(btAutoRef, GetDialogCellRect(4, w, 2, 2, 0));
  PlaceRow("Divisions", GetDialogCellRect(5, w, 1, 2, 0));
  PlaceRow("RefPos", GetDialogCellRect(5, w, 2, 2, 0));
  PlaceRow("EDelay", GetDialogButtonRect(6, w, 0, 2));
  SetBounds(btDelayMinus, GetDialogButtonRect(6, w, 1, 2));
  SetBounds(btDelayPlus, GetDialogButtonRect(6, w, 2, 2));
  PlaceRow("PhaseOffset", GetDialogButtonRect(7, w, 0, 2));
  SetBounds(btPhaseMinus, GetDialogButtonRect(7, w, 1, 2));
  SetBounds(btPhasePlus, GetDialogButtonRect(7, w, 2, 2));
  SetBounds(btOk, GetDialogCellRect(8, w, 1, 1, 0));
}
