#include "dialogs/analysis/FormatRecordUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/TraceHandle.h"
#include "display/RangeViewFrame.h"

OVRA_REGISTER_DIALOG(TFormatRecordListFrm);

const std::vector<std::string> kRecordTypes = {"CSV", "S1P", "S2P"};

TFormatRecordListFrm::TFormatRecordListFrm(QWidget* owner) : TListPickerFrm("TFormatRecordListFrm", owner) {
  Build({.Caption = "Format",
         .Rows = kRecordTypes,
         .Read = [] {
           const TRangeView* v = ActiveChannel();
           return v ? v->RecorderType : -1;
         },
         .Apply = [](int type) {
           if (TRangeView* v = ActiveChannel()) v->RecorderType = type;
         },
         .TopRowFirst = true});
}
