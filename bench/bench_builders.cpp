// Building the command lists of one 16001-point channel for sixteen
// analyzers (TScanner::BuildItemCommands for slots 0..15) with the builders
// of model kinds 0-3 (RFFC507x) and 7 and 9 (STW81200). The channel's
// points are tuned once, outside the timed loop, by the channel model on
// sixteen ports with the real synthesizer classes.
//
// Counters: commands built per second (all slots) and the list size of one
// slot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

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

  explicit Rig(int kind) {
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
  Rig rig(kind);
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

BENCHMARK(BM_BuildItemCommands)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
