/*
 * Shows the filter statistics switch and the four band marker numbers of the active trace's marker
 * list. AddMarkerNumberRow ties each number row to a field and its setter, while the switch row
 * calls the list itself and then refreshes, so a refused change shows up as an unchanged text.
 */
#include "dialogs/analysis/RFFilterStatUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

using namespace marker_dialogs;

OVRA_REGISTER_DIALOG(TRFFilterStatFrm);

TRFFilterStatFrm::TRFFilterStatFrm(QWidget* owner) : TDialogFrame("TRFFilterStatFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("RF Filter Stats");
  // The valid state, not the stored flag; the list refuses to switch on
  // while a passband marker is missing.
  AddRow("RFFiltesStats", "RF Filter Stats", [this] {
    // Negates the state the row shows: if it reads OFF because a passband marker is missing, a
    // press asks for on, whatever the stored flag says.
    if (TMarkerList* l = ActiveMarkerList()) l->SetRFFilterStats(!l->RFFilterStatsValid());
    Refresh();
  }).Text = [] { return ListText([](TMarkerList& l, TMeasurement&) { return OnOffText(l.RFFilterStatsValid()); }); };
  AddMarkerNumberRow(*this, "PassbandStart", "Passband Start", &TMarkerList::PassbandStart,
                     &TMarkerList::SetPassbandStart);
  AddMarkerNumberRow(*this, "PassbandStop", "Passband Stop", &TMarkerList::PassbandStop,
                     &TMarkerList::SetPassbandStop);
  AddMarkerNumberRow(*this, "StopbandStart", "Stopband Start", &TMarkerList::StopbandStart,
                     &TMarkerList::SetStopbandStart);
  AddMarkerNumberRow(*this, "StopbandStop", "Stopband Stop", &TMarkerList::StopbandStop,
                     &TMarkerList::SetStopbandStop);
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TRFFilterStatFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 7);
  PlaceCaption(w);
  // These names must match the ones given when the rows were added, "RFFiltesStats" included.
  // Index 0 goes to grid row 2 and index 4 to row 6, leaving row 7 for Ok.
  const char* rows[] = {"RFFiltesStats", "PassbandStart", "PassbandStop", "StopbandStart", "StopbandStop"};
  for (int i = 0; i < 5; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}
