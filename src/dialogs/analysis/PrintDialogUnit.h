#pragma once
// The Print dialog: the three options every screen image is made with
// (colour mode, inverted image, date and time stamp; fields of the main
// window shared with the remote hard-copy commands) and the three ways of
// putting the screen out: a report in the word processor, the image opened
// with the desktop's program for PNG files, and a numbered screen shot.
// The buttons keep the dialog open. Only Escape closes it from the
// keyboard; a remote change of an option shows at once.
#include "dialogs/DialogFrame.h"

class TPrintFrm : public TDialogFrame {
 public:
  explicit TPrintFrm(QWidget* owner);

  void LayoutControls() override;
  bool FormKeyDown(int key, const QString& text) override;

  void pnPrintColorMouseDown();
  void pnInvertImageMouseDown();
  void pnPrintDateMouseDown();
  void btPrintWithWordMouseDown();
  void btPrintWithWindowsMouseDown();
  void btSaveScreenShotMouseDown();

  ovra::platform::TSoftButton* btPrintWithWord;
  ovra::platform::TSoftButton* btPrintWithWindows;
  ovra::platform::TSoftButton* btSaveScreenShot;
};

// The shown text of a print colour mode (0 "Full Colors", 1 "Gray Scale",
// 2 "Black & White"), translated; nothing for another mode.
std::optional<std::string> PrintColorText(int mode);
