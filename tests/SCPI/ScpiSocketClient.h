#pragma once
// A plain TCP client of the SCPI socket for tests and benchmarks: blocking
// POSIX sockets with deadlines, usable from any thread (one client per
// thread). The server side runs in the GUI thread's event loop, so a test
// drives clients from worker threads while its main thread pumps events
// (RunWhilePumping).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace scpi_test {

class TSocketClient {
 public:
  TSocketClient() = default;
  ~TSocketClient() { Close(); }
  TSocketClient(const TSocketClient&) = delete;
  TSocketClient& operator=(const TSocketClient&) = delete;

  // receiveBuffer > 0: the receive buffer set before connecting, a small
  // one (a never-reading client then fills up quickly) or, where the
  // process may (root), one above the system's cap. host: an IPv4 address
  // in network order, the loopback one unless given.
  bool Connect(uint16_t port, bool noDelay = true, int receiveBuffer = 0, in_addr_t host = htonl(INADDR_LOOPBACK)) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    if (receiveBuffer > 0 && ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (noDelay) {
      int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = host;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }
  // Abortive close (RST instead of FIN).
  void Reset() {
    if (fd_ < 0) return;
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
  bool IsOpen() const { return fd_ >= 0; }

  bool Send(const std::string& bytes, int timeoutMs = 10000) {
    size_t done = 0;
    const auto end = Deadline(timeoutMs);
    while (done < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, Remaining(end)) <= 0) return false;
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // One reply line without its LF; false at the deadline or when the
  // server closed the connection.
  bool ReadLine(std::string& line, int timeoutMs = 10000) {
    const auto end = Deadline(timeoutMs);
    // Bytes already searched are not searched again (long replies).
    size_t from = 0;
    for (;;) {
      const size_t lf = buffer_.find('\n', from);
      if (lf != std::string::npos) {
        line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return true;
      }
      from = buffer_.size();
      if (!Fill(end)) return false;
    }
  }
  std::string Query(const std::string& message, int timeoutMs = 10000) {
    std::string line;
    if (!Send(message + "\n") || !ReadLine(line, timeoutMs)) return "<no reply>";
    return line;
  }
  // The n reply lines of one message, joined by ";" ("<no reply>" when one
  // is missing).
  std::string QueryLines(const std::string& message, int n, int timeoutMs = 10000) {
    if (!Send(message + "\n")) return "<no reply>";
    std::string out, line;
    for (int i = 0; i < n; ++i) {
      if (!ReadLine(line, timeoutMs)) return "<no reply>";
      out += (i ? ";" : "") + line;
    }
    return out;
  }
  // True when the server closed the connection within the time.
  bool ClosedByPeer(int timeoutMs = 10000) {
    const auto end = Deadline(timeoutMs);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, Remaining(end)) <= 0) return false;
      char c[4096];
      const ssize_t n = ::recv(fd_, c, sizeof c, 0);
      if (n <= 0) return true;
      buffer_.append(c, static_cast<size_t>(n));
    }
  }
  int Fd() const { return fd_; }

 private:
  using TClock = std::chrono::steady_clock;
  static TClock::time_point Deadline(int ms) { return TClock::now() + std::chrono::milliseconds(ms); }
  static int Remaining(TClock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
  bool Fill(TClock::time_point end) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, Remaining(end)) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

// Runs work on a worker thread while this (GUI) thread processes events,
// until the work is done or boundMs pass; false on timeout (the worker is
// still joined: its own deadlines end it).
inline bool RunWhilePumping(const std::function<void()>& work, int boundMs = 60000) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    work();
    done.store(true, std::memory_order_release);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  bool inTime = true;
  while (!done.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() > end) inTime = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!inTime) break;
  }
  while (!done.load(std::memory_order_acquire)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  t.join();
  return inTime;
}

}  // namespace scpi_test
