// Program entry: the start options from the command line, the restart
// lock, the modules of the creation table, the message loop.
#include <QApplication>
#include <QGuiApplication>

#include <cfenv>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "SCPI/GpibDM.h"
#include "TLB/AutomationServer.h"
#include "app/AppModules.h"
#include "app/DialogFactory.h"
#include "app/EndSession.h"
#include "app/ProgramMain.h"
#include "app/StartOptions.h"
#include "core/ProcessHelpers.h"
#include "engine/EngineServices.h"
#include "platform/LocalClock.h"
#include "platform/Process.h"
#include "platform/qt/AppTitle.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/ToolTips.h"

int main(int argc, char** argv) {
  // SIGTERM and Ctrl-C are the program's from here to its last instruction.
  InstallEndSignals();
  EnableDEP();
  // Double precision, rounding to nearest, no floating-point traps:
  // divisions by zero and invalid operations give infinities and NaNs.
  std::fesetround(FE_TONEAREST);
  fedisableexcept(FE_ALL_EXCEPT);
  ovra::platform::KeepLargeBlocksForReuse();

  // The options come from the raw command line before any module exists.
  const std::string commandLine = JoinCommandLine(argc, argv);
  SetStartOptions(ParseStartOptions(commandLine));
  if (!StartOptions().Problem.empty()) std::fprintf(stderr, "ovra: %s\n", StartOptions().Problem.c_str());
  EngineServices.Automation = AutomationStart();

  // Where no display answers, a start that needs no window runs on the
  // offscreen platform; one that exists to show its window ends here.
  TStartNeeds needs;
  needs.Windowless = InvisibleStart() || ovra::tlb::StartsWithoutWindow(commandLine);
  needs.CtrlCEnds = EndsOnCtrlC() && !ovra::tlb::FindSwitch(commandLine, "AUTOMATION");
  TStartChoice start = ChooseStartPlatform(argc, argv, needs);
  if (start.Outcome == TStartPlatform::NoDisplay) return 1;
  // The error output keeps to what the program says.
  InstallQtMessageFilter();
  // Qt takes the chosen platforms from its own copy of the command line.
  TQtArguments qtArguments(start, argc, argv);
  QApplication app(qtArguments.Argc(), qtArguments.Argv());
  // The application has its own connection to the display now.
  start.Held.reset();
  if (!AcceptQtPlatform(start, needs, QGuiApplication::platformName().toStdString())) return 1;
  // The program ends through its main window, not when a window closes.
  app.setQuitOnLastWindowClosed(false);
  // Every tooltip reads dark on a pale ground.
  ovra::platform::UseToolTipColors();
  ovra::platform::InstallQtEventPump();
  // Remote clients may set the computer's clock (test programs never can).
  ovra::platform::AllowSystemClockSetting(true);
  // Without windows there is nobody to click a message box away; once a
  // remote client shows the main window the boxes are the screen's (on a
  // platform without a screen, the error output all the same).
  static TConsoleMessageBoxes consoleBoxes(&ovra::platform::ScreenMessageBoxes(), ProgramWindowOnScreen);
  if (InvisibleStart()) ovra::platform::SetMessageBoxes(&consoleBoxes);

  // The automation server's registration switches may end the program here.
  ovra::tlb::InstallAutomationServer();
  if (AppServices.AutomationRegistration && !AppServices.AutomationRegistration(commandLine)) return 0;

  // An instance that restarted itself finishes its shutdown first.
  WaitForRestartMutex();

  // Where a signal is taken from the loop; log-out.
  InstallEndSessionHandlers();

  // The remote-control module joins the creation table.
  InstallGpibModule();
  // The setup and analysis dialogs, by form class.
  InstallDialogFactory();
  TApplicationModules modules;
  const int rc = RunModules(modules, [&] {
    // An end asked while the modules were made (inside a wait of theirs):
    // no loop is entered. Either way the shutdown runs after the loop.
    const int looped = EndAsked() ? 0 : app.exec();
    // From here on a signal ends the process at once.
    EndUnderWay();
    return looped;
  });
  // The clients are let go while the application object still exists.
  if (AppServices.AutomationEnd) AppServices.AutomationEnd();
  return rc;
}
