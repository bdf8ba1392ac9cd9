#pragma once
// Shared set-up of the channel benchmarks: the program's real device module
// and the six real synthesizer modules behind the channel adapters (so every
// raw point is tuned the way the program tunes it), and a scanner stand-in
// with a settable analyzer count and sweep state.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/FStorage.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "hardware/SynthezFenno.h"
#include "hardware/SynthezGorsa.h"
#include "hardware/SynthezHollin.h"
#include "hardware/SynthezIvrel.h"
#include "hardware/SynthezJasso.h"
#include "hardware/SynthezKelmo.h"

namespace bench_channel {

// The model kind the channel benchmarks run on: 1..18000 MHz, the widest
// band and the largest synthesizer steps.
constexpr int32_t kBenchModelKind = 8;

// The measurement engine stand-in: owner of the ranges.
struct BenchScanner : IChannelScanner {
  TFContainer Container;
  int32_t Analyzers = 0;
  int32_t SweepState = 0;
  TFContainer* RangeOwner() override { return &Container; }
  int32_t AnalyzerCount() const override { return Analyzers; }
  int32_t GetSweepState() const override { return SweepState; }
  bool GetRFOff() const override { return false; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return false; }
};

// The one scanner of a benchmark process.
inline BenchScanner& Scanner() {
  static BenchScanner scanner;
  return scanner;
}

// Creates the device module and the synthesizer modules once, sets the
// model kind, and installs the adapters and the scanner into
// ChannelServices. Safe to call from every benchmark.
inline void InstallChannelServices(int32_t modelKind = kBenchModelKind) {
  static TDevice device;
  static TSynthJasso jasso;
  static TSynthKelmo kelmo;
  static TSynthFenno fenno;
  static TSynthHollin hollin;
  static TSynthGorsa gorsa;
  static TSynthIvrel ivrel;
  Device = &device;
  SynthJasso = &jasso;
  SynthKelmo = &kelmo;
  SynthFenno = &fenno;
  SynthHollin = &hollin;
  SynthGorsa = &gorsa;
  SynthIvrel = &ivrel;
  device.ModelIndex = modelKind;
  InstallChannelAdapters();
  ChannelServices.Scanner = &Scanner();
}

// A new channel range, child of the scanner.
inline TMultyRange* NewRange() { return TFObject::Create<TMultyRange>(Scanner().RangeOwner()); }

// The trace benchmarks' channel: services installed, two analyzers sweeping,
// a new range of `points` points from 100 to 6100 MHz.
inline TMultyRange* NewTraceRange(int32_t points) {
  InstallChannelServices();
  Scanner().Analyzers = 2;
  Scanner().SweepState = 2;
  TMultyRange* range = NewRange();
  range->BeginUpdate();
  range->SetPointCount(points);
  range->SetStartFrequency(100.0);
  range->SetStopFrequency(6100.0);
  range->SetStartFrequency(100.0);
  range->EndUpdate();
  return range;
}

// Points of the channel's ports that could not be tuned (reported as a
// counter so that a run on failing synthesizers shows at once).
inline double FailedPoints(const TMultyRange& range) {
  double failed = 0.0;
  for (const auto& port : range.Ports) failed += static_cast<double>(port->FailedPoints.size());
  return failed;
}

// A /proc/self/status value in KiB ("VmRSS", "VmHWM"); 0 where unreadable.
inline double StatusKiB(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  double value = 0.0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
      value = std::strtod(line + n + 1, nullptr);
      break;
    }
  }
  std::fclose(f);
  return value;
}

}  // namespace bench_channel
