#pragma once
// The performance-test dialog: tells whether the separate performance-test
// program Pexmo is installed and starts it for the configured analyzer
// model, on a new test (Execute) or to open an existing one (Open).
//
// The installation is looked up in the installation records
// (InstallRegistry.h): "Install_Dir" of "\Software\Wow6432Node\Pexmo", then
// of "\Software\Pexmo", the second winning. A value in quotes loses them.
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/DialogBase.h"
#include "platform/qt/Panels.h"
#include "platform/qt/SoftKeys.h"

class TPerfTestFrm : public ovra::platform::TDialogForm {
 public:
  explicit TPerfTestFrm(QWidget* owner);

  void ReadInstallState();
  void ArrangeControls();
  void btExecuteMouseDown();
  void btOpenMouseDown();
  void btOkMouseDown();
  void pnPerformanceMouseDown();

  // The program and its arguments for the configured model (execute: a new
  // test, else open one).
  std::string ProgramPath() const;
  static std::vector<std::string> Arguments(int modelIndex, bool execute);
  // The installation folder without a matching pair of surrounding quotes.
  static std::string Unquote(const std::string& folder);

  // Starts a program; false with a reason (tests replace it).
  std::function<bool(const std::string& path, const std::vector<std::string>& args, std::string* error)> StartProcess;

  ovra::platform::TLabelPanel* TopPanel;
  ovra::platform::TLabelPanel* pnPerformance;
  ovra::platform::TLabelPanel* pnPerformanceValue;
  ovra::platform::TSoftButton* btExecute;
  ovra::platform::TSoftButton* btOpen;
  ovra::platform::TSoftButton* btOk;
  std::string FInstallDir;

 private:
  void Start(bool execute);
};
