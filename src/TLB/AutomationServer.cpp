#include "TLB/AutomationServer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "SCPI/ProgramEnd.h"
#include "TLB/AutomationObject.h"
#include "app/AppServices.h"
#include "app/ProgramUse.h"
#include "core/ProcessHelpers.h"
#include "platform/Clock.h"
#include "platform/Waits.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "platform/dbus/AutomationBus.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Timers.h"

namespace ovra::tlb {

using namespace ovra::automation;

// --- switches and activation files ---------------------------------------------------

bool FindSwitch(const std::string& commandLine, const std::string& name) {
  std::istringstream words(commandLine);
  std::string w;
  while (words >> w) {
    if (w.size() != name.size() + 1 || (w[0] != '/' && w[0] != '-')) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(w[i + 1])) == std::toupper(static_cast<unsigned char>(name[i]));
    if (same) return true;
  }
  return false;
}

bool StartsWithoutWindow(const std::string& commandLine) {
  return FindSwitch(commandLine, "REGSERVER") || FindSwitch(commandLine, "UNREGSERVER") ||
         FindSwitch(commandLine, "AUTOMATION");
}

std::string ActivationFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.local/share";
  }
  return ovra::platform::JoinPath(base, "dbus-1/services");
}

std::string ActivationFile(const std::string& busName) {
  return ovra::platform::JoinPath(ActivationFolder(), busName + ".service");
}

namespace {

// The session bus of the environment as it is now (libdbus reads its
// variable once per process); empty: libdbus's own search.
std::string SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address ? address : "";
}

// The program path as the bus's Exec line reads it: quoted when it holds
// white space or a quote.
std::string ExecPath(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path) plain = plain && !std::isspace(static_cast<unsigned char>(c)) && c != '"' && c != '\'' && c != '\\';
  if (plain) return path;
  std::string q = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') q.push_back('\\');
    q.push_back(c);
  }
  return q + "\"";
}

}  // namespace

bool WriteActivationFiles(const std::string& programPath) {
  if (!ovra::platform::ForceDirectories(ActivationFolder())) return false;
  bool ok = true;
  for (const char* name : {kArvelProgId, kOvraProgId}) {
    const std::string text =
        "[D-BUS Service]\nName=" + std::string(name) + "\nExec=" + ExecPath(programPath) + " /Automation\n";
    ok = ovra::platform::WriteFileAtomic(ActivationFile(name), text) && ok;
  }
  return ok;
}

bool RemoveActivationFiles() {
  bool ok = true;
  for (const char* name : {kArvelProgId, kOvraProgId}) ok = ovra::platform::DeleteFileIfExists(ActivationFile(name)) && ok;
  return ok;
}

// --- the class objects ----------------------------------------------------------------

class TAutomationServer::TFactory final : public IClassFactory {
 public:
  explicit TFactory(const char* interfaceName) : FInterface(interfaceName) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  // The class objects live as long as the server.
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override { return --FRefs; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    const TInterfaceInfo* info = FindInterface(FInterface);
    if (!info) return E_UNEXPECTED;
    if (AutomationEnded()) {
      // The last calls the bus brings as the program closes: nothing is
      // made for a client that could not call it.
      auto why = std::make_shared<TErrorInfo>();
      why->Iid = info->Guid();
      why->Source = ProgIDFromCLSID(info->Clsid());
      why->Description = EndRefusalText("the creation of " + why->Source);
      SetErrorInfo(why);
      return ApplicationError(200);
    }
    return TAutomationObject::CreateAs(*info, TIndexes{0, 0, 0}, outer, iid, object);
  }
  HRESULT LockServer(bool lock) override {
    if (lock)
      automation::LockServer();
    else
      automation::UnlockServer();
    return S_OK;
  }
  const TInterfaceInfo* Info() const { return FindInterface(FInterface); }

 private:
  const char* FInterface;
  uint32_t FRefs = 0;
};

TAutomationServer::TAutomationServer() = default;

TAutomationServer::~TAutomationServer() { End(); }

