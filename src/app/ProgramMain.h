#pragma once
// The steps of the program entry that follow the application object:
// creating the modules, running the message loop, destroying the modules.
#include <functional>

#include "platform/qt/MessageBoxes.h"

class TApplicationModules;

// Creates every module of the table, then runs the loop; a creation that
// fails is shown through the message boxes, the loop does not run, and the
// result is 1. The created modules are destroyed in reverse order in every
// case. Otherwise the loop's result.
int RunModules(TApplicationModules& modules, const std::function<int()>& loop);

// Message boxes of a program without windows ("InvisibleMode"): texts go to
// the standard error output, questions take their default answer.
class TConsoleMessageBoxes : public ovra::platform::IMessageBoxes {
 public:
  void ShowError(const std::string& text) override;
  void ShowMessage(const std::string& text, const std::string& title) override;
  TAnswer AskYesNoCancel(const std::string& text, const std::string& title) override;
  TAnswer AskYesNo(const std::string& text, const std::string& title) override;
};
