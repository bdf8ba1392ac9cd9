// The printed report: the screen image handed to the word processor in a
// new document made from the print template, left open for the user.
#include <QClipboard>
#include <QGuiApplication>

#include "app/MainForm.h"
#include "app/WordAutomation.h"
#include "core/FastIni.h"
#include "hardware/DeviceDM.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"

void TMainFrm::PrintWithWord() {
  auto& boxes = ovra::platform::MessageBoxes();
  TWordAutomation word(WordAdapterName);
  // 1. Connected afresh.
  if (!word.Load()) {
    boxes.ShowError("MS Word is not installed");
    return;
  }
  word.Disconnect();
  if (!word.Connect()) {
    boxes.ShowError("MS Word is not installed");
    return;
  }
  // 4. The template: the .dot file, else the .dotx file, else none.
  const std::string base = GetExeFolder() + "Image/PrintTemplate";
  std::string templatePath;
  if (ovra::platform::FileExists(base + ".dot")) templatePath = base + ".dot";
  else if (ovra::platform::FileExists(base + ".dotx")) templatePath = base + ".dotx";
  bool documentMade = false;
  try {
    // 2. The screen image on the clipboard.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(CaptureScreenBitmap());
    // 3.
    word.SetVisible(true);
    word.SetCaption("Print Preview");
    word.AddDocument(templatePath);
    documentMade = true;
    if (templatePath.empty()) {
      // 5. The image is the whole document.
      word.Paste(TWordAutomation::Whole, TWordAutomation::Whole);
      word.Disconnect();
      return;
    }
    // 6. The placeholders.
    try {
      const std::string text = word.RangeText(TWordAutomation::Whole, TWordAutomation::Whole);
      word.FindReplace(TWordAutomation::Whole, TWordAutomation::Whole, "<Model>",
                       Device ? Device->GetModelName() : std::string());
      word.FindReplace(TWordAutomation::Whole, TWordAutomation::Whole, "<SerialNum>",
                       Device ? Device->GetSerialText(0) : std::string());
      const int end = word.RangeEnd(TWordAutomation::Whole, TWordAutomation::Whole);
      // Before the final paragraph mark unless the template names a place;
      // the search for that place stops at the document's end.
      int start = end - 1, stop = end - 1;
      if (text.find("<Image>") != std::string::npos)
        for (int i = 0; i + 7 <= end; ++i)
          if (word.RangeText(i, i + 7) == "<Image>") {
            start = i;
            stop = i + 7;
            break;
          }
      word.Paste(start, stop);
    } catch (const std::exception&) {
      boxes.ShowMessage("File " + templatePath + " has an invalid format or MS Word Protected View Mode is active",
                        "Print Template Error");
      try {
        word.SetSaved(true);
      } catch (const std::exception&) {
      }
      word.Disconnect();
      return;
    }
    // 7. The document stays open in the word processor.
    word.Disconnect();
  } catch (const std::exception&) {
    // Any other refusal after connecting ends quietly.
    if (documentMade) {
      try {
        word.SetSaved(true);
      } catch (const std::exception&) {
      }
    }
    word.Disconnect();
  }
}
