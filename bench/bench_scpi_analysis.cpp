// Marker search and limit reports through the SCPI socket of the running
// program (one simulated analyzer, channel 1 of 16001 points swept once,
// then held), each timed beside its peer in the same run over loopback:
//
// - MarkerSearchVsIdn: round trips of "CALC1:MARK1:FUNC:EXEC;:CALC1:MARK1:Y?"
//   (a maximum search over 16001 points and the read-out) against "*IDN?";
//   the counter "time_ratio" is the search's round-trip time over the
//   identity's (the search must add little).
// - LimitReportVsFdat: "CALC1:LIM:REP:ALL?" (4 x 16001 = 64,004 values,
//   ASCII) against "CALC1:DATA:FDAT?" in ASCII (2 x 16001 = 32,002 values);
//   "time_ratio_per_value" compares the two per value sent.
//
// The program runs on this thread's event loop; one blocking client drives
// it from a worker thread.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/SCPI/ScpiSocketClient.h"
#include "BenchProgramStart.h"
#include "SCPI/DeviceFramework.h"
#include "SCPI/GpibDM.h"
#include "SCPI/TraceRemoteSteps.h"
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

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;
using scpi_test::RunWhilePumping;
using scpi_test::TSocketClient;

constexpr int32_t kPoints = 16001;
using TClock = std::chrono::steady_clock;

// The program with its socket on, channel 1 swept once at 16001 points and
// held, and one connected client.
struct TProgram {
  std::unique_ptr<TApplicationModules> Modules;
  TSocketClient Client;
};

TProgram* Started = nullptr;

TProgram& Program() {
  if (!Started) Started = [] {
    auto* p = new TProgram;
    auto started = bench_program::StartProgram({.Name = "bench_scpi_analysis", .Setup = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=1\r\n", .Install = InstallGpibModule});
    p->Modules = std::move(started.Modules);
    TScanner* s = GetScanner();
    int completed = 0;
    auto chained = s->OnSweepComplete;
    s->OnSweepComplete = [&completed, chained](TFObject* sender) {
      ++completed;
      if (chained) chained(sender);
    };
    s->SetTriggerMode(0);
    TRangeView* view = MainFrm->GetRangeView(0);
    view->GetRange()->SetPointCount(kPoints);
    if (view->GetRange()->Count() != kPoints) std::abort();
    s->SetTriggerMode(1);  // one sweep, then hold
    PumpUntil([&] { return completed >= 1 && s->GetSweepState() == 0; });
    s->OnSweepComplete = chained;
    // A limit table over the whole trace: an upper limit on the first half,
    // a lower one on the second.
    TMeasurement* trace = GetMeasureList(view->Traces())->GetActive();
    const double lo = trace->StimulusToRemote(trace->GetStimulus(0));
    const double hi = trace->StimulusToRemote(trace->GetStimulus(kPoints - 1));
    const double mid = (lo + hi) / 2;
    if (TraceRemote::LimitTableFromArray(*trace, std::vector<double>{2, 1, lo, mid, -5, -5, 2, mid, hi, -30, -30}) != 0)
      std::abort();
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

// Seconds for n round trips of one message answered by one line; aborts on
// a wrong reply.
double RoundTrips(TSocketClient& c, const std::string& message, int n, size_t minLength) {
  const std::string line = message + "\n";
  const auto t0 = TClock::now();
  std::string reply;
  for (int i = 0; i < n; ++i) {
    if (!c.Send(line) || !c.ReadLine(reply, 60000) || reply.size() < minLength) std::abort();
  }
  return std::chrono::duration<double>(TClock::now() - t0).count();
}

void BM_MarkerSearchVsIdn(benchmark::State& state) {
  TProgram& p = Program();
  constexpr int kTrips = 50;
  RunWhilePumping([&] {
    if (p.Client.Query("CALC1:MARK1 ON;:CALC1:MARK1:FUNC:TYPE MAX;:SYST:ERR?") != "0, No error") std::abort();
  });
  double idn = 0, search = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    RunWhilePumping([&] {
      a = RoundTrips(p.Client, "*IDN?", kTrips, 3);
      b = RoundTrips(p.Client, "CALC1:MARK1:FUNC:EXEC;:CALC1:MARK1:Y?", kTrips, 20);
    });
    idn += a;
    search += b;
    state.SetIterationTime(a + b);
  }
  const double trips = static_cast<double>(state.iterations()) * kTrips;
  state.counters["idn_rt_per_s"] = idn > 0 ? trips / idn : 0;
  state.counters["search_rt_per_s"] = search > 0 ? trips / search : 0;
  state.counters["time_ratio"] = idn > 0 ? search / idn : 0;
}
BENCHMARK(BM_MarkerSearchVsIdn)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LimitReportVsFdat(benchmark::State& state) {
  TProgram& p = Program();
  constexpr int kTrips = 5;
  RunWhilePumping([&] {
    if (p.Client.Query("FORM:DATA ASC;:SYST:ERR?") != "0, No error") std::abort();
  });
  double fdat = 0, report = 0;
  for (auto _ : state) {
    double a = 0, b = 0;
    RunWhilePumping([&] {
      a = RoundTrips(p.Client, "CALC1:DATA:FDAT?", kTrips, 2 * kPoints * 16);
      b = RoundTrips(p.Client, "CALC1:LIM:REP:ALL?", kTrips, 4 * kPoints * 16);
    });
    fdat += a;
    report += b;
    state.SetIterationTime(a + b);
  }
  const double trips = static_cast<double>(state.iterations()) * kTrips;
  state.counters["fdat_ms"] = fdat / trips * 1e3;
  state.counters["report_all_ms"] = report / trips * 1e3;
  state.counters["time_ratio_per_value"] = fdat > 0 ? (report / (4.0 * kPoints)) / (fdat / (2.0 * kPoints)) : 0;
}
BENCHMARK(BM_LimitReportVsFdat)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Shutdown();
  benchmark::Shutdown();
  return 0;
}
