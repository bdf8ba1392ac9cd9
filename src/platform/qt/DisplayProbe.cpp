#include "platform/qt/DisplayProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ovra::platform {

namespace {

using TSteady = std::chrono::steady_clock;

// Milliseconds left until the deadline, 0 once it has passed.
int LeftMs(TSteady::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TSteady::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// Waits for the events on fd until the deadline; true once they came.
bool WaitFor(int fd, short events, TSteady::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, LeftMs(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

class TSocket {
 public:
  explicit TSocket(int family) : FFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~TSocket() {
    if (FFd >= 0) ::close(FFd);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Fd() const { return FFd; }

  // Connects before the deadline.
  bool Connect(const sockaddr* address, socklen_t length, TSteady::time_point deadline) {
    if (FFd < 0) return false;
    if (::connect(FFd, address, length) == 0) return true;
    if (errno != EINPROGRESS && errno != EAGAIN) return false;
    if (!WaitFor(FFd, POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }

 private:
  int FFd;
};

// Sends the start of an X connection (little-endian, protocol 11.0, no
// authorisation) and waits for the first byte of the server's answer.
bool AnswersSetup(TSocket& s, TSteady::time_point deadline) {
  const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  size_t sent = 0;
  while (sent < sizeof request) {
    const ssize_t n = ::send(s.Fd(), request + sent, sizeof request - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(s.Fd(), POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  for (;;) {
    if (!WaitFor(s.Fd(), POLLIN, deadline)) return false;
    unsigned char answer = 0;
    const ssize_t n = ::recv(s.Fd(), &answer, 1, 0);
    if (n == 1) return true;
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
  }
}

// A local socket by path; abstract: in the abstract namespace.
bool ConnectLocal(TSocket& s, const std::string& path, bool abstract, TSteady::time_point deadline) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return s.Connect(reinterpret_cast<const sockaddr*>(&a), length, deadline);
}

bool LocalXServerAnswers(const std::string& path, bool abstract, TSteady::time_point deadline) {
  TSocket s(AF_UNIX);
  return ConnectLocal(s, path, abstract, deadline) && AnswersSetup(s, deadline);
}

bool TcpXServerAnswers(const std::string& host, int port, TSteady::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answers = false;
  for (addrinfo* a = found; a && !answers && LeftMs(deadline) > 0; a = a->ai_next) {
    TSocket s(a->ai_family);
    answers = s.Connect(a->ai_addr, a->ai_addrlen, deadline) && AnswersSetup(s, deadline);
  }
  ::freeaddrinfo(found);
  return answers;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool XServerAnswers(const std::string& display, int timeoutMs) {
  const TSteady::time_point deadline = TSteady::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  const size_t colon = display.rfind(':');
  if (display.empty() || colon == std::string::npos) return false;
  // A socket path before the display number.
  if (display[0] == '/') return LocalXServerAnswers(display.substr(0, colon), false, deadline);
  const std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  const size_t digits = rest.find_first_not_of("0123456789");
  const std::string number = rest.substr(0, digits);
  if (number.empty() || number.size() > 4 || (digits != std::string::npos && rest[digits] != '.')) return false;
  const int n = std::atoi(number.c_str());
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (LocalXServerAnswers(path, true, deadline) || LocalXServerAnswers(path, false, deadline)) return true;
    if (host == "unix") return false;
    return TcpXServerAnswers("localhost", 6000 + n, deadline);
  }
  return TcpXServerAnswers(host, 6000 + n, deadline);
}

bool WaylandAccepts(const std::string& name, const std::string& runtimeDir) {
  if (name.empty()) return false;
  std::string path = name;
  if (name[0] != '/') {
    if (runtimeDir.empty()) return false;
    path = runtimeDir + "/" + name;
  }
  TSocket s(AF_UNIX);
  return ConnectLocal(s, path, false, TSteady::now() + std::chrono::seconds(1));
}

bool DisplayReachable(int timeoutMs) {
  const std::string x = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
  if (!x.empty() && XServerAnswers(x, timeoutMs)) return true;
  return !wayland.empty() && WaylandAccepts(wayland, Env("XDG_RUNTIME_DIR"));
}

bool QtPlatformNamed(int argc, const char* const* argv) {
  if (!Env("QT_QPA_PLATFORM").empty()) return true;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
  return false;
}

}  // namespace ovra::platform
