/*
 * Builds a dialog for the active marker with a target value row, a transition row and three search
 * buttons. Each button hands its own kind number to Search, which forwards it to the same marker
 * search that the peak dialog uses with kinds 2 to 5.
 */
#include "dialogs/analysis/SearchTargetDialogUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

using namespace ovra::platform;
using namespace marker_dialogs;

OVRA_REGISTER_DIALOG(TSearchTargetFrm);

TSearchTargetFrm::TSearchTargetFrm(QWidget* owner) : TDialogFrame("TSearchTargetFrm", owner, TKeys::OkOnly) {
  SetCaption("Search Target");
  BackgroundDrags = true;
  AddMarkerKeypadRow(*this, "TargetValue", "Target Value", &TMarker::TargetValue, &TMarker::SetTargetValue, false);
  // The transition picker opens only while a marker is active. The row's text is read from the
  // marker on demand, so it follows the marker active at that moment.
  AddRow("TargetTrans", "Target Transition", [this] {
    if (ActiveMarker()) OpenChild({.FormClass = "TTargetTransitionFrm"});
  }).Text = [] { return MarkerText([](TMarker& m, TMeasurement&) { return DirectionText(m.TargetTrans); }); };
  btSearchTarget = MakeButton("btSearchTarget", "Search Target", [this] { Search(6); });
  btTargetLeft = MakeButton("btTargetLeft", "Target Left", [this] { Search(7); });
  btTargetRight = MakeButton("btTargetRight", "Target Right", [this] { Search(8); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

// A search that finds nothing leaves the marker where it was and says why.
void TSearchTargetFrm::Search(int kind) { SearchActiveMarker(kind); }

void TSearchTargetFrm::LayoutControls() {
  const int w = DialogWidth();
  // The count of 7 covers the caption, two value rows, three buttons and Ok, which sits in the
  // last row.
  SizeRows(w, 7);
  PlaceCaption(w);
  PlaceRow("TargetValue", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("TargetTrans", GetDialogCellRect(3, w, 1, 1, 0));
  SetBounds(btSearchTarget, GetDialogCellRect(4, w, 1, 1, 0));
  SetBounds(btTargetLeft, GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btTargetRight, GetDialogCellRect(6, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}
