// The socket server on its own (no instrument behind it): connections and
// their sessions over real loopback sockets, clients on worker threads
// while the test thread runs the event loop.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SCPI/DeviceFramework.h"
#include "ScpiSessionSupport.h"
#include "ScpiSocketClient.h"
#include "display/GuiTestSupport.h"
#include "hardware/DeviceDM.h"
#include "support/ChildProcess.h"
#include "support/MissingDependency.h"
#include "support/PrivateLink.h"

using namespace scpi_test;

namespace {

class ScpiServer : public ::testing::Test {
 protected:
  // The server's side of its first connection keeps probing after a second
  // of silence, a second apart, three probes: its bound on a silent peer
  // is then 4 s instead of the program's minute, so that a pause past it
  // is short. The server takes the bounds the socket holds.
  bool ShortenBounds() {
    if (Server.SessionCount() != 1) return false;
    const int fd = static_cast<int>(Server.Clients()[0]->Socket()->socketDescriptor());
    const int idle = 1, interval = 1, probes = 3;
    return fd >= 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0;
  }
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
  // The keepalive probes of the server's side of a new connection: idle
  // seconds, seconds between probes, probes (-1 each that cannot be read).
  std::vector<int> ServerSideKeepAlive() {
    TSocketClient c;
    std::thread t([&] { c.Connect(Port); });
    t.join();
    std::vector<int> got{-1, -1, -1};
    if (Until([&] { return Server.SessionCount() == 1; })) {
      const int fd = static_cast<int>(Server.Clients()[0]->Socket()->socketDescriptor());
      const int options[] = {TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT};
      for (size_t i = 0; i < got.size(); ++i) {
        socklen_t size = sizeof got[i];
        if (::getsockopt(fd, IPPROTO_TCP, options[i], &got[i], &size) != 0) got[i] = -1;
      }
    }
    c.Close();
    Until([&] { return Server.SessionCount() == 0; });
    return got;
  }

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

namespace {

// Bytes sent on fd that the other end has not acknowledged yet.
int Unacknowledged(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// Waits without running the event loop until every byte sent on each of
// fds has reached the other end's system.
bool Delivered(std::initializer_list<int> fds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool all = true;
    for (int fd : fds) all = all && Unacknowledged(fd) == 0;
    if (all) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
}

}  // namespace

// The program ends while its event loop no longer runs: a connection the
// loop served in turns still holds lines of a burst and lines split across
// later writes that the loop never read, and a connection the system
// completed that the loop never took holds lines too. Every complete line
// of each is answered, in order, then the connections close; a line
// without its LF is no line.
TEST_F(ScpiServer, AtTheEndEveryLineReceivedIsAnsweredBeforeTheConnectionCloses) {
  const std::string idn = DeviceModule.IdentityString();
  TSocketClient served;
  ASSERT_TRUE(served.Connect(Port));
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == 1; }));
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "*ESE " + std::to_string(i) + ";*ESE?\n";
  ASSERT_TRUE(served.Send(burst));
  // The loop has answered its first turn of them.
  ASSERT_TRUE(Until([&] {
    pollfd p{served.Fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }));
  // From here on the loop does not run.
  ASSERT_TRUE(served.Send("*IDN?\n"));
  ASSERT_TRUE(served.Send("*ESE 7;*E"));
  ASSERT_TRUE(served.Send("SE?\n*IDN?\n*ID"));
  TSocketClient late;
  ASSERT_TRUE(late.Connect(Port));
  ASSERT_TRUE(late.Send("*ESE 3;*ESE?\n*IDN?\n"));
  ASSERT_TRUE(Delivered({served.Fd(), late.Fd()}));
  Server.EndConnections();
  EXPECT_EQ(Server.SessionCount(), 0);
  EXPECT_FALSE(Server.ServerPort()) << "no connection is taken any more";
  std::vector<std::string> lines;
  std::string line;
  while (served.ReadLine(line, 5000)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 203u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], std::to_string(i)) << i;
  EXPECT_EQ(lines[200], idn);
  EXPECT_EQ(lines[201], "7");
  EXPECT_EQ(lines[202], idn);
  EXPECT_TRUE(served.ClosedByPeer(5000));
  lines.clear();
  while (late.ReadLine(line, 5000)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"3", idn}));
  EXPECT_TRUE(late.ClosedByPeer(5000));
}

