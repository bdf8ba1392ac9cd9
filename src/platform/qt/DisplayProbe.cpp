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
#include <limits>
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

// The deadline timeoutMs from now (a negative time counts as 0).
TSteady::time_point DeadlineIn(int timeoutMs) {
  return TSteady::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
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

  // Connects before the deadline. A local server whose queue of
  // connections is full refuses at once (EAGAIN); it is asked again while
  // time is left, as it may take the connection a moment later.
  bool Connect(const sockaddr* address, socklen_t length, TSteady::time_point deadline) {
    if (FFd < 0) return false;
    for (;;) {
      if (::connect(FFd, address, length) == 0) return true;
      if (errno == EAGAIN && address->sa_family == AF_UNIX) {
        const int left = LeftMs(deadline);
        if (left == 0) return false;
        ::poll(nullptr, 0, std::min(left, 10));
        continue;
      }
      if (errno != EINPROGRESS && errno != EINTR) return false;
      if (!WaitFor(FFd, POLLOUT, deadline)) return false;
      int error = 0;
      socklen_t size = sizeof error;
      return ::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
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

// Reads n bytes before the deadline; false when the server ends the
// connection first or keeps silent.
bool ReceiveAll(TSocket& s, unsigned char* into, size_t n, TSteady::time_point deadline) {
  size_t got = 0;
  while (got < n) {
    if (!WaitFor(s.Fd(), POLLIN, deadline)) return false;
    const ssize_t r = ::recv(s.Fd(), into + got, n - got, 0);
    if (r > 0)
      got += static_cast<size_t>(r);
    else if (r == 0 || (errno != EAGAIN && errno != EINTR))
      return false;
  }
  return true;
}

// Sends the start of an X connection (little-endian, protocol 11.0, with the
// authorisation of the authority file) and reads the server's answer: its
// first byte, and after "Success" the count of screens (the byte at offset
// 28 of the answer), which must exceed screen.
bool AcceptsSetup(TSocket& s, bool local, int number, int screen, TSteady::time_point deadline) {
  uint16_t family = kFamilyLocal;
  std::string address;
  TXAuthorization auth;
  if (ServerAddress(s.Fd(), local, family, address))
    auth = FindAuthorization(family, address, std::to_string(number));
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
  unsigned char answer[29] = {};
  if (!ReceiveAll(s, answer, 1, deadline)) return false;
  if (answer[0] != kSetupSuccess) return !auth.NeedsSuccess;
  // "Success" is followed by the server's description; its screens are
  // what a client connects to.
  return ReceiveAll(s, answer + 1, sizeof answer - 1, deadline) && answer[28] > screen;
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
// lookup fails or outlasts it). An IPv6 address in brackets is taken as
// such, without a lookup by name.
std::shared_ptr<TLookupResult> LookUp(const std::string& host, int port, TSteady::time_point deadline) {
  auto result = std::make_shared<TLookupResult>();
  TNameLookup lookup = g_lookup.load();
  if (!lookup) lookup = &::getaddrinfo;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  auto run = [result, lookup, bracketed, host = bracketed ? host.substr(1, host.size() - 2) : host,
              service = std::to_string(port)] {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    if (bracketed) {
      hints.ai_family = AF_INET6;
      hints.ai_flags |= AI_NUMERICHOST;
    }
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

bool LocalXServerAccepts(const std::string& path, bool abstract, const TXDisplayName& name,
                         TSteady::time_point deadline) {
  TSocket s(AF_UNIX);
  return ConnectLocal(s, path, abstract, deadline) && AcceptsSetup(s, true, name.Number, name.Screen, deadline);
}

bool TcpXServerAccepts(const std::string& host, const TXDisplayName& name, TSteady::time_point deadline) {
  constexpr int kFirstPort = 6000;
  if (name.Number > 65535 - kFirstPort) return false;
  const std::shared_ptr<TLookupResult> found = LookUp(host, kFirstPort + name.Number, deadline);
  if (!found) return false;
  bool accepts = false;
  for (addrinfo* a = found->Found; a && !accepts && LeftMs(deadline) > 0; a = a->ai_next) {
    TSocket s(a->ai_family);
    accepts = s.Connect(a->ai_addr, a->ai_addrlen, deadline) &&
              AcceptsSetup(s, false, name.Number, name.Screen, deadline);
  }
  return accepts;
}

// The X server of display, by the roads the X library takes: TCP for a
// host other than "unix" (unless the protocol is "unix"), else the local
// socket (in the abstract namespace, then in the file system) and, for a
// name without host or protocol, TCP to localhost after it.
bool XServerAcceptsBy(const std::string& display, TSteady::time_point deadline) {
  TXDisplayName name;
  if (!ParseXDisplayName(display, name)) return false;
  const bool unixProtocol = name.HasProtocol && name.Protocol == "unix";
  if (!unixProtocol && !name.Host.empty() && name.Host != "unix") {
    if (name.HasProtocol && name.Protocol != "tcp" && name.Protocol != "inet" && name.Protocol != "inet6")
      return false;
    return TcpXServerAccepts(name.Host, name, deadline);
  }
  if (name.HasProtocol && !unixProtocol) return false;
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(name.Number);
  if (LocalXServerAccepts(path, true, name, deadline) || LocalXServerAccepts(path, false, name, deadline)) return true;
  if (name.HasProtocol || !name.Host.empty()) return false;
  return TcpXServerAccepts("localhost", name, deadline);
}

bool WaylandAcceptsBy(const std::string& name, const std::string& runtimeDir, TSteady::time_point deadline) {
  if (name.empty()) return false;
  std::string path = name;
  if (name[0] != '/') {
    if (runtimeDir.empty()) return false;
    path = runtimeDir + "/" + name;
  }
  TSocket s(AF_UNIX);
  return ConnectLocal(s, path, false, deadline);
}

// A decimal number as the X library reads it (strtoul): blanks, an optional
// '+', at least one digit; from at, which ends after it. False for a
// number beyond an int.
bool ReadDisplayNumber(const std::string& text, size_t& at, int& value) {
  while (at < text.size() && std::strchr(" \t\n\v\f\r", text[at]) && text[at] != '\0') ++at;
  if (at < text.size() && text[at] == '+') ++at;
  const size_t first = at;
  long long v = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    v = v * 10 + (text[at] - '0');
    if (v > std::numeric_limits<int>::max()) return false;
    ++at;
  }
  value = static_cast<int>(v);
  return at > first;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool ParseXDisplayName(const std::string& display, TXDisplayName& name) {
  name = TXDisplayName{};
  // The protocol ends at the last '/', the host at the last ':' after it.
  size_t from = 0;
  const size_t slash = display.rfind('/');
  if (slash != std::string::npos) {
    name.HasProtocol = true;
    name.Protocol = display.substr(0, slash);
    from = slash + 1;
  }
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos || colon < from) return false;
  name.Host = display.substr(from, colon - from);
  size_t at = colon + 1;
  if (!ReadDisplayNumber(display, at, name.Number)) return false;
  if (at == display.size()) return true;
  if (display[at] != '.') return false;
  ++at;
  return ReadDisplayNumber(display, at, name.Screen) && at == display.size();
}

bool XServerAccepts(const std::string& display, int timeoutMs) {
  return XServerAcceptsBy(display, DeadlineIn(timeoutMs));
}

bool WaylandAccepts(const std::string& name, const std::string& runtimeDir, int timeoutMs) {
  return WaylandAcceptsBy(name, runtimeDir, DeadlineIn(timeoutMs));
}

bool DisplayReachable(int timeoutMs) {
  // One deadline for both: a compositor is asked with what the X server
  // left of the time, and answers at once when it takes connections.
  const TSteady::time_point deadline = DeadlineIn(timeoutMs);
  const std::string x = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
  if (!x.empty() && XServerAcceptsBy(x, deadline)) return true;
  return !wayland.empty() && WaylandAcceptsBy(wayland, Env("XDG_RUNTIME_DIR"), deadline);
}

bool QtPlatformNamed(int argc, const char* const* argv) {
  if (!Env("QT_QPA_PLATFORM").empty()) return true;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
  return false;
}

void SetDisplayNameLookup(TNameLookup lookup) { g_lookup.store(lookup); }

}  // namespace ovra::platform
