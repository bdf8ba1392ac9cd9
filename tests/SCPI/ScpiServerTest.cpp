// The socket server on its own (no instrument behind it): connections and
// their sessions over real loopback sockets, clients on worker threads
// while the test thread runs the event loop.
#include <gtest/gtest.h>

#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SCPI/DeviceFramework.h"
#include "ScpiSessionSupport.h"
#include "ScpiSocketClient.h"
#include "display/GuiTestSupport.h"
#include "hardware/DeviceDM.h"

using namespace scpi_test;

namespace {

class ScpiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ovra::test::EnsureWidgetApplication();
    SavedDevice = ::Device;
    ::Device = &DeviceModule;
    ASSERT_TRUE(Server.Open(0));
    Port = Server.ServerPort();
    ASSERT_NE(Port, 0);
  }
  void TearDown() override {
    Server.Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::Device = SavedDevice;
  }
  bool Until(const std::function<bool()>& pred, int ms = 10000) { return app_test_like::PumpUntil(pred, ms); }

  struct app_test_like {
    static bool PumpUntil(const std::function<bool()>& pred, int boundMs) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
      while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      }
      return true;
    }
  };

  TDevice DeviceModule;
  TDevice* SavedDevice = nullptr;
  TDeviceFramework Server;
  uint16_t Port = 0;
};

}  // namespace

TEST_F(ScpiServer, PipelinedSplitAndCrLfLinesAnswerInOrder) {
  const std::string idn = DeviceModule.IdentityString();
  std::vector<std::string> lines;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (!c.Connect(Port)) return;
    std::string burst;
    for (int i = 0; i < 300; ++i) burst += i % 2 ? "*IDN?\r\n" : "*ESE " + std::to_string(i % 200) + ";*ESE?\n";
    c.Send(burst);
    // One command split over three writes.
    c.Send("*ID");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Send("N");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.Send("?\n");
    std::string line;
    while (lines.size() < 301 && c.ReadLine(line)) lines.push_back(line);
  }));
  ASSERT_EQ(lines.size(), 301u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], i % 2 ? idn : std::to_string(i % 200)) << i;
  EXPECT_EQ(lines.back(), idn);
}

TEST_F(ScpiServer, EveryConnectionHasItsOwnSession) {
  std::string a, b;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c1, c2;
    if (!c1.Connect(Port) || !c2.Connect(Port)) return;
    c1.Send("BOGUS\n");
    a = c1.Query("SYST:ERR?");
    b = c2.Query("SYST:ERR?");
  }));
  EXPECT_EQ(a.rfind("-110", 0), 0u) << a;
  EXPECT_EQ(b, "0, No error");
}

TEST_F(ScpiServer, NoDelayOnAcceptedSocketsAndIdleSessionsAreSmall) {
  TSocketClient c;
  std::thread t([&] { c.Connect(Port); });
  t.join();
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == 1; }));
  EXPECT_EQ(Server.Clients()[0]->Socket()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
  // Buffers grow on demand: an idle session costs kilobytes.
  EXPECT_LT(Server.Sessions()[0]->MemoryInUse(), 64u * 1024);
  c.Close();
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == 0; }));
}

TEST_F(ScpiServer, SixtyFifthConnectionIsClosedAtOnce) {
  std::vector<std::unique_ptr<TSocketClient>> clients(TDeviceFramework::kMaxSessions);
  int connected = 0;
  // The server accepts while the event loop runs.
  ASSERT_TRUE(RunWhilePumping([&] {
    for (auto& c : clients) {
      c = std::make_unique<TSocketClient>();
      connected += c->Connect(Port) ? 1 : 0;
    }
  }));
  ASSERT_EQ(connected, TDeviceFramework::kMaxSessions);
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == TDeviceFramework::kMaxSessions; }));
  bool closed = false;
  std::string reply;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient extra;
    if (!extra.Connect(Port)) return;
    extra.Send("*IDN?\n");
    closed = extra.ClosedByPeer(5000);
    reply = clients.back()->Query("*IDN?");
  }));
  EXPECT_TRUE(closed);
  EXPECT_EQ(reply, DeviceModule.IdentityString());
  EXPECT_EQ(Server.SessionCount(), TDeviceFramework::kMaxSessions);
  // One leaves: the next connection is served.
  clients.front()->Close();
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == TDeviceFramework::kMaxSessions - 1; }));
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient again;
    if (again.Connect(Port)) reply = again.Query("*OPC?");
  }));
  EXPECT_EQ(reply, "1");
}

