#pragma once
// The steps of the program entry that follow the application object:
// creating the modules, running the message loop, destroying the modules.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/MessageBoxes.h"

class TApplicationModules;

// Creates every module of the table, then runs the loop; a creation that
// fails is shown through the message boxes, the loop does not run, and the
// result is 1. The created modules are destroyed in reverse order in every
// case. Otherwise the loop's result.
int RunModules(TApplicationModules& modules, const std::function<int()>& loop);

// The end once every loop has returned to the program entry, whatever ended
// them (a signal, a remote client, a close of the main window, the
// automation server's last client gone): nobody is waited for any more;
// every line the remote clients sent and the program received is answered,
// while the channels the queries read still exist (unless a close of the
// window has run the shutdown routine already), and their connections
// close; then the main window's shutdown routine runs. Run by RunModules
// with every module alive.
void EndAfterTheLoops();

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
  AsNamed,    // a platform is named (QT_QPA_PLATFORM or -platform): Qt's choice stands
  OnDisplay,  // a display answers: the platform that draws on it is handed to Qt
  Offscreen,  // no display, a start that needs no window: the offscreen platform
  NoDisplay,  // no display for a start that shows a window: the program ends
};

// What a start needs of its display.
struct TStartNeeds {
  // Started invisible, by an automation client, or for a registration
  // switch: it runs on the offscreen platform where no display takes it.
  bool Windowless = false;
  // Ctrl-C reaches the program and ends it (EndsOnCtrlC, app/EndSession.h),
  // and the program was not started by the bus.
  bool CtrlCEnds = false;
};

// How long a start that needs no window waits for its displays. A program
// the bus starts for a client has to take its bus names and answer the
// client's first call within the bus's own call timeout (25 s, which
// counts the program's start too); a display that stays silent longer than
// this is none for it. A start that shows a window waits kDisplayBoundMs
// (platform/qt/DisplayProbe.h).
inline constexpr int kWindowlessDisplayBoundMs = 10000;
int DisplayBoundMs(const TStartNeeds& needs);

// The program's choice of its Qt platform.
struct TStartChoice {
  TStartPlatform Outcome = TStartPlatform::AsNamed;
  // The platform list Qt is given for the application object ("xcb;offscreen"):
  // the chosen platform with the offscreen platform behind it, so that a
  // display that lets the program's look in and refuses Qt's own
  // connection (a server at its client limit, or one gone since) ends in
  // Qt's fallback, never in its abort. Empty where Qt's choice stands
  // unchanged (a named list that holds the offscreen platform).
  std::string Platforms;
  // What the program draws on: the display found ("the X display \":0\""),
  // or the platform named.
  std::string Display;
  // The probe's connection to the display, dropped once the application
  // object has its own.
  std::shared_ptr<void> Held;
};

// What the error output says: the wait for displays that have taken the
// connection and not answered yet (with what the start does after the
// wait, and only the advice that fits it), and the outcomes without a
// display, with the reason.
std::string WaitingForDisplayText(const std::vector<std::string>& displays, const TStartNeeds& needs);
std::string OffscreenNote(const std::string& reason);
std::string NoDisplayText(const std::string& reason);

// Asks the displays of the environment where no platform is named (the wait
// is said once, as WaitingForDisplayText words it); a start that needs no
// window runs on the offscreen platform without one. Each outcome but
// AsNamed and OnDisplay is said once on the error output, with its reason.
TStartChoice ChooseStartPlatform(int argc, const char* const* argv, const TStartNeeds& needs);

// The command line Qt is given for the making of the application object:
// a copy of the program's own, with the chosen platform list as the value
// of -platform (in place of the value of the command line's own -platform;
// else "-platform <list>" behind the program's name, which Qt takes before
// QT_QPA_PLATFORM). Neither the environment nor the process's arguments
// are touched: threads of the display probe that outlived their deadline
// may still read the environment, and the programs the program starts
// (plugins, the performance-test program, a restarted instance) get the
// environment and the arguments it was started with. Qt keeps the count
// and the array for the application's life (and takes its own arguments
// out of them): the object must outlive the application object.
class TQtArguments {
 public:
  TQtArguments(const TStartChoice& choice, int argc, const char* const* argv);
  TQtArguments(const TQtArguments&) = delete;
  TQtArguments& operator=(const TQtArguments&) = delete;
  int& Argc() { return FArgc; }
  char** Argv() { return FArgv.data(); }

 private:
  std::vector<std::string> FWords;
  std::vector<char*> FArgv;
  int FArgc = 0;
};

// After the application object exists: platform is the one Qt took. Where
// Qt fell back to the offscreen platform, a start that needs no window goes
// on there and says so; one that shows a window says that no display took
// it and ends (false: exit code 1).
bool AcceptQtPlatform(const TStartChoice& choice, const TStartNeeds& needs, const std::string& platform);

// Qt's platforms without window management (offscreen) say "This plugin
// does not support propagateSizeHints()" each time a window with size
// limits is made; that is their notice, not a fault of the program, and
// it would stand on the error output next to what the program says. Where
// Qt falls back from a display that refused its connection to the
// offscreen platform behind it, it says that it "could not connect to
// display" and "Could not load the Qt platform plugin" (as if the plugin
// were broken); the program says what happened in its own words
// (AcceptQtPlatform). From this call on, exactly those messages are
// dropped; every other one goes to the handler that was in place.
inline constexpr const char* kSizeHintsNotice = "This plugin does not support propagateSizeHints()";
inline constexpr const char* kFallBackNotices[] = {"could not connect to display",
                                                   "Could not load the Qt platform plugin"};
void InstallQtMessageFilter();
