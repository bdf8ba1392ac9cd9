/*
 * Edits the Touchstone settings directly on MainFrm, so a change holds at once, whether or not a
 * file is saved afterwards. The type flips on a press, the ports go through choice rows, and
 * format and unit go through PickCopy, which lends a picker an integer and hands the result to a
 * setter. The save key derives the extension and chooser kind from the type, then chooses, checks,
 * asks and writes in that order, and a refusal at one step ends the flow.
 */
#include "dialogs/setup/SaveTouchstoneUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/LanguageDM.h"
#include "dialogs/setup/FileDialogFlows.h"

OVRA_REGISTER_DIALOG(TSaveTouchstoneFrm);

using namespace ovra::platform;

namespace touchstone_texts {

std::optional<std::string> TypeText() {
  if (!MainFrm) return std::nullopt;
  return LabelText(MainFrm->TouchType == 0 ? "S1P" : "S2P");
}

// Takes the port as an argument so that both port rows can share it; the callers test MainFrm
// before reading the port.
std::optional<std::string> PortText(int port) { return CaptionPrefix() + std::to_string(port + 1); }

std::optional<std::string> FormatText() {
  static const char* const kNames[3] = {"Real-Imaginary", "Magnitude-Angle", "dB-Angle"};
  // The range test comes before the array is indexed: a TouchFormat of 3 gives no text instead of
  // a read past the third name.
  if (!MainFrm || MainFrm->TouchFormat < 0 || MainFrm->TouchFormat > 2) return std::nullopt;
  return LabelText(kNames[MainFrm->TouchFormat]);
}

std::optional<std::string> UnitText() {
  static const char* const kNames[4] = {"Hz", "kHz", "MHz", "GHz"};
  if (!MainFrm || MainFrm->TouchUnit < 0 || MainFrm->TouchUnit > 3) return std::nullopt;
  return LabelText(kNames[MainFrm->TouchUnit]);
}

}  // namespace touchstone_texts

void ToggleTouchType() {
  // Zero becomes 1 and any other value becomes 0. The caller has to refresh its own dialog
  // afterwards.
  if (MainFrm) MainFrm->SetTouchType(MainFrm->TouchType == 0 ? 1 : 0);
}

namespace {

// A picker on a copy of one of the main window's integers; whatever the
// picker's end, the copy goes back through the setter (a cancelled picker
// leaves it as it was).
void PickCopy(TDialogFrame& dialog, const std::string& formClass, const std::string& what, int value,
              void (TMainFrm::*set)(int)) {
  if (!MainFrm || !file_flows::Served(formClass, what)) return;
  int copy = value;
  // The picker gets the address of a local, so this relies on OpenChild returning only when the
  // picker is done. With format 1 and a pick of 2, copy comes back as 2 and SetTouchFormat(2)
  // follows.
  dialog.OpenChild({.FormClass = formClass, .Owner = &dialog, .Value = &copy});
  if (MainFrm) (MainFrm->*set)(copy);
  dialog.Refresh();
}

}  // namespace

TSaveTouchstoneFrm::TSaveTouchstoneFrm(QWidget* owner) : TDialogFrame("TSaveTouchstoneFrm", owner, TKeys::OkOnly) {
  using namespace touchstone_texts;
  SetModalOnly(true);
  SetCaption("Save Touchstone");
  AddRow("Type", "Type", [this] {
    ToggleTouchType();
    Refresh();
  }).Text = [] { return TypeText(); };
  // Both port rows open the same picker class and assign the field directly, with no setter in
  // between. Values stay 0-based here; only PortText adds one, so RPort 0 reads as 1.
  AddChoiceRow(
      "ReceiverPort", "Receiver Port", "TSourcePortFrm", [] { return MainFrm ? MainFrm->RPort : 0; },
      [](int port) {
        if (MainFrm) MainFrm->RPort = port;
      },
      [] { return MainFrm ? PortText(MainFrm->RPort) : std::nullopt; });
  AddChoiceRow(
      "SourcePort", "Source Port", "TSourcePortFrm", [] { return MainFrm ? MainFrm->SPort : 0; },
      [](int port) {
        if (MainFrm) MainFrm->SPort = port;
      },
      [] { return MainFrm ? PortText(MainFrm->SPort) : std::nullopt; });
  AddRow("Format", "Touchstone Format", [this] { pnFormatMouseDown(); }).Text = [] { return FormatText(); };
  AddRow("Unit", "Unit", [this] { pnUnitMouseDown(); }).Text = [] { return UnitText(); };
  btSaveTouchstone = MakeButton("btSaveTouchstone", "Save Touchstone", [this] { btSaveTouchstoneMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TSaveTouchstoneFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 7);
  PlaceCaption(w);
  PlaceRow("Type", GetDialogCellRect(2, w, 1, 1, 0));
  // The two ports share row 3 as columns 1 and 2 of 2, which is why six rows of controls and the
  // caption fit in seven.
  PlaceRow("ReceiverPort", GetDialogCellRect(3, w, 1, 2, 0));
  PlaceRow("SourcePort", GetDialogCellRect(3, w, 2, 2, 0));
  PlaceRow("Format", GetDialogCellRect(4, w, 1, 1, 0));
  PlaceRow("Unit", GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btSaveTouchstone, GetDialogCellRect(6, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}

void TSaveTouchstoneFrm::pnFormatMouseDown() {
  // MainFrm is tested here as well as in PickCopy because TouchFormat is read for the argument
  // before PickCopy runs.
  if (MainFrm) PickCopy(*this, "TTouchStoneListFrm", "Touchstone Format", MainFrm->TouchFormat, &TMainFrm::SetTouchFormat);
}

void TSaveTouchstoneFrm::pnUnitMouseDown() {
  if (MainFrm) PickCopy(*this, "TUnitListFrm", "Unit", MainFrm->TouchUnit, &TMainFrm::SetTouchUnit);
}

void TSaveTouchstoneFrm::btSaveTouchstoneMouseDown() {
  if (!MainFrm) return;
  const bool twoPort = MainFrm->TouchType == 1;
  const std::string extension = twoPort ? ".s2p" : ".s1p";
  const int kind = twoPort ? 4 : 0;
  // The lambda captures the extension and kind by reference, so it must finish before this method
  // returns.
  file_flows::RunHiddenFlow(*this, [&] {
    std::string chosen;
    if (!file_flows::ChooseFile("Save Touchstone", kind, chosen)) return;
    const file_flows::TSaveTarget target = file_flows::SaveTarget(chosen, extension);
    // CanWrite comes first, so the replace question is not asked for a target that cannot be
    // written.
    if (!file_flows::CanWrite(target) || !file_flows::ConfirmReplace(target)) return;
    // The main window's writer: the active channel with the type, ports,
    // format and unit shown here; the old file stays until the new one is
    // whole, and a failure raises.
    MainFrm->SaveTouchstone(target.Path);
  });
}
