/*
 * Builds a dialog for the active marker with an excursion row, a polarity row and four search
 * buttons. The buttons differ only in the kind number they hand to Search, which passes it on
 * unchanged and unchecked to the shared marker search.
 */
#include "dialogs/analysis/SearchPeakDialogUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

using namespace ovra::platform;
using namespace marker_dialogs;

OVRA_REGISTER_DIALOG(TSearchPeakFrm);

TSearchPeakFrm::TSearchPeakFrm(QWidget* owner) : TDialogFrame("TSearchPeakFrm", owner, TKeys::OkOnly) {
  SetCaption("Search Peak");
  BackgroundDrags = true;
  AddMarkerKeypadRow(*this, "PeakExcursion", "Peak Excursion", &TMarker::PeakExcursion, &TMarker::SetPeakExcursion,
                     false);
  // The polarity picker opens only while a marker is active. The row's text is computed from the
  // marker each time it is asked for, so it holds no copy of the polarity.
  AddRow("PeakPolarity", "Peak Polarity", [this] {
    if (ActiveMarker()) OpenChild({.FormClass = "TPeakPolarityListFrm"});
  }).Text = [] { return MarkerText([](TMarker& m, TMeasurement&) { return DirectionText(m.PeakPolarity); }); };
  btSearchPeak = MakeButton("btSearchPeak", "Search Peak", [this] { Search(2); });
  btMaxPeak = MakeButton("btMaxPeak", "Max Peak", [this] { Search(3); });
  btPeakLeft = MakeButton("btPeakLeft", "Peak Left", [this] { Search(4); });
  btPeakRight = MakeButton("btPeakRight", "Peak Right", [this] { Search(5); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

// A search that finds nothing leaves the marker where it was and says why.
void TSearchPeakFrm::Search(int kind) { SearchActiveMarker(kind); }

void TSearchPeakFrm::LayoutControls() {
  const int w = DialogWidth();
  // Rows 2 to 8 are filled below the caption; a further control needs a higher count here and Ok
  // moved down.
  SizeRows(w, 8);
  PlaceCaption(w);
  PlaceRow("PeakExcursion", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("PeakPolarity", GetDialogCellRect(3, w, 1, 1, 0));
  SetBounds(btSearchPeak, GetDialogCellRect(4, w, 1, 1, 0));
  SetBounds(btMaxPeak, GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btPeakLeft, GetDialogCellRect(6, w, 1, 1, 0));
  SetBounds(btPeakRight, GetDialogCellRect(7, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(8, w, 1, 1, 0));
}
