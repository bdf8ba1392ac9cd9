/*
 * Reads a Touchstone file and puts its data where the main window's FRecallTo says. The choices
 * (FRecallTo, SPort, RPort, TouchType) live in the main window, so the rows, the layout, the
 * target picker and RecallFile work on the same state. The recall button lets the user choose a
 * file and hands an existing path to RecallFile, which checks the port pair, reads into a
 * TFixtParam and only then replaces data in the target. The layout depends on FRecallTo and has to
 * run again after the picker.
 */
#include "dialogs/setup/RecallTouchstoneUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "channel/Range.h"
#include "core/FixtParam.h"
#include "core/LanguageDM.h"
#include "dialogs/setup/FileDialogFlows.h"
#include "dialogs/setup/SaveTouchstoneUnit.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

OVRA_REGISTER_DIALOG(TRecallTouchstoneFrm);
OVRA_REGISTER_DIALOG(TLoadTouchstoneToFrm);

using namespace ovra::platform;

namespace {

// Indexed by FRecallTo, so the order must match the cases in RecallFile and the rows of the
// picker; otherwise the row would name a different target from the one written.
const char* const kTargetNames[3] = {"Active Memory", "All Traces Memory", "S-Parameters"};

int RecallTo() { return MainFrm ? MainFrm->FRecallTo : 0; }

// A trace's memories replaced by one made from the data set.
void ReplaceMemory(TMeasurement* trace, const TFixtParam& data) {
  // A missing trace, or one without a memory list, is passed over, so the loop over all traces can
  // go on to the next.
  if (!trace || !trace->MemoryList) return;
  trace->MemoryList->Clear();
  trace->MemoryList->AddMemoryFromParam(data);
}

}  // namespace

// --- The dialog --------------------------------------------------------------------------

