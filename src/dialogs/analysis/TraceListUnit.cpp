#include "dialogs/analysis/TraceListUnit.h"

#include <string>

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "dialogs/analysis/DataMathListUnit.h"
#include "dialogs/analysis/HoldTypeUnit.h"
#include "dialogs/analysis/TraceDisplayListUnit.h"
#include "dialogs/analysis/TraceHandle.h"
#include "hardware/DeviceDM.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

OVRA_REGISTER_DIALOG(TTraceListFrm);

using ovra::platform::TSoftButton;

namespace {

using TText = std::optional<std::string>;

// A value text after the caption prefix; nothing keeps the panel's text.
TText Prefixed(const TText& text) { return text ? TText(CaptionPrefix() + *text) : std::nullopt; }

// The format names of the trace's own table; a code outside it has none.
TText FormatText(const TMeasurement* t) {
  if (!t) return std::nullopt;
  const std::string name = t->GetFormatName();
  return name.empty() ? std::nullopt : TText(name);
}

// The next trace, 0 after the last.
void StepActiveTrace() {
  if (TMeasureList* list = ActiveTraceList(); list && list->Count() > 0)
    list->SetActive(list->ActiveMeasurement + 1 < list->Count() ? list->ActiveMeasurement + 1 : 0);
}

}  // namespace

TTraceListFrm::TTraceListFrm(QWidget* owner) : TDialogFrame("TTraceListFrm", owner, TKeys::OkOnly) {
  SetCaption("Trace");
  btAddTrace = MakeButton("btAddTrace", "Add Trace", [this] { btAddTraceMouseDown(); });
  btDeleteTrace = MakeButton("btDeleteTrace", "Delete Trace", [this] { btDeleteTraceMouseDown(); });
  btMemorize = MakeButton("btMemorize", "Memorize Trace", [this] { btMemorizeMouseDown(); });
  btClear = MakeButton("btClear", "Clear Memory", [this] { btClearMouseDown(); });
  btTraceAllocation = MakeButton("btTraceAllocation", "Trace Allocation",
                                 [this] { OpenChild({.FormClass = "TTraceAllocationFrm"}); });
  AddRow("ActiveTrace", "Active Trace", [this] {
    StepActiveTrace();
    Refresh();
  }).Text = [] {
    const TMeasureList* list = ActiveTraceList();
    return list ? TText(CaptionPrefix() + std::to_string(list->ActiveMeasurement + 1)) : std::nullopt;
  };
  AddRow("Measurement", "Measurement", [this] {
    // The Measurement dialog of the trace active now.
    if (TMeasurement* t = ActiveTrace()) OpenChild({.FormClass = "TMeasModeFrm", .Trace = t});
  }).Text = [] {
    const TMeasurement* t = ActiveTrace();
    return t ? TText(CaptionPrefix() + t->GetParameterName()) : std::nullopt;
  };
  AddPickerRow("Format", "Format", {.FormClass = "TFormatListFrm"}, [] { return Prefixed(FormatText(ActiveTrace())); });
  AddPickerRow("TraceHold", "Trace Hold", {.FormClass = "THoldTypeListFrm"}, [] {
    const TMeasurement* t = ActiveTrace();
    return t ? Prefixed(HoldTypeText(t->HoldType)) : std::nullopt;
  });
  // The only key of the dialog whose caption carries the prefix.
  btRestart = MakeButton("btRestart", "Restart", [this] { btRestartMouseDown(); });
  btRestart->SetCaption(LabelText("Restart"));
  AddPickerRow("TraceDisplay", "Display", {.FormClass = "TTraceDisplayListFrm"}, [] {
    const TMeasurement* t = ActiveTrace();
    return t ? Prefixed(TraceDisplayText(t->TraceDisplay)) : std::nullopt;
  });
  AddPickerRow("DataMath", "Data Math", {.FormClass = "TDataMathListFrm"}, [] {
    // "OFF" while no memory of a matching sweep exists, whatever is stored.
    const TMeasurement* t = ActiveTrace();
    return t ? Prefixed(DataMathText(t->GetDataMath())) : std::nullopt;
  });
  MakeOk();
  // Shown only modally, by the Trace key.
  SetModalOnly(true);
  Finish();
}

void TTraceListFrm::btAddTraceMouseDown() {
  if (TMeasureList* list = ActiveTraceList()) list->AddNextMeasurement(Device ? Device->AnalyzerCount : 1);
  Refresh();
}

void TTraceListFrm::btDeleteTraceMouseDown() {
  if (TMeasureList* list = ActiveTraceList()) list->DeleteActive();
  Refresh();
}

void TTraceListFrm::btMemorizeMouseDown() {
  // A trace keeps one memory: the old one goes, a fresh copy comes.
  if (TMeasurement* t = ActiveTrace(); t && t->MemoryList) {
    t->MemoryList->DeleteActive();
    t->MemoryList->AddMemory();
  }
  Refresh();
}

void TTraceListFrm::btClearMouseDown() {
  if (TMeasurement* t = ActiveTrace(); t && t->MemoryList) t->MemoryList->DeleteActive();
  Refresh();
}

void TTraceListFrm::btRestartMouseDown() {
  // The hold starts again from the current data; no text changes.
  if (TMeasurement* t = ActiveTrace()) t->ResetHold();
}

void TTraceListFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 11);
  PlaceCaption(w);
  SetBounds(btAddTrace, GetDialogCellRect(2, w, 1, 2, 0));
  SetBounds(btDeleteTrace, GetDialogCellRect(2, w, 2, 2, 0));
  SetBounds(btMemorize, GetDialogCellRect(3, w, 1, 2, 0));
  SetBounds(btClear, GetDialogCellRect(3, w, 2, 2, 0));
  SetBounds(btTraceAllocation, GetDialogCellRect(4, w, 1, 1, 0));
  PlaceRow("ActiveTrace", GetDialogCellRect(5, w, 1, 1, 0));
  PlaceRow("Measurement", GetDialogCellRect(6, w, 1, 1, 0));
  PlaceRow("Format", GetDialogCellRect(7, w, 1, 1, 0));
  PlaceRow("TraceHold", GetDialogCellRect(8, w, 1, 2, 0));
  SetBounds(btRestart, GetDialogCellRect(8, w, 2, 2, 0));
  PlaceRow("TraceDisplay", GetDialogCellRect(9, w, 1, 1, 0));
  PlaceRow("DataMath", GetDialogCellRect(10, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(11, w, 1, 1, 0));
}
