// Files through the SCPI socket of the running program, each timed beside
// its peer in the same run over loopback:
//
// - TransferVsRawCopy: "MMEM:TRAN?" of a 19 MiB file (a #8 block of its
//   bytes) against a plain loopback server of this program that reads the
//   same file and sends its bytes on request; "time_ratio" is the transfer's
//   time over the plain copy's (target: at most 2).
// - StateOverScpiVsInProcess: the state of sixteen channels of sixteen
//   traces (16001 points, save type "All") saved with "MMEM:STOR" and loaded
//   with "MMEM:LOAD" by a client, each answered by "*OPC?", against
//   TMainFrm::SaveState and LoadState called in the program; "time_ratio"
//   is the remote save and load over the in-process ones (target: at most
//   1.2).
//
// The program runs on this thread's event loop; a blocking client drives it
// from a worker thread. The sweep is held so that only the file work counts.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "../tests/SCPI/ScpiSocketClient.h"
#include "BenchProgramStart.h"
#include "SCPI/DeviceFramework.h"
#include "SCPI/GpibDM.h"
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
#include "platform/SafeFile.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;
using scpi_test::RunWhilePumping;
using scpi_test::TSocketClient;

using TClock = std::chrono::steady_clock;
constexpr size_t kFileBytes = 19u << 20;

double Seconds(TClock::time_point t0) { return std::chrono::duration<double>(TClock::now() - t0).count(); }

// Exactly n bytes from a socket; false when the peer closes first.
bool ReadExactly(int fd, char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::recv(fd, out + got, n - got, 0);
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

// The plain peer: on every request line it reads the file and sends its
// bytes, as a server without any protocol would.
class TRawFileServer {
 public:
  explicit TRawFileServer(std::string path) : FPath(std::move(path)) {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 1) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TRawFileServer() {
    ::shutdown(FListen, SHUT_RDWR);
    ::close(FListen);
    FThread.join();
  }
  uint16_t Port() const { return FPort; }

 private:
  void Serve() {
    const int fd = ::accept(FListen, nullptr, nullptr);
    if (fd < 0) return;
    char c = 0;
    std::string bytes;
    while (::recv(fd, &c, 1, 0) == 1) {
      if (c != '\n') continue;
      if (!ovra::platform::ReadWholeFile(FPath, bytes)) break;
      size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t k = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k <= 0) break;
        sent += static_cast<size_t>(k);
      }
    }
    ::close(fd);
  }
  std::string FPath;
  int FListen = -1;
  uint16_t FPort = 0;
  std::thread FThread;
};

struct TProgram {
  std::string Folder;
  std::unique_ptr<TApplicationModules> Modules;
  TSocketClient Client;
};

TProgram* Started = nullptr;

