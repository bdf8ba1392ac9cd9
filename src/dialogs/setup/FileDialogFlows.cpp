/*
 * Supplies the steps of a save or load through the file chooser: pick a name, complete it, reject
 * what cannot be a file, ask before replacing, and run the work while the dialog is hidden.
 * CanWrite and ConfirmReplace test the path with its extension already added, so SaveTarget has to
 * come first.
 */
#include "dialogs/setup/FileDialogFlows.h"

#include <QPointer>

#include <exception>

#include "app/DialogFactory.h"
#include "app/MainForm.h"
#include "core/LanguageDM.h"
#include "dialogs/DialogFrame.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"

using namespace ovra::platform;

namespace file_flows {

bool Served(const std::string& formClass, const std::string& what) {
  if (TDialogFactory::Instance().IsRegistered(formClass)) return true;
  if (MainFrm) MainFrm->ShowStatusMessage(TLangModule::Translate(what) + " is not available");
  return false;
}

bool ChooseFile(const std::string& englishTitle, int kind, std::string& path) {
  path.clear();
  if (!Served("TDriveListFrm", "File chooser")) return false;
  return TDialogFactory::Instance().ChooseFile(TLangModule::Translate(englishTitle), path, kind) == mrOk;
}

TSaveTarget SaveTarget(const std::string& chosen, const std::string& extension) {
  TSaveTarget t;
  t.Path = chosen;
  t.NamePart = ExtractFileName(chosen);
  // With extension ".ckd", "kits/a" gives the path "kits/a.ckd" and the name part "a", while
  // "kits/a.txt" stays as it is. An empty name part gets no extension, so a bare folder is not
  // turned into a file name.
  if (!t.NamePart.empty() && ExtractFileExt(t.NamePart).empty()) t.Path += extension;
  return t;
}

bool CanWrite(const TSaveTarget& target) {
  if (target.NamePart.empty() || target.NamePart == "." || target.NamePart == "..") {
    MessageBoxes().ShowMessage("No file name was given: nothing was saved.", "");
    return false;
  }
  if (DirectoryExists(target.Path)) {
    MessageBoxes().ShowMessage("\"" + target.Path + "\" is a folder: nothing was saved.", "");
    return false;
  }
  return true;
}

std::string ReplaceQuestion(const std::string& namePart) {
  return namePart + " already exist.\n\rDo you want to replace it?";
}

bool AskYes(const std::string& text) { return MessageBoxes().AskYesNo(text, "") == IMessageBoxes::Yes; }

bool ConfirmReplace(const TSaveTarget& target) {
  return !FileExists(target.Path) || AskYes(ReplaceQuestion(target.NamePart));
}

bool RunHiddenFlow(TDialogFrame& dialog, const std::function<void()>& flow) {
  // The dialog may be destroyed while the flow runs; the pointer then becomes null and
  // BringToFront is skipped.
  QPointer<TDialogFrame> self(&dialog);
  std::exception_ptr error;
  RunHidden(&dialog, [&] {
    // The exception is caught inside the hidden run and kept, so that the dialog is brought back
    // before the error box opens.
    try {
      flow();
    } catch (...) {
      error = std::current_exception();
    }
  });
  if (self) self->BringToFront();
  if (!error) return true;
  try {
    // Rethrowing the kept exception is how its type, and with it the message text, is reached.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    MessageBoxes().ShowError(e.what());
  } catch (...) {
    MessageBoxes().ShowError("The file operation failed.");
  }
  return false;
}

}  // namespace file_flows
