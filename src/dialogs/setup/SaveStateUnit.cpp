/*
 * Shows and changes the autosave switch and the save type on the global Device and MainFrm, and
 * passes whole-state files to MainFrm->SaveState and LoadState. The dialog keeps no copy of these
 * settings: its closures read the globals when they run. Both file keys work inside RunHiddenFlow,
 * where a plain return from the lambda abandons the flow, so each check has to stand before the
 * read or write it guards.
 */
#include "dialogs/setup/SaveStateUnit.h"

#include <cctype>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/LanguageDM.h"
#include "dialogs/setup/FileDialogFlows.h"
#include "hardware/DeviceDM.h"
#include "platform/Paths.h"

OVRA_REGISTER_DIALOG(TSaveStateFrm);

using namespace ovra::platform;

namespace {

constexpr int kStateKind = 2;
// Indexed by MainFrm->SaveType. The 0 to 3 check in SaveTypeText matches this length, so a further
// name needs that bound moved too.
const char* const kSaveTypeNames[4] = {"State", "State and Cal", "State and Trace", "All"};

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, and bytes of a non-ASCII file name
  // are negative where char is signed, hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<std::string> SaveTypeText() {
  if (!MainFrm || MainFrm->SaveType < 0 || MainFrm->SaveType > 3) return std::nullopt;
  return LabelText(kSaveTypeNames[MainFrm->SaveType]);
}

void OpenSaveTypePicker(TDialogFrame& dialog) {
  if (!file_flows::Served("TSaveTypeListFrm", "Save Type")) return;
  dialog.OpenChild({.FormClass = "TSaveTypeListFrm", .Owner = &dialog});
}

TSaveStateFrm::TSaveStateFrm(QWidget* owner) : TDialogFrame("TSaveStateFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("State");
  AddToggleRow(
      "Autosave", "Autosave", [] { return Device && Device->AutoSave; },
      [](bool on) {
        if (Device) Device->AutoSave = on;
      });
  AddRow("SaveType", "Save Type", [this] { OpenSaveTypePicker(*this); }).Text = [] { return SaveTypeText(); };
  btSaveState = MakeButton("btSaveState", "Save State", [this] { btSaveStateMouseDown(); });
  btRecallState = MakeButton("btRecallState", "Recall State", [this] { btRecallStateMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TSaveStateFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 6);
  PlaceCaption(w);
  PlaceRow("Autosave", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("SaveType", GetDialogCellRect(3, w, 1, 1, 0));
  SetBounds(btSaveState, GetDialogCellRect(4, w, 1, 1, 0));
  SetBounds(btRecallState, GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(6, w, 1, 1, 0));
}

void TSaveStateFrm::btSaveStateMouseDown() {
  // Refused before any chooser opens; the dialog stays as it is.
  if (!MainFrm || MainFrm->IsMemoryCritical(true)) return;
  file_flows::RunHiddenFlow(*this, [] {
    std::string chosen;
    if (!file_flows::ChooseFile("Save State", kStateKind, chosen)) return;
    const file_flows::TSaveTarget target = file_flows::SaveTarget(chosen, ".cfg");
    if (!file_flows::CanWrite(target)) return;
    // A name of another kind of file is refused before any question.
    TMainFrm::CheckStateFileName(target.Path);
    // The name part is compared as returned, before ".cfg" is added: a name
    // typed without extension is not the reserved one.
    bool save = true;
    // Only one question is asked: "autosave.cfg" in any letter case gets the reserved-name
    // question, even if the file exists, and other names go to ConfirmReplace.
    if (Upper(target.NamePart) == "AUTOSAVE.CFG")
      save = file_flows::AskYes(
          "Name \"Autosave.cfg\" is reserved. It is needed for \"AutoSave\" programm feature.\n\rSave anyway?");
    else
      save = file_flows::ConfirmReplace(target);
    if (save) MainFrm->SaveState(target.Path);
  });
}

void TSaveStateFrm::btRecallStateMouseDown() {
  const bool done = file_flows::RunHiddenFlow(*this, [] {
    std::string path;
    if (!file_flows::ChooseFile("Recall State", kStateKind, path)) return;
    // A path that does not exist ends the recall without a message, and the current state is kept.
    if (!MainFrm || !FileExists(path)) return;
    MainFrm->LoadState(path);
  });
  // The recalled save type shows.
  if (done) Refresh();
}
