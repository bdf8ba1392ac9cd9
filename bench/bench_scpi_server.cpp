// The SCPI socket server over loopback.
//
// - IdnRoundTrip/Server: one C++ client sends "*IDN?" and waits for its
//   reply, again and again (sequential round trips through a real session).
// - IdnRoundTrip/QtEcho: the same client against a bare Qt echo server that
//   answers each line with the identity text, timed in the same run (the
//   "ratio" counter of the server benchmark divides the two).
// - IdnRoundTrip/lxi: `lxi benchmark` in raw mode against the same server,
//   reported beside them when lxi-tools is installed.
// - Load: 32 clients at full rate plus one flooding client (pipelines
//   queries without waiting) and one never-reading client, for a bounded
//   time; every reply is checked, peak memory is reported against idle.
//
// The servers run in their own thread's event loop; the clients are plain
// blocking sockets.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SCPI/DeviceFramework.h"
#include "hardware/DeviceDM.h"
#include "../tests/SCPI/ScpiSocketClient.h"

namespace {

QCoreApplication* App() {
  static QCoreApplication* app = [] {
    static int argc = 1;
    static char name[] = "bench_scpi_server";
    static char* argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
  }();
  return app;
}

TDevice& DeviceModule() {
  static TDevice* d = [] {
    auto* dev = new TDevice();
    ::Device = dev;
    return dev;
  }();
  return *d;
}

// A server living in its own thread's event loop.
class TServerThread {
 public:
  // make: builds the server in the thread and returns its port.
  explicit TServerThread(std::function<uint16_t()> make, std::function<void()> destroy) {
    std::atomic<int> ready{0};
    FThread = QThread::create([this, make, destroy, &ready] {
      QEventLoop loop;
      FLoop = &loop;
      FPort = make();
      ready = 1;
      loop.exec();
      destroy();
    });
    FThread->start();
    while (!ready.load()) std::this_thread::yield();
  }
  ~TServerThread() {
    QMetaObject::invokeMethod(FLoop, "quit", Qt::QueuedConnection);
    FThread->wait();
    delete FThread;
  }
  uint16_t Port() const { return FPort; }

