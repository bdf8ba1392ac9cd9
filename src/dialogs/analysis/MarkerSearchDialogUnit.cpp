#include "dialogs/analysis/MarkerSearchDialogUnit.h"

#include "app/DialogFactory.h"
#include "core/LanguageDM.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

using namespace ovra::platform;
using namespace marker_dialogs;

OVRA_REGISTER_DIALOG(TMarkerSearchFrm);

std::string MarkerSearchName(int kind) {
  static const char* const names[] = {"Maximum",   "Minimum",    "Near Peak",   "Max Peak",    "Peak Left",
                                      "Peak Right", "Target",    "Target Left", "Target Right"};
  return kind >= 0 && kind <= 8 ? names[kind] : "";
}

TMarkerSearchFrm::TMarkerSearchFrm(QWidget* owner) : TDialogFrame("TMarkerSearchFrm", owner, TKeys::OkOnly) {
  SetCaption("Marker Search");
  BackgroundDrags = true;
  // Display only.
  AddRow("SearchType", "Search Type").Text = [] {
    return MarkerText([](TMarker& m, TMeasurement&) {
      const std::string name = MarkerSearchName(m.MarkerSearch);
      return name.empty() ? CaptionPrefix() : LabelText(name);
    });
  };
  AddMarkerToggle(*this, "Tracking", "Tracking", &TMarker::Tracking, &TMarker::SetTracking);
  AddMarkerToggle(*this, "SearchRange", "Search Range", &TMarker::SearchRangeOn, &TMarker::SetSearchRangeOn);
  AddMarkerKeypadRow(*this, "SearchStart", "Search Start", &TMarker::SearchStart, &TMarker::SetSearchStart, true);
  AddMarkerKeypadRow(*this, "SearchStop", "Search Stop", &TMarker::SearchStop, &TMarker::SetSearchStop, true);
  btSearchMax = MakeButton("btSearchMax", "Search Max", [this] { btSearchMaxMouseDown(); });
  btSearchMin = MakeButton("btSearchMin", "Search Min", [this] { btSearchMinMouseDown(); });
  btSearchReak = MakeButton("btSearchReak", "Search Peak", [this] { btSearchReakMouseDown(); });
  btSearchTarget = MakeButton("btSearchTarget", "Search Target", [this] { btSearchTargetMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

// A search that finds nothing leaves the marker where it was and says why.
void TMarkerSearchFrm::btSearchMaxMouseDown() {
  SearchActiveMarker(0);
  Refresh();
}

void TMarkerSearchFrm::btSearchMinMouseDown() {
  SearchActiveMarker(1);
  Refresh();
}

void TMarkerSearchFrm::btSearchReakMouseDown() {
  if (ActiveMarker()) OpenChild({.FormClass = "TSearchPeakFrm"});
}

void TMarkerSearchFrm::btSearchTargetMouseDown() {
  if (ActiveMarker()) OpenChild({.FormClass = "TSearchTargetFrm"});
}

void TMarkerSearchFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 9);
  PlaceCaption(w);
  const char* rows[] = {"SearchType", "Tracking", "SearchRange", "SearchStart", "SearchStop"};
  for (int i = 0; i < 5; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btSearchMax, GetDialogCellRect(7, w, 1, 2, 0));
  SetBounds(btSearchMin, GetDialogCellRect(7, w, 2, 2, 0));
  SetBounds(btSearchReak, GetDialogCellRect(8, w, 1, 2, 0));
  SetBounds(btSearchTarget, GetDialogCellRect(8, w, 2, 2, 0));
  SetBounds(btOk, GetDialogCellRect(9, w, 1, 1, 0));
}