// The rule on a connection's TCP state that takes a peer for gone: only
// what a live peer never does (answer nothing for the bound while the
// system keeps trying) trips it; a window closed for long does not.
TEST(ScpiPeerRule, OnlyAPeerThatAnswersNothingIsTakenForGone) {
  TDeviceFramework::TPeerWatch w;  // the program's own bounds: 60 s, 3 probes
  struct TCase {
    const char* what;
    uint32_t unacked, probes, msSinceAck;
    bool gone;
  };
  const TCase cases[] = {
      {"idle, keepalive answered", 0, 0, 3600000, false},
      {"window closed for long, probes two minutes apart, all answered", 0, 0, 119000, false},
      {"window closed for long, a probe on its way", 0, 1, 121000, false},
      {"window closed, one probe left unanswered (answers at most twice a second), the next on its way", 0, 2, 240000,
       false},
      {"window closed, three probes in a row unanswered", 0, 3, 60000, true},
      {"three quick probes unanswered, a short gap", 0, 3, 59999, false},
      {"data in flight, answered a moment ago", 8, 0, 200, false},
      {"data in flight, unanswered just under the bound", 8, 0, 59999, false},
      {"data in flight, unanswered for the bound", 8, 0, 60000, true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TDeviceFramework::PeerVanished(c.unacked, c.probes, c.msSinceAck, w), c.gone) << c.what;
}

namespace {

// Seen from the server: the TCP state of its connection to its first
// client (all zero without one).
tcp_info ServerSideTcpInfo(TDeviceFramework& server) {
  tcp_info info{};
  if (server.Clients().empty()) return info;
  const int fd = static_cast<int>(server.Clients()[0]->Socket()->socketDescriptor());
  socklen_t size = sizeof info;
  if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return tcp_info{};
  return info;
}

// One line with many replies whose order shows: groups of "*ESE n;*ESE?"
// and kIdnsPerGroup "*IDN?". It stays under the input capacity, so the
// server reads all of it before it makes the first reply, and the replies
// (several MB) then wait for the client.
constexpr int kIdnsPerGroup = 9;
constexpr int kGroups = 11000;

std::string ManyRepliesLine() {
  std::string line;
  for (int g = 0; g < kGroups; ++g) {
    line += "*ESE " + std::to_string(g % 256) + ";*ESE?";
    for (int k = 0; k < kIdnsPerGroup; ++k) line += ";*IDN?";
    line += g + 1 < kGroups ? ";" : "\n";
  }
  return line;
}

// Reads the replies of that line: empty when every one came in order,
// else what was wrong first.
std::string ReadManyReplies(TSocketClient& c, const std::string& idn) {
  std::string line;
  for (int g = 0; g < kGroups; ++g)
    for (int k = 0; k <= kIdnsPerGroup; ++k) {
      const std::string want = k == 0 ? std::to_string(g % 256) : idn;
      if (!c.ReadLine(line, 10000)) return "reply " + std::to_string(k) + " of group " + std::to_string(g) + " missing";
      if (line != want)
        return "reply " + std::to_string(k) + " of group " + std::to_string(g) + " is \"" + line.substr(0, 80) + "\"";
    }
  return {};
}

}  // namespace

// A server probes its connections with the program's bounds.
TEST_F(ScpiServer, ConnectionsAreProbedWithTheProgramsBounds) {
  EXPECT_EQ(ServerSideKeepAlive(), (std::vector<int>{TDeviceFramework::kKeepAliveIdleS,
                                                     TDeviceFramework::kKeepAliveIntervalS,
                                                     TDeviceFramework::kKeepAliveProbes}));
}

// The bound on a silent peer is the keepalive's own wait, as the
// connection's socket holds it: the program's minute, or what the socket
// was given since.
TEST_F(ScpiServer, TheBoundOnASilentPeerIsTheKeepalivesWait) {
  TSocketClient c;
  std::thread t([&] { c.Connect(Port); });
  t.join();
  ASSERT_TRUE(Until([&] { return Server.SessionCount() == 1; }));
  const int fd = static_cast<int>(Server.Clients()[0]->Socket()->socketDescriptor());
  EXPECT_EQ(TDeviceFramework::WatchOf(fd).DeadPeerMs, 60000u);
  EXPECT_EQ(TDeviceFramework::kDeadPeerMs, 60000u);
  ASSERT_TRUE(ShortenBounds());
  const TDeviceFramework::TPeerWatch w = TDeviceFramework::WatchOf(fd);
  EXPECT_EQ(w.KeepAliveIdleS, 1);
  EXPECT_EQ(w.KeepAliveIntervalS, 1);
  EXPECT_EQ(w.Probes, 3);
  EXPECT_EQ(w.DeadPeerMs, 4000u);
  // Where the system does not say, the program's bounds stand.
  EXPECT_EQ(TDeviceFramework::WatchOf(-1).DeadPeerMs, TDeviceFramework::kDeadPeerMs);
  c.Close();
}

// A client that stops reading for longer than every bound of the server
// (a script paused in a debugger) keeps its connection and every reply:
// its window stays closed, the system probes it, the client's system
// answers, and the probes come further and further apart (the gap passes
// the 4 s bound some 10 s after the window closed).
TEST_F(ScpiServer, AReaderThatPausesPastEveryBoundKeepsEveryReply) {
  const std::string idn = DeviceModule.IdentityString();
  const std::string line = ManyRepliesLine();
  std::atomic<bool> windowProbed{false};
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    // Replies wait in the session while the system probes the closed window.
    if (Server.SessionCount() != 1) return;
    if (Server.Sessions()[0]->PendingOutput() > 0 && ServerSideTcpInfo(Server).tcpi_backoff > 0) windowProbed = true;
  });
  watcher.start(10);
  bool waited = false;
  std::string fault = "no connection";
  std::atomic<bool> shortened{false};
  QTimer shorten;
  QObject::connect(&shorten, &QTimer::timeout, [&] {
    if (!shortened && Server.SessionCount() == 1) shortened = ShortenBounds();
  });
  shorten.start(1);
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (!c.Connect(Port, true, 4096) || !ovra::test::WaitUntil([&] { return shortened.load(); }, 10000) ||
        !c.Send(line, 20000))
      return;
    waited = ovra::test::WaitUntil([&] { return windowProbed.load(); }, 30000);
    // The pause itself is what is shown: past the bound on silence, and
    // long enough for the answered probes to come more than the bound
    // apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(14000));
    fault = ReadManyReplies(c, idn);
  }));
  shorten.stop();
  EXPECT_TRUE(shortened) << "the bounds were not shortened";
  watcher.stop();
  EXPECT_TRUE(waited) << "the replies waited behind a closed window";
  EXPECT_EQ(fault, "");
}

