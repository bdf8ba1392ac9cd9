// Trace data and segment tables over the remote interface, on the whole
// program (creation table, main window, channel windows) with one
// simulated analyzer, the sweep in hold.
//
// - FdatQuery/<format>: a client on another thread asks "CALC1:DATA:FDAT?"
//   for a trace of 16001 points (32002 values) over loopback and reads the
//   whole reply, in REAL (64-bit block), REAL32 (32-bit block) and ASCII,
//   requests back to back; the GUI thread serves them from its event loop.
//   The peers in the same run answer each request line with as many bytes
//   as the REAL block: a raw copy (a plain blocking socket server thread)
//   and a bare Qt server in the GUI thread's loop; "ratio_vs_raw_copy"
//   divides the times (the target for REAL is 2 or less).
//   FdatQueryInProcess: the same query on a session whose connection takes
//   every byte at once (handler, reply formatting and copies alone).
// - FdatBus: the same trace as the automation member FDATa of
//   CALCulate(1).SELected.DATA, read by a client on another thread through
//   a private session bus (dbus-daemon) and decoded to its doubles, beside
//   "CALC1:DATA:FDAT?" in REAL over the socket timed in the same run;
//   "ratio_vs_text_real" divides the times (the target is 2 or less).
//   The bus's own floor in the same run: as many bytes returned whole as
//   a plain byte array ("ay") by a plain object of this process through
//   the same daemon ("bytes_floor_ms", "ratio_vs_bytes_floor").
// - IdnInProgram: "*IDN?" round trips on the same socket, the floor of any
//   request's time.
// - SegmentData/<road>: a table of 201 segments of 11 points in segment
//   sweep: as one "SENS1:SEGM:DATA" through a session (parsing included),
//   in-process through the same step (the list handed over directly), and
//   setter by setter without an update around it, as the channel's setup
//   dialog edits; each reports the grid rebuilds (sweep restarts) it made.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchProgramStart.h"
#include "SCPI/DeviceFramework.h"
#include "SCPI/GpibDM.h"
#include "SCPI/RemoteChannelSteps.h"
#include "TLB/AutomationServer.h"
#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "../tests/SCPI/ScpiSessionSupport.h"
#include "../tests/SCPI/ScpiSocketClient.h"
#include "../tests/support/PrivateBus.h"

// An argument of an automation call on the bus: its type tag and value.
struct TBusArg {
  quint16 Vt = 0;
  QDBusVariant Value;
};
Q_DECLARE_METATYPE(TBusArg)

inline QDBusArgument& operator<<(QDBusArgument& a, const TBusArg& i) {
  a.beginStructure();
  a << i.Vt << i.Value;
  a.endStructure();
  return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, TBusArg& i) {
  a.beginStructure();
  a >> i.Vt >> i.Value;
  a.endStructure();
  return a;
}

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;
using Clock = std::chrono::steady_clock;

constexpr int kPoints = 16001;
// Requests one client thread sends back to back per timed iteration.
constexpr int kBatch = 20;

// The running program with its socket open, created once for the run.
struct TProgram {
  std::unique_ptr<TApplicationModules> Modules;
  uint16_t Port = 0;
  TMultyRange* Range = nullptr;
  int RangeChanges = 0;
};

TProgram& Program() {
  static TProgram* p = [] {
    auto* prog = new TProgram;
    auto started = bench_program::StartProgram({.Name = "bench_scpi_traces", .Install = InstallGpibModule});
    prog->Modules = std::move(started.Modules);
    GetScanner()->SetTriggerMode(0);
    TGPIB* gpib = GetGpib();
    gpib->SetSocketPort(0);
    gpib->SetSocketEnabled(true);
    if (!gpib->Server()) std::abort();
    prog->Port = gpib->Server()->ServerPort();
    prog->Range = MainFrm->GetRangeView(0)->GetRange();
    auto chained = prog->Range->OnRangeChange;
    prog->Range->OnRangeChange = [prog, chained](TFObject* sender) {
      ++prog->RangeChanges;
      if (chained) chained(sender);
    };
    return prog;
  }();
  return *p;
}