TProgram& Program() {
  if (!Started) Started = [] {
    auto* p = new TProgram;
    auto started = bench_program::StartProgram({.Name = "bench_scpi_files", .Setup = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=1\r\n", .Install = InstallGpibModule, .Window = 15});
    p->Modules = std::move(started.Modules);
    p->Folder = started.Folder;
    GetScanner()->SetTriggerMode(0);
    MainFrm->MemoryUsage = [] { return uint64_t{0}; };
    MainFrm->SetChannelLayout(11);
    MainFrm->SaveType = 3;
    for (int i = 0; i < 16; ++i) {
      TRangeView* v = MainFrm->GetRangeView(i);
      v->GetRange()->SetPointCount(16001);
      while (v->Traces().Count() < 16) v->Traces().AddMeasurement(0, 0, 0, v->Traces().Count() % 8);
      TMeasureList* l = GetMeasureList(v->Traces());
      for (int k = 0; k < l->Count(); ++k) {
        TMeasurement* t = l->GetItem(k);
        t->DisplayData.resize(16001);
        for (size_t pt = 0; pt < t->DisplayData.size(); ++pt)
          t->DisplayData[pt] = TComplex{-40.0 + 1e-3 * static_cast<double>(pt) * (k + 1), 0.25 * k - 1.0};
      }
    }
    GetScanner()->StopSweep();
    std::string bytes(kFileBytes, '\0');
    uint32_t x = 12345;
    for (char& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<char>(x >> 24);
    }
    if (!ovra::platform::WriteFileAtomic(p->Folder + "big.bin", bytes)) std::abort();
    TGPIB* gpib = GetGpib();
    gpib->SetSocketPort(0);
    gpib->SetSocketEnabled(true);
    if (!gpib->IsSocketEnabled()) std::abort();
    const uint16_t port = gpib->Server()->ServerPort();
    bool connected = false;
    RunWhilePumping([&] { connected = p->Client.Connect(port); });
    if (!connected) std::abort();
    return p;
  }();
  return *Started;
}

void Shutdown() {
  if (!Started) return;
  Started->Client.Close();
  QCoreApplication::processEvents();
  Started->Modules->DestroyAll();
  QCoreApplication::processEvents();
  ovra::platform::SetProgramFolder("");
}

void BM_TransferVsRawCopy(benchmark::State& state) {
  TProgram& p = Program();
  TRawFileServer raw(p.Folder + "big.bin");
  TSocketClient peer;
  if (!peer.Connect(raw.Port())) std::abort();
  std::string buffer(kFileBytes + 16, '\0');
  double transfer = 0, plain = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    RunWhilePumping([&] {
      auto t0 = TClock::now();
      if (!p.Client.Send("MMEM:TRAN? 'big.bin'\n") || !ReadExactly(p.Client.Fd(), buffer.data(), 10)) std::abort();
      char header[16];
      std::snprintf(header, sizeof header, "#8%08zu", kFileBytes);
      if (buffer.compare(0, 10, header) != 0) std::abort();
      if (!ReadExactly(p.Client.Fd(), buffer.data(), kFileBytes + 1) || buffer[kFileBytes] != '\n') std::abort();
      a = Seconds(t0);
      t0 = TClock::now();
      if (!peer.Send("GET\n") || !ReadExactly(peer.Fd(), buffer.data(), kFileBytes)) std::abort();
      b = Seconds(t0);
    });
    transfer += a;
    plain += b;
    state.SetIterationTime(a + b);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["transfer_ms"] = transfer / n * 1e3;
  state.counters["raw_copy_ms"] = plain / n * 1e3;
  state.counters["transfer_MiB_per_s"] = transfer > 0 ? n * 19 / transfer : 0;
  state.counters["time_ratio"] = plain > 0 ? transfer / plain : 0;
}
BENCHMARK(BM_TransferVsRawCopy)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Lets the program finish what a load left to the event loop (repaints of
// the rebuilt channels), so that neither road pays for the other's.
void Settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Seconds of one message answered by "1" through the socket.
double Remote(TProgram& p, const std::string& message) {
  double t = 0;
  RunWhilePumping([&] {
    const auto t0 = TClock::now();
    if (p.Client.Query(message + ";*OPC?", 600000) != "1") std::abort();
    t = Seconds(t0);
  });
  return t;
}

template <class Fn>
double InProcess(Fn&& fn) {
  const auto t0 = TClock::now();
  fn();
  return Seconds(t0);
}

void BM_StateOverScpiVsInProcess(benchmark::State& state) {
  TProgram& p = Program();
  double remoteSave = 0, remoteLoad = 0, localSave = 0, localLoad = 0;
  // The first save and load of the process pay for memory and files made
  // once; neither road is timed with them.
  Remote(p, "MMEM:STOR 'remote';:MMEM:LOAD 'remote'");
  MainFrm->SaveState("local");
  MainFrm->LoadState("local");
  bool remoteFirst = true;
  for (auto _ : state) {
    // Each road goes first every other time: a save right after a load pays
    // for what the load left behind.
    double t[4];
    auto save = [&] {
      Settle();
      t[0] = Remote(p, "MMEM:STOR 'remote'");
    };
    auto saveHere = [&] {
      Settle();
      t[1] = InProcess([] { MainFrm->SaveState("local"); });
    };
    auto load = [&] {
      Settle();
      t[2] = Remote(p, "MMEM:LOAD 'remote'");
    };
    auto loadHere = [&] {
      Settle();
      t[3] = InProcess([] { MainFrm->LoadState("local"); });
    };
    if (remoteFirst) {
      save();
      saveHere();
      load();
      loadHere();
    } else {
      saveHere();
      save();
      loadHere();
      load();
    }
    remoteFirst = !remoteFirst;
    remoteSave += t[0];
    localSave += t[1];
    remoteLoad += t[2];
    localLoad += t[3];
    state.SetIterationTime(t[0] + t[1] + t[2] + t[3]);
  }
  RunWhilePumping([&] {
    if (p.Client.Query("SYST:ERR?") != "0, No error") std::abort();
  });
  const double n = static_cast<double>(state.iterations());
  state.counters["scpi_save_ms"] = remoteSave / n * 1e3;
  state.counters["scpi_load_ms"] = remoteLoad / n * 1e3;
  state.counters["inproc_save_ms"] = localSave / n * 1e3;
  state.counters["inproc_load_ms"] = localLoad / n * 1e3;
  std::string bytes;
  ovra::platform::ReadWholeFile(p.Folder + "State/remote.cfg", bytes);
  state.counters["state_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  const double local = localSave + localLoad;
  state.counters["time_ratio"] = local > 0 ? (remoteSave + remoteLoad) / local : 0;
}
BENCHMARK(BM_StateOverScpiVsInProcess)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Shutdown();
  benchmark::Shutdown();
  return 0;
}