namespace {

// The server on one side of a link of the test's own, its clients on the
// other: the client's end of the link set down is a client whose computer
// went away without a word. The server's bounds are shortened once the
// client is connected.
class ScpiVanishingPeer : public ScpiServer {
 protected:
  void SetUp() override {
    ScpiServer::SetUp();
    if (HasFatalFailure()) return;
    Link = std::make_unique<ovra::test::PrivateLink>();
    if (!Link->Ready()) {
      const std::string why = "no link of the test's own can be made here: " + Link->Error();
      if (Link->IpMissing()) OVRA_MISSING_DEPENDENCY(why);
      // The continuous integration runs as root: there the tests of a
      // vanished client must run.
      if (ovra::test::DependenciesRequired()) GTEST_FAIL() << why << " (CI=true: the tests run as root there)";
      GTEST_SKIP() << why;
    }
    Server.Close();
    bool opened = false;
    ASSERT_TRUE(Link->OnServerSide([&] { opened = Server.Open(0); }));
    ASSERT_TRUE(opened) << Server.OpenError();
    Port = Server.ServerPort();
  }
  void TearDown() override {
    ScpiServer::TearDown();
    Link.reset();
  }
  // Connects from the client's side, where the client's socket then lives.
  bool Connect(TSocketClient& c, int receiveBuffer = 0) {
    bool connected = false;
    return Link->OnClientSide([&] {
      connected = c.Connect(Port, true, receiveBuffer, ovra::test::PrivateLink::ServerAddress());
    }) && connected;
  }
  // The server's bounds for its one connection shortened (ShortenBounds).
  bool Shortened() { return Until([&] { return Server.SessionCount() == 1; }) && ShortenBounds(); }
  bool Dropped() { return Until([&] { return Server.SessionCount() == 0; }, 20000); }

