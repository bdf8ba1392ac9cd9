#pragma once
// What the automatic calibration module object asks of the application
// shell: the module's status-bar panel, the Yes/No question, the busy
// cursor and the one-shot timer that hides an error in the panel.
//
// The main window implements IECalShell and installs a pointer into the
// global ECalServices when it exists (and clears it before it goes). The
// pointer may be null: status texts are then dropped, a question answers
// No, the cursor stays and no timer runs. All calls run on the GUI thread.
#include <cstdint>
#include <functional>
#include <string>

class IECalShell {
 public:
  virtual ~IECalShell() = default;
  // TMainFrm::SetECalState: shows the module panel with the text, its
  // label in the alert colour when error is set, grey otherwise.
  virtual void SetECalState(bool error, const std::string& text) = 0;
  // The module panel is visible and its label has the alert colour.
  virtual bool ECalStateShowsError() const = 0;
  // Hides the module panel.
  virtual void HideECalState() = 0;
  // A message box with Yes and No (No the default) and the question icon;
  // true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  // The hourglass cursor on (true) or the previous cursor back (false).
  virtual void SetBusyCursor(bool busy) = 0;
  // Starts a one-shot timer of ms milliseconds on the GUI thread's loop
  // that calls proc; returns its identifier (never 0).
  virtual uint32_t StartTimer(uint32_t ms, std::function<void()> proc) = 0;
  // Stops a timer (no effect for 0 or an expired one).
  virtual void KillTimer(uint32_t id) = 0;
};

struct TECalServices {
  IECalShell* Shell = nullptr;
};

inline TECalServices ECalServices;
