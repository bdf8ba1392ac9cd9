#pragma once
// The Files dialog: one key per kind of file kept by hand. The State and
// the Touchstone keys open their dialogs; the calibration and trace-data
// keys ask for a file name with the file chooser and write or read the
// file themselves. The dialog hides while a sub-dialog or the chooser runs.
#include "dialogs/DialogFrame.h"

class TSaveFilesFrm : public TDialogFrame {
 public:
  explicit TSaveFilesFrm(QWidget* owner);

  void LayoutControls() override;

  // The keys.
  void btStateMouseDown();
  void btSaveCalibrationMouseDown();
  void btRecallCalibrationMouseDown();
  void btSaveTouchstoneMouseDown();
  void btRecallTouchstoneMouseDown();
  void btSaveDataMouseDown();
  void btSaveAllDataMouseDown();
  void btTraceRecorderMouseDown();

  ovra::platform::TSoftButton* btState = nullptr;
  ovra::platform::TSoftButton* btSaveCalibration = nullptr;
  ovra::platform::TSoftButton* btRecallCalibration = nullptr;
  ovra::platform::TSoftButton* btSaveTouchstone = nullptr;
  ovra::platform::TSoftButton* btRecallTouchstone = nullptr;
  ovra::platform::TSoftButton* btSaveData = nullptr;
  ovra::platform::TSoftButton* btSaveAllData = nullptr;
  ovra::platform::TSoftButton* btTraceRecorder = nullptr;

 private:
  // A sub-dialog with this dialog as owner, shown while this one hides.
  void RunSubDialog(const std::string& formClass, const std::string& what);
  // Chooser, extension, replace question, then the writer on the path.
  void SaveFlow(const std::string& title, int kind, const std::string& extension,
                const std::function<void(const std::string& path)>& write);
};
