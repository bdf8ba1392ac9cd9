#include "dialogs/analysis/MarkerStatisticsUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

using namespace marker_dialogs;

OVRA_REGISTER_DIALOG(TMarkerStatisticsFrm);

TMarkerStatisticsFrm::TMarkerStatisticsFrm(QWidget* owner)
    : TDialogFrame("TMarkerStatisticsFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("Statistics");
  AddListToggle(*this, "Statistics", "Statistics", &TMarkerList::Statistics, &TMarkerList::SetStatistics);
  // The list keeps the range off unless its two markers exist and differ.
  AddListToggle(*this, "StatisticRange", "Statistic Range", &TMarkerList::StatRange, &TMarkerList::SetStatRange);
  AddMarkerNumberRow(*this, "StatisticStart", "Statistic Start", &TMarkerList::StatStart,
                     &TMarkerList::SetStatStart);
  AddMarkerNumberRow(*this, "StatisticStop", "Statistic Stop", &TMarkerList::StatStop, &TMarkerList::SetStatStop);
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TMarkerStatisticsFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 6);
  PlaceCaption(w);
  const char* rows[] = {"Statistics", "StatisticRange", "StatisticStart", "StatisticStop"};
  for (int i = 0; i < 4; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(6, w, 1, 1, 0));
}
