#include "platform/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/Clock.h"

namespace ovra::platform {
namespace {

std::mutex g_folderLock;
std::string g_folderOverride;

// The names of this process's held locks of process scope.
std::mutex g_processLock;
std::set<std::string>& ProcessLocks() {
  static auto* held = new std::set<std::string>();
  return *held;
}

// A usable lock folder is a real directory (not a link) owned by us.
bool OwnDirectory(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::string FixedFolder() {
  std::string uid = std::to_string(::getuid());
  // The session names the user's runtime folder in XDG_RUNTIME_DIR; without
  // it, the usual place.
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string runtime = (xdg && *xdg == '/') ? std::string(xdg) : "/run/user/" + uid;
  if (OwnDirectory(runtime)) return runtime + "/ovra";
  return "/tmp/ovra-" + uid;
}

// Creates the folder (not its parents) and checks it is ours.
bool PrepareFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return OwnDirectory(folder);
}

// Lock names become file names: no separators, no leading dot.
std::string FileNameFor(const std::string& name) {
  std::string s = name.empty() ? std::string("_") : name;
  std::replace(s.begin(), s.end(), '/', '_');
  std::replace(s.begin(), s.end(), '\\', '_');
  if (s[0] == '.') s[0] = '_';
  return s + ".lock";
}

}  // namespace

std::string NamedLockFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folderLock);
    if (!g_folderOverride.empty()) return g_folderOverride;
  }
  return FixedFolder();
}

void SetNamedLockFolder(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folderOverride = f;
}

NamedLock::NamedLock(std::string name, Scope scope) : name_(std::move(name)), scope_(scope) {}

NamedLock::~NamedLock() {
  Unlock();
  if (fd_ >= 0) ::close(fd_);
}

std::string NamedLock::FilePath() const {
  if (scope_ == Scope::Process) return {};
  return path_.empty() ? NamedLockFolder() + "/" + FileNameFor(name_) : path_;
}

bool NamedLock::Open() {
  if (fd_ >= 0) return true;
  std::string folder = NamedLockFolder();
  if (!PrepareFolder(folder)) return false;
  path_ = folder + "/" + FileNameFor(name_);
  int fd;
  do {
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

bool NamedLock::TryLock() {
  if (held_) return true;
  if (scope_ == Scope::Process) {
    std::lock_guard<std::mutex> lock(g_processLock);
    held_ = ProcessLocks().insert(name_).second;
    return held_;
  }
  if (!Open()) return false;
  int r;
  do {
    r = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  held_ = r == 0;
  return held_;
}

bool NamedLock::Lock(int timeoutMs) {
  if (held_) return true;
  if (scope_ == Scope::Machine && !Open()) return false;
  if (timeoutMs < 0 && scope_ == Scope::Machine) {
    int r;
    do {
      r = ::flock(fd_, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    held_ = r == 0;
    return held_;
  }
  // flock has no time-out: poll, sleeping on the installed clock so that a
  // fake clock runs through the wait at once.
  const int64_t start = MonotonicNs();
  const int64_t limit = static_cast<int64_t>(timeoutMs) * 1000000;
  for (;;) {
    if (TryLock()) return true;
    if (timeoutMs < 0) {
      SleepMs(10);
      continue;
    }
    int64_t elapsed = MonotonicNs() - start;
    if (elapsed < 0) elapsed = 0;
    if (elapsed >= limit) return false;
    int64_t leftMs = (limit - elapsed + 999999) / 1000000;
    SleepMs(static_cast<uint32_t>(std::min<int64_t>(leftMs, 10)));
  }
}

void NamedLock::Unlock() {
  if (!held_) return;
  held_ = false;
  if (scope_ == Scope::Process) {
    std::lock_guard<std::mutex> lock(g_processLock);
    ProcessLocks().erase(name_);
    return;
  }
  ::flock(fd_, LOCK_UN);
}

}  // namespace ovra::platform