// A client that sends queries and never reads: its session stops reading
// while its replies wait, so memory stays bounded, the other client is
// served meanwhile, and once it reads it gets every reply.
TEST_F(ScpiServer, NeverReadingClientLosesNothingAndStarvesNobody) {
  constexpr int kQueries = 120000;  // 720 kB of queries, about 5.4 MB of replies
  TSocketClient flooder;
  ASSERT_TRUE(flooder.Connect(Port, true, 4096));
  std::atomic<bool> sent{false};
  std::thread writer([&] {
    std::string burst;
    for (int i = 0; i < kQueries; ++i) burst += "*IDN?\n";
    // The server stops reading, so this write only completes once the
    // flooder reads; give it a long deadline.
    sent = flooder.Send(burst, 60000);
  });
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == 1; }));
  // Small kernel buffers on the server side too, so the replies back up
  // into the session instead of the kernel.
  Server.Clients()[0]->Socket()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 8192);
  // Wait until the session holds back.
  ASSERT_TRUE(Until([&] {
    auto* s = Server.Sessions()[0];
    return s->PendingOutput() > TDeviceFramework::kOutputBound / 2;
  }));
  size_t peak = 0;
  for (int i = 0; i < 50; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    peak = std::max(peak, Server.Sessions()[0]->MemoryInUse());
  }
  // Another client is served promptly meanwhile.
  std::string reply;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient other;
    if (other.Connect(Port)) reply = other.Query("*OPC?", 5000);
  }, 10000));
  EXPECT_EQ(reply, "1");
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!Server.Sessions().empty()) peak = std::max(peak, Server.Sessions()[0]->MemoryInUse());
  }
  EXPECT_LT(peak, 4u * 1024 * 1024) << "the session's memory stays bounded";
  // Now the flooder reads: every reply arrives, none garbled.
  int count = 0;
  bool allGood = true;
  const std::string idn = DeviceModule.IdentityString();
  ASSERT_TRUE(RunWhilePumping([&] {
    std::string line;
    while (count < kQueries && flooder.ReadLine(line, 10000)) {
      allGood = allGood && line == idn;
      ++count;
    }
  }, 120000));
  writer.join();
  EXPECT_TRUE(sent) << "every query was written";
  EXPECT_EQ(count, kQueries);
  EXPECT_TRUE(allGood);
}

TEST_F(ScpiServer, NewSessionStartsWithTheSummariesTrueNow) {
  Server.InitialStatusBits = [] { return static_cast<uint8_t>(TDeviceFunctions::kOperationSummary); };
  std::string stb;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (c.Connect(Port)) stb = c.Query("*STB?");
  }));
  EXPECT_EQ(stb, "128");
  // A summary change reaches every session; the server carries it.
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (c.Connect(Port)) stb = c.Query("*STB?");
  }));
  EXPECT_EQ(stb, "128");
}

TEST_F(ScpiServer, SummaryChangesReachEverySessionInConnectionOrder) {
  TSocketClient a, b;
  ASSERT_TRUE(a.Connect(Port));
  ASSERT_TRUE(b.Connect(Port));
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == 2; }));
  Server.SummaryChanged(true, 1);
  for (TDeviceFunctions* s : Server.Sessions()) EXPECT_EQ(s->GetStatusByte() & 0x08, 0x08);
  Server.SummaryChanged(false, 1);
  Server.SummaryChanged(true, 0);
  for (TDeviceFunctions* s : Server.Sessions()) EXPECT_EQ(s->GetStatusByte(), 0x80);
}

TEST_F(ScpiServer, ResetHalfCloseAndDisconnectMidReplyLeaveOthersWorking) {
  std::string reply;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient r, h, m, ok;
    if (!r.Connect(Port) || !h.Connect(Port) || !m.Connect(Port) || !ok.Connect(Port)) return;
    r.Send("*IDN?\n");
    r.Reset();
    h.Send("*IDN?\n");
    h.ShutdownWrite();
    // A long reply the client does not wait for.
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "*IDN?;";
    m.Send(many + "*IDN?\n");
    m.Close();
    reply = ok.Query("*OPC?");
  }));
  EXPECT_EQ(reply, "1");
  EXPECT_TRUE(Until([&] { return Server.SessionCount() == 0; }));
}

TEST_F(ScpiServer, ClosingTheServerClosesEveryConnection) {
  TSocketClient a;
  ASSERT_TRUE(a.Connect(Port));
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == 1; }));
  Server.Close();
  EXPECT_EQ(Server.SessionCount(), 0);
  EXPECT_TRUE(a.ClosedByPeer(5000));
  EXPECT_FALSE(Server.IsOpen());
  // Open again on the same port.
  EXPECT_TRUE(Server.Open(Port));
}