bool TAutomationServer::Initialize(const std::string& commandLine, const TOptions& options) {
  using ovra::platform::MessageBoxes;
  if (FindSwitch(commandLine, "REGSERVER")) {
    const std::string program = options.ProgramPath.empty() ? ovra::platform::GetExecutablePath() : options.ProgramPath;
    if (WriteActivationFiles(program))
      MessageBoxes().ShowMessage("COM server registered successfully", kRegistrationCaption);
    else
      MessageBoxes().ShowWarning("COM server registration failed", kRegistrationCaption);
    return false;
  }
  if (FindSwitch(commandLine, "UNREGSERVER")) {
    // Said like the registration: a script sees what the switch did (also
    // that there was nothing to undo).
    bool registered = false;
    for (const char* name : {kArvelProgId, kOvraProgId}) {
      const std::string file = ActivationFile(name);
      registered = registered || ovra::platform::FileExists(file) || ovra::platform::DirectoryExists(file);
    }
    if (!registered)
      MessageBoxes().ShowMessage(kNothingRegistered, kRegistrationCaption);
    else if (RemoveActivationFiles())
      MessageBoxes().ShowMessage("COM server unregistered successfully", kRegistrationCaption);
    else
      MessageBoxes().ShowWarning("COM server unregistration failed", kRegistrationCaption);
    return false;
  }
  if (FInitialized) return true;
  FInitialized = true;
  FStartedByClient = FindSwitch(commandLine, "AUTOMATION");
  SetAutomationShutdown(false);
  SetAutomationEnded(false);
  FArvel = std::make_unique<TFactory>("IArvel");
  FOvra = std::make_unique<TFactory>("IOvra");
  RegisterClassObject(FArvel->Info()->Clsid(), kArvelProgId, FArvel.get(), &FArvelCookie);
  RegisterClassObject(FOvra->Info()->Clsid(), kOvraProgId, FOvra.get(), &FOvraCookie);
  // A program that a client started ends once nobody has used it for the
  // wait: the loop ends, and the shutdown routine runs after it as after a
  // close of the main window. Only the loop's end is asked for here (no
  // window is closed from inside the handler that gives the end, whatever
  // waits below it).
  FEndServer = [quit = options.Quit] {
    if (quit) {
      quit();
    } else {
      QCoreApplication::exit(0);
    }
  };
  SetOnServerUnlocked([this] {
    if (FStartedByClient) LastObjectReleased();
  });
  FStartSeen = false;
  FShutdownBegun = false;
  FEndPosted = false;
  if (FStartedByClient) {
    FEndContext = std::make_unique<QObject>();
    FUse = std::make_unique<TProgramUseWatch>();
    FInputWatch = std::make_unique<TUserInputWatch>();
    FClientCheck = std::make_unique<ovra::platform::TTimer>();
    // Looks come often, so that the wait after the last use is timed
    // closely (a look takes the uses since the one before as being now).
    FClientCheck->SetInterval(250);
    FClientCheck->OnTimer = [this](ovra::platform::TTimer*) { CheckClients(); };
    FClientCheck->SetEnabled(true);
  }
  if (options.UseBus) {
    std::string error;
    FBusConnection = TBusConnection::Open(SessionBusAddress(), &error);
    if (FBusConnection) {
      FBus = std::make_unique<TBusBridge>(
          *FBusConnection,
          [](const std::string& name, CLSID& clsid) {
            // A served class by ProgID, or any class of the library by name
            // (Dalmir and Fenno have no class object: not registered).
            if (Succeeded(CLSIDFromProgID(name, &clsid))) return true;
            const TInterfaceInfo* info = FindInterface("I" + name);
            if (!info || !(info->Row().Flags & kApplication)) return false;
            clsid = info->Clsid();
            return true;
          },
          [](const IID& iid, DISPID id) -> std::string {
            const TInterfaceInfo* info = FindInterface(iid);
            const TMember* m = info ? info->FindId(id) : nullptr;
            return m ? m->Name : "";
          });
      // The predecessor of a program that restarts itself holds the restart
      // lock until it has ended, and its names until shortly before.
      ovra::platform::NamedLock restart(RestartMutexName);
      const uint32_t waitMs = restart.TryLock() ? 0 : kRestartNameWaitMs;
      restart.Unlock();
      if (!FBus->Start({kArvelProgId, kOvraProgId}, &error, waitMs)) {
        FBus.reset();
        FBusConnection.reset();
      }
    }
    // Without a session bus (or with another server owning the names) the
    // program runs on; only other processes cannot reach it.
    if (!FBus) std::fprintf(stderr, "ovra: automation over the session bus is off: %s\n", error.c_str());
  }
  return true;
}

