#pragma once
// The trace recorder dialog: the sweep recording of the active channel
// window (on or off, CSV, one-port or two-port Touchstone files, and the
// Touchstone number format and frequency unit), and the output folder
// opened in the desktop's file browser. The four settings are plain fields
// of the channel window, read and written directly: no setter runs and no
// change event fires. Each handler acts on the channel active at that time.
#include <string>

#include "dialogs/DialogFrame.h"

class TRangeView;

class TTraceRecorderFrm : public TDialogFrame {
 public:
  explicit TTraceRecorderFrm(QWidget* owner);

  void LayoutControls() override;
  // Escape closes through the hidden cancel button; Enter does nothing.
  bool FormKeyDown(int key, const QString& text) override;

  void pnRecordStateMouseDown();
  void pnFileTypeMouseDown();
  void pnFormatMouseDown();
  void pnUnitMouseDown();
  void btOpenFolderMouseDown();

  ovra::platform::TSoftButton* btOpenFolder;

  // The folder below which the recordings go: the program folder's Record.
  static std::string OutputFolder();

 private:
  // Runs a picker on a copy of one integer of the active channel window
  // and writes the copy back into that window when the picker is done,
  // applied or not (a cancelled picker leaves the copy as it was).
  void PickChannelValue(const std::string& formClass, int TRangeView::*field);
};
