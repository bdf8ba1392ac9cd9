#include "app/ProgramMain.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "app/AppModules.h"
#include "app/MainForm.h"

int RunModules(TApplicationModules& modules, const std::function<int()>& loop) {
  int rc = 0;
  try {
    modules.CreateAll();
  } catch (const std::exception& e) {
    ovra::platform::ShowApplicationException(e);
    rc = 1;
  } catch (...) {
    ovra::platform::ShowApplicationException(std::runtime_error(""));
    rc = 1;
  }
  if (rc == 0 && loop) {
    try {
      rc = loop();
    } catch (const std::exception& e) {
      ovra::platform::ShowApplicationException(e);
      rc = 1;
    }
  }
  // The loop may end without a close (the automation server's last client
  // has gone): the shutdown routine runs while every module it calls still
  // exists.
  if (MainFrm) ovra::platform::RunGuarded([] { MainFrm->Shutdown(); });
  modules.DestroyAll();
  return rc;
}

void TConsoleMessageBoxes::ShowError(const std::string& text) { std::fprintf(stderr, "ovra: %s\n", text.c_str()); }

void TConsoleMessageBoxes::ShowMessage(const std::string& text, const std::string& title) {
  std::fprintf(stderr, "ovra: %s%s%s\n", title.c_str(), title.empty() ? "" : ": ", text.c_str());
}

ovra::platform::IMessageBoxes::TAnswer TConsoleMessageBoxes::AskYesNoCancel(const std::string& text,
                                                                           const std::string& title) {
  ShowMessage(text + " (Cancel)", title);
  return Cancel;
}

ovra::platform::IMessageBoxes::TAnswer TConsoleMessageBoxes::AskYesNo(const std::string& text,
                                                                     const std::string& title) {
  ShowMessage(text + " (No)", title);
  return No;
}
