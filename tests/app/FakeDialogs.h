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
  int ShowModal(const std::string& formClass) override { return Open(TDialogRequest{.FormClass = formClass}); }
  int Open(const TDialogRequest& request) override {
    if (request.FormClass == "TDriveListFrm") {
      Chooser.push_back(request.Caption + "|" + std::to_string(request.FileKind));
      if (Choice.empty() || !request.Text) return 2;
      *request.Text = Choice;
      return 1;
    }
    Shown.push_back(request.FormClass);
    Modal.push_back(request.Modal);
    const auto it = Results.find(request.FormClass);
    return it == Results.end() ? 1 : it->second;
  }
  std::vector<std::string> Shown;
  std::vector<bool> Modal;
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