 private:
  QThread* FThread = nullptr;
  QEventLoop* FLoop = nullptr;
  uint16_t FPort = 0;
};

std::unique_ptr<TServerThread> StartScpiServer(TDeviceFramework*& out) {
  App();
  DeviceModule();
  auto holder = std::make_shared<std::unique_ptr<TDeviceFramework>>();
  auto t = std::make_unique<TServerThread>(
      [holder] {
        *holder = std::make_unique<TDeviceFramework>();
        (*holder)->Open(0);
        return (*holder)->ServerPort();
      },
      [holder] { holder->reset(); });
  out = holder->get();
  return t;
}

// The bare Qt peer: each line gets the identity text back.
std::unique_ptr<TServerThread> StartEchoServer() {
  App();
  const QByteArray reply = QByteArray::fromStdString(DeviceModule().IdentityString() + "\n");
  auto holder = std::make_shared<std::unique_ptr<QTcpServer>>();
  return std::make_unique<TServerThread>(
      [holder, reply] {
        *holder = std::make_unique<QTcpServer>();
        QTcpServer* server = holder->get();
        QObject::connect(server, &QTcpServer::newConnection, server, [server, reply] {
          while (QTcpSocket* s = server->nextPendingConnection()) {
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, reply] {
              const QByteArray in = s->readAll();
              for (char c : in)
                if (c == '\n') s->write(reply);
              s->flush();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
          }
        });
        server->listen(QHostAddress::LocalHost, 0);
        return server->serverPort();
      },
      [holder] { holder->reset(); });
}

double RoundTripsPerSecond(uint16_t port, int count) {
  scpi_test::TSocketClient c;
  if (!c.Connect(port)) return 0;
  std::string line;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    c.Send("*IDN?\n");
    if (!c.ReadLine(line)) return 0;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return count / s;
}

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

void BM_IdnRoundTrip_Server(benchmark::State& state) {
  TDeviceFramework* fw = nullptr;
  auto server = StartScpiServer(fw);
  auto echo = StartEchoServer();
  scpi_test::TSocketClient c;
  if (!c.Connect(server->Port())) {
    state.SkipWithError("no connection");
    return;
  }
  const std::string idn = DeviceModule().IdentityString();
  std::string line;
  for (auto _ : state) {
    c.Send("*IDN?\n");
    if (!c.ReadLine(line) || line != idn) {
      state.SkipWithError("lost or garbled reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // The peer in the same run, and the ratio of the two round-trip times.
  const double ours = RoundTripsPerSecond(server->Port(), 20000);
  const double peer = RoundTripsPerSecond(echo->Port(), 20000);
  state.counters["server_rt_per_s"] = ours;
  state.counters["qt_echo_rt_per_s"] = peer;
  state.counters["time_ratio_vs_echo"] = ours > 0 ? peer / ours : 0;
  // lxi-tools in raw mode against the same server.
  char cmd[160];
  std::snprintf(cmd, sizeof cmd, "lxi benchmark -r -a 127.0.0.1 -p %u -c 5000 2>/dev/null", server->Port());
  if (FILE* p = popen(cmd, "r")) {
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    const size_t at = out.find("Result:");
    if (at != std::string::npos) state.counters["lxi_raw_req_per_s"] = std::atof(out.c_str() + at + 7);
  }
}
BENCHMARK(BM_IdnRoundTrip_Server)->UseRealTime()->MinTime(1.0);

void BM_IdnRoundTrip_QtEcho(benchmark::State& state) {
  auto echo = StartEchoServer();
  scpi_test::TSocketClient c;
  if (!c.Connect(echo->Port())) {
    state.SkipWithError("no connection");
    return;
  }
  std::string line;
  for (auto _ : state) {
    c.Send("*IDN?\n");
    if (!c.ReadLine(line)) {
      state.SkipWithError("lost reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdnRoundTrip_QtEcho)->UseRealTime()->MinTime(1.0);

// 32 clients at full rate, with (argument 1) or without (0) one flooder and
// one never-reader, for a bounded time. Fails on a lost or garbled reply.
void BM_Load(benchmark::State& state) {
  const bool hostile = state.range(0) != 0;
  constexpr int kClients = 32;
  const auto duration = std::chrono::milliseconds(2000);
  TDeviceFramework* fw = nullptr;
  auto server = StartScpiServer(fw);
  const uint16_t port = server->Port();
  const std::string idn = DeviceModule().IdentityString();
  const double single = RoundTripsPerSecond(port, 5000);
  const long idleKb = RssKb();
  for (auto _ : state) {
    std::atomic<bool> stop{false}, bad{false};
    std::vector<long> counts(kClients, 0);
    std::atomic<long> peakKb{idleKb};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
      threads.emplace_back([&, i] {
        scpi_test::TSocketClient c;
        if (!c.Connect(port)) {
          bad = true;
          return;
        }
        std::string line;
        while (!stop.load(std::memory_order_relaxed)) {
          if (!c.Send("*IDN?\n") || !c.ReadLine(line) || line != idn) {
            bad = true;
            return;
          }
          ++counts[static_cast<size_t>(i)];
        }
      });
    // The flooder pipelines 256 queries at a time and then reads them.
    long flooded = 0;
    if (hostile) threads.emplace_back([&] {
      scpi_test::TSocketClient c;
      if (!c.Connect(port)) return;
      std::string burst;
      for (int k = 0; k < 256; ++k) burst += "*IDN?\n";
      std::string line;
      while (!stop.load(std::memory_order_relaxed)) {
        if (!c.Send(burst)) break;
        for (int k = 0; k < 256; ++k)
          if (!c.ReadLine(line) || line != idn) {
            bad = true;
            return;
          }
        flooded += 256;
      }
    });
    // The never-reader sends until TCP stops taking its queries.
    scpi_test::TSocketClient never;
    if (hostile) never.Connect(port, true, 4096);
    if (hostile) threads.emplace_back([&] {
      std::string burst;
      for (int k = 0; k < 1024; ++k) burst += "*IDN?\n";
      while (!stop.load(std::memory_order_relaxed) && never.Send(burst, 200)) {
      }
    });
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < duration) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      peakKb = std::max(peakKb.load(), RssKb());
    }
    stop = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long total = 0, least = counts[0];
    for (long n : counts) {
      total += n;
      least = std::min(least, n);
    }
    const double mean = static_cast<double>(total) / kClients;
    state.counters["aggregate_rt_per_s"] = total / seconds;
    state.counters["single_client_rt_per_s"] = single;
    state.counters["least_client_vs_mean"] = mean > 0 ? least / mean : 0;
    state.counters["flooder_replies"] = static_cast<double>(flooded);
    // Everything the server answered, the flooder's pipelined replies too.
    state.counters["all_replies_per_s"] = (static_cast<double>(total) + static_cast<double>(flooded)) / seconds;
    state.counters["idle_rss_kb"] = static_cast<double>(idleKb);
    state.counters["peak_rss_kb"] = static_cast<double>(peakKb.load());
    if (bad) state.SkipWithError("lost or garbled reply");
  }
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