// Runs client on its own thread while the GUI thread serves, sleeping in
// its event loop between events as the program does; the client wakes it
// when done.
template <class Client>
void RunClient(Client&& client) {
  std::atomic<bool> finished{false};
  std::thread t([&] {
    client();
    finished = true;
    QMetaObject::invokeMethod(App(), [] {}, Qt::QueuedConnection);
  });
  while (!finished.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  t.join();
}

// --- Reading replies by size ----------------------------------------------------------------

bool ReadExactly(int fd, char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    const ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A definite-length block and its LF; the number of data bytes, 0 on error.
size_t ReadBlock(int fd, std::vector<char>& data) {
  char head[2];
  if (!ReadExactly(fd, head, 2) || head[0] != '#') return 0;
  const int digits = head[1] - '0';
  char count[10] = {};
  if (digits < 1 || digits > 9 || !ReadExactly(fd, count, static_cast<size_t>(digits))) return 0;
  const size_t n = std::strtoul(count, nullptr, 10);
  data.resize(n + 1);
  if (!ReadExactly(fd, data.data(), n + 1) || data[n] != '\n') return 0;
  return n;
}

// One text line (the ASCII reply); its length.
size_t ReadLineBytes(int fd, std::vector<char>& data) {
  data.clear();
  char chunk[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return 0;
    const ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
    if (r <= 0) return 0;
    data.insert(data.end(), chunk, chunk + r);
    if (chunk[r - 1] == '\n') return data.size();
  }
}

// --- The raw loopback peer ---------------------------------------------------------------------

// Answers every request line with a buffer of the given size.
class TRawServer {
 public:
  explicit TRawServer(size_t bytes) : FReply(bytes, 'x') {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 1) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
    FReply.back() = '\n';
    FThread = std::thread([this] { Serve(); });
  }
  ~TRawServer() {
    ::shutdown(FListen, SHUT_RDWR);
    ::close(FListen);
    FThread.join();
  }
  uint16_t Port = 0;

 private:
  void Serve() {
    const int fd = ::accept(FListen, nullptr, nullptr);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char c;
    for (;;) {
      const ssize_t r = ::recv(fd, &c, 1, 0);
      if (r <= 0) break;
      if (c != '\n') continue;
      size_t sent = 0;
      while (sent < FReply.size()) {
        const ssize_t n = ::send(fd, FReply.data() + sent, FReply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    }
    ::close(fd);
  }
  std::string FReply;
  int FListen = -1;
  std::thread FThread;
};

double RawCopySeconds(size_t bytes, int rounds) {
  TRawServer server(bytes);
  scpi_test::TSocketClient c;
  if (!c.Connect(server.Port)) return 0;
  std::vector<char> data(bytes);
  const auto t0 = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    if (!c.Send("FDAT?\n") || !ReadExactly(c.Fd(), data.data(), bytes)) return 0;
  }
  return std::chrono::duration<double>(Clock::now() - t0).count() / rounds;
}

// The same copy served by a bare Qt server in the GUI thread's event loop,
// as the program's server is: the loop's own share of the time.
double QtCopySeconds(size_t bytes, int rounds) {
  QTcpServer server;
  const QByteArray reply(static_cast<qsizetype>(bytes), 'x');
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      QObject::connect(s, &QTcpSocket::readyRead, s, [s, &reply] {
        for (char ch : s->readAll())
          if (ch == '\n') s->write(reply);
        s->flush();
      });
    }
  });
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  scpi_test::TSocketClient c;
  if (!c.Connect(server.serverPort())) return 0;
  std::vector<char> data(bytes);
  double seconds = 0;
  RunClient([&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      if (!c.Send("FDAT?\n") || !ReadExactly(c.Fd(), data.data(), bytes)) return;
    }
    seconds = std::chrono::duration<double>(Clock::now() - t0).count() / rounds;
  });
  return seconds;
}

// --- FDAT? -----------------------------------------------------------------------------------------

