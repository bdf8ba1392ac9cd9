#include "core/ProcessHelpers.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace {

std::mutex g_restartLock;
// The restart lock opened by RestartInstance, held while it is stored.
std::unique_ptr<ovra::platform::NamedLock> g_restartMutex;

}  // namespace

bool RestartInstance() {
  namespace pf = ovra::platform;
  std::lock_guard<std::mutex> guard(g_restartLock);
  // This instance is restarting already: its new instance is on its way.
  if (g_restartMutex) return false;
  auto lock = std::make_unique<pf::NamedLock>(RestartMutexName);
  if (!lock->TryLock()) {
    // A restart is in progress: wait for it to finish, then give up.
    if (lock->Lock(RestartWaitMs)) lock->Unlock();
    return false;
  }
  // Argument text: this process's own arguments, passed on unchanged.
  if (!pf::StartDetachedProcess(pf::GetExecutablePath(), pf::GetProcessArguments())) {
    // Nothing started: free the lock again so that this instance can go on
    // and a later restart is not refused.
    lock->Unlock();
    return false;
  }
  g_restartMutex = std::move(lock);
  return true;
}

bool ReleaseRestartMutex() {
  std::lock_guard<std::mutex> guard(g_restartLock);
  if (!g_restartMutex) return false;
  if (!g_restartMutex->Held()) {
    g_restartMutex.reset();
    return true;
  }
  // Ours: it must stay held until this process has ended, when the kernel
  // frees it for the waiting instance. Closing the lock file would free it
  // at once, so the lock object is kept for the rest of the process.
  static auto* kept = new std::vector<std::unique_ptr<ovra::platform::NamedLock>>();
  kept->push_back(std::move(g_restartMutex));
  return false;
}

bool WaitForRestartMutex() {
  ovra::platform::NamedLock lock(RestartMutexName);
  if (lock.Lock(-1)) lock.Unlock();
  return true;
}

bool LoadLibraryProcs(void*& module, const std::string& libraryName,
                      std::initializer_list<std::pair<void**, const char*>> procs) {
  module = ovra::platform::LoadSharedLibrary(libraryName);
  if (!module) return false;
  for (const auto& [slot, name] : procs) {
    void* address = ovra::platform::FindLibraryProc(module, name);
    if (slot) *slot = address;
    if (!address) return false;
  }
  return true;
}

bool ReadFileVersion(const std::string& fileName, std::string& version, std::string& language) {
  std::string exe = ovra::platform::GetExecutablePath();
  std::error_code ec;
  if (fileName.empty() || exe.empty() ||
      !std::filesystem::equivalent(ovra::platform::NormalizePath(fileName), exe, ec) || ec)
    return false;
  language = "English (United States)";
  version = ovra::platform::ProgramVersion();
  return true;
}

bool WaitForMessage(uint32_t ms) { return !ovra::platform::PumpEvents(ms); }

void DelayWithMessages(uint32_t ms) {
  const uint32_t start = ovra::platform::GetTickMs();
  uint32_t elapsed = 0;
  for (;;) {
    // The unsigned difference survives the tick's wrap; the remaining time
    // never goes below 0, even when the clock has passed the end meanwhile.
    uint32_t remaining = elapsed >= ms ? 0 : ms - elapsed;
    if (WaitForMessage(remaining)) break;
    elapsed = ovra::platform::GetTickMs() - start;
    if (elapsed >= ms) break;
  }
}

void StartStopwatch(int64_t& sw) { sw = ovra::platform::MonotonicNs(); }

void ReadStopwatch(int64_t sw, double& seconds) {
  int64_t elapsed = ovra::platform::MonotonicNs() - sw;
  if (elapsed < 0) elapsed = 0;
  seconds = static_cast<double>(elapsed) / 1e9;
}

void EnableDEP() {}

uint64_t GetMemoryUsage() { return ovra::platform::PrivateMemoryBytes(); }
