/*
 * Puts three print options and three output keys in front of the main window, which holds all the
 * state. Each option row changes a field of MainFrm, and its text function reads the field back on
 * a refresh. The colour row instead opens a child picker that writes the same PrintColor shown
 * here. The output keys call straight into MainFrm, which is tested for null before each use.
 */
#include "dialogs/analysis/PrintDialogUnit.h"

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/LanguageDM.h"
#include "dialogs/analysis/TraceDisplayListUnit.h"

OVRA_REGISTER_DIALOG(TPrintFrm);

using namespace ovra::platform;

std::optional<std::string> PrintColorText(int mode) {
  static const char* const kModes[] = {"Full Colors", "Gray Scale", "Black && White"};
  // Keeps the index inside the three-entry table; callers must be ready for an empty result, as
  // for mode 3 or -1.
  if (mode < 0 || mode > 2) return std::nullopt;
  return ShownCaption(TLangModule::Translate(kModes[mode]));
}

TPrintFrm::TPrintFrm(QWidget* owner) : TDialogFrame("TPrintFrm", owner, TKeys::None) {
  SetCaption("Print");
  AddRow("PrintColor", "Print Color", [this] { pnPrintColorMouseDown(); }).Text =
      []() -> std::optional<std::string> {
    if (!MainFrm) return std::nullopt;
    const std::optional<std::string> text = PrintColorText(MainFrm->PrintColor);
    // An unknown mode gives the row no text, not a bare prefix.
    if (!text) return std::nullopt;
    return CaptionPrefix() + *text;
  };
  AddRow("InvertImage", "Invert Image", [this] { pnInvertImageMouseDown(); }).Text = [] {
    // Without a main window the row reads as off, unlike the colour row, which then has no text.
    return std::optional<std::string>(OnOffText(MainFrm && MainFrm->PrintInverted));
  };
  AddRow("PrintDate", ShownCaption("Print Date && Time"), [this] { pnPrintDateMouseDown(); }).Text = [] {
    return std::optional<std::string>(OnOffText(MainFrm && MainFrm->PrintTime));
  };
  btPrintWithWord = MakeButton("btPrintWithWord", "Print with MS Word", [this] { btPrintWithWordMouseDown(); });
  btPrintWithWindows =
      MakeButton("btPrintWithWindows", "Print with MS Windows", [this] { btPrintWithWindowsMouseDown(); });
  btSaveScreenShot = MakeButton("btSaveScreenShot", "Save Screen Shot", [this] { btSaveScreenShotMouseDown(); });
  MakeOk();
  MakeEscapeButton();
  Finish();
}

void TPrintFrm::LayoutControls() {
  const int w = DialogWidth();
  SizeRows(w, 8);
  PlaceCaption(w);
  PlaceRow("PrintColor", GetDialogCellRect(2, w, 1, 1, 0));
  PlaceRow("InvertImage", GetDialogCellRect(3, w, 1, 1, 0));
  PlaceRow("PrintDate", GetDialogCellRect(4, w, 1, 1, 0));
  SetBounds(btPrintWithWord, GetDialogCellRect(5, w, 1, 1, 0));
  SetBounds(btPrintWithWindows, GetDialogCellRect(6, w, 1, 1, 0));
  SetBounds(btSaveScreenShot, GetDialogCellRect(7, w, 1, 1, 0));
  SetBounds(btOk, GetDialogCellRect(8, w, 1, 1, 0));
}

// The picker belongs to this dialog (not to the main window).
void TPrintFrm::pnPrintColorMouseDown() {
  TDialogRequest request;
  request.FormClass = "TPrintColorListFrm";
  // With this owner set, the picker is tied to the dialog that opened it.
  request.Owner = this;
  OpenChild(request);
}

// The options are only stored: the screen keeps its scheme, the next image
// takes them.
void TPrintFrm::pnInvertImageMouseDown() {
  // Flips the stored option first and refreshes after, so that the row's text shows the new state.
  if (MainFrm) MainFrm->PrintInverted = !MainFrm->PrintInverted;
  Refresh();
}

void TPrintFrm::pnPrintDateMouseDown() {
  if (MainFrm) MainFrm->PrintTime = !MainFrm->PrintTime;
  Refresh();
}

void TPrintFrm::btPrintWithWordMouseDown() {
  if (MainFrm) MainFrm->PrintWithWord();
}

void TPrintFrm::btPrintWithWindowsMouseDown() {
  if (MainFrm) MainFrm->ShowScreenImage();
}

void TPrintFrm::btSaveScreenShotMouseDown() {
  if (MainFrm) MainFrm->SaveScreenShot();
}

// Escape presses the hidden cancel button; no other key closes.
bool TPrintFrm::FormKeyDown(int key, const QString& text) {
  (void)text;
  // The dialog is built with TKeys::None, so Escape is dealt with here. False reports any other
  // key as not handled; true tells the caller that Escape has been used up.
  if (key != Qt::Key_Escape) return false;
  EscapeButtonClick();
  return true;
}
