/*
 * Builds the list of display modes for the active trace and applies the picked one through the
 * trace's setter. Row positions and mode numbers differ when the memory rows are left out, so a
 * separate value list ties them together. TraceDisplayText supplies the row names here and the
 * value text in the Trace dialog.
 */
#include "dialogs/analysis/TraceDisplayListUnit.h"

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

OVRA_REGISTER_DIALOG(TTraceDisplayListFrm);

namespace {

const char* const kNames[] = {"Data", "Memory", "Data && Memory", "OFF"};

int MemoryCount(const TMeasurement* t) { return t && t->MemoryList ? t->MemoryList->Count() : 0; }

}  // namespace

// Halves doubled ampersands from left to right: "&&&&" gives "&&", while a lone "&" stays.
std::string ShownCaption(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return out;
}

std::optional<std::string> TraceDisplayText(int mode) {
  if (mode < 0 || mode > 3) return std::nullopt;
  return ShownCaption(TLangModule::Translate(kNames[mode]));
}

TTraceDisplayListFrm::TTraceDisplayListFrm(QWidget* owner) : TListPickerFrm("TTraceDisplayListFrm", owner) {
  FWithMemory = MemoryCount(ActiveTrace()) > 0;
  std::vector<std::string> rows;
  std::vector<int> values;
  for (int mode : FWithMemory ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 3}) {
    // The dereference relies on the modes listed here all lying in 0 to 3, the range that has a
    // text.
    rows.push_back(*TraceDisplayText(mode));
    values.push_back(mode);
  }
  // The rows arrive translated, so the list must not translate them again. Without a memory, row 1
  // stands for mode 3.
  Build({.Caption = "Display",
         .Rows = rows,
         .TranslateRows = false,
         .Values = values,
         .Read = [] {
           const TMeasurement* t = ActiveTrace();
           return t ? t->TraceDisplay : -1;
         },
         // The value of the row as the user saw it; "Memory" and
         // "Data & Memory" are refused by the trace once its memory is
         // gone, and the trace's reason is shown.
         .Apply = [](int mode) {
           if (TMeasurement* t = ActiveTrace()) SayReason(t->SetTraceDisplay(mode));
         },
         .TopRowFirst = true});
}
