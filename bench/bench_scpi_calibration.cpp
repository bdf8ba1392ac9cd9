// A full two-port calibration (SOLT1 of both ports and the THRU of both
// directions, then SAVE) at 16001 points on the whole program with two
// simulated analyzers in fast mode, the sweep in hold.
//
// - FullTwoPort/road:0: driven over SCPI on loopback by a client thread,
//   one "...;*OPC?" round trip per step (the standards are swapped on the
//   rig between steps, as at the bench), the GUI thread serving from its
//   event loop and measuring inside the wait form.
// - FullTwoPort/road:1: the same steps in-process: the collection method
//   and SAVE through the steps the text handlers take, each standard
//   through TCalibrator::Calibrate.
// Each reports its wall time and the process's CPU time per calibration;
// road 0 also runs road 1 once per iteration and reports both ratios
// (targets: 1.2 or less, so the waits must not spin).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "BenchProgramStart.h"
#include "SCPI/DeviceFramework.h"
#include "SCPI/GpibDM.h"
#include "SCPI/RemoteCalibrationSteps.h"
#include "app/AppModules.h"
#include "app/MainForm.h"
#include "calibration/CalibratorDM.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "engine/EngineServices.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimRig.h"
#include "../tests/SCPI/ScpiSocketClient.h"

