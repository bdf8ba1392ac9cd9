#pragma once
// The State dialog: the autosave switch, the save type, and saving and
// recalling the whole instrument state as a .cfg file.
#include "dialogs/DialogFrame.h"

// The save type's name (0 "State" .. 3 "All", translated) after the
// caption prefix; nothing for another value.
std::optional<std::string> SaveTypeText();
// Opens the Save Type picker from a dialog (the dialog hides meanwhile);
// says so in the status message when there is none.
void OpenSaveTypePicker(TDialogFrame& dialog);

class TSaveStateFrm : public TDialogFrame {
 public:
  explicit TSaveStateFrm(QWidget* owner);

  void LayoutControls() override;

  void btSaveStateMouseDown();
  void btRecallStateMouseDown();

  ovra::platform::TSoftButton* btSaveState = nullptr;
  ovra::platform::TSoftButton* btRecallState = nullptr;
};
