#include "platform/qt/DisplayProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

// The authority file's families (Xauth.h).
constexpr uint16_t kFamilyInternet = 0;
constexpr uint16_t kFamilyInternet6 = 6;
constexpr uint16_t kFamilyLocal = 256;
constexpr uint16_t kFamilyWild = 65535;
constexpr const char* kMitCookie = "MIT-MAGIC-COOKIE-1";
constexpr const char* kXdmAuthorization = "XDM-AUTHORIZATION-1";
// The X server's answer to the start of a connection.
constexpr unsigned char kSetupSuccess = 1;

// What the start of an X connection carries, and whether the answer must be
// "Success" to count.
struct TXAuthorization {
  std::string Name, Data;
  bool NeedsSuccess = true;
};

std::string AuthorityFile() {
  if (const char* file = std::getenv("XAUTHORITY")) return file;
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.Xauthority" : std::string();
}

// The server's end of a connection as the authority file names it: the
// machine's own name for a local socket and for 127.0.0.1 (or ::1), else
// the address.
bool ServerAddress(int fd, bool local, uint16_t& family, std::string& address) {
  family = kFamilyLocal;
  if (!local) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    if (peer.ss_family == AF_INET6) {
      const auto& a6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
      if (IN6_IS_ADDR_V4MAPPED(&a6)) {
        bytes = a6.s6_addr + 12;
        length = 4;
      } else if (!IN6_IS_ADDR_LOOPBACK(&a6)) {
        family = kFamilyInternet6;
        address.assign(reinterpret_cast<const char*>(a6.s6_addr), 16);
        return true;
      }
    } else if (peer.ss_family == AF_INET) {
      bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
      length = 4;
    } else {
      return false;
    }
    const unsigned char loopback[4] = {127, 0, 0, 1};
    if (bytes && std::memcmp(bytes, loopback, 4) != 0) {
      family = kFamilyInternet;
      address.assign(reinterpret_cast<const char*>(bytes), length);
      return true;
    }
  }
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  address = host;
  return true;
}

