#include "dialogs/analysis/MarkerDialogSupport.h"

#include <algorithm>

#include "app/AppServices.h"
#include "app/MainForm.h"
#include "core/LanguageDM.h"
#include "core/UnitsDM.h"
#include "dialogs/ModelRefusal.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/MessageBoxes.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace marker_dialogs {

TRangeView* ActiveView() { return MainFrm ? MainFrm->GetActiveRangeView() : nullptr; }

TMeasureList* ActiveTraceList() { return MainFrm ? MainFrm->GetActiveMeasureList() : nullptr; }

TMeasurement* ActiveTrace() { return MainFrm ? MainFrm->GetActiveMeasurement() : nullptr; }

TMarkerList* ActiveMarkerList() {
  TMeasurement* t = ActiveTrace();
  return t ? t->MarkerList : nullptr;
}

TMarker* ActiveMarker() {
  TMarkerList* l = ActiveMarkerList();
  return l ? l->GetActive() : nullptr;
}

bool HasMarkers(const TMarkerList* list) { return list && !list->Children.empty(); }

bool SearchActiveMarker(int kind) {
  TMarker* m = ActiveMarker();
  if (!m) return false;
  std::string why;
  if (m->SetSearchAndExecute(kind, &why)) return true;
  ovra::platform::MessageBoxes().ShowMessage("The search found nothing: " + why + ".", "");
  return false;
}

std::string MarkerNumberText(int n) {
  if (n > 14) return CaptionPrefix() + TLangModule::Translate("Reference Marker");
  return CaptionPrefix() + TLangModule::Translate("Marker") + CaptionPrefix() + std::to_string(n + 1);
}

std::string StimulusValueText(const TMeasurement& trace, double value) {
  const int digits = ViewProperties ? ViewProperties->ArgumentDigits : 8;
  return CaptionPrefix() + FormatValueWithUnit(digits, trace.GetStimulusUnit(), value);
}

std::string ResponseValueText(const TMeasurement& trace, double value) {
  const int digits = ViewProperties ? ViewProperties->ValueDigits : 5;
  return CaptionPrefix() + FormatValueWithUnit(digits, trace.GetResponseUnit(), value);
}

std::string DirectionText(int value) {
  switch (value) {
    case 0: return LabelText("Positive");
    case 1: return LabelText("Negative");
    case 2: return LabelText("Both");
    default: return CaptionPrefix();
  }
}

TValueRow& AddMarkerToggle(TDialogFrame& d, const std::string& name, const std::string& label,
                           bool TMarker::*field, void (TMarker::*set)(bool)) {
  TValueRow& row = d.AddRow(name, label, [&d, field, set] {
    if (TMarker* m = ActiveMarker()) (m->*set)(!(m->*field));
    d.Refresh();
  });
  row.Text = [field] { return MarkerText([field](TMarker& m, TMeasurement&) { return OnOffText(m.*field); }); };
  return row;
}

TValueRow& AddMarkerKeypadRow(TDialogFrame& d, const std::string& name, const std::string& label,
                              double TMarker::*field, void (TMarker::*set)(double), bool stimulus) {
  TValueRow& row = d.AddRow(name, label, [&d, label, field, set] {
    if (!ActiveMarker()) return;
    // The marker clamps the value (to the trace's stimuli, or to the
    // format's limits); the marker is fetched again when the keypad sets.
    d.OpenKeypad({.Caption = label,
                  .ValueKind = 5,
                  .Unit = 0,
                  .Get = [field] {
                    TMarker* m = ActiveMarker();
                    return m ? m->*field : 0.0;
                  },
                  .Set = [set](double x) {
                    if (TMarker* m = ActiveMarker()) (m->*set)(x);
                  }});
    d.Refresh();
  });
  row.Text = [field, stimulus] {
    return MarkerText([field, stimulus](TMarker& m, TMeasurement& t) {
      return stimulus ? StimulusValueText(t, m.*field) : ResponseValueText(t, m.*field);
    });
  };
  return row;
}

TValueRow& AddListToggle(TDialogFrame& d, const std::string& name, const std::string& label,
                         bool TMarkerList::*field, void (TMarkerList::*set)(bool)) {
  TValueRow& row = d.AddRow(name, label, [&d, field, set] {
    if (TMarkerList* l = ActiveMarkerList()) (l->*set)(!(l->*field));
    d.Refresh();
  });
  row.Text = [field] { return ListText([field](TMarkerList& l, TMeasurement&) { return OnOffText(l.*field); }); };
  return row;
}

TValueRow& AddListToggle(TDialogFrame& d, const std::string& name, const std::string& label,
                         bool TMarkerList::*field, std::string (TMarkerList::*set)(bool)) {
  TValueRow& row = d.AddRow(name, label, [&d, field, set] {
    if (TMarkerList* l = ActiveMarkerList()) SayReason((l->*set)(!(l->*field)));
    d.Refresh();
  });
  row.Text = [field] { return ListText([field](TMarkerList& l, TMeasurement&) { return OnOffText(l.*field); }); };
  return row;
}

TValueRow& AddMarkerNumberRow(TDialogFrame& d, const std::string& name, const std::string& label,
                              int32_t TMarkerList::*field, void (TMarkerList::*set)(int32_t)) {
  TValueRow& row = d.AddRow(name, label, [&d, field, set] {
    if (!ActiveMarkerList()) return;
    QPointer<TDialogFrame> self(&d);
    TDialogRequest picker;
    picker.FormClass = "TMarkerNumListFrm";
    picker.GetValue = [field] {
      TMarkerList* l = ActiveMarkerList();
      return l ? static_cast<double>(l->*field) : 0.0;
    };
    picker.SetValue = [set](double n) {
      if (TMarkerList* l = ActiveMarkerList()) (l->*set)(TruncToInt(n));
    };
    OpenDialog(picker);
    if (!self) return;
    d.BringToFront();
    d.Refresh();
  });
  row.Text = [field] {
    return ListText([field](TMarkerList& l, TMeasurement&) { return MarkerNumberText(l.*field); });
  };
  return row;
}

TMarkerHandle TMarkerHandle::Active() {
  TMarkerHandle h;
  h.FView = ActiveView();
  h.FTrace = ActiveTrace();
  h.FMarker = ActiveMarker();
  if (h.FTrace) h.FTraceSerial = h.FTrace->Serial;
  if (h.FMarker) h.FMarkerSerial = h.FMarker->Serial;
  return h;
}

TMarker* TMarkerHandle::Get() const {
  if (!FView || !FTrace || !FMarker) return nullptr;
  // The window still holds the trace, and the trace the marker, each the
  // one made then (not a newer one at the same address).
  const TMeasureList* traces = GetMeasureList(FView->Traces());
  if (!traces) return nullptr;
  bool held = false;
  for (int i = 0; i < traces->Count() && !held; ++i) held = traces->GetItem(i) == FTrace;
  if (!held || FTrace->Serial != FTraceSerial || !FTrace->MarkerList) return nullptr;
  for (TFObject* child : FTrace->MarkerList->Children)
    if (child == FMarker) {
      auto* m = static_cast<TMarker*>(child);
      return m->Serial == FMarkerSerial ? m : nullptr;
    }
  return nullptr;
}

}  // namespace marker_dialogs
