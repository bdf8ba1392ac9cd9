#pragma once
// A socket that stands for a display server: an X server that answers the
// start of a connection with "Success" and a description of its screens
// (when it carries the cookie asked for, if any; at once or after a delay),
// with "Failed" (no authorisation), or with "Authenticate"; one that keeps
// silent; one that closes each connection at once; or a display number
// whose connections are refused (its address is held, nobody listens). As
// a Wayland compositor's socket it keeps silent or closes.
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovra::test {

class FakeDisplayServer {
 public:
  enum Kind { Accepts, Fails, Authenticate, Silent, Closes, NotListening };

  // On 127.0.0.1, at the port of a free display number n (6000 + n).
  static std::unique_ptr<FakeDisplayServer> Tcp(Kind kind);
  // The same on ::1 (nullptr where the machine has no IPv6 loopback).
  static std::unique_ptr<FakeDisplayServer> Tcp6(Kind kind);
  // On a local socket at path.
  static std::unique_ptr<FakeDisplayServer> Local(Kind kind, const std::string& path);
  // At the local socket of a free display number n, where the X library
  // looks for display n of this machine: "/tmp/.X11-unix/X<n>" in the
  // abstract namespace (so no file is left behind), n from 6400 on, which
  // no X server picks for itself. Name() is ":<n>".
  static std::unique_ptr<FakeDisplayServer> LocalNumber(Kind kind);
  ~FakeDisplayServer();
  FakeDisplayServer(const FakeDisplayServer&) = delete;
  FakeDisplayServer& operator=(const FakeDisplayServer&) = delete;

  // An Accepts server answers "Failed" to a start without this
  // MIT-MAGIC-COOKIE-1.
  void RequireCookie(const std::string& cookie);
  // The count of screens an Accepts server describes (1 unless set).
  void SetScreens(int screens) { screens_ = screens; }
  // An Accepts server answers this long after it read the start of a
  // connection (0 unless set): a server that answers late.
  void SetAnswerDelayMs(int ms) { delayMs_ = ms; }
  // The next n connections are closed as soon as they are taken (an X
  // server that resets drops a connection that came in as the reset began).
  void DropNext(int n) { drop_ = n; }
  // The connections it took whose client has not closed them.
  int OpenClients() const;

  // The display's name: "127.0.0.1:n" for a TCP server, "[::1]:n" on ::1,
  // the socket's path for a local one, ":n" at the X library's socket.
  const std::string& Name() const { return name_; }
  // The display number of a TCP server or of LocalNumber.
  int Number() const { return number_; }
  // The connections whose start of an X connection it read.
  int Setups() const { return setups_; }
  // The authorisation name and data of the last start it read.
  std::string LastAuthName() const;
  std::string LastAuthData() const;

 private:
  FakeDisplayServer(int fd, Kind kind, std::string name, int number = -1);
  void Serve(Kind kind);
  void Answer(int client, Kind kind);
  int listener_;
  std::string name_;
  int number_;
  std::vector<int> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<int> setups_{0};
  std::atomic<int> screens_{1};
  std::atomic<int> delayMs_{0};
  std::atomic<int> drop_{0};
  mutable std::mutex lock_;
  std::string cookie_, authName_, authData_;
  std::thread thread_;
};

// Adds one entry to an authority file (the X library's format).
void WriteAuthorityFile(const std::string& path, uint16_t family, const std::string& address,
                        const std::string& number, const std::string& name, const std::string& data);

}  // namespace ovra::test