// The entry of the authority file that the X library would send for the
// server's end and the display number: an exact address (or a wild one)
// and the number (or none), XDM-AUTHORIZATION-1 before MIT-MAGIC-COOKIE-1.
// The file is a run of entries: a 16-bit family, then address, number,
// name and data, each a 16-bit length and its bytes (big-endian).
TXAuthorization FindAuthorization(uint16_t family, const std::string& address, const std::string& number) {
  TXAuthorization found;
  const std::string file = AuthorityFile();
  if (file.empty()) return found;
  std::ifstream in(file, std::ios::binary);
  if (!in) return found;
  // An authority file holds a few entries per display; a larger one is
  // read only this far.
  std::string text(1 << 20, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  size_t at = 0;
  auto number16 = [&](uint16_t& v) {
    if (at + 2 > text.size()) return false;
    v = static_cast<uint16_t>((static_cast<unsigned char>(text[at]) << 8) | static_cast<unsigned char>(text[at + 1]));
    at += 2;
    return true;
  };
  auto counted = [&](std::string& v) {
    uint16_t n = 0;
    if (!number16(n) || at + n > text.size()) return false;
    v = text.substr(at, n);
    at += n;
    return true;
  };
  int bestRank = 2;
  for (;;) {
    uint16_t entryFamily = 0;
    std::string entryAddress, entryNumber, name, data;
    if (!number16(entryFamily) || !counted(entryAddress) || !counted(entryNumber) || !counted(name) ||
        !counted(data))
      break;
    const bool addressMatches = entryFamily == kFamilyWild || (entryFamily == family && entryAddress == address);
    const bool numberMatches = entryNumber.empty() || entryNumber == number;
    const int rank = name == kXdmAuthorization ? 0 : name == kMitCookie ? 1 : 2;
    if (!addressMatches || !numberMatches || rank >= bestRank) continue;
    bestRank = rank;
    found.Name = name;
    found.Data = data;
    if (rank == 0) break;
  }
  if (bestRank == 0) {
    // Not spoken here: the probe offers none and takes any answer, as a
    // refusal of its own making says nothing about the X library's.
    found = TXAuthorization{};
    found.NeedsSuccess = false;
  }
  return found;
}

// Sends the start of an X connection (little-endian, protocol 11.0, with the
// authorisation of the authority file) and waits for the first byte of
// the server's answer.
bool AcceptsSetup(TSocket& s, bool local, const std::string& number, TSteady::time_point deadline) {
  uint16_t family = kFamilyLocal;
  std::string address;
  TXAuthorization auth;
  if (ServerAddress(s.Fd(), local, family, address)) auth = FindAuthorization(family, address, number);
  auto pad = [](std::string& v) { v.append((4 - v.size() % 4) % 4, '\0'); };
  std::string request = {'l', 0, 11, 0, 0, 0};
  for (size_t n : {auth.Name.size(), auth.Data.size()}) {
    request.push_back(static_cast<char>(n & 0xff));
    request.push_back(static_cast<char>((n >> 8) & 0xff));
  }
  request.append(2, '\0');
  std::string name = auth.Name, data = auth.Data;
  pad(name);
  pad(data);
  request += name + data;
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(s.Fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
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
    if (n == 1) return answer == kSetupSuccess || !auth.NeedsSuccess;
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
  }
}

std::atomic<TNameLookup> g_lookup{nullptr};

// What a lookup thread hands over; shared with the thread, which may
// outlive the probe.
struct TLookupResult {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  addrinfo* Found = nullptr;
  ~TLookupResult() {
    if (Found) ::freeaddrinfo(Found);
  }
};

// The addresses of host, looked up before the deadline (nullptr when the
// lookup fails or outlasts it).
std::shared_ptr<TLookupResult> LookUp(const std::string& host, int port, TSteady::time_point deadline) {
  auto result = std::make_shared<TLookupResult>();
  TNameLookup lookup = g_lookup.load();
  if (!lookup) lookup = &::getaddrinfo;
  auto run = [result, lookup, host, service = std::to_string(port)] {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const bool ok = lookup(host.c_str(), service.c_str(), &hints, &found) == 0;
    std::lock_guard<std::mutex> hold(result->Lock);
    result->Found = ok ? found : nullptr;
    result->Finished = true;
    result->Done.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();
  }
  std::unique_lock<std::mutex> hold(result->Lock);
  if (!result->Done.wait_until(hold, deadline, [&] { return result->Finished; })) return nullptr;
  return result;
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

bool LocalXServerAccepts(const std::string& path, bool abstract, const std::string& number,
                         TSteady::time_point deadline) {
  TSocket s(AF_UNIX);
  return ConnectLocal(s, path, abstract, deadline) && AcceptsSetup(s, true, number, deadline);
}

bool TcpXServerAccepts(const std::string& host, const std::string& number, TSteady::time_point deadline) {
  const std::shared_ptr<TLookupResult> found = LookUp(host, 6000 + std::atoi(number.c_str()), deadline);
  if (!found) return false;
  bool accepts = false;
  for (addrinfo* a = found->Found; a && !accepts && LeftMs(deadline) > 0; a = a->ai_next) {
    TSocket s(a->ai_family);
    accepts = s.Connect(a->ai_addr, a->ai_addrlen, deadline) && AcceptsSetup(s, false, number, deadline);
  }
  return accepts;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool XServerAccepts(const std::string& display, int timeoutMs) {
  const TSteady::time_point deadline = TSteady::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  const size_t colon = display.rfind(':');
  if (display.empty() || colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  const size_t digits = rest.find_first_not_of("0123456789");
  const std::string number = rest.substr(0, digits);
  // A socket path before the display number.
  if (display[0] == '/') return LocalXServerAccepts(host, false, number, deadline);
  if (number.empty() || number.size() > 4 || (digits != std::string::npos && rest[digits] != '.')) return false;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (LocalXServerAccepts(path, true, number, deadline) || LocalXServerAccepts(path, false, number, deadline))
      return true;
    if (host == "unix") return false;
    return TcpXServerAccepts("localhost", number, deadline);
  }
  return TcpXServerAccepts(host, number, deadline);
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
  if (!x.empty() && XServerAccepts(x, timeoutMs)) return true;
  return !wayland.empty() && WaylandAccepts(wayland, Env("XDG_RUNTIME_DIR"));
}

bool QtPlatformNamed(int argc, const char* const* argv) {
  if (!Env("QT_QPA_PLATFORM").empty()) return true;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
  return false;
}

void SetDisplayNameLookup(TNameLookup lookup) { g_lookup.store(lookup); }

}  // namespace ovra::platform
