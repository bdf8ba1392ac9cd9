#pragma once
// Message boxes and the application's exception display, behind one
// replaceable service: the program shows Qt message boxes, tests install a
// scripted one that records what would have been shown and answers from a
// script.
//
// A box needs somebody to see and answer it. Where no screen shows the
// program's windows (no widget application, or Qt's offscreen and minimal
// platforms, which draw into memory only) a box would wait for ever: the
// screen's boxes are then the console boxes, which write the text to the
// error output and answer a question with the answer that changes nothing.
// So it is once the program's end was asked from outside (EndWaits,
// platform/Clock.h): a box up then closes as by that answer (its loop ends
// with the program's loops), and no other waits for anybody.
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

// Installs the service (null restores the screen's boxes). The caller
// keeps it alive while it is installed.
void SetMessageBoxes(IMessageBoxes* boxes);
IMessageBoxes& MessageBoxes();
// The screen's boxes, whatever service is installed: the Qt boxes where a
// screen shows them (ScreenShowsBoxes), else the console boxes.
IMessageBoxes& ScreenMessageBoxes();
// The boxes of a program nobody sees: every text goes to the error output
// as "ovra: " followed by the title, ": " and the text (the text alone
// without a title), and a question takes No, or Cancel where it is offered,
// written after the question as " (No)" or " (Cancel)".
IMessageBoxes& ConsoleMessageBoxes();
// Whether a box put on the screen now can be seen and answered (never once
// the program's end was asked).
bool ScreenShowsBoxes();
// For tests on the offscreen platform: true puts the screen's boxes up
// there as on a screen (ScreenShowsBoxes answers true; the test answers
// the boxes from its event loop); false, the default, sends them to the
// error output again.
void SetBoxesOffscreen(bool shown);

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
