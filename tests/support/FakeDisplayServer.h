#pragma once
// A socket that stands for a display server: an X server that answers the
// start of a connection with the first byte of a reply (one that asks for
// authorisation), one that keeps silent, or a display number whose
// connections are refused (its address is held, nobody listens); as a
// Wayland compositor's socket it only accepts.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovra::test {

class FakeDisplayServer {
 public:
  enum Kind { Answers, Silent, Refuses };

  // On 127.0.0.1, at the port of a free display number n (6000 + n).
  static std::unique_ptr<FakeDisplayServer> Tcp(Kind kind);
  // On a local socket at path.
  static std::unique_ptr<FakeDisplayServer> Local(Kind kind, const std::string& path);
  ~FakeDisplayServer();
  FakeDisplayServer(const FakeDisplayServer&) = delete;
  FakeDisplayServer& operator=(const FakeDisplayServer&) = delete;

  // The display's name: "127.0.0.1:n" for a TCP server, the socket's path
  // for a local one.
  const std::string& Name() const { return name_; }
  // The connections whose start of an X connection it read.
  int Setups() const { return setups_; }

 private:
  FakeDisplayServer(int fd, Kind kind, std::string name);
  void Serve(Kind kind);
  int listener_;
  std::string name_;
  std::vector<int> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<int> setups_{0};
  std::thread thread_;
};

}  // namespace ovra::test
