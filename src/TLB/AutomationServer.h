#pragma once
// The automation server of the running program: the registration switches,
// the class objects of the application classes Arvel and Ovra, the end of a
// server started by a client, and the session bus through which other
// processes reach the tree.
//
// Registration only governs activation here: "REGSERVER" writes session-bus
// activation files for "Arvel.Application" and "Ovra.Application" (the
// program path followed by " /Automation") into the user's data folder, so
// that a first call to either name starts the program; "UNREGSERVER"
// removes them. Each says its outcome in a box with the registration's
// caption ("UNREGSERVER" also that nothing was registered). A running
// program owns both names whether it was registered or not.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/automation/ComBase.h"

class QObject;

namespace ovra::automation {
class TBusBridge;
class TBusConnection;
}
namespace ovra::platform {
class TTimer;
}
class TProgramUseWatch;
class TUserInputWatch;

namespace ovra::tlb {

inline constexpr const char* kArvelProgId = "Arvel.Application";
inline constexpr const char* kOvraProgId = "Ovra.Application";
inline constexpr const char* kRegistrationCaption = "COM server registration";
// What "UNREGSERVER" says when no activation file was there.
inline constexpr const char* kNothingRegistered = "COM server was not registered: nothing to unregister";
// A program started by a client ends this long after the last of: its
// start, the release of the last object that clients held, the close of
// its last SCPI connection, the end of a running command, a person's input
// at its windows (app/ProgramUse.h). Objects held, open connections and
// running commands keep it while they last.
inline constexpr uint32_t kClientWaitMs = 10000;
// A program that restarts itself gives its bus names back as it ends: its
// successor asks for them again for up to this long before it runs
// without the bus.
inline constexpr uint32_t kRestartNameWaitMs = 10000;

// A switch of the command line: an argument that is "/" or "-" followed by
// the name, letter case ignored.
bool FindSwitch(const std::string& commandLine, const std::string& name);

// The start needs no window: a registration switch ends before any, and
// a program started by a client ("/Automation") may run where nobody sees
// it.
bool StartsWithoutWindow(const std::string& commandLine);

// The folder of the session bus's activation files of this user:
// $XDG_DATA_HOME/dbus-1/services, or ~/.local/share/dbus-1/services.
std::string ActivationFolder();
// The file of a bus name in that folder.
std::string ActivationFile(const std::string& busName);
// Writes the activation files of both names for the program (path quoted
// when it holds white space); false when one could not be written.
bool WriteActivationFiles(const std::string& programPath);
// Removes both files; false when one stays.
bool RemoveActivationFiles();

class TAutomationServer {
 public:
  struct TOptions {
    // Serve the session bus (the program); tests of the tree in one
    // process leave it off.
    bool UseBus = true;
    // The program path written into the activation files (the running
    // executable when empty).
    std::string ProgramPath;
    // How a server started by a client ends the program once nobody uses
    // it (a quit of the application's message loop when empty).
    std::function<void()> Quit;
  };

  TAutomationServer();
  ~TAutomationServer();
  TAutomationServer(const TAutomationServer&) = delete;
  TAutomationServer& operator=(const TAutomationServer&) = delete;

  // Start-up, before any module: "REGSERVER" and "UNREGSERVER" do their
  // work, report it and answer false (the program ends with exit code 0).
  // Otherwise the class objects are registered, the bus names taken, and
  // the answer is true.
  bool Initialize(const std::string& commandLine, const TOptions& options);
  // The shutdown routine has begun: calls are refused from now on, and a
  // client-started program looks for clients no more.
  void BeginShutdown();
  // The loop has ended: every client is let go, the names are given back
  // and the class objects revoked.
  void End();

  bool StartedByClient() const { return FStartedByClient; }
  // A client-started program's periodic look for use (four times a second
  // on the installed clock), which decides its end: once the main window's
  // delayed start-up has run, kClientWaitMs without use ends it. The end
  // is given from the event loop after the look and decided again there:
  // use that came meanwhile takes it back, and a wait inside the loop (a
  // loop of its own, or the program's event pump) is never cut short. An
  // end that did not end the program (it reached a loop before the
  // application's own) is decided afresh at the next look, until the
  // shutdown begins.
  void CheckClients();
  // The last object that clients held was released: a use, like the others.
  void LastObjectReleased();
  automation::TBusBridge* Bus() const { return FBus.get(); }

 private:
  // Looks at the uses now: true when nothing is going on and nobody has
  // used the program for kClientWaitMs.
  bool Unused();
  // The end decided at a look, given from the event loop.
  void GiveEnd();
  // Ends the program: the quit of the options, or of the loop.
  void EndServer();
  class TFactory;
  std::unique_ptr<TFactory> FArvel, FOvra;
  uint32_t FArvelCookie = 0, FOvraCookie = 0;
  bool FStartedByClient = false;
  bool FInitialized = false;
  std::function<void()> FEndServer;
  std::unique_ptr<ovra::platform::TTimer> FClientCheck;
  std::unique_ptr<TUserInputWatch> FInputWatch;
  std::unique_ptr<TProgramUseWatch> FUse;
  // The start has been seen by a look.
  bool FStartSeen = false;
  bool FShutdownBegun = false;
  // The end given from the loop goes with this object.
  std::unique_ptr<QObject> FEndContext;
  bool FEndPosted = false;
  std::unique_ptr<automation::TBusConnection> FBusConnection;
  std::unique_ptr<automation::TBusBridge> FBus;
};

// The server of the program (made on first use).
TAutomationServer& AutomationServer();
// Joins the server to the application shell's start-up, shutdown and end.
void InstallAutomationServer();

}  // namespace ovra::tlb
