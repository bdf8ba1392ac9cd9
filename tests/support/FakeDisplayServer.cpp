/*
 * Binds a socket to a free display number or a given path and plays the server's side of an X11
 * connection start on it. A factory hands the bound socket to the constructor, which starts a
 * thread unless the kind is NotListening; the thread takes connections in Serve and passes them to
 * Answer one at a time. The caller's thread shares the cookie, the last authorisation and the
 * client list with it under lock_, and the numeric settings as atomics. Clients handed to Answer
 * stay open until the destructor has joined the thread.
 */
#include "support/FakeDisplayServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <thread>

namespace ovra::test {

// Binding is itself the test for a free number: a taken port fails and the next is tried, from
// 6060 (n = 60) to 6399; nullptr when none is left.
std::unique_ptr<FakeDisplayServer> FakeDisplayServer::Tcp(Kind kind) {
  for (int n = 60; n < 400; ++n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(6000 + n));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && (kind == NotListening || ::listen(fd, 4) == 0))
      return std::unique_ptr<FakeDisplayServer>(
          new FakeDisplayServer(fd, kind, "127.0.0.1:" + std::to_string(n), n));
    ::close(fd);
  }
  return nullptr;
}

std::unique_ptr<FakeDisplayServer> FakeDisplayServer::Tcp6(Kind kind) {
  for (int n = 60; n < 400; ++n) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const int only = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(6000 + n));
    a.sin6_addr = in6addr_loopback;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && (kind == NotListening || ::listen(fd, 4) == 0))
      return std::unique_ptr<FakeDisplayServer>(new FakeDisplayServer(fd, kind, "[::1]:" + std::to_string(n), n));
    // Read before close(), which may overwrite errno. A missing loopback fails alike for every
    // port, so the search ends there, while a taken port moves on to the next number.
    const bool noLoopback = errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT;
    ::close(fd);
    if (noLoopback) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<FakeDisplayServer> FakeDisplayServer::LocalNumber(Kind kind) {
  for (int n = 6400; n < 6900; ++n) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    // The zero byte left at sun_path[0] puts the name in the abstract namespace.
    std::memcpy(a.sun_path + 1, path.data(), path.size());
    // An abstract name is delimited by this length, not by a terminator: passing sizeof a would
    // make the trailing zeros part of the name. For X6400 the path has 20 characters, so the
    // length is 2 + 1 + 20 = 23.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0 && (kind == NotListening || ::listen(fd, 4) == 0))
      return std::unique_ptr<FakeDisplayServer>(new FakeDisplayServer(fd, kind, ":" + std::to_string(n), n));
    ::close(fd);
  }
  return nullptr;
}

// bind() creates the socket's file and fails when path already exists, which gives nullptr.
std::unique_ptr<FakeDisplayServer> FakeDisplayServer::Local(Kind kind, const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (kind != NotListening && ::listen(fd, 4) != 0)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FakeDisplayServer>(new FakeDisplayServer(fd, kind, path));
}

FakeDisplayServer::FakeDisplayServer(int fd, Kind kind, std::string name, int number)
    : listener_(fd), name_(std::move(name)), number_(number) {
  if (kind != NotListening) thread_ = std::thread([this, kind] { Serve(kind); });
}

FakeDisplayServer::~FakeDisplayServer() {
  // The order matters: the thread sees stop_ within one poll or sleep slice, and only after the
  // join can the descriptors be closed and clients_ be read without the lock.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : clients_) ::close(fd);
  ::close(listener_);
}

// Holds from the next start whose authorisation is read; an empty cookie turns the check off. The
// data is compared byte for byte.
void FakeDisplayServer::RequireCookie(const std::string& cookie) {
  std::lock_guard<std::mutex> hold(lock_);
  cookie_ = cookie;
}

std::string FakeDisplayServer::LastAuthName() const {
  std::lock_guard<std::mutex> hold(lock_);
  return authName_;
}

std::string FakeDisplayServer::LastAuthData() const {
  std::lock_guard<std::mutex> hold(lock_);
  return authData_;
}

