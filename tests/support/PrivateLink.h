// A network link of a test's own: two network namespaces joined by a veth
// pair, a server's side and a client's side, so that a test can make a
// peer vanish without a word (its end of the link set down) and nothing on
// the machine's own network changes. The namespaces are anonymous, held by
// open descriptors: nothing outlives the object, even when the test dies.
//
// Needs the right to make network namespaces (root) and the ip program of
// iproute2; Error() says what is missing where it cannot be made.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"

namespace ovra::test {

class PrivateLink {
 public:
  PrivateLink() { Make(); }
  ~PrivateLink() {
    if (server_ >= 0) ::close(server_);
    if (client_ >= 0) ::close(client_);
  }
  PrivateLink(const PrivateLink&) = delete;
  PrivateLink& operator=(const PrivateLink&) = delete;

  bool Ready() const { return error_.empty(); }
  // The ip program is missing (else it is the right or the system that
  // failed).
  bool IpMissing() const { return ipMissing_; }
  // Why the link could not be made; empty when it was.
  const std::string& Error() const { return error_; }

  // The server side's address (network order), link-local: it exists only
  // inside the two namespaces.
  static in_addr_t ServerAddress() { return inet_addr("169.254.10.1"); }

  // Runs work with the calling thread in the server's or the client's
  // namespace: sockets it makes belong there, for as long as they live.
  // False when the thread could not enter it (work did not run) or not
  // come back.
  bool OnServerSide(const std::function<void()>& work) const { return In(server_, work); }
  bool OnClientSide(const std::function<void()>& work) const { return In(client_, work); }

  // The client's end of the link goes down: to the server its peer is gone
  // without a word, no reset, no close. An error text, empty on success.
  std::string CutClient() const { return Ip(client_, "link set c0 down"); }

 private:
  static bool In(int ns, const std::function<void()>& work) {
    if (ns < 0) return false;
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) return false;
    if (::setns(ns, CLONE_NEWNET) != 0) {
      ::close(home);
      return false;
    }
    work();
    const bool back = ::setns(home, CLONE_NEWNET) == 0;
    ::close(home);
    return back;
  }

  // A new network namespace, the calling thread left where it was.
  static int NewNamespace(std::string& error) {
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) {
      error = std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
      return -1;
    }
    int ns = -1;
    if (::unshare(CLONE_NEWNET) != 0) {
      error = std::string("cannot make a network namespace (it needs root): ") + std::strerror(errno);
    } else {
      ns = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
      if (ns < 0) error = std::string("cannot open the new network namespace: ") + std::strerror(errno);
      if (::setns(home, CLONE_NEWNET) != 0) {
        // The thread cannot get back: nothing of this test may go on in it.
        std::abort();
      }
    }
    ::close(home);
    return ns;
  }

  // Runs a shell command line in the calling thread's namespace, iproute2's
  // folders on the path; its exit code (-1 when it did not run) and output.
  static int Run(const std::string& command, std::string& out) {
    ChildProcess sh;
    if (!sh.Start("/bin/sh", {"-c", "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command + " 2>&1"})) return -1;
    std::string line;
    while (sh.ReadLine(line, 10000)) out += line + "\n";
    return sh.Wait(10000);
  }

  // Runs "ip <args>" inside namespace ns; an error text, empty on success.
  static std::string Ip(int ns, const std::string& args) {
    std::string out;
    int code = -1;
    if (!In(ns, [&] { code = Run("exec ip " + args, out); })) return "cannot enter a network namespace";
    if (code == 0) return {};
    return "ip " + args + " failed (exit " + std::to_string(code) + "): " + out;
  }

  void Make() {
    std::string out;
    if (Run("command -v ip", out) != 0) {
      error_ = "the ip program (iproute2) is not installed";
      ipMissing_ = true;
      return;
    }
    server_ = NewNamespace(error_);
    if (server_ < 0) return;
    client_ = NewNamespace(error_);
    if (client_ < 0) return;
    const std::string clientNs = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(client_);
    const std::vector<std::pair<int, std::string>> steps = {
        {server_, "link add s0 type veth peer name c0 netns " + clientNs},
        {server_, "addr add 169.254.10.1/30 dev s0"},
        {server_, "link set s0 up"},
        {client_, "addr add 169.254.10.2/30 dev c0"},
        {client_, "link set c0 up"},
    };
    for (const auto& [ns, args] : steps) {
      error_ = Ip(ns, args);
      if (!error_.empty()) return;
    }
  }

  int server_ = -1;
  int client_ = -1;
  std::string error_;
  bool ipMissing_ = false;
};

}  // namespace ovra::test
