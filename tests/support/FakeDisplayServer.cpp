#include "support/FakeDisplayServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace ovra::test {

std::unique_ptr<FakeDisplayServer> FakeDisplayServer::Tcp(Kind kind) {
  for (int n = 60; n < 400; ++n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(6000 + n));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && (kind == Refuses || ::listen(fd, 4) == 0))
      return std::unique_ptr<FakeDisplayServer>(new FakeDisplayServer(fd, kind, "127.0.0.1:" + std::to_string(n)));
    ::close(fd);
  }
  return nullptr;
}

std::unique_ptr<FakeDisplayServer> FakeDisplayServer::Local(Kind kind, const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (kind != Refuses && ::listen(fd, 4) != 0)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FakeDisplayServer>(new FakeDisplayServer(fd, kind, path));
}

FakeDisplayServer::FakeDisplayServer(int fd, Kind kind, std::string name) : listener_(fd), name_(std::move(name)) {
  if (kind != Refuses) thread_ = std::thread([this, kind] { Serve(kind); });
}

FakeDisplayServer::~FakeDisplayServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : clients_) ::close(fd);
  ::close(listener_);
}

void FakeDisplayServer::Serve(Kind kind) {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    clients_.push_back(c);
    unsigned char setup[12];
    size_t got = 0;
    while (got < sizeof setup && !stop_) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(c, setup + got, sizeof setup - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == sizeof setup && setup[0] == 'l' && setup[2] == 11) ++setups_;
    // The first byte of a reply: 2, the server asks for authorisation.
    const unsigned char reply = 2;
    if (kind == Answers) (void)::send(c, &reply, 1, MSG_NOSIGNAL);
  }
}

}  // namespace ovra::test