void BM_FdatQuery(benchmark::State& state) {
  static const char* kFormats[] = {"REAL", "REAL32", "ASCii"};
  const int format = static_cast<int>(state.range(0));
  TProgram& p = Program();
  p.Range->SetPointCount(kPoints);
  TMeasurement* trace = GetMeasureList(MainFrm->GetRangeView(0)->Traces())->GetActive();
  if (static_cast<int>(trace->DisplayData.size()) != kPoints) {
    state.SkipWithError("the trace has not the point count");
    return;
  }
  // Values of every magnitude, as a measured trace holds them.
  TComplexBuffer values(kPoints);
  for (int i = 0; i < kPoints; ++i) values[static_cast<size_t>(i)] = TComplex{-40.0 + 1e-3 * i, 0.0};
  trace->SetFormattedData(values);

  scpi_test::TSocketClient c;
  if (!c.Connect(p.Port)) {
    state.SkipWithError("no connection");
    return;
  }
  const std::string setup = std::string("FORM:DATA ") + kFormats[format] + ";:FORM:BORD NORM;*OPC?\n";
  RunClient([&] {
    std::string line;
    c.Send(setup);
    c.ReadLine(line);
  });

  std::vector<char> data;
  size_t bytes = 0;
  double total = 0;
  for (auto _ : state) {
    double seconds = 0;
    RunClient([&] {
      const auto t0 = Clock::now();
      for (int i = 0; i < kBatch; ++i) {
        c.Send("CALC1:DATA:FDAT?\n");
        bytes = format < 2 ? ReadBlock(c.Fd(), data) : ReadLineBytes(c.Fd(), data);
        if (bytes == 0) return;
      }
      seconds = std::chrono::duration<double>(Clock::now() - t0).count() / kBatch;
    });
    if (bytes == 0) {
      state.SkipWithError("no reply");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  // The peers, copying as many bytes as the REAL block, in the same run.
  const size_t realBlock = 2 * kPoints * 8 + 8 + 1;
  const double raw = RawCopySeconds(realBlock, 200);
  const double qt = QtCopySeconds(realBlock, 200);
  const double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
  state.counters["raw_copy_ms"] = raw * 1e3;
  state.counters["qt_loop_copy_ms"] = qt * 1e3;
  state.counters["ratio_vs_raw_copy"] = raw > 0 ? mean / raw : 0.0;
  state.counters["ratio_vs_qt_loop_copy"] = qt > 0 ? mean / qt : 0.0;
}
BENCHMARK(BM_FdatQuery)->ArgName("format")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same query in-process: a session on a connection that takes every
// byte at once (the handler, the reply's formatting and the session's
// copies, without the socket).
void BM_FdatQueryInProcess(benchmark::State& state) {
  static const char* kFormats[] = {"REAL", "REAL32", "ASCii"};
  const int format = static_cast<int>(state.range(0));
  TProgram& p = Program();
  p.Range->SetPointCount(kPoints);
  scpi_test::TClient client;
  client.Write(std::string("FORM:DATA ") + kFormats[format] + "\n");
  size_t bytes = 0;
  for (auto _ : state) {
    client.Connection.Sent.clear();
    client.Write("CALC1:DATA:FDAT?\n");
    bytes = client.Connection.Sent.size();
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FdatQueryInProcess)->ArgName("format")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// --- FDATa through the session bus ------------------------------------------------------------------

// Answers every call with the same bytes as one plain byte array.
class TBytesObject : public QDBusVirtualObject {
 public:
  QByteArray Bytes = QByteArray(2 * kPoints * 8, 'x');
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    c.send(m.createReply(QVariantList{Bytes}));
    return true;
  }
};

// A private session bus with the program's automation server on it, and a
// plain object returning bytes on a connection of its own.
struct TBusServer {
  ovra::test::ChildProcess Daemon;
  QString Address;
  ovra::tlb::TAutomationServer Server;
  TBytesObject Plain;
};

TBusServer* gBus = nullptr;

TBusServer* BusServer() {
  static TBusServer* b = [] () -> TBusServer* {
    auto* bus = new TBusServer;
    bus->Address = ovra::test::StartPrivateBus(bus->Daemon);
    if (bus->Address.isEmpty()) return nullptr;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus->Address.toUtf8());
    ovra::tlb::TAutomationServer::TOptions options;
    gBus = bus;
    if (!bus->Server.Initialize("bench_scpi_traces", options) || !bus->Server.Bus()) return nullptr;
    QDBusConnection plain = QDBusConnection::connectToBus(bus->Address, "bench-bytes");
    plain.registerVirtualObject("/bytes", &bus->Plain);
    plain.registerService("Bench.Bytes");
    return bus;
  }();
  return b;
}

// A blocking automation client on its own connection (any thread).
class TBusClient {
 public:
  explicit TBusClient(const QString& address)
      : FBus(QDBusConnection::connectToBus(address, "bench-bus-client")) {
    qDBusRegisterMetaType<TBusArg>();
    qDBusRegisterMetaType<QList<TBusArg>>();
  }
  ~TBusClient() { QDBusConnection::disconnectFromBus("bench-bus-client"); }
  QString Create() {
    QDBusMessage m = QDBusMessage::createMethodCall("Arvel.Application", "/", "Ovra.Automation.ClassFactory",
                                                    "CreateInstance");
    m << QString("Arvel.Application");
    const QDBusMessage r = FBus.call(m, QDBus::Block, 30000);
    return r.arguments().size() > 1 ? r.arguments().at(1).value<QDBusObjectPath>().path() : QString();
  }
  // A property get without arguments: its result's value.
  QVariant Get(const QString& path, const QString& name) {
    QDBusMessage m = QDBusMessage::createMethodCall("Arvel.Application", path, "Ovra.Automation.Object", "Invoke");
    m << name << 0 << QVariant::fromValue(quint16(2)) << QVariant::fromValue(QList<TBusArg>());
    const QDBusMessage r = FBus.call(m, QDBus::Block, 30000);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() < 2 || r.arguments().at(0).toInt() != 0)
      return {};
    const QDBusArgument item = r.arguments().at(1).value<QDBusArgument>();
    quint16 vt = 0;
    QDBusVariant value;
    item.beginStructure();
    item >> vt >> value;
    item.endStructure();
    return value.variant();
  }
  QString Child(const QString& path, const QString& name) { return Get(path, name).value<QDBusObjectPath>().path(); }
  // The plain byte array's length.
  size_t Bytes() {
    const QDBusMessage r =
        FBus.call(QDBusMessage::createMethodCall("Bench.Bytes", "/bytes", "Bench.Bytes", "Get"), QDBus::Block, 30000);
    return r.arguments().isEmpty() ? 0 : static_cast<size_t>(r.arguments().at(0).toByteArray().size());
  }
  // An array result decoded to its doubles.
  size_t Doubles(const QString& path, const QString& name, QList<double>& values) {
    const QVariant v = Get(path, name);
    if (!v.canConvert<QDBusArgument>()) return 0;
    const QDBusArgument a = v.value<QDBusArgument>();
    a.beginStructure();
    a.beginArray();
    while (!a.atEnd()) {
      int lower = 0;
      uint count = 0;
      a.beginStructure();
      a >> lower >> count;
      a.endStructure();
    }
    a.endArray();
    a >> values;
    a.endStructure();
    return static_cast<size_t>(values.size());
  }

 private:
  QDBusConnection FBus;
};

