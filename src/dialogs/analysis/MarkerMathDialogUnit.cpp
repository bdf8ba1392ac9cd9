#include "dialogs/analysis/MarkerMathDialogUnit.h"

#include "app/DialogFactory.h"

using namespace ovra::platform;

OVRA_REGISTER_DIALOG(TMarkerMathFrm);

TMarkerMathFrm::TMarkerMathFrm(QWidget* owner) : TDialogFrame("TMarkerMathFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  HandlesRefresh = false;
  SetCaption("Marker Math");
  auto open = [this](const char* formClass) { OpenChild({.FormClass = formClass, .Owner = this}); };
  bt1Statistic = MakeButton("bt1Statistic", "Statistics", [open] { open("TMarkerStatisticsFrm"); });
  bt1Flatness = MakeButton("bt1Flatness", "Flatness", [open] { open("TMarkerFlatnessFrm"); });
  bt1BandwidthSearch = MakeButton("bt1BandwidthSearch", "Bandwidth Search", [open] { open("TBandwidthSearchFrm"); });
  bt1RFFilterStats = MakeButton("bt1RFFilterStats", "RF Filter Stats", [open] { open("TRFFilterStatFrm"); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TMarkerMathFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 6);
  PlaceCaption(w);
  SetBounds(bt1Statistic, GetDialogCellRect(2, w, 1, 1, 0));
  SetBounds(bt1Flatness, GetDialogCellRect(3, w, 1, 1, 0));
  SetBounds(bt1BandwidthSearch, GetDialogCellRect(4, w, 1, 1, 0));
  SetBounds(bt1RFFilterStats, GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(6, w, 1, 1, 0));
}
