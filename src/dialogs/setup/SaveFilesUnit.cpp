/*
 * Gathers the file actions on one set of keys and sends them along three routes. RunSubDialog
 * opens another dialog by its class name, SaveFlow takes a save from the choice of a name to the
 * write, and recalling a calibration has a flow of its own because it needs a file that exists.
 * The routes do their work inside RunHiddenFlow. Saves fetch their data from the main window at
 * the moment of writing.
 */
#include "dialogs/setup/SaveFilesUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "dialogs/setup/FileDialogFlows.h"
#include "platform/Paths.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MeasurementCsv.h"

OVRA_REGISTER_DIALOG(TSaveFilesFrm);

using namespace ovra::platform;

namespace {

constexpr int kCsvKind = 1;
// Shared by saving and recalling, so the chooser gets the same file kind in both directions.
constexpr int kCalibrationKind = 10;

}  // namespace

TSaveFilesFrm::TSaveFilesFrm(QWidget* owner) : TDialogFrame("TSaveFilesFrm", owner, TKeys::OkOnly) {
  SetModalOnly(true);
  SetCaption("Files");
  btState = MakeButton("btState", "State", [this] { btStateMouseDown(); });
  btSaveCalibration = MakeButton("btSaveCalibration", "Save Calibration", [this] { btSaveCalibrationMouseDown(); });
  btRecallCalibration =
      MakeButton("btRecallCalibration", "Recall Calibration", [this] { btRecallCalibrationMouseDown(); });
  btSaveTouchstone = MakeButton("btSaveTouchstone", "Save Touchstone", [this] { btSaveTouchstoneMouseDown(); });
  btRecallTouchstone =
      MakeButton("btRecallTouchstone", "Recall Touchstone", [this] { btRecallTouchstoneMouseDown(); });
  btSaveData = MakeButton("btSaveData", "Save Trace Data", [this] { btSaveDataMouseDown(); });
  btSaveAllData = MakeButton("btSaveAllData", "Save All Trace Data", [this] { btSaveAllDataMouseDown(); });
  btTraceRecorder = MakeButton("btTraceRecorder", "Trace Recorder", [this] { btTraceRecorderMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TSaveFilesFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 7);
  PlaceCaption(w);
  SetBounds(btState, GetDialogCellRect(2, w, 1, 1, 0));
  // Saving and recalling share a row as two halves, here and in row 4, which is how the keys, Ok
  // and the caption fit into seven rows.
  SetBounds(btSaveCalibration, GetDialogCellRect(3, w, 1, 2, 0));
  SetBounds(btRecallCalibration, GetDialogCellRect(3, w, 2, 2, 0));
  SetBounds(btSaveTouchstone, GetDialogCellRect(4, w, 1, 2, 0));
  SetBounds(btRecallTouchstone, GetDialogCellRect(4, w, 2, 2, 0));
  SetBounds(btSaveData, GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btSaveAllData, GetDialogCellRect(6, w, 1, 1, 0));
  // The recorder has its own key on the channel window; here it has no place.
  SetBounds(btTraceRecorder, TRect{});
  // The key still exists and keeps its handler, but the user cannot reach it in this dialog.
  btTraceRecorder->setVisible(false);
  SetBounds(btOk, GetDialogCellRect(7, w, 1, 1, 0));
}

void TSaveFilesFrm::RunSubDialog(const std::string& formClass, const std::string& what) {
  // Asked before the hidden flow starts, so a class that is not served leaves this dialog as it
  // is.
  if (!file_flows::Served(formClass, what)) return;
  TDialogRequest request;
  request.FormClass = formClass;
  request.Owner = this;
  file_flows::RunHiddenFlow(*this, [&] { TDialogFactory::Instance().Open(request); });
}

// The common path of the saves: choose a name, derive the target from it and the extension, check
// it, then write. Each early return comes before write is called, so a cancelled choice or a
// refused target writes nothing.
void TSaveFilesFrm::SaveFlow(const std::string& title, int kind, const std::string& extension,
                             const std::function<void(const std::string& path)>& write) {
  file_flows::RunHiddenFlow(*this, [&] {
    std::string chosen;
    if (!file_flows::ChooseFile(title, kind, chosen)) return;
    const file_flows::TSaveTarget target = file_flows::SaveTarget(chosen, extension);
    // The order matters: the question about replacing is put only for a target that has passed
    // CanWrite.
    if (!file_flows::CanWrite(target) || !file_flows::ConfirmReplace(target)) return;
    // The derived path is passed on, not the chosen name, since SaveTarget has worked the
    // extension into the target.
    write(target.Path);
  });
}

void TSaveFilesFrm::btStateMouseDown() { RunSubDialog("TSaveStateFrm", "State"); }

void TSaveFilesFrm::btSaveCalibrationMouseDown() {
  SaveFlow("Save Calibration", kCalibrationKind, ".cal", [](const std::string& path) {
    if (MainFrm) MainFrm->SaveCalibration(path);
  });
}

void TSaveFilesFrm::btRecallCalibrationMouseDown() {
  file_flows::RunHiddenFlow(*this, [] {
    std::string path;
    if (!file_flows::ChooseFile("Recall Calibration", kCalibrationKind, path)) return;
    // A name that is not there is passed over without a word.
    if (!MainFrm || !FileExists(path)) return;
    MainFrm->LoadCalibration(path);
  });
}

void TSaveFilesFrm::btSaveTouchstoneMouseDown() { RunSubDialog("TSaveTouchstoneFrm", "Save Touchstone"); }

void TSaveFilesFrm::btRecallTouchstoneMouseDown() { RunSubDialog("TRecallTouchstoneFrm", "Recall Touchstone"); }

void TSaveFilesFrm::btSaveDataMouseDown() {
  SaveFlow("Save Trace Data", kCsvKind, ".csv", [](const std::string& path) {
    // The trace is looked up once the path is settled; with no active trace nothing is written.
    if (const TMeasurement* trace = MainFrm ? MainFrm->GetActiveMeasurement() : nullptr) trace->SaveToCsv(path);
  });
}

void TSaveFilesFrm::btSaveAllDataMouseDown() {
  SaveFlow("Save All Trace Data", kCsvKind, ".csv", [](const std::string& path) {
    // The whole list of the active channel goes to one path, unlike the single trace above.
    if (const TMeasureList* list = MainFrm ? MainFrm->GetActiveMeasureList() : nullptr) SaveChannelCsv(*list, path);
  });
}

void TSaveFilesFrm::btTraceRecorderMouseDown() { RunSubDialog("TTraceRecorderFrm", "Trace Recorder"); }