TRecallTouchstoneFrm::TRecallTouchstoneFrm(QWidget* owner)
    : TDialogFrame("TRecallTouchstoneFrm", owner, TKeys::OkOnly) {
  using namespace touchstone_texts;
  SetModalOnly(true);
  SetCaption("Recall Touchstone");
  AddRow("Type", "Type", [this] { pnTypeMouseDown(); }).Text = [] { return TypeText(); };
  AddRow("RecallTo", "Recall To", [this] { pnRecallToMouseDown(); }).Text = []() -> std::optional<std::string> {
    const int to = RecallTo();
    // A target outside 0 to 2 gives no text, which also keeps the index within kTargetNames.
    if (to < 0 || to > 2) return std::nullopt;
    return LabelText(kTargetNames[to]);
  };
  AddChoiceRow(
      "SourcePort", "Source Port", "TSourcePortFrm", [] { return MainFrm ? MainFrm->SPort : 0; },
      [](int port) {
        if (MainFrm) MainFrm->SPort = port;
      },
      [] { return MainFrm ? PortText(MainFrm->SPort) : std::nullopt; });
  AddChoiceRow(
      "ReceiverPort", "Receiver Port", "TSourcePortFrm", [] { return MainFrm ? MainFrm->RPort : 0; },
      [](int port) {
        if (MainFrm) MainFrm->RPort = port;
      },
      [] { return MainFrm ? PortText(MainFrm->RPort) : std::nullopt; });
  btRecallTouchstone =
      MakeButton("btRecallTouchstone", "Recall Touchstone", [this] { btRecallTouchstoneMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

int TRecallTouchstoneFrm::RowCount(int recallTo) { return recallTo == 2 ? 6 : 5; }

void TRecallTouchstoneFrm::LayoutControls() {
  const bool ports = RecallTo() == 2;
  const int w = DialogWidth();
  SizeRows(w, RowCount(RecallTo()));
  PlaceCaption(w);
  PlaceRow("Type", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("RecallTo", GetDialogCellRect(3, w, 1, 1, 0));
  int row = 4;
  for (const char* name : {"ReceiverPort", "SourcePort"}) {
    TValueRow* r = Row(name);
    // Label and value are two controls, so both have to be hidden when the target takes no ports.
    r->Label->setVisible(ports);
    r->Value->setVisible(ports);
  }
  if (ports) {
    PlaceRow("ReceiverPort", GetDialogCellRect(row, w, 1, 2, 0));
    PlaceRow("SourcePort", GetDialogCellRect(row, w, 2, 2, 0));
    ++row;
  } else {
    PlaceRow("ReceiverPort", TRect{});
    PlaceRow("SourcePort", TRect{});
  }
  // With the port row the button lands in row 5 and Ok in row 6, without it in rows 4 and 5; the
  // last row must agree with RowCount, which sizes the dialog.
  SetBounds(btRecallTouchstone, GetDialogCellRect(row++, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(row, w, 1, 1, 0));
}

void TRecallTouchstoneFrm::pnTypeMouseDown() {
  ToggleTouchType();
  Refresh();
  ArrangeControls();
}

void TRecallTouchstoneFrm::pnRecallToMouseDown() {
  // The picker writes FRecallTo itself, so the layout follows it: a change to or from target 2
  // adds or removes the port row.
  OpenChild({.FormClass = "TLoadTouchstoneToFrm", .Owner = this});
  ArrangeControls();
}

// Takes the target and ports from the main window, not from the dialog's controls, and needs an
// active range even for the two memory targets, because the range does the reading.
bool TRecallTouchstoneFrm::RecallFile(const std::string& path) {
  TMultyRange* range = MainFrm ? MainFrm->GetActiveRange() : nullptr;
  if (!range) return false;
  const int to = MainFrm->FRecallTo;
  // A one-port file goes to the source port whatever the receiver port.
  const int s = MainFrm->SPort;
  const int r = TMultyRange::TouchstoneReceiverPort(path, MainFrm->RPort, s);
  // A pair the channel does not have would take nothing: refused before
  // the file is read or the sweep stopped.
  if (to == 2 && !range->HasPath(r, s)) {
    MessageBoxes().ShowMessage(TLangModule::Translate("Port index out of range"), "");
    return false;
  }
  // The reader names a bad file itself and may ask to change the channel's
  // sweep to the file's grid; a failure or a cancel changes nothing.
  TFixtParam data;
  if (!range->ReadTouchstone(path, data)) return false;
  switch (to) {
    case 0: ReplaceMemory(MainFrm->GetActiveMeasurement(), data); break;
    case 1:
      // Each trace gets its own memory built from the same data set, and the memories it held
      // before are cleared.
      if (TMeasureList* list = MainFrm->GetActiveMeasureList())
        for (int32_t i = 0; i < list->Count(); ++i) ReplaceMemory(list->GetItem(i), data);
      break;
    case 2: {
      // The sweep stops before the data are replaced, and stays in hold.
      if (TScanner* scanner = GetScanner()) {
        // Trigger mode 0 is hold. A scanner in another mode is switched to it; one already in hold
        // gets an explicit StopSweep instead.
        if (scanner->FTriggerMode != 0)
          scanner->SetTriggerMode(0);
        else
          scanner->StopSweep();
      }
      range->LoadSParameters(r, s, data);
      // A held sweep brings no new data, so the view is asked to repaint here to show the loaded
      // values.
      if (TRangeView* view = MainFrm->GetActiveRangeView()) view->RequestRepaint();
      break;
    }
    // Reached only after the file has been read; the data are then dropped without being stored in
    // a target.
    default: return false;
  }
  return true;
}

void TRecallTouchstoneFrm::btRecallTouchstoneMouseDown() {
  if (!MainFrm) return;
  // TouchType 1 opens the chooser with kind 4, and any other value with kind 0.
  const int kind = MainFrm->TouchType == 1 ? 4 : 0;
  file_flows::RunHiddenFlow(*this, [&] {
    std::string path;
    if (!file_flows::ChooseFile("Recall Touchstone", kind, path)) return;
    // A name that is not there is passed over without a word.
    if (!FileExists(path)) return;
    // The result is not used: a refused port pair and a bad file are reported where they are
    // found.
    RecallFile(path);
  });
}

// --- The Recall To picker -------------------------------------------------------------

TLoadTouchstoneToFrm::TLoadTouchstoneToFrm(QWidget* owner) : TListPickerFrm("TLoadTouchstoneToFrm", owner) {
  // No value table is given, so Read and Apply work with the plain row number: row 2 stores 2, the
  // value that RecallFile treats as S-parameters.
  Build({.Caption = "Recall To",
         .Rows = {"Active Trace Memory", "All Traces Memory", "S-Parameters"},
         .Read = [] { return RecallTo(); },
         .Apply =
             [](int row) {
               if (MainFrm) MainFrm->FRecallTo = row;
             },
         .TopRowFirst = true,
         .ModalOnly = true,
         .Keys = TDialogFrame::TKeys::None});
}
