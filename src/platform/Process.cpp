#include "platform/Process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef OVRA_PROGRAM_VERSION
#define OVRA_PROGRAM_VERSION "0.0.0.0"
#endif

namespace ovra::platform {
namespace {

// Sums the "<key>: <n> kB" lines of a /proc file named in keys.
bool SumProcKb(const char* file, std::initializer_list<const char*> keys, uint64_t& bytes) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  bool found = false;
  uint64_t kb = 0;
  while (std::getline(in, line)) {
    for (const char* key : keys) {
      size_t n = std::strlen(key);
      if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') {
        std::istringstream ss(line.substr(n + 1));
        uint64_t v = 0;
        if (ss >> v) {
          kb += v;
          found = true;
        }
      }
    }
  }
  bytes = kb * 1024;
  return found;
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    ssize_t w = ::write(fd, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    size -= static_cast<size_t>(w);
  }
}

}  // namespace

std::vector<std::string> GetProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& args,
                          std::string* error) {
  // Everything the children need is prepared here: after fork only
  // async-signal-safe calls are allowed.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it (close-on-exec), which the parent reads as end of file.
  int pipeFd[2];
  if (::pipe2(pipeFd, O_CLOEXEC) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_t child = ::fork();
  if (child < 0) {
    int e = errno;
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    if (error) *error = std::string("fork: ") + std::strerror(e);
    return false;
  }
  if (child == 0) {
    // Middle process: starts the program and ends at once, so the program
    // is adopted by init and never waits as a zombie of ours.
    ::close(pipeFd[0]);
    pid_t grand = ::fork();
    if (grand < 0) {
      int e = errno;
      WriteAll(pipeFd[1], &e, sizeof e);
      ::_exit(1);
    }
    if (grand == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(path.c_str(), argv.data());
      int e = errno;
      WriteAll(pipeFd[1], &e, sizeof e);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int childErrno = 0;
  size_t got = 0;
  while (got < sizeof childErrno) {
    ssize_t r = ::read(pipeFd[0], reinterpret_cast<char*>(&childErrno) + got, sizeof childErrno - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(pipeFd[0]);
  if (got == sizeof childErrno) {
    if (error) *error = "cannot start " + path + ": " + std::strerror(childErrno);
    return false;
  }
  return true;
}

void* LoadSharedLibrary(const std::string& name) {
  if (name.empty()) return nullptr;
  return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindLibraryProc(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return ::dlsym(library, name);
}

void FreeSharedLibrary(void* library) {
  if (library) ::dlclose(library);
}

std::string ProgramVersion() { return OVRA_PROGRAM_VERSION; }

uint64_t PrivateMemoryBytes() {
  uint64_t bytes = 0;
  // The anonymous pages in memory and in swap, from the kernel's counters:
  // the status bar asks at every trace refresh, and the per-mapping sum of
  // smaps_rollup walks every mapping of the process each time.
  if (SumProcKb("/proc/self/status", {"RssAnon", "VmSwap"}, bytes)) return bytes;
  if (SumProcKb("/proc/self/smaps_rollup", {"Private_Clean", "Private_Dirty", "Swap"}, bytes)) return bytes;
  return 0;
}

void KeepLargeBlocksForReuse() {
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace ovra::platform
