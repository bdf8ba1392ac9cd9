#pragma once
// The Recall Touchstone dialog: the file type, where a file goes (the
// active trace's memory, the memory of every trace of the active channel,
// or the channel's S-parameters between the source and receiver ports),
// and the read. The port row shows only for the S-parameters.
#include "dialogs/DialogFrame.h"
#include "dialogs/ListPicker.h"

class TFixtParam;

class TRecallTouchstoneFrm : public TDialogFrame {
 public:
  explicit TRecallTouchstoneFrm(QWidget* owner);

  void LayoutControls() override;
  // Lays the dialog out for the current target.
  void ArrangeControls() { LayoutControls(); }
  // Rows of the dialog: six with the port row, else five.
  static int RowCount(int recallTo);

  void pnTypeMouseDown();
  void pnRecallToMouseDown();
  void btRecallTouchstoneMouseDown();

  // Reads the file into the target of FRecallTo; false (nothing changed)
  // when the read failed or was cancelled.
  static bool RecallFile(const std::string& path);

  ovra::platform::TSoftButton* btRecallTouchstone = nullptr;
};

// The Recall To picker: "Active Trace Memory", "All Traces Memory",
// "S-Parameters"; Ok or a double click stores the row into the main
// window's FRecallTo.

class TLoadTouchstoneToFrm : public TListPickerFrm {
 public:
  explicit TLoadTouchstoneToFrm(QWidget* owner);
};
