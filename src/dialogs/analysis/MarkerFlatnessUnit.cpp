#include "dialogs/analysis/MarkerFlatnessUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

using namespace marker_dialogs;

OVRA_REGISTER_DIALOG(TMarkerFlatnessFrm);

TMarkerFlatnessFrm::TMarkerFlatnessFrm(QWidget* owner) : TDialogFrame("TMarkerFlatnessFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("Flatness");
  // The list keeps flatness off unless its two markers exist and differ.
  AddListToggle(*this, "Flatness", "Flatness", &TMarkerList::Flatness, &TMarkerList::SetFlatness);
  AddMarkerNumberRow(*this, "FlatnessStart", "Flatness Start", &TMarkerList::FlatnessStart,
                     &TMarkerList::SetFlatnessStart);
  AddMarkerNumberRow(*this, "FlatnessStop", "Flatness Stop", &TMarkerList::FlatnessStop,
                     &TMarkerList::SetFlatnessStop);
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TMarkerFlatnessFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 5);
  PlaceCaption(w);
  const char* rows[] = {"Flatness", "FlatnessStart", "FlatnessStop"};
  for (int i = 0; i < 3; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(5, w, 1, 1, 0));
}