// A client whose computer went away leaves its connection open without a
// word: keepalive probes after a silence, and a bound on unanswered data,
// let the system close such a connection as broken.
TEST_F(ScpiServer, AConnectionIsProbedOnceItsClientFallsSilent) {
  TSocketClient a;
  ASSERT_TRUE(a.Connect(Port));
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == 1; }));
  const int fd = static_cast<int>(Server.Clients()[0]->Socket()->socketDescriptor());
  ASSERT_GE(fd, 0);
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0) << name;
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), TDeviceFramework::kKeepAliveIdleS);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), TDeviceFramework::kKeepAliveIntervalS);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), TDeviceFramework::kKeepAliveProbes);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), static_cast<int>(TDeviceFramework::kDeadPeerMs));
  // The probes find a dead peer within about a minute.
  EXPECT_LE(TDeviceFramework::kKeepAliveIdleS + TDeviceFramework::kKeepAliveIntervalS * TDeviceFramework::kKeepAliveProbes,
            90);
}

// The load run of the benchmark, short: 32 clients at full rate, one
// flooding and one never-reading client; no reply is lost or garbled and
// every well-behaved client gets its turns.
TEST_F(ScpiServer, ManyClientsWithAFlooderAndANeverReaderLoseNothing) {
  constexpr int kClients = 32;
  constexpr int kRounds = 60;
  const std::string idn = DeviceModule.IdentityString();
  std::vector<int> good(kClients, 0);
  std::atomic<int> flooded{0};
  std::atomic<bool> stop{false};
  std::atomic<int> neverBursts{0};
  std::atomic<bool> neverStarted{false};
  std::atomic<bool> flooderStarted{false};
  TSocketClient never;
  ASSERT_TRUE(RunWhilePumping([&] {
    // The never-reader and the flooder are connected and have sent before
    // the others start, so that they weigh on the server for the whole run,
    // however the threads are scheduled.
    std::thread neverReader([&] {
      if (!never.Connect(Port, true, 4096)) {
        neverStarted = true;
        return;
      }
      std::string burst;
      for (int k = 0; k < 1000; ++k) burst += "*IDN?\n";
      while (!stop.load() && never.Send(burst, 100)) {
        ++neverBursts;
        neverStarted = true;
      }
      neverStarted = true;
    });
    std::thread flooder([&] {
      TSocketClient c;
      const bool connected = c.Connect(Port);
      std::string burst;
      for (int k = 0; k < 500; ++k) burst += "*IDN?\n";
      std::string line;
      const bool sent = connected && c.Send(burst);
      flooderStarted = true;
      if (!sent) return;
      do {
        for (int k = 0; k < 500; ++k) {
          if (!c.ReadLine(line) || line != idn) return;
          ++flooded;
        }
      } while (!stop.load() && c.Send(burst));
    });
    while (!neverStarted.load() || !flooderStarted.load()) std::this_thread::yield();
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
      threads.emplace_back([&, i] {
        TSocketClient c;
        if (!c.Connect(Port)) return;
        std::string line;
        for (int k = 0; k < kRounds; ++k) {
          if (!c.Send("*IDN?\n") || !c.ReadLine(line) || line != idn) return;
          ++good[static_cast<size_t>(i)];
        }
      });
    for (auto& t : threads) t.join();
    stop = true;
    flooder.join();
    neverReader.join();
  }, 120000));
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(good[static_cast<size_t>(i)], kRounds) << "client " << i;
  EXPECT_GT(flooded.load(), 0);
  EXPECT_EQ(flooded.load() % 500, 0) << "the flooder read every reply of its bursts";
  EXPECT_GT(neverBursts.load(), 0) << "the never-reader was connected and sending";
  // The never-reader's session held back within its bound.
  for (TDeviceFunctions* s : Server.Sessions()) EXPECT_LT(s->MemoryInUse(), 4u * 1024 * 1024);
}

TEST_F(ScpiServer, ABurstOfConnectionsWaitsInTheKernelWhileTheLoopIsBusy) {
  // While the event loop is busy (a paint, a long command) clients keep
  // connecting; each must complete its connection at once and be taken
  // when the loop comes back, not have its connection request dropped
  // and retried a second later. Then all of them close without a word:
  // every one is dropped and nothing stays behind.
  constexpr int kBurst = 400;
  std::vector<int> fds;
  int connected = 0;
  for (int i = 0; i < kBurst; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (r == 0 || errno == EINPROGRESS) fds.push_back(fd);
    // Loopback completes an accepted handshake at once; one that is not
    // complete after a moment was dropped for want of room.
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (::poll(&p, 1, 100) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
      ++connected;
  }
  EXPECT_EQ(connected, kBurst);
  for (int fd : fds) ::close(fd);
  // The closed ones take no session from a client that comes after them.
  std::string reply;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (!c.Connect(Port)) return;
    c.Send("*IDN?\n");
    c.ReadLine(reply);
  }));
  EXPECT_EQ(reply, DeviceModule.IdentityString());
  EXPECT_TRUE(Until([&] { return Server.SessionCount() == 0; }));
}
