// The program sweeping end to end: the modules of the creation table, the
// main window with its sixteen channel windows, their traces and repaints,
// on sixteen simulated analyzers in fast mode (free-run synchronisation).
// Sixteen shown channels of 1001 points, with one trace each and with
// sixteen traces each; every analyzer measures every point of a pass, so a
// full sweep files 16 x 1001 x 16 readings. Reported as points per second,
// beside the engine alone on the same sixteen channels (no windows, no
// traces) in the same run, and as paints per channel per second.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdlib.h>

#include "app/AppModules.h"
#include "app/MainForm.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/qt/QtGuiThread.h"
#include "platform/qt/Timers.h"
#include "platform/usbsim/SimRig.h"
#include "BenchProgramSupport.h"

namespace {

constexpr int kAnalyzers = 16;
constexpr int kChannels = 16;
constexpr int kPoints = 1001;

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;

void SetGrid(TMultyRange* r) {
  r->BeginUpdate();
  r->SetPointCount(kPoints);
  r->SetStartFrequency(100);
  r->SetStopFrequency(1000);
  r->EndUpdate();
}

// The engine alone: the scanner with sixteen channel ranges as children.
void BM_EngineOnly(benchmark::State& state) {
  App();
  ovra::platform::InstallQtGuiPoster();
  ovra::platform::SetNamedLockFolder(TempFolder("/tmp/bench_engine_XXXXXX"));
  auto sim = std::make_shared<ovra::usbsim::TSimRig>();
  ovra::usbsim::InstallSimulator(sim);
  TDevice device;
  TSynthJasso jasso;
  TSynthKelmo kelmo;
  TSynthFenno fenno;
  TSynthHollin hollin;
  TSynthGorsa gorsa;
  TSynthIvrel ivrel;
  Device = &device;
  SynthJasso = &jasso;
  SynthKelmo = &kelmo;
  SynthFenno = &fenno;
  SynthHollin = &hollin;
  SynthGorsa = &gorsa;
  SynthIvrel = &ivrel;
  InstallChannelAdapters();
  device.AnalyzerCount = kAnalyzers;
  for (int d = 0; d < kAnalyzers; ++d) {
    ovra::usbsim::TSimAnalyzerSetup setup;
    setup.Serial = 1000 + static_cast<uint32_t>(d);
    sim->AddAnalyzer(d, setup);
    sim->SetKeepCommands(d, false);
  }
  int completed = 0;
  {
    auto scan = std::make_unique<TScanner>();
    scan->FSyncSource = 0;
    scan->ConnectNext();
    if (!scan->AllDevicesConnected()) std::abort();
    for (int c = 0; c < kChannels; ++c) {
      auto* r = TFObject::Create<TMultyRange>(scan.get());
      SetGrid(r);
      r->SetActive(true);
    }
    scan->BuildScanList();
    scan->OnSweepComplete = [&](TFObject*) { ++completed; };
    auto sweep = [&] {
      const int target = completed + 1;
      scan->PrepareScanItem(0);
      scan->StartSweep(0);
      PumpUntil([&] { return completed >= target; });
    };
    sweep();
    for (auto _ : state) sweep();
    scan.reset();
  }
  QCoreApplication::processEvents();
  ChannelServices = TChannelServices{};
  Device = nullptr;
  ovra::usbsim::InstallSimulator(nullptr);
  const double points = static_cast<double>(state.iterations()) * kChannels * kPoints * kAnalyzers;
  state.counters["points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineOnly)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole program, continuous sweeping, sixteen shown channels.
void BM_ProgramSweep(benchmark::State& state) {
  const int traces = static_cast<int>(state.range(0));
  App();
  const std::string folder = TempFolder("/tmp/bench_program_XXXXXX");
  ovra::platform::SetProgramFolder(folder);
  ovra::platform::SetNamedLockFolder(TempFolder("/tmp/bench_program_locks_XXXXXX"));
  ovra::platform::ForceDirectories(folder + "System");
  {
    FILE* f = std::fopen((folder + "System/Setup.dat").c_str(), "wb");
    if (!f) std::abort();
    std::fputs("[Common]\r\nModelIndex=0\r\nAnalyzerCount=16\r\n", f);
    std::fclose(f);
  }
  ChannelServices = TChannelServices{};
  EngineServices = TEngineServices{};
  int completed = 0;
  uint64_t paints = 0;
  double seconds = 0;
  {
    TApplicationModules modules;
    modules.CreateAll();
    for (int d = 0; d < kAnalyzers; ++d) modules.Rig()->SetKeepCommands(d, false);
    PumpUntil([] { return MainFrm->GetRangeView(15) != nullptr && MainFrm->FReady; });
    TScanner* s = GetScanner();
    s->SetTriggerMode(0);
    s->FSyncSource = 0;
    MainFrm->SetChannelLayout(11);
    MainFrm->SetViewMaximized(false);
    for (int c = 0; c < kChannels; ++c) {
      TRangeView* v = MainFrm->GetRangeView(c);
      SetGrid(v->GetRange());
      while (v->Traces().Count() < traces) v->Traces().AddMeasurement(0, 0, 0, 0);
    }
    auto chained = s->OnSweepComplete;
    s->OnSweepComplete = [&, chained](TFObject* sender) {
      ++completed;
      if (chained) chained(sender);
    };
    s->BuildScanList();
    if (s->FScanList.size() != kChannels) std::abort();
    s->SetTriggerMode(2);  // continuous: the main window starts every next sweep
    PumpUntil([&] { return completed >= 1; });
    auto paintCount = [] {
      uint64_t n = 0;
      for (int c = 0; c < kChannels; ++c) n += MainFrm->GetRangeView(c)->DrawingPlane()->PaintCount();
      return n;
    };
    const uint64_t paints0 = paintCount();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
      const int target = completed + 1;
      PumpUntil([&] { return completed >= target; });
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    paints = paintCount() - paints0;
    s->SetTriggerMode(0);
    modules.DestroyAll();
  }
  QCoreApplication::processEvents();
  ovra::platform::SetProgramFolder("");
  const double points = static_cast<double>(state.iterations()) * kChannels * kPoints * kAnalyzers;
  state.counters["points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsRate);
  state.counters["paints_per_channel_s"] = seconds > 0 ? static_cast<double>(paints) / kChannels / seconds : 0.0;
}
BENCHMARK(BM_ProgramSweep)->Arg(1)->Arg(16)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
