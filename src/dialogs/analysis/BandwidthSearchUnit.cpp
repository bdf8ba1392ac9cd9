/*
 * Shows and edits the bandwidth search settings of the active trace's marker list. Each row pairs
 * an action, which changes the list at once, with a text function that reads the list again on a
 * refresh. The dialog keeps no copy of the settings, so there is nothing to apply when it closes.
 * Actions look up the active list when they run and change nothing when there is none.
 */
#include "dialogs/analysis/BandwidthSearchUnit.h"

#include "app/DialogFactory.h"
#include "core/UnitsDM.h"
#include "dialogs/analysis/MarkerDialogSupport.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MarkersUnit.h"
#include "trace/Measurement.h"

using namespace marker_dialogs;

OVRA_REGISTER_DIALOG(TBandwidthSearchFrm);

TBandwidthSearchFrm::TBandwidthSearchFrm(QWidget* owner)
    : TDialogFrame("TBandwidthSearchFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("Bandwidth Search");
  AddListToggle(*this, "BandwidthSearch", "Bandwidth Search", &TMarkerList::BandwidthSearch,
                &TMarkerList::SetBandwidthSearch);
  AddRow("TypeSearch", "Type Search", [this] {
    // Type 0 becomes 1 and every other value becomes 0, so a press also brings an unknown type
    // back to a known one.
    if (TMarkerList* l = ActiveMarkerList()) l->SetBandwidthType(l->BandwidthType == 0 ? 1 : 0);
    Refresh();
  }).Text = [] {
    return ListText([](TMarkerList& l, TMeasurement&) {
      switch (l.BandwidthType) {
        case 0: return LabelText("BandPass");
        case 1: return LabelText("Notch");
        // An unknown type shows the bare prefix instead of a wrong name.
        default: return CaptionPrefix();
      }
    });
  };
  AddRow("SearchRefTo", "Search Ref To", [this] {
    if (ActiveMarkerList()) OpenChild({.FormClass = "TSearchRefListFrm"});
  }).Text = [] {
    return ListText([](TMarkerList& l, TMeasurement&) {
      switch (l.BandwidthRef) {
        case 0: return LabelText("Maximum");
        case 1: return LabelText("Marker");
        case 2: return LabelText("Minimum");
        default: return CaptionPrefix();
      }
    });
  };
  // The threshold in the response unit, with the stimulus digit count.
  AddRow("Bandwidth", "Bandwidth Value", [this] { pnExtMouseDown(); }).Text = [] {
    return ListText([](TMarkerList& l, TMeasurement& t) {
      // Eight digits stand in while no view properties exist.
      const int digits = ViewProperties ? ViewProperties->ArgumentDigits : 8;
      return CaptionPrefix() + FormatValueWithUnit(digits, t.GetResponseUnit(), l.BandwidthValue);
    });
  };
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TBandwidthSearchFrm::pnExtMouseDown() {
  if (ActiveMarkerList()) {
    OpenKeypad({.Caption = "Bandwidth Value",
                .ValueKind = 5,
                .Unit = 0,
                .Get = [] {
                  // The list is looked up on each call instead of being captured, because the
                  // active list can change or go away while the keypad is open.
                  TMarkerList* l = ActiveMarkerList();
                  return l ? l->BandwidthValue : 0.0;
                },
                .Set = [](double v) {
                  if (TMarkerList* l = ActiveMarkerList()) l->SetBandwidthValue(v);
                }});
  }
  // Runs after a cancelled keypad too, and the row then shows what the list holds, which may
  // differ from the typed number.
  Refresh();
}

void TBandwidthSearchFrm::LayoutControls() {
  const int w = DialogWidth();
  // The count must match the cells used below: the four rows take cells 2 to 5 and Ok takes cell
  // 6. The names must be those given to AddListToggle and AddRow in the constructor.
  SizeRows(w, 6);
  PlaceCaption(w);
  const char* rows[] = {"BandwidthSearch", "TypeSearch", "SearchRefTo", "Bandwidth"};
  for (int i = 0; i < 4; ++i) PlaceRow(rows[i], GetDialogCellRect(2 + i, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(6, w, 1, 1, 0));
}