void BM_FdatBus(benchmark::State& state) {
  TProgram& p = Program();
  TBusServer* bus = BusServer();
  if (!bus) {
    state.SkipWithError("no session bus (dbus-daemon)");
    return;
  }
  p.Range->SetPointCount(kPoints);
  TMeasurement* trace = GetMeasureList(MainFrm->GetRangeView(0)->Traces())->GetActive();
  TComplexBuffer values(kPoints);
  for (int i = 0; i < kPoints; ++i) values[static_cast<size_t>(i)] = TComplex{-40.0 + 1e-3 * i, 0.0};
  trace->SetFormattedData(values);

  std::unique_ptr<TBusClient> client;
  QString data;
  RunClient([&] {
    client = std::make_unique<TBusClient>(bus->Address);
    const QString app = client->Create();
    const QString root = client->Child(app, "SCPI");
    data = client->Child(client->Child(client->Child(root, "CALCulate"), "SELected"), "DATA");
  });
  if (data.isEmpty()) {
    state.SkipWithError("no DATA object through the bus");
    return;
  }
  QList<double> got;
  double total = 0;
  for (auto _ : state) {
    double seconds = 0;
    RunClient([&] {
      const auto t0 = Clock::now();
      for (int i = 0; i < kBatch; ++i) {
        got.clear();
        if (client->Doubles(data, "FDATa", got) != 2 * kPoints) return;
      }
      seconds = std::chrono::duration<double>(Clock::now() - t0).count() / kBatch;
    });
    if (got.size() != 2 * kPoints) {
      state.SkipWithError("wrong array");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  // The text road in the same run: FDAT? in REAL over the socket.
  scpi_test::TSocketClient c;
  double text = 0;
  if (c.Connect(p.Port)) {
    RunClient([&] {
      std::string line;
      c.Send("FORM:DATA REAL;:FORM:BORD NORM;*OPC?\n");
      c.ReadLine(line);
      std::vector<char> block;
      const int rounds = 5 * kBatch;
      const auto t0 = Clock::now();
      for (int i = 0; i < rounds; ++i) {
        c.Send("CALC1:DATA:FDAT?\n");
        if (ReadBlock(c.Fd(), block) == 0) return;
      }
      text = std::chrono::duration<double>(Clock::now() - t0).count() / rounds;
    });
  }
  // The bus's floor in the same run: the same number of bytes whole.
  double floor = 0;
  RunClient([&] {
    const int rounds = 2 * kBatch;
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
      if (client->Bytes() != static_cast<size_t>(2 * kPoints * 8)) return;
    floor = std::chrono::duration<double>(Clock::now() - t0).count() / rounds;
  });
  RunClient([&] { client.reset(); });
  const double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kPoints * 8);
  state.counters["text_real_ms"] = text * 1e3;
  state.counters["ratio_vs_text_real"] = text > 0 ? mean / text : 0.0;
  state.counters["bytes_floor_ms"] = floor * 1e3;
  state.counters["ratio_vs_bytes_floor"] = floor > 0 ? mean / floor : 0.0;
}
BENCHMARK(BM_FdatBus)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The latency floor: "*IDN?" round trips on the same program and socket.
void BM_IdnInProgram(benchmark::State& state) {
  TProgram& p = Program();
  scpi_test::TSocketClient c;
  if (!c.Connect(p.Port)) return;
  for (auto _ : state) {
    double seconds = 0;
    RunClient([&] {
      std::string line;
      const auto t0 = Clock::now();
      for (int i = 0; i < kBatch; ++i) {
        c.Send("*IDN?\n");
        c.ReadLine(line);
      }
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    });
    state.SetIterationTime(seconds / kBatch);
  }
}
BENCHMARK(BM_IdnInProgram)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- SENS:SEGM:DATA ---------------------------------------------------------------------------------

std::vector<double> SegmentList(int segments, int points) {
  const double lo = GetDeviceMinFrequency(), hi = GetDeviceMaxFrequency();
  std::vector<double> list = {5, 0, 0, 0, 0, 0, double(segments)};
  for (int k = 0; k < segments; ++k) {
    list.push_back((lo + (hi - lo) * k / segments) * 1e6);
    list.push_back((lo + (hi - lo) * (k + 0.5) / segments) * 1e6);
    list.push_back(points);
  }
  return list;
}

std::string ListText(const std::vector<double>& v) {
  std::string out;
  char buf[32];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%.10G" : ",%.10G", x);
    out += buf;
  }
  return out;
}

