#include "dialogs/setup/IFBWListUnit.h"

#include <string>

#include "app/DialogFactory.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "dialogs/setup/StimulusTexts.h"

OVRA_REGISTER_DIALOG(TIFBWListFrm);

using stimulus_texts::ActiveRange;

namespace {

// "100 kHz", "300 Hz": the number, a blank and the translated unit.
std::string RowText(int hz) {
  if (hz >= 1000) return std::to_string(hz / 1000) + " " + TLangModule::Translate("kHz");
  return std::to_string(hz) + " " + TLangModule::Translate("Hz");
}

}  // namespace

std::vector<int> TIFBWListFrm::Bandwidths(int modelIndex) {
  std::vector<int> list{30000, 10000, 3000, 1000, 300, 100, 30, 10};
  if (modelIndex >= 4 && modelIndex <= 9) list.insert(list.begin(), 100000);
  return list;
}

TIFBWListFrm::TIFBWListFrm(QWidget* owner) : TListPickerFrm("TIFBWListFrm", owner) {
  const std::vector<int> values = Bandwidths(stimulus_texts::ModelIndex());
  std::vector<std::string> rows;
  for (int hz : values) rows.push_back(RowText(hz));
  Build({.Caption = "IFBW",
         .Rows = rows,
         .TranslateRows = false,
         .Values = values,
         // A bandwidth in no row leaves the list's own row selected.
         .Read = [] {
           const TMultyRange* r = ActiveRange();
           return r ? r->CommonIFBW : -1;
         },
         // The range snaps the value to its own list.
         .Apply = [](int hz) {
           if (TMultyRange* r = ActiveRange()) r->SetIFBandwidth(hz);
         },
         .VisibleRows = 6,
         .ScrollTrack = true});
}
