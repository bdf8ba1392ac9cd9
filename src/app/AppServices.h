#pragma once
// What the application shell asks of the modules and subsystems that join
// it later: the remote-control module, the plugins, the channel store, the
// hint, wait and splash forms, the dialogs of the setup and analysis subsystems, and the automation server's
// registration switches. Each one installs its factory (or object) into the
// global AppServices before the creation table runs; an empty factory means
// the module is not built, and its row creates nothing. All on the GUI
// thread.
#include <functional>
#include <memory>
#include <string>

// A module the creation table owns (destroyed in reverse order).
class IAppModule {
 public:
  virtual ~IAppModule() = default;
};

// The remote-control module (row 13).
class IAppRemoteControl : public IAppModule {
 public:
  // Reads [GPIBSetup] of System/Setup.dat and the start options and
  // switches the socket server.
  virtual void LoadSetup() = 0;
  // The settings-change closure the main window sets.
  virtual void SetOnSettingsChange(std::function<void()> handler) = 0;
  // Writes [GPIBSetup] of System/Setup.dat (at shutdown).
  virtual void SaveSetup() {}
  // The program ends, every wait returned: every line the remote clients
  // sent and the program received is answered, and their connections
  // close; no new one is taken.
  virtual void EndConnections() {}
  // An error that no remote command caused (the sweep recorder switching
  // itself off): queued with the number and the text in the error queue of
  // every open session.
  virtual void ReportToClients(int number, const std::string& text) {
    (void)number;
    (void)text;
  }
};

// The error number of a failure of the instrument that no command caused
// (SCPI -300, a device-dependent error).
inline constexpr int kDeviceError = 300;

// A module with a change closure (the channel store, row 21).
class IAppNotifier : public IAppModule {
 public:
  virtual void SetOnChange(std::function<void()> handler) = 0;
};

class QWidget;
class TMeasurement;

// One request to the dialog factory: the form class, its owner and how it
// is shown, and the arguments of the forms that take some. Fields a form
// does not use are ignored.
struct TDialogRequest {
  std::string FormClass{};
  // Null: the main window.
  QWidget* Owner = nullptr;
  // False: shown modelessly; the form releases itself when it closes.
  bool Modal = true;
  // Pickers that answer through an integer: read at open, written on Ok
  // (the caller reads it after modal result 1).
  int* Value = nullptr;
  // The file chooser: its caption, the name in and out, the file kind. The
  // on-screen keyboard edits Text as well (a file name when TextIsFileName:
  // given back as typed, line ends included); the keypad shows Caption.
  std::string Caption{};
  std::string* Text = nullptr;
  int FileKind = 0;
  bool TextIsFileName = false;
  // The numeric keypad: unit table (value kind), the caller's unit, the
  // getter and setter in that unit, and a check that the edited value
  // still exists (once false, the closures are not called again).
  int ValueKind = 5;
  int CallerUnit = 0;
  std::function<double()> GetValue{};
  std::function<void(double)> SetValue{};
  std::function<bool()> IsTargetAlive{};
  // The dialogs of one trace (the measured-parameter dialog of the trace
  // whose parameter was clicked); null: the active trace.
  TMeasurement* Trace = nullptr;
};

// The dialogs of the setup and analysis subsystems, by form class.
class IAppDialogs {
 public:
  virtual ~IAppDialogs() = default;
  // Shows the dialog modally; its modal result (0 when there is no such
  // dialog).
  virtual int ShowModal(const std::string& formClass) = 0;
  // Opens the form of the request: modally (answers the modal result) or
  // modelessly (answers 0). 0 when there is no such dialog. The default
  // serves modal requests without arguments.
  virtual int Open(const TDialogRequest& request) { return request.Modal ? ShowModal(request.FormClass) : 0; }
};

struct TAppServices {
  std::function<std::unique_ptr<IAppModule>()> MakeCables;           // row 3
  std::function<std::unique_ptr<IAppRemoteControl>()> MakeGPIB;      // row 13
  std::function<std::unique_ptr<IAppModule>()> MakePlugins;          // row 14
  std::function<std::unique_ptr<IAppNotifier>()> MakeChannelStore;   // row 21
  std::function<std::unique_ptr<IAppModule>()> MakeHintFrm;          // row 22
  std::function<std::unique_ptr<IAppModule>()> MakeWaitFrm;          // row 23
  std::function<std::unique_ptr<IAppModule>()> MakeIntro;            // row 24
  IAppDialogs* Dialogs = nullptr;
  // The automation server. Registration runs when the application object
  // exists, before any module: it handles the registration switches (false
  // ends the program with exit code 0) and registers the class objects.
  // Shutdown runs when the shutdown routine begins (calls from clients are
  // refused from then on); End after the loop, once the modules are gone
  // (every client is let go, the class objects are revoked).
  std::function<bool(const std::string& commandLine)> AutomationRegistration;
  std::function<void()> AutomationShutdown;
  std::function<void()> AutomationEnd;
  // True when the automation server's class is registered with the system
  // (its ProgID resolves); empty: not registered.
  std::function<bool()> IsAutomationServerRegistered;
};

inline TAppServices AppServices;

// Opens a dialog through the installed factory; 0 when none is installed.
inline int OpenDialog(const TDialogRequest& request) {
  return AppServices.Dialogs ? AppServices.Dialogs->Open(request) : 0;
}