namespace {

// Reads n bytes unless the client goes or the server stops.
bool ReadAll(int c, unsigned char* into, size_t n, const std::atomic<bool>& stop) {
  size_t got = 0;
  while (got < n && !stop) {
    pollfd q{c, POLLIN, 0};
    // The short timeout lets the loop look at stop_ again, so a client that sends nothing cannot
    // hold up the destructor.
    if (::poll(&q, 1, 50) <= 0) continue;
    const ssize_t r = ::recv(c, into + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return got == n;
}

// Rounds up to a multiple of 4, as X11 pads its fields: 18 gives 20, 16 stays 16.
size_t Padded(size_t n) { return (n + 3) / 4 * 4; }

}  // namespace

void FakeDisplayServer::Serve(Kind kind) {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // The count drops by one per connection and may go below zero, which drops nothing until
    // DropNext sets it again. Connections closed here enter neither clients_ nor setups_.
    if (kind == Closes || drop_.fetch_sub(1) > 0) {
      ::close(c);
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      clients_.push_back(c);
    }
    Answer(c, kind);
  }
}

void FakeDisplayServer::Answer(int c, Kind kind) {
  unsigned char setup[12];
  // Only a little-endian client ('l') of protocol 11 is answered; another one gets no reply and
  // its connection stays open.
  if (!ReadAll(c, setup, sizeof setup, stop_) || setup[0] != 'l' || setup[2] != 11) return;
  // Counted before the authorisation arrives, so LastAuthName and LastAuthData may briefly still
  // hold the previous start's values.
  ++setups_;
  const size_t nameLength = setup[6] | (setup[7] << 8), dataLength = setup[8] | (setup[9] << 8);
  // Name and data are each padded on the wire: an 18-byte name with 16 bytes of data takes 20 + 16
  // = 36 bytes, the data starting at 20. With both lengths zero, nothing more is read.
  std::string auth(Padded(nameLength) + Padded(dataLength), '\0');
  if (!ReadAll(c, reinterpret_cast<unsigned char*>(auth.data()), auth.size(), stop_)) return;
  bool authorised = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    authName_ = auth.substr(0, nameLength);
    authData_ = auth.substr(Padded(nameLength), dataLength);
    if (!cookie_.empty()) authorised = authName_ == "MIT-MAGIC-COOKIE-1" && authData_ == cookie_;
  }
  // Silent leaves only after the authorisation is recorded, so tests can still inspect it.
  if (kind == Silent) return;
  if (kind == Accepts && !authorised) kind = Fails;
  // The first 8 bytes of each answer; a refusal's reason follows, padded.
  const std::string reason = "No protocol specified\n";
  const size_t words = Padded(reason.size()) / 4;
  std::string answer;
  if (kind == Accepts) {
    // "Success", the protocol version and the length of the description
    // in words; the description: release, resource ids, motion buffer,
    // vendor length (none), largest request, the counts of screens and of
    // pixmap formats (none), the image formats and key codes; then each
    // screen (40 bytes: root window, colour map, pixels, input masks, size
    // in pixels and millimetres, maps, visual, backing, depths: none).
    const int screens = screens_.load();
    // One screen gives (32 + 40) / 4 = 18 words, two give 28; the 8 bytes of the answer's head are
    // not counted.
    const size_t words = (32 + 40 * static_cast<size_t>(screens)) / 4;
    answer = {1, 0, 11, 0, 0, 0, static_cast<char>(words & 0xff), static_cast<char>(words >> 8)};
    std::string description(32, '\0');
    description[6] = 0x20;                     // resource base 0x00200000
    description[8] = '\xff';                   // resource mask 0x001fffff
    description[9] = '\xff';
    description[10] = 0x1f;
    description[18] = '\xff';                  // largest request 65535 words
    description[19] = '\xff';
    description[20] = static_cast<char>(screens);
    description[24] = 32;                      // scan line unit and pad
    description[25] = 32;
    description[26] = 8;                       // key codes 8..255
    description[27] = '\xff';
    answer += description;
    for (int i = 0; i < screens; ++i) {
      std::string screen(40, '\0');
      screen[0] = static_cast<char>(0x10 + i);  // root window
      // Little-endian 16-bit fields: 0x40, 0x01 is 0x0140 = 320, and 0xf0 is 240.
      screen[20] = static_cast<char>(0x40);      // 320 x 240 pixels, 80 x 60 mm
      screen[21] = 0x01;
      screen[22] = static_cast<char>(0xf0);
      screen[24] = 80;
      screen[26] = 60;
      screen[28] = 1;                            // one colour map installed at least, at most
      screen[30] = 1;
      screen[38] = 24;                           // root depth
      answer += screen;
    }
    // Slept in slices of 10 ms so that stop_ cuts the delay short. Later connections wait
    // meanwhile, as this is the only serving thread.
    if (const int delay = delayMs_.load(); delay > 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
      while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    // The reason's 22 bytes are padded to 24, so the length field holds 6 words. Only "Failed"
    // gives the unpadded length in its second byte; "Authenticate" leaves it zero.
    answer = {static_cast<char>(kind == Fails ? 0 : 2), static_cast<char>(kind == Fails ? reason.size() : 0), 11, 0,
              0, 0, static_cast<char>(words & 0xff), static_cast<char>(words >> 8)};
    answer += reason;
    answer.append(Padded(reason.size()) - reason.size(), '\0');
  }
  (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
}

int FakeDisplayServer::OpenClients() const {
  std::lock_guard<std::mutex> hold(lock_);
  int open = 0;
  for (int c : clients_) {
    char byte;
    // Peeking consumes nothing and does not block: 0 means the client closed its end, EAGAIN that
    // it is connected with nothing to read.
    const ssize_t r = ::recv(c, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) ++open;
  }
  return open;
}

void WriteAuthorityFile(const std::string& path, uint16_t family, const std::string& address,
                        const std::string& number, const std::string& name, const std::string& data) {
  std::string out;
  // High byte first, unlike the little-endian answers above: the number "60" is written as 00 02
  // and then its two characters.
  auto number16 = [&](size_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
  };
  number16(family);
  for (const std::string* field : {&address, &number, &name, &data}) {
    number16(field->size());
    out += *field;
  }
  // Appending lets repeated calls build a file of several entries.
  std::ofstream(path, std::ios::binary | std::ios::app) << out;
}

}  // namespace ovra::test
