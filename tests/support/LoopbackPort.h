#pragma once
// Ports on the loopback interface for tests that start the built program
// with its socket: one nobody listens on now, claimed for this process, and
// a bounded wait until a given process listens on one (its delayed start-up
// has run then).
//
// A port is claimed by a file per port in a folder every test process
// shares, held locked (flock) for as long as the claiming process runs; the
// Python tests claim theirs the same way (support/e2e_program.py), so no two
// tests running side by side, in either language, are handed one port. A
// port picked by binding port 0 and closing it is the kernel's to give again,
// to another test or as the local end of any connection; the ports handed
// out here lie outside the kernel's range for such ends.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace ovra::test {

inline constexpr const char* kPortClaims = "/tmp/ovra-test-ports";

// The ports tests hand out: the larger room beside the kernel's range for
// the local ends of connections (from port 10000 below it); where neither
// room holds 1000 ports, 10000 to 65535 (claimed all the same). As
// port_range() of support/e2e_program.py.
inline std::pair<int, int> TestPortRange() {
  int low = 32768, high = 60999;
  std::ifstream f("/proc/sys/net/ipv4/ip_local_port_range");
  int a = 0, b = 0;
  if (f >> a >> b) low = a, high = b;
  const std::pair<int, int> below{10000, low - 1}, above{std::max(high + 1, 10000), 65535};
  const std::pair<int, int> best = below.second - below.first >= above.second - above.first ? below : above;
  return best.second - best.first >= 999 ? best : std::pair{10000, 65535};
}

// Nothing holds the port on any address now (the way the program binds it:
// every address, the address kept for reuse).
inline bool PortBindable(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A port nobody listens on now, claimed for this process (0 when none is
// left). The claim's descriptor stays open until the process ends.
inline uint16_t FreePort() {
  ::mkdir(kPortClaims, 0777);
  const auto [first, last] = TestPortRange();
  const int count = last - first + 1;
  std::random_device seed;
  const int start = static_cast<int>(seed() % static_cast<unsigned>(count));
  for (int i = 0; i < count; ++i) {
    const int port = first + (start + i) % count;
    const std::string path = std::string(kPortClaims) + "/" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    if (PortBindable(static_cast<uint16_t>(port))) return static_cast<uint16_t>(port);
    ::close(fd);
  }
  return 0;
}

// The inodes of the sockets that listen on the port (any address).
inline std::set<std::string> ListeningSockets(uint16_t port) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream f(table);
    std::string row;
    std::getline(f, row);  // the heading
    while (std::getline(f, row)) {
      std::istringstream in(row);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
      const auto colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos &&
          std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        inodes.insert(inode);
    }
  }
  return inodes;
}

// Process pid itself holds a socket that listens on the port.
inline bool HoldsListener(pid_t pid, uint16_t port) {
  const std::set<std::string> inodes = ListeningSockets(port);
  if (inodes.empty()) return false;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool held = false;
  while (const dirent* e = ::readdir(dir)) {
    char link[128];
    const std::string path = folder + "/" + e->d_name;
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    const std::string target(link, static_cast<size_t>(n));
    if (target.rfind("socket:[", 0) == 0 && inodes.count(target.substr(8, target.size() - 9))) {
      held = true;
      break;
    }
  }
  ::closedir(dir);
  return held;
}

// Waits until a connection to the port is taken (true) or ms have passed
// (false); with a pid, only while that process itself holds the listening
// socket (another program on the port does not count). The connection is
// closed at once.
inline bool WaitUntilListening(uint16_t port, int ms, pid_t pid = 0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    if (pid <= 0 || HoldsListener(pid, port)) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      if (taken) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace ovra::test
