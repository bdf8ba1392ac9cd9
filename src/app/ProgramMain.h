#pragma once
// The steps of the program entry that follow the application object:
// creating the modules, running the message loop, destroying the modules.
#include <functional>
#include <memory>
#include <string>

#include "platform/qt/MessageBoxes.h"

class TApplicationModules;

// Creates every module of the table, then runs the loop; a creation that
// fails is shown through the message boxes, the loop does not run, and the
// result is 1. The created modules are destroyed in reverse order in every
// case. Otherwise the loop's result.
int RunModules(TApplicationModules& modules, const std::function<int()>& loop);

// Message boxes of a program started without windows ("InvisibleMode").
// While none of its windows is on screen there is nobody to answer a box:
// the console boxes (platform/qt/MessageBoxes.h) write the text to the
// standard error output, and a question takes the answer that changes
// nothing (No, or Cancel where it is offered) and says so there. No
// question can come up then: every one of them belongs to a soft key or a
// dialog, and remote commands never ask. Once a remote client has shown the
// main window ("SYST:SHOW") the boxes are the screen's, as in a program
// started with its window, until no window is on screen again.
class TConsoleMessageBoxes : public ovra::platform::IMessageBoxes {
 public:
  // screen: the boxes while onScreen answers true. Without them every box
  // goes to the error output.
  explicit TConsoleMessageBoxes(ovra::platform::IMessageBoxes* screen = nullptr,
                                std::function<bool()> onScreen = {});
  void ShowError(const std::string& text) override;
  void ShowMessage(const std::string& text, const std::string& title) override;
  void ShowWarning(const std::string& text, const std::string& title) override;
  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override;
  TAnswer AskYesNo(const std::string& text, const std::string& title) override;
  bool OnScreenNow() const override { return Boxes().OnScreenNow(); }

 private:
  ovra::platform::IMessageBoxes& Boxes() const;
  ovra::platform::IMessageBoxes* FScreen;
  std::function<bool()> FOnScreen;
};

// True while a window of the program is on screen: the main window (after
// "SYST:SHOW"), or a dialog with a size that is open over it.
bool ProgramWindowOnScreen();

// Where the program runs, chosen before the application object exists (Qt's
// display platforms end the process where no display takes the connection,
// and wait for ever on a display that keeps silent).
enum class TStartPlatform {
  AsNamed,    // a platform is named: Qt's choice stands
  OnDisplay,  // a display answers: the platform that draws on it is named (QT_QPA_PLATFORM)
  Offscreen,  // no display: the offscreen platform (QT_QPA_PLATFORM) is named
  NoDisplay,  // no display for a start that shows a window: the program ends
};
// What the error output says: the wait for a display that has taken the
// connection and not answered yet, and the outcomes without a display,
// with the reason.
std::string WaitingForDisplayText(const std::string& display, int boundMs);
std::string OffscreenNote(const std::string& reason);
std::string NoDisplayText(const std::string& reason);
// How long the start waits for a display: a notice after 2 s, none after
// 30 s (an X server that resets when its last client has left may take
// seconds to answer again on a busy machine).
inline constexpr int kDisplayNoticeMs = 2000;
inline constexpr int kDisplayBoundMs = 30000;

// windowless: the start needs no window (started invisible, by an
// automation client, or for a registration switch); without a display it
// runs on the offscreen platform. Any other start exists to show its window
// and finds no display. Each outcome but AsNamed and OnDisplay is said once
// on the error output, with its reason. held receives the probe's
// connection to the display, to be dropped once the application object
// has its own. SIGTERM and Ctrl-C end the program at once during the wait.
TStartPlatform ChooseStartPlatform(int argc, const char* const* argv, bool windowless,
                                   std::shared_ptr<void>* held = nullptr, int boundMs = kDisplayBoundMs);

// Qt's platforms without window management (offscreen) say "This plugin
// does not support propagateSizeHints()" each time a window with size
// limits is made; that is their notice, not a fault of the program, and
// it would stand on the error output next to what the program says. From
// this call on, exactly that message is dropped; every other one goes to
// the handler that was in place.
inline constexpr const char* kSizeHintsNotice = "This plugin does not support propagateSizeHints()";
void InstallQtMessageFilter();
