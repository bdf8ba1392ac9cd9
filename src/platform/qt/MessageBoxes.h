#pragma once
// Message boxes and the application's exception display, behind one
// replaceable service: the program shows Qt message boxes, tests install a
// scripted one that records what would have been shown and answers from a
// script.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace ovra::platform {

class IMessageBoxes {
 public:
  // The answers of the original's message boxes.
  enum TAnswer : int32_t { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
  virtual ~IMessageBoxes() = default;
  // An error box with the text (the application's exception display).
  virtual void ShowError(const std::string& text) = 0;
  // An information box with an OK button.
  virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
  // A warning box with an OK button. A service without a warning box of
  // its own shows it as a message.
  virtual void ShowWarning(const std::string& text, const std::string& title) { ShowMessage(text, title); }
  // A warning box with Yes, No and Cancel.
  virtual TAnswer AskYesNoCancel(const std::string& text, const std::string& title) = 0;
  // A question box with Yes and No.
  virtual TAnswer AskYesNo(const std::string& text, const std::string& title) = 0;
  // Whether the boxes reach a screen now (a service that writes them to the
  // error output when no window shows answers false then).
  virtual bool OnScreenNow() const { return true; }
};

// Installs the service (null restores the Qt boxes). The caller keeps it
// alive while it is installed.
void SetMessageBoxes(IMessageBoxes* boxes);
IMessageBoxes& MessageBoxes();
// The Qt boxes on screen, whatever service is installed.
IMessageBoxes& ScreenMessageBoxes();

// A problem the user must hear of even without a window (settings that
// were not saved, a socket that could not listen): always on the error
// output, and also in an error box when the boxes reach a screen.
void ReportProblem(const std::string& text);

// The application's exception display: the message in an error box. An
// EAbort (input refused on purpose) is not shown: the place that raised it
// has told the user already.
void ShowApplicationException(const std::exception& error);

// Runs fn and shows any exception it raises; for event handlers, timers and
// posted work, which no exception may leave. True when fn returned normally.
template <class F>
bool RunGuarded(F&& fn) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    ShowApplicationException(e);
  } catch (...) {
    ShowApplicationException(std::runtime_error(""));
  }
  return false;
}

}  // namespace ovra::platform
