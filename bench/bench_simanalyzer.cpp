// The simulated analyzer's own cost in fast mode: a 16001-point command
// list written to the bulk pipe, measured (point decoding, device under
// test, error box, optional noise) and read back as replies. Reported as
// points per second on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/UsbDriver.h"
#include "platform/usbsim/SimDut.h"
#include "platform/usbsim/SimPackets.h"
#include "platform/usbsim/SimRig.h"

namespace {

using namespace ovra::usbsim;
using ovra::platform::UsbHandle;

// Wraps the point packets between a register packet and an end packet. points must be at least 2,
// because the frequency step divides by points - 1.
std::vector<uint8_t> SweepList(int points) {
  std::vector<uint8_t> out;
  Packet reg{};
  SimPut16(reg.data(), kSimCmdRegisters);
  reg[30] = 1;
  reg[31] = 1;
  out.insert(out.end(), reg.begin(), reg.end());
  for (int i = 0; i < points; ++i) {
    Packet p{};
    // The index is split into remainder and quotient by 16128; with 16001 points the quotient
    // stays 0.
    SimPut16(p.data(), static_cast<uint16_t>(i % 16128));
    SimPut16(p.data() + 30, static_cast<uint16_t>(i / 16128));
    // 10 .. 6000 MHz on a 32 MHz reference, prescaler 2, k 1.
    const double f = 10.0 + 5990.0 * i / (points - 1);
    const double ratio = f / 32.0;
    const int n = static_cast<int>(ratio);
    // The fraction is scaled to 24 bits. At 10 MHz the ratio is 0.3125, giving n = 0 and frac =
    // 5242880 (0x500000); at 6000 MHz it is 187.5, giving n = 187 and frac = 0x800000.
    const uint32_t frac = static_cast<uint32_t>(std::llround((ratio - n) * 16777216.0));
    SimPut16(p.data() + 4, 1 << 12);
    SimPut16(p.data() + 6, static_cast<uint16_t>((n << 7) | (1 << 4) | (1 << 2)));
    // The upper 16 bits of the fraction go here and the low 8 into byte 11; byte 10 stays zero.
    SimPut16(p.data() + 8, static_cast<uint16_t>(frac >> 8));
    p[11] = static_cast<uint8_t>(frac);
    out.insert(out.end(), p.begin(), p.end());
  }
  Packet end{};
  SimPut16(end.data(), kSimCmdEnd);
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

void BM_SimSweep16001(benchmark::State& state) {
  TSimRig rig;
  rig.SetNoise(state.range(0) ? 1e-4 : 0.0, 1);
  TSimAnalyzerSetup setup;
  setup.Dut = std::make_shared<TSimRlc>(30.0, 5e-9, 2e-12, false);
  rig.AddAnalyzer(0, setup);
  rig.SetKeepCommands(0, false);
  const UsbHandle h = rig.Open("Ezusb-0");
  // Built once outside the timed loop, so encoding the list is not measured.
  const std::vector<uint8_t> list = SweepList(16001);
  std::vector<uint8_t> in(4096);
  uint64_t points = 0;
  for (auto _ : state) {
    // The last write is short: 16003 packets of 32 bytes are 512096 bytes, so 125 full blocks and
    // one of 96.
    for (size_t at = 0; at < list.size(); at += 4096) {
      uint32_t pipe = 1;
      size_t n = 0;
      rig.IoControl(h, ovra::platform::kIoctlBulkWrite, &pipe, 4, const_cast<uint8_t*>(list.data() + at),
                    std::min<size_t>(4096, list.size() - at), &n);
    }
    bool ended = false;
    // Reading on until the end reply drains this pass before the next list is written. A read that
    // returns no whole packet just leads to another read.
    while (!ended) {
      uint32_t pipe = 0;
      size_t n = 0;
      rig.IoControl(h, ovra::platform::kIoctlBulkRead, &pipe, 4, in.data(), in.size(), &n);
      for (size_t at = 0; at + 32 <= n; at += 32) {
        if (SimGet16(in.data() + at) == kSimCmdEnd) ended = true;
        else ++points;
      }
    }
  }
  // Without UseRealTime the rate is taken over this thread's CPU time, not wall time.
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimSweep16001)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