// The dialog's way: each setter on its own, every one rebuilding in
// segment sweep.
void SetterBySetter(TMultyRange& r, const std::vector<double>& v) {
  const int n = static_cast<int>(v[6]);
  r.ResetSegments();
  for (int i = 0; i < n; ++i) {
    const double* rec = &v[static_cast<size_t>(7 + 3 * i)];
    if (i >= r.GetSegmentCount() && !r.InsertSegment(i - 1)) break;
    r.SetSegmentPoints(i, static_cast<int32_t>(rec[2]));
    r.SetSegmentStart(i, rec[0] * 1e-6);
    r.SetSegmentStop(i, rec[1] * 1e-6);
  }
}

void BM_SegmentData(benchmark::State& state) {
  const int road = static_cast<int>(state.range(0));
  TProgram& p = Program();
  TMultyRange& r = *p.Range;
  r.SetSweepMode(4);
  const std::vector<double> list = SegmentList(201, 11);
  const std::vector<double> other = SegmentList(201, 10);
  const std::string message = "SENS1:SEGM:DATA " + ListText(list) + "\n";
  const std::string otherMessage = "SENS1:SEGM:DATA " + ListText(other) + "\n";
  scpi_test::TClient client;
  int changes = 0;
  int64_t n = 0;
  for (auto _ : state) {
    // Alternate two tables so that every pass changes the channel.
    const bool odd = (n++ & 1) != 0;
    const int before = p.RangeChanges;
    switch (road) {
      case 0: client.Write(odd ? otherMessage : message); break;
      case 1: RemoteSteps::SegmentTableFromList(r, odd ? other : list); break;
      default: SetterBySetter(r, odd ? other : list); break;
    }
    changes += p.RangeChanges - before;
  }
  if (!client.Session->ErrorQueue().empty() || r.GetSegmentCount() != 201) state.SkipWithError("table not set");
  state.counters["rebuilds_per_table"] = static_cast<double>(changes) / static_cast<double>(state.iterations());
  state.counters["message_bytes"] = static_cast<double>(message.size());
}
BENCHMARK(BM_SegmentData)->ArgName("road")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The private bus ends with the run (its server object is left to the
  // process's end).
  if (gBus) {
    ovra::test::StopPrivateBus(gBus->Daemon);
  }
  return 0;
}