void TAutomationServer::LastObjectReleased() { NoteProgramUse(); }

bool TAutomationServer::Unused() {
  // An object that a client holds is use for as long as it is held.
  if (ServerLockCount() > 0) NoteProgramUse();
  return !FUse->UsedWithin(kClientWaitMs);
}

void TAutomationServer::CheckClients() {
  if (!FStartedByClient || !FUse || FShutdownBegun) return;
  // The time before the main window's delayed start-up does not count: a
  // release or a connection then is seen as use at the start.
  if (!ProgramStarted()) return;
  // The start itself is the first use.
  if (!FStartSeen) {
    FStartSeen = true;
    NoteProgramUse();
  }
  if (!Unused() || FEndPosted) return;
  // The end is given from the loop, so that the shutdown routine never
  // runs inside this timer's handler.
  FEndPosted = true;
  QMetaObject::invokeMethod(FEndContext.get(), [this] { GiveEnd(); }, Qt::QueuedConnection);
}

void TAutomationServer::GiveEnd() {
  FEndPosted = false;
  if (!FStartedByClient || !FUse || FShutdownBegun) return;
  // Decided again: use that came since the look (a client connecting, a
  // release, a key) takes the end back.
  if (!Unused()) return;
  // A wait inside the application's loop would be cut short by the quit,
  // and every modal box opened after it would close at once: a loop of its
  // own (the wait form measuring, a modal box) or the program's pump (the
  // power meter, the calibration module's procedures, a sweep wait), which
  // runs events without a loop, or a wait on a stack of its own that the
  // loop's turns drive (platform/Waits.h). The next look decides again once
  // the wait has returned.
  if (QThread::currentThread()->loopLevel() > 1 || ovra::platform::PumpDepth() > 0 ||
      ovra::platform::WaitsRunning() > 0 || ovra::platform::UnfinishedWaitWorks() > 0)
    return;
  // A quit that reaches a loop before the application's own changes
  // nothing: the program runs on, and the next look decides again.
  EndServer();
}

void TAutomationServer::EndServer() {
  if (FEndServer) FEndServer();
}

void TAutomationServer::BeginShutdown() {
  SetAutomationShutdown(true);
  // The program ends: no quit may cut a wait of the shutdown routine short.
  FShutdownBegun = true;
  if (FClientCheck) FClientCheck->SetEnabled(false);
}

void TAutomationServer::End() {
  if (!FInitialized) return;
  FInitialized = false;
  SetOnServerUnlocked(nullptr);
  FClientCheck.reset();
  FEndContext.reset();
  FEndPosted = false;
  FInputWatch.reset();
  FUse.reset();
  FEndServer = nullptr;
  if (FBus) {
    // The modules are gone: every call that reached the program is
    // answered by the end's rule before the connection closes, as every
    // line an SCPI client sent is.
    SetAutomationEnded(true);
    FBus->Finish();
    FBus.reset();
    SetAutomationEnded(false);
  }
  FBusConnection.reset();
  if (FArvelCookie) RevokeClassObject(FArvelCookie);
  if (FOvraCookie) RevokeClassObject(FOvraCookie);
  FArvelCookie = FOvraCookie = 0;
  FArvel.reset();
  FOvra.reset();
}

TAutomationServer& AutomationServer() {
  static TAutomationServer* server = new TAutomationServer();
  return *server;
}

void InstallAutomationServer() {
  AppServices.AutomationRegistration = [](const std::string& commandLine) {
    return AutomationServer().Initialize(commandLine, TAutomationServer::TOptions{});
  };
  AppServices.AutomationShutdown = [] { AutomationServer().BeginShutdown(); };
  AppServices.AutomationEnd = [] { AutomationServer().End(); };
  // Registered: the bus can start the program for both names.
  AppServices.IsAutomationServerRegistered = [] {
    return ovra::platform::FileExists(ActivationFile(kArvelProgId)) &&
           ovra::platform::FileExists(ActivationFile(kOvraProgId));
  };
}

}  // namespace ovra::tlb
