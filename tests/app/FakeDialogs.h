#pragma once
// A recording dialog factory for the shell's tests: every dialog asked for
// is recorded with its form class and answers a scripted modal result; the
// file chooser records its title and kind and answers a scripted name.
#include <map>
#include <string>
#include <vector>

#include "app/AppServices.h"

namespace app_test {

class FakeDialogs : public IAppDialogs {
 public:
  int ShowModal(const std::string& formClass) override {
    Shown.push_back(formClass);
    const auto it = Results.find(formClass);
    return it == Results.end() ? 1 : it->second;
  }
  int ChooseFile(const std::string& title, std::string& fileName, int kind) override {
    Chooser.push_back(title + "|" + std::to_string(kind));
    if (Choice.empty()) return 2;
    fileName = Choice;
    return 1;
  }
  std::vector<std::string> Shown;
  std::vector<std::string> Chooser;
  std::map<std::string, int> Results;
  // The full path the chooser answers with Ok; empty: Cancel.
  std::string Choice;
};

// Installs the fake for its lifetime.
class ScopedDialogs {
 public:
  explicit ScopedDialogs(IAppDialogs* dialogs) : FSaved(AppServices.Dialogs) { AppServices.Dialogs = dialogs; }
  ~ScopedDialogs() { AppServices.Dialogs = FSaved; }
  ScopedDialogs(const ScopedDialogs&) = delete;
  ScopedDialogs& operator=(const ScopedDialogs&) = delete;

 private:
  IAppDialogs* FSaved;
};

}  // namespace app_test
