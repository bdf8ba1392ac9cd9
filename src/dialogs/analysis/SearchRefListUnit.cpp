/*
 * Picks the reference of the bandwidth search, stored in the marker list as the row index:
 * "Marker" applies 1. The list is looked up separately for reading and applying; without one, 0 is
 * read and the choice is dropped.
 */
#include "dialogs/analysis/SearchRefListUnit.h"

#include "app/DialogFactory.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "trace/MarkersUnit.h"

OVRA_REGISTER_DIALOG(TSearchRefListFrm);

using marker_dialogs::ActiveMarkerList;

TSearchRefListFrm::TSearchRefListFrm(QWidget* owner) : TListPickerFrm("TSearchRefListFrm", owner) {
  Build({.Caption = "Search Ref To",
         .Rows = {"Maximum", "Marker", "Minimum"},
         // A stored reference outside 0..2 selects the first row.
         .Read = [] {
           TMarkerList* l = ActiveMarkerList();
           return l ? l->BandwidthRef : 0;
         },
         .Apply = [](int ref) {
           if (TMarkerList* l = ActiveMarkerList()) l->SetBandwidthRef(ref);
         },
         .Fallback = 0,
         .TopRowFirst = true});
}