  std::unique_ptr<ovra::test::PrivateLink> Link;
};

}  // namespace

// Nothing waits for the client: keepalive probes find it gone.
TEST_F(ScpiVanishingPeer, AnIdleClientThatVanishesIsDropped) {
  TSocketClient c;
  std::string reply;
  ASSERT_TRUE(RunWhilePumping([&] {
    if (Connect(c)) reply = c.Query("*OPC?");
  }));
  ASSERT_EQ(reply, "1");
  ASSERT_TRUE(Shortened());
  ASSERT_EQ(Link->CutClient(), "");
  EXPECT_TRUE(Dropped());
}

// The client goes while a long answer is on its way to it: what the server
// sends it after that is never acknowledged. Its receive buffer takes the
// whole answer, so its window stays open, and the server sends at 1 MB/s,
// so the answer is still on its way when the link goes.
TEST_F(ScpiVanishingPeer, AClientThatVanishesWhileRepliesAreOnTheirWayIsDropped) {
  TSocketClient c;
  ASSERT_TRUE(RunWhilePumping([&] { Connect(c, 16 << 20); }));
  ASSERT_TRUE(Shortened());
  const int fd = static_cast<int>(Server.Clients()[0]->Socket()->socketDescriptor());
  const unsigned int rate = 1 << 20;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_MAX_PACING_RATE, &rate, sizeof rate), 0);
  std::string first, cut = "not cut";
  ASSERT_TRUE(RunWhilePumping([&] {
    if (!c.Send(ManyRepliesLine(), 20000) || !c.ReadLine(first, 10000)) return;
    cut = Link->CutClient();
  }));
  ASSERT_EQ(first, "0");
  ASSERT_EQ(cut, "");
  EXPECT_TRUE(Until([&] { return ServerSideTcpInfo(Server).tcpi_unacked > 0; }, 5000)) << "data in flight";
  EXPECT_TRUE(Dropped());
}

// The client stopped reading, then went: the probes of its closed window
// go unanswered.
TEST_F(ScpiVanishingPeer, AClientThatVanishesBehindItsClosedWindowIsDropped) {
  TSocketClient c;
  bool connected = false;
  ASSERT_TRUE(RunWhilePumping([&] { connected = Connect(c, 4096); }));
  ASSERT_TRUE(connected);
  ASSERT_TRUE(Shortened());
  ASSERT_TRUE(RunWhilePumping([&] { c.Send(ManyRepliesLine(), 20000); }));
  ASSERT_TRUE(Until([&] {
    return Server.SessionCount() == 1 && Server.Sessions()[0]->PendingOutput() > 0 &&
           ServerSideTcpInfo(Server).tcpi_backoff > 0 && ServerSideTcpInfo(Server).tcpi_unacked == 0;
  })) << "the replies wait behind a closed window";
  ASSERT_EQ(Link->CutClient(), "");
  EXPECT_TRUE(Dropped());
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
