// Program entry: the start options from the command line, the restart
// lock, the modules of the creation table, the message loop.
#include <QApplication>

#include <cfenv>
#include <exception>
#include <stdexcept>

#include "app/AppModules.h"
#include "app/StartOptions.h"
#include "core/ProcessHelpers.h"
#include "engine/EngineServices.h"
#include "platform/qt/AppTitle.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtEventPump.h"

int main(int argc, char** argv) {
  EnableDEP();
  // Double precision, rounding to nearest, no floating-point traps:
  // divisions by zero and invalid operations give infinities and NaNs.
  std::fesetround(FE_TONEAREST);
  fedisableexcept(FE_ALL_EXCEPT);

  // The options come from the raw command line before any module exists.
  const std::string commandLine = JoinCommandLine(argc, argv);
  SetStartOptions(ParseStartOptions(commandLine));
  EngineServices.Automation = AutomationStart();

  QApplication app(argc, argv);
  // The program ends through its main window, not when a window closes.
  app.setQuitOnLastWindowClosed(false);
  ovra::platform::InstallQtEventPump();
  // The automation server's registration switches may end the program here.
  if (AppServices.AutomationRegistration && !AppServices.AutomationRegistration(commandLine)) return 0;

  // An instance that restarted itself finishes its shutdown first.
  WaitForRestartMutex();

  int rc = 0;
  TApplicationModules modules;
  try {
    modules.CreateAll();
  } catch (const std::exception& e) {
    ovra::platform::ShowApplicationException(e);
    rc = 1;
  } catch (...) {
    ovra::platform::ShowApplicationException(std::runtime_error(""));
    rc = 1;
  }
  if (rc == 0) {
    try {
      rc = app.exec();
    } catch (const std::exception& e) {
      ovra::platform::ShowApplicationException(e);
      rc = 1;
    }
  }
  modules.DestroyAll();
  return rc;
}
