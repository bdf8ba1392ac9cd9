#include "dialogs/analysis/HoldTypeUnit.h"

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "dialogs/analysis/TraceHandle.h"
#include "trace/Measurement.h"

OVRA_REGISTER_DIALOG(THoldTypeListFrm);

namespace {
const char* const kNames[] = {"OFF", "Maximum", "Minimum"};
}  // namespace

std::optional<std::string> HoldTypeText(int holdType) {
  if (holdType < 0 || holdType > 2) return std::nullopt;
  return TLangModule::Translate(kNames[holdType]);
}

THoldTypeListFrm::THoldTypeListFrm(QWidget* owner) : TListPickerFrm("THoldTypeListFrm", owner) {
  Build({.Caption = "Hold Type",
         .Rows = {kNames[0], kNames[1], kNames[2]},
         .Read = [] {
           const TMeasurement* t = ActiveTrace();
           return t ? t->HoldType : -1;
         },
         .Apply = [](int holdType) {
           if (TMeasurement* t = ActiveTrace()) t->SetHoldType(holdType);
         },
         .TopRowFirst = true});
}
