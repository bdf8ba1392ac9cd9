// Helper program for the restart tests: one instance of the program in the
// restart protocol. The environment says what it does (the arguments are
// left free, since they are what a restart must pass on unchanged):
//   OVRA_RESTART_DIR   folder for the lock files ("locks") and the shared
//                      log ("log"), and for the files the test creates to
//                      let an instance go on ("go", "end")
//   OVRA_RESTART_ROLE  restarter  waits for the restart lock, creates the
//                                 language module, restarts (the new
//                                 instance gets role "waiter"), asks for
//                                 a restart once more, waits for
//                                 "go", destroys the module, waits for
//                                 "end", ends
//                      waiter     logs its arguments, waits for the lock
//                      second     restarts on a fake clock while another
//                                 restart is in progress (a new instance
//                                 would get role "spurious")
//                      vanished   deletes its own executable, then tries to
//                                 restart
// Every event is one line appended to the log: "<role> <event> [details]".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/LanguageDM.h"
#include "core/ProcessHelpers.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"

namespace {

std::string g_dir;
std::string g_role;

void Log(const std::string& event) {
  std::string line = g_role + " " + event + "\n";
  int fd = ::open((g_dir + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line: lines of several processes never interleave.
  ssize_t w = ::write(fd, line.data(), line.size());
  (void)w;
  ::close(fd);
}

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h = "x";
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// Waits (really) for a file the test creates; gives up after a minute so
// that a failed test leaves no process behind.
bool WaitForFile(const std::string& name) {
  for (int i = 0; i < 60000; ++i) {
    struct stat st {};
    if (::stat((g_dir + "/" + name).c_str(), &st) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("OVRA_RESTART_DIR");
  const char* role = std::getenv("OVRA_RESTART_ROLE");
  if (!dir || !role) return 2;
  g_dir = dir;
  g_role = role;
  ovra::platform::SetNamedLockFolder(g_dir + "/locks");

  std::string args = "args";
  for (int i = 1; i < argc; ++i) args += " " + Hex(argv[i]);
  Log(args);

  if (g_role == "restarter") {
    WaitForRestartMutex();
    auto* lang = new TLangModule();
    ::setenv("OVRA_RESTART_ROLE", "waiter", 1);
    bool ok = RestartInstance();
    Log(std::string("restart ") + (ok ? "1" : "0"));
    // Asked again while restarting: nothing more is started.
    bool again = RestartInstance();
    Log(std::string("again ") + (again ? "1" : "0"));
    WaitForFile("go");
    delete lang;  // releases the restart lock as its last act
    Log("destroyed");
    WaitForFile("end");
    Log("exit");
    return 0;
  }
  if (g_role == "waiter") {
    Log("waiting");
    WaitForRestartMutex();
    Log("proceeded");
    return 0;
  }
  if (g_role == "second") {
    ovra::platform::FakeClock clock(1000000000);
    ovra::platform::ScopedClock use(&clock);
    ::setenv("OVRA_RESTART_ROLE", "spurious", 1);
    int64_t start = clock.NowNs();
    bool ok = RestartInstance();
    int64_t waitedMs = (clock.NowNs() - start) / 1000000;
    Log(std::string("restart ") + (ok ? "1" : "0") + " " + std::to_string(waitedMs));
    return 0;
  }
  if (g_role == "vanished") {
    ::unlink(ovra::platform::GetExecutablePath().c_str());
    ::setenv("OVRA_RESTART_ROLE", "spurious", 1);
    bool ok = RestartInstance();
    ovra::platform::NamedLock probe(RestartMutexName);
    bool free = probe.TryLock();
    Log(std::string("restart ") + (ok ? "1" : "0") + " lockfree " + (free ? "1" : "0"));
    return 0;
  }
  if (g_role == "spurious") return 0;
  return 2;
}
