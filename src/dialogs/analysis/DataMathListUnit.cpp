/*
 * Lists the data math choices for the active trace and turns a code into its translated name, both
 * from one table indexed by code.
 */
#include "dialogs/analysis/DataMathListUnit.h"

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "dialogs/ModelRefusal.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(TDataMathListFrm);

namespace {
const char* const kNames[] = {"Data / Mem", "Data * Mem", "Data - Mem", "Data + Mem", "OFF"};
}  // namespace

std::optional<std::string> DataMathText(int code) {
  // The upper bound 4 is the last index of kNames, so a longer table needs a new bound here.
  if (code < 0 || code > 4) return std::nullopt;
  return TLangModule::Translate(kNames[code]);
}

TDataMathListFrm::TDataMathListFrm(QWidget* owner) : TListPickerFrm("TDataMathListFrm", owner) {
  // Rows and Values run in parallel: row 0 shows kNames[4] and stands for code 4, row 1 shows
  // kNames[0] and stands for code 0.
  Build({.Caption = "Data Math",
         .Rows = {kNames[4], kNames[0], kNames[1], kNames[2], kNames[3]},
         .Values = {4, 0, 1, 2, 3},
         .Read = [] {
           const TMeasurement* t = ActiveTrace();
           return t ? t->GetDataMath() : -1;
         },
         // Without a memory of the trace's sweep the trace keeps "OFF"
         // whatever is chosen, and its reason is shown.
         .Apply = [](int code) {
           if (TMeasurement* t = ActiveTrace()) SayReason(t->SetDataMath(code));
         },
         .TopRowFirst = true});
}
