// Building the command lists of one 16001-point channel for sixteen
// analyzers (TScanner::BuildItemCommands for slots 0..15) with the builders
// of model kinds 0-3 (RFFC507x) and 4 and 6-9 (STW81200). The channel's
// points are tuned once, outside the timed loop, by the channel model on
// sixteen ports with the real synthesizer classes.
//
// Arguments: the model kind, and 1 when every slot has a power table (the
// level codes then come from the calibration module; 0: the preset codes).
// Counters: commands built per second (all slots) and the list size of one
// slot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "calibration/CalibratorDM.h"
#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "engine/ScannerUnit.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"
#include "platform/usbsim/SimFactoryImage.h"

namespace {

constexpr int kPoints = 16001;
constexpr int kSlots = 16;

struct Rig {
  TDevice Dev;
  std::unique_ptr<TSynthJasso> Jasso = std::make_unique<TSynthJasso>();
  std::unique_ptr<TSynthKelmo> Kelmo;
  std::unique_ptr<TSynthFenno> Fenno = std::make_unique<TSynthFenno>();
  std::unique_ptr<TSynthHollin> Hollin = std::make_unique<TSynthHollin>();
  std::unique_ptr<TSynthGorsa> Gorsa = std::make_unique<TSynthGorsa>();
  std::unique_ptr<TSynthIvrel> Ivrel = std::make_unique<TSynthIvrel>();
  std::unique_ptr<TScanner> Scan;
  std::unique_ptr<TCalibrator> Cal;

  Rig(int kind, bool calibrated) {
    Dev.ModelIndex = kind;
    Device = &Dev;
    Kelmo = std::make_unique<TSynthKelmo>();
    SynthJasso = Jasso.get();
    SynthKelmo = Kelmo.get();
    SynthFenno = Fenno.get();
    SynthHollin = Hollin.get();
    SynthGorsa = Gorsa.get();
    SynthIvrel = Ivrel.get();
    InstallChannelAdapters();
    if (calibrated) {
      // Each slot's own table, as the factory images carry them.
      Cal = std::make_unique<TCalibrator>();
      for (int32_t s = 0; s < kSlots; ++s) {
        const std::vector<uint8_t> block =
            ovra::usbsim::SimPowerTableBlock(kind, ovra::usbsim::TSimLevelLaw::Variant(s));
        Cal->ReadPowerCal(s, block.data(), block.size());
      }
    }
    Scan = std::make_unique<TScanner>();
    Scan->FSlotCount = kSlots;
    auto* r = TFObject::Create<TMultyRange>(Scan.get());
    r->BeginUpdate();
    r->SetPointCount(kPoints);
    r->SetStartFrequency(GetDeviceMinFrequency());
    r->SetStopFrequency(GetDeviceMaxFrequency());
    r->EndUpdate();
    r->SetActive(true);
    Scan->BuildScanList();
  }
  ~Rig() {
    Scan.reset();
    Cal.reset();
    RemoveChannelAdapters();
    SynthJasso = nullptr;
    SynthKelmo = nullptr;
    SynthFenno = nullptr;
    SynthHollin = nullptr;
    SynthGorsa = nullptr;
    SynthIvrel = nullptr;
    Device = nullptr;
  }
};

void BM_BuildItemCommands(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Rig rig(kind, state.range(1) != 0);
  size_t commands = 0;
  for (auto _ : state) {
    for (int slot = 0; slot < kSlots; ++slot) rig.Scan->BuildItemCommands(0, slot);
    commands = 0;
    for (int slot = 0; slot < kSlots; ++slot) commands += rig.Scan->FScanList[0].Blocks[slot].size();
    benchmark::DoNotOptimize(rig.Scan->FScanList[0].Blocks[kSlots - 1].data());
  }
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["slot_list"] = static_cast<double>(rig.Scan->FScanList[0].Blocks[0].size());
}

BENCHMARK(BM_BuildItemCommands)
    ->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({3, 0})
    ->Args({4, 0})->Args({6, 0})->Args({7, 0})->Args({8, 0})->Args({9, 0})
    ->Args({4, 1})->Args({6, 1})->Args({7, 1})->Args({8, 1})->Args({9, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
