// Reading characterization data from the automatic calibration module:
// the one-port standards of two module ports and the thru between them
// from a 4-port module at 1601 points with temperature compensation, as a
// calibration does for one analyzer port pair. The module is the simulated
// one behind the USB driver layer; the event pump is the program's own (Qt
// event loop). Counters: vendor requests per pass, event pumps per pass
// and the share of the time spent pumping events.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKit.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/qt/QtEventPump.h"
#include "platform/usbsim/SimECal.h"
#include "platform/usbsim/SimRig.h"

namespace {

struct Bench {
  std::shared_ptr<ovra::usbsim::TSimRig> rig = std::make_shared<ovra::usbsim::TSimRig>();
  std::shared_ptr<ovra::usbsim::TSimECal> module;
  TCalKits kits{nullptr};
  TCalKit* kit = nullptr;
  std::unique_ptr<TECal> ecal;
  std::vector<double> f;
  double tc = 0.0;

  Bench() {
    ovra::usbsim::InstallSimulator(rig);
    ovra::usbsim::TSimECalSpec spec;
    spec.Type = 4;
    spec.Factory.Points = 1601;
    spec.Factory.StartHz = 1e6;
    spec.Factory.StopHz = 8.5e9;
    spec.Termo.Count = 201;
    module = ovra::usbsim::TSimECal::Plug(rig, 0, spec);
    module->SetTemperature(31.5);
    ecal = std::make_unique<TECal>();
    ecal->CheckDevice();
    kit = kits.AddECalKit("ECal", 50.0);
    TCharHeader h;
    ecal->ReadSelectedCharHeader(h);
    ecal->BuildCharFrequencies(h, f);
    tc = h.Temperature;
  }
};

void BM_ReadPairStandardsAndThru(benchmark::State& state) {
  Bench b;
  if (!b.ecal->IsConnected() || b.f.size() != 1601) {
    state.SkipWithError("module not connected");
    return;
  }
  int64_t pumpNs = 0, pumps = 0;
  ovra::platform::ScopedEventPump pump([&](uint32_t ms) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool got = ovra::platform::QtPumpEvents(ms);
    pumpNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    ++pumps;
    return got;
  });
  const uint64_t requests0 = b.module->RequestCount();
  int64_t totalNs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    int r = b.ecal->ReadPortStandards(b.kit, 1, b.tc, false, b.f);
    r |= b.ecal->ReadPortStandards(b.kit, 2, b.tc, true, b.f);
    r |= b.ecal->ReadThruStandard(b.kit, 16, b.tc, 1, 0, b.f);
    totalNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    if (r != 0) state.SkipWithError("a read failed or was not compensated");
    benchmark::DoNotOptimize(r);
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters["requests"] = static_cast<double>(b.module->RequestCount() - requests0) / passes;
  state.counters["pumps"] = static_cast<double>(pumps) / passes;
  state.counters["pump_share"] = totalNs ? static_cast<double>(pumpNs) / static_cast<double>(totalNs) : 0.0;
}
BENCHMARK(BM_ReadPairStandardsAndThru)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  char lockDir[] = "/tmp/ovra-bench-XXXXXX";
  if (mkdtemp(lockDir)) ovra::platform::SetNamedLockFolder(lockDir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
