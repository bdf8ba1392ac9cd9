#pragma once
// Makes file permissions apply to the calling thread while it lives, also
// when the tests run as root: root reads a file without read permission
// through its capabilities to override file permissions, which this guard
// takes out of the thread's effective set (the permitted set keeps them)
// and gives back at its end. For another user it changes nothing.
//
// Capabilities belong to a thread: the file must be read on the thread
// that holds the guard.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ovra::test {

class TPermissionsApply {
 public:
  TPermissionsApply() {
    if (::geteuid() != 0) return;
    if (!Get(Saved)) return;
    __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) lowered[i] = Saved[i];
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    Lowered = Set(lowered);
  }
  ~TPermissionsApply() {
    if (Lowered) Set(Saved);
  }
  TPermissionsApply(const TPermissionsApply&) = delete;
  TPermissionsApply& operator=(const TPermissionsApply&) = delete;

  // Whether permissions apply now (false only where root's could not be
  // lowered).
  bool Apply() const { return ::geteuid() != 0 || Lowered; }

 private:
  static bool Get(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
  }
  static bool Set(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
  }
  __user_cap_data_struct Saved[_LINUX_CAPABILITY_U32S_3]{};
  bool Lowered = false;
};

}  // namespace ovra::test
