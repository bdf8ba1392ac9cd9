#include "dialogs/analysis/MarkerNumListUnit.h"

#include <algorithm>
#include <vector>

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"

OVRA_REGISTER_DIALOG(TMarkerNumListFrm);

namespace {

std::vector<std::string> Rows() {
  std::vector<std::string> rows{TLangModule::Translate("Reference Marker")};
  const std::string marker = TLangModule::Translate("Marker");
  for (int r = 1; r <= 15; ++r) rows.push_back(marker + CaptionPrefix() + std::to_string(r));
  return rows;
}

std::vector<int> Numbers() {
  std::vector<int> numbers{15};
  for (int n = 0; n < 15; ++n) numbers.push_back(n);
  return numbers;
}

}  // namespace

TMarkerNumListFrm::TMarkerNumListFrm(QWidget* owner, std::function<void(double)> setter,
                                     std::function<double()> getter)
    : TListPickerFrm("TMarkerNumListFrm", owner) {
  Build({.Caption = "Marker",
         .Rows = Rows(),
         .TranslateRows = false,
         .Values = Numbers(),
         // A stored number outside 0..15 selects the first row.
         .Read = [getter] { return getter ? TruncToInt(getter()) : 0; },
         .Apply = [setter](int n) {
           if (setter) setter(n);
         },
         .Fallback = 0,
         .VisibleRows = 6,
         .ModalOnly = true,
         .ScrollTrack = true,
         .DragScroll = true});
}

void TMarkerNumListFrm::LayoutControls() {
  TListPickerFrm::LayoutControls();
  const int visible = std::max(1, sgList->VisibleRowCount());
  sgList->SetTopRow(std::max(0, sgList->Row() - visible + 1));
  Scroller->PlaceThumb();
}
