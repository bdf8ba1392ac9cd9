#pragma once
// What the Files, State and Touchstone dialogs share: the file chooser on
// an empty name, completing a chosen name for a save, the replace
// question, the check that a name can be written, running a writer or
// reader with its errors shown, and the forms they open that may not be
// served yet.
#include <functional>
#include <string>

class TDialogFrame;

namespace file_flows {

// True when the dialog factory serves the form class; otherwise the main
// window's status message names what is missing ("<what> is not
// available") and the caller changes nothing.
bool Served(const std::string& formClass, const std::string& what);

// The file chooser (TDriveListFrm, the main window as owner) on an empty
// name with the translated title and the file kind: true when it ended with
// Ok, path then holds what it returned.
bool ChooseFile(const std::string& englishTitle, int kind, std::string& path);

// A chosen name completed for a save: the extension appended to the path
// (not to the name part) when it has none; the name part as returned,
// without its folder, for the questions.
struct TSaveTarget {
  std::string Path;
  std::string NamePart;
};
TSaveTarget SaveTarget(const std::string& chosen, const std::string& extension);

// False, after a message naming the reason, when the target cannot be a
// file: no name part, or a folder of that name.
bool CanWrite(const TSaveTarget& target);

// The replace question of a save: the name part followed by
// " already exist.\n\r" and "Do you want to replace it?".
std::string ReplaceQuestion(const std::string& namePart);
// A Yes/No box with an empty title; true on Yes.
bool AskYes(const std::string& text);
// True when no file of the path exists, or the user lets it be replaced.
bool ConfirmReplace(const TSaveTarget& target);

// Runs a flow while the dialog hides (a chooser, a question, the writer),
// then shows the dialog again in front, also when the flow threw; an
// exception of the flow is then shown in the error box, whatever its kind
// (a file that cannot be written raises EAbort, which the application's
// handler would keep to itself). True when the flow ended normally.
bool RunHiddenFlow(TDialogFrame& dialog, const std::function<void()>& flow);

}  // namespace file_flows
