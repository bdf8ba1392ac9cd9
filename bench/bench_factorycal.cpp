// The factory calibration and the power tables:
//   BM_ReadLargestFactoryImage: the largest image a model may carry (end
//     limit 0xF7FFF, 248 memory requests of 4096 bytes) read, checked and
//     filed for one slot, through the engine and the simulated analyzer
//     (fast mode). Target: under 3 ms of host time.
//   BM_LevelCodes/<model>: the calibrated level code of 16001 points for
//     each of 16 slots, from each slot's power table. Target: under 5 ms
//     (Gorsa, which tries 64 section combinations per point: 10 ms), and no
//     allocation (counter "allocations" per iteration).
// No peer program reads these images or tables.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdlib.h>

#include "calibration/CalibratorDM.h"
#include "channel/ChannelServices.h"
#include "engine/ScannerUnit.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "hardware/ScannerDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/qt/QtGuiThread.h"
#include "platform/usbsim/SimFactoryImage.h"
#include "platform/usbsim/SimRig.h"
#include "BenchSimSupport.h"

// Every allocation of the program counted, to show the level codes make none.
namespace {
std::atomic<uint64_t> gAllocations{0};
}
void* operator new(size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using bench_sim::App;

// One Estrel analyzer carrying the largest image, connected to the engine,
// with the calibration module installed.
struct ImageRig {
  ovra::platform::FakeClock clock{1000000000};
  ovra::platform::ScopedClock clockScope{&clock};
  std::shared_ptr<ovra::usbsim::TSimRig> sim = std::make_shared<ovra::usbsim::TSimRig>();
  TDevice device;
  TSynthJasso jasso;
  TSynthKelmo kelmo;
  TSynthFenno fenno;
  TSynthHollin hollin;
  TSynthGorsa gorsa;
  TSynthIvrel ivrel;
  TScannerModule module;
  std::unique_ptr<TScanner> scan;
  std::unique_ptr<TCalibrator> cal;
  ovra::usbsim::TSimFactoryImage image;

  ImageRig() {
    App();
    ovra::platform::InstallQtGuiPoster();
    char folder[] = "/tmp/bench_factorycal_XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    ovra::platform::SetNamedLockFolder(folder);
    ovra::usbsim::InstallSimulator(sim);
    Device = &device;
    SynthJasso = &jasso;
    SynthKelmo = &kelmo;
    SynthFenno = &fenno;
    SynthHollin = &hollin;
    SynthGorsa = &gorsa;
    SynthIvrel = &ivrel;
    InstallChannelAdapters();
    device.ModelIndex = 9;
    device.AnalyzerCount = 1;
    ovra::usbsim::TSimAnalyzerSetup setup;
    setup.Model = 9;
    setup.Serial = 1234;
    setup.FactoryImage = false;
    sim->AddAnalyzer(0, setup);
    sim->SetKeepCommands(0, false);
    ovra::usbsim::TSimFactoryImageSpec spec;
    spec.Model = 9;
    spec.Points = 3400;  // about the largest grid the image holds with its table
    spec.EndAddress = 0xF7FFF;
    image = ovra::usbsim::MakeSimFactoryImage(spec);
    if (image.End() != 0xF7FFF) std::abort();
    sim->WriteFactoryImage(0, image);
    scan = std::make_unique<TScanner>();
    module.Scanner = scan.get();
    ScannerModule = &module;
    cal = std::make_unique<TCalibrator>();
    scan->ConnectNext();
    if (!scan->AllDevicesConnected() || cal->IsFactoryCalMissing()) std::abort();
  }
  ~ImageRig() {
    cal.reset();
    scan.reset();
    ScannerModule = nullptr;
    QCoreApplication::processEvents();
    ChannelServices = TChannelServices{};
    Device = nullptr;
    ovra::usbsim::InstallSimulator(nullptr);
  }
};

void BM_ReadLargestFactoryImage(benchmark::State& state) {
  ImageRig rig;
  const uint32_t requests = (rig.image.End() - rig.image.Start + 4095) / 4096;
  for (auto _ : state) {
    rig.cal->ReadFactoryCal(0);
    state.PauseTiming();
    if (rig.cal->IsFactoryCalMissing()) state.SkipWithError("image rejected");
    rig.sim->TakeVendorCalls(0);  // the simulator's own log of the requests
    state.ResumeTiming();
  }
  state.counters["requests"] = requests;
  state.counters["image_bytes"] = rig.image.End() - rig.image.Start;
}
BENCHMARK(BM_ReadLargestFactoryImage)->Unit(benchmark::kMillisecond);

// Sixteen slots, each with the power table of its own level law.
struct TableRig {
  TDevice device;
  std::unique_ptr<TCalibrator> cal;
  std::vector<double> freqs;

  explicit TableRig(int model) {
    Device = &device;
    device.ModelIndex = model;
    cal = std::make_unique<TCalibrator>();
    for (int32_t s = 0; s < 16; ++s) {
      const std::vector<uint8_t> block =
          ovra::usbsim::SimPowerTableBlock(model, ovra::usbsim::TSimLevelLaw::Variant(s));
      cal->ReadPowerCal(s, block.data(), block.size());
    }
    const double a = ovra::usbsim::SimBandStartMHz(model), b = ovra::usbsim::SimBandStopMHz(model);
    for (int k = 0; k < 16001; ++k) freqs.push_back(a + (b - a) * k / 16000.0);
  }
  ~TableRig() {
    cal.reset();
    Device = nullptr;
  }
};

void BM_LevelCodes(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  TableRig rig(model);
  const TCalibrator& cal = *rig.cal;
  const double wanted = state.range(1);
  uint64_t sum = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = gAllocations.load(std::memory_order_relaxed);
    for (int32_t s = 0; s < 16; ++s) {
      for (const double f : rig.freqs) {
        uint16_t dac = 0;
        uint8_t att = 0;
        switch (model) {
          case 4: cal.HollinDacCode(s, f, wanted, dac); break;
          case 6: cal.GorsaAttenuatorCode(s, f, wanted, att); break;
          case 7: cal.Brennv2AttenuatorCode(s, f, wanted, att); break;
          default: cal.EstrelDacCode(s, f, wanted, dac); break;
        }
        sum += dac + att;
      }
    }
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["codes"] = 16.0 * 16001.0;
}
BENCHMARK(BM_LevelCodes)
    ->Args({4, 0})->Args({4, -15})->Args({6, 0})->Args({6, -10})->Args({6, -20})->Args({7, 0})->Args({7, -10})
    ->Args({9, 0})->Args({9, -10})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