namespace {

using bench_program::App;
using bench_program::PumpUntil;
using bench_program::TempFolder;
using Clock = std::chrono::steady_clock;
namespace usbsim = ovra::usbsim;

constexpr int kPoints = 16001;

struct TProgram {
  std::unique_ptr<TApplicationModules> Modules;
  std::shared_ptr<usbsim::TSimRig> Rig;
  uint16_t Port = 0;
  TCalibr* Store = nullptr;
};

TProgram& Program() {
  static TProgram* p = [] {
    auto* prog = new TProgram;
    auto started = bench_program::StartProgram({.Name = "bench_scpi_calibration", .Setup = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n", .Install = InstallGpibModule});
    prog->Modules = std::move(started.Modules);
    prog->Rig = prog->Modules->Rig();
    if (!prog->Rig) std::abort();
    prog->Rig->SetSpeed(usbsim::TSimSpeed::Fast);
    GetScanner()->SetTriggerMode(0);
    TRangeView* view = MainFrm->GetRangeView(0);
    view->GetRange()->SetPointCount(kPoints);
    if (view->GetRange()->Count() != kPoints) std::abort();
    prog->Store = view->GetCalibr();
    TGPIB* gpib = GetGpib();
    gpib->SetSocketPort(0);
    gpib->SetSocketEnabled(true);
    if (!gpib->Server()) std::abort();
    prog->Port = gpib->Server()->ServerPort();
    return prog;
  }();
  return *p;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One step of the calibration: the termination of each port (null: left
// as it is), whether the ports are joined by a thru, and what is measured.
struct TStep {
  std::shared_ptr<const usbsim::ISimOnePort> Dut;
  int Port;  // 1..2, or 0 for the thru steps
  bool Join;
  const char* Command;  // over SCPI
  int32_t Standard, Receiver, Source;  // in-process (indexes)
};

const std::vector<TStep>& Steps() {
  static const std::vector<TStep> steps = {
      {usbsim::SimShort(), 1, false, "SENS1:CORR:COLL:ACQ:SHOR 1", kStdShort, 0, 0},
      {usbsim::SimOpen(), 1, false, "SENS1:CORR:COLL:ACQ:OPEN 1", kStdOpen, 0, 0},
      {usbsim::SimLoad(), 1, false, "SENS1:CORR:COLL:ACQ:LOAD 1", kStdLoad, 0, 0},
      {usbsim::SimShort(), 2, false, "SENS1:CORR:COLL:ACQ:SHOR 2", kStdShort, 1, 1},
      {usbsim::SimOpen(), 2, false, "SENS1:CORR:COLL:ACQ:OPEN 2", kStdOpen, 1, 1},
      {usbsim::SimLoad(), 2, false, "SENS1:CORR:COLL:ACQ:LOAD 2", kStdLoad, 1, 1},
      {nullptr, 0, true, "SENS1:CORR:COLL:ACQ:THRU 2,1", kStdThru, 1, 0},
      {nullptr, 0, true, "SENS1:CORR:COLL:ACQ:THRU 1,2", kStdThru, 0, 1},
  };
  return steps;
}

// Sets the rig up for a step (thread-safe calls of the rig).
void PrepareRig(TProgram& p, const TStep& s) {
  if (s.Join) {
    p.Rig->ConnectTwoPort(0, 1, std::make_shared<usbsim::TSimThru>(0.0, 0.0));
  } else {
    p.Rig->DisconnectPort(0);
    p.Rig->DisconnectPort(1);
    p.Rig->SetDut(s.Port - 1, s.Dut);
  }
}

bool Calibrated(const TProgram& p) {
  return p.Store->CalType[0][1] == kCalF2ST && p.Store->CalType[1][0] == kCalF2ST &&
         p.Store->CalType[0][0] == kCalSOLT1 && p.Store->CalType[1][1] == kCalSOLT1;
}

void Reset(TProgram& p) {
  RemoteSteps::ClearChannelCalibration(0);
  for (int k = 0; k < kCalStandards; ++k)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) p.Store->ReleaseStandardData(i, j);
}

// The calibration in-process; false when a step failed.
bool InProcess(TProgram& p) {
  RemoteSteps::SelectCollectMethod(*p.Store, RemoteSteps::TMethodSelection::FullTwoPort, 1, 0);
  for (const TStep& s : Steps()) {
    PrepareRig(p, s);
    if (!Calibrator->Calibrate(0, s.Standard, s.Receiver, s.Source, true)) return false;
  }
  p.Rig->DisconnectPort(0);
  p.Rig->DisconnectPort(1);
  std::string message;
  return RemoteSteps::SaveCollection(*p.Store, message) == 0 && Calibrated(p);
}

// The calibration over SCPI from a client thread while the GUI thread
// serves; false when a step failed.
bool OverScpi(TProgram& p, scpi_test::TSocketClient& c) {
  std::atomic<bool> finished{false};
  bool ok = true;
  std::thread t([&] {
    std::string line;
    auto step = [&](const std::string& command) {
      return c.Send(command + ";*OPC?\n") && c.ReadLine(line, 120000) && line == "1";
    };
    ok = step("SENS1:CORR:COLL:METH:SOLT2 1,2");
    for (const TStep& s : Steps()) {
      if (!ok) break;
      PrepareRig(p, s);
      ok = step(s.Command);
    }
    p.Rig->DisconnectPort(0);
    p.Rig->DisconnectPort(1);
    ok = ok && step("SENS1:CORR:COLL:SAVE") && c.Send("SYST:ERR?\n") && c.ReadLine(line, 10000) &&
         line.rfind("0,", 0) == 0;
    finished = true;
    QMetaObject::invokeMethod(App(), [] {}, Qt::QueuedConnection);
  });
  while (!finished.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  t.join();
  return ok && Calibrated(p);
}

void BM_FullTwoPort(benchmark::State& state) {
  const bool inProcess = state.range(0) == 1;
  TProgram& p = Program();
  scpi_test::TSocketClient c;
  if (!inProcess && !c.Connect(p.Port)) {
    state.SkipWithError("no connection");
    return;
  }
  double wall = 0, cpu = 0, peerWall = 0, peerCpu = 0;
  for (auto _ : state) {
    Reset(p);
    const auto t0 = Clock::now();
    const double c0 = CpuSeconds();
    const bool ok = inProcess ? InProcess(p) : OverScpi(p, c);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    cpu += CpuSeconds() - c0;
    wall += seconds;
    if (!ok) {
      state.SkipWithError("the calibration did not complete");
      return;
    }
    state.SetIterationTime(seconds);
    if (!inProcess) {
      // The peer in the same run, right after.
      Reset(p);
      const auto u0 = Clock::now();
      const double d0 = CpuSeconds();
      if (!InProcess(p)) {
        state.SkipWithError("the in-process calibration did not complete");
        return;
      }
      peerWall += std::chrono::duration<double>(Clock::now() - u0).count();
      peerCpu += CpuSeconds() - d0;
    }
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["wall_ms"] = wall / n * 1e3;
  state.counters["cpu_ms"] = cpu / n * 1e3;
  if (!inProcess) {
    state.counters["inprocess_wall_ms"] = peerWall / n * 1e3;
    state.counters["inprocess_cpu_ms"] = peerCpu / n * 1e3;
    state.counters["wall_ratio"] = peerWall > 0 ? wall / peerWall : 0.0;
    state.counters["cpu_ratio"] = peerCpu > 0 ? cpu / peerCpu : 0.0;
  }
}
BENCHMARK(BM_FullTwoPort)->ArgName("road")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
