#pragma once
// Named locks shared between processes.
//
// A NamedLock is an exclusive flock() on a lock file named after the lock in
// one fixed runtime folder of the user. The kernel drops the lock when the
// holding process ends in any way, so a lock left by a crashed process is
// free again at once (as an abandoned mutex is). Lock files are never
// deleted: removing one while another process waits on it would split the
// lock in two.
//
// Two NamedLock objects of the same name exclude each other also inside one
// process. One object is used by one thread at a time. The file descriptor
// is close-on-exec, so a started program never inherits a held lock.
//
// A lock of process scope claims something that belongs to this program
// alone (a simulated device): it excludes the other holders of its name in
// this process and no other program, and leaves no file behind.
#include <string>

namespace ovra::platform {

// The folder of the lock files, without a trailing '/':
// <runtime>/ovra when the user's runtime folder (XDG_RUNTIME_DIR, else
// /run/user/<uid>) exists and is ours, otherwise
// /tmp/ovra-<uid>. Created (mode 0700) on first use.
std::string NamedLockFolder();
// Points the lock folder elsewhere (tests); an empty text restores the
// fixed one. Locks opened afterwards use the new folder.
void SetNamedLockFolder(const std::string& folder);

class NamedLock {
 public:
  enum class Scope { Machine, Process };
  explicit NamedLock(std::string name, Scope scope = Scope::Machine);
  ~NamedLock();  // unlocks
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock when it is free; false when another holder has it or
  // the lock file cannot be opened.
  bool TryLock();
  // Waits for the lock: timeoutMs < 0 without limit, otherwise at most
  // timeoutMs milliseconds of the installed clock (platform/Clock.h).
  bool Lock(int timeoutMs);
  // Releases the lock (no effect when not held).
  void Unlock();
  bool Held() const { return held_; }
  const std::string& Name() const { return name_; }
  Scope LockScope() const { return scope_; }
  // The lock file's path (empty for a lock of process scope).
  std::string FilePath() const;

 private:
  bool Open();

  std::string name_;
  Scope scope_ = Scope::Machine;
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace ovra::platform
