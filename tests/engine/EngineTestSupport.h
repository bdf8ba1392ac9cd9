#pragma once
// A scanner with real channel ranges for the engine tests: a device module
// with a settable model kind, fresh synthesizer classes, the hardware
// layer's channel adapters, a fake clock, and helpers that put known
// register fields into a range's points and read packets back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "engine/ScannerUnit.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/DeviceDM.h"
#include "platform/Clock.h"
#include "support/SynthModules.h"

namespace engine_test {

// Little-endian field readers of a packet.
inline uint16_t U16(const TCmdRequest& c, size_t at) {
  return static_cast<uint16_t>(c.Bytes[at] | c.Bytes[at + 1] << 8);
}
inline uint32_t U32(const TCmdRequest& c, size_t at) {
  return static_cast<uint32_t>(c.Bytes[at]) | static_cast<uint32_t>(c.Bytes[at + 1]) << 8 |
         static_cast<uint32_t>(c.Bytes[at + 2]) << 16 | static_cast<uint32_t>(c.Bytes[at + 3]) << 24;
}

inline std::vector<uint16_t> Codes(const TOutBlock& b) {
  std::vector<uint16_t> codes;
  for (const auto& c : b) codes.push_back(c.Code());
  return codes;
}

// A packet written field by field, the way the analyzer reads it.
struct PacketBuilder {
  TCmdRequest C;
  explicit PacketBuilder(uint16_t code) { W16(0, code); }
  PacketBuilder& W8(size_t at, uint8_t v) {
    C.Bytes[at] = v;
    return *this;
  }
  PacketBuilder& W16(size_t at, uint16_t v) {
    C.Bytes[at] = static_cast<uint8_t>(v);
    C.Bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  PacketBuilder& W32(size_t at, uint32_t v) {
    for (size_t k = 0; k < 4; ++k) C.Bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
    return *this;
  }
  operator TCmdRequest() const { return C; }
};

inline ::testing::AssertionResult SamePacket(const TCmdRequest& actual, const TCmdRequest& expected) {
  for (size_t i = 0; i < 32; ++i)
    if (actual.Bytes[i] != expected.Bytes[i])
      return ::testing::AssertionFailure()
             << "byte " << i << ": got 0x" << std::hex << int(actual.Bytes[i]) << ", want 0x"
             << int(expected.Bytes[i]) << " (code 0x" << expected.Code() << ")";
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameList(const TOutBlock& actual, const std::vector<TCmdRequest>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "list has " << actual.size() << " commands, want " << expected.size();
  for (size_t i = 0; i < actual.size(); ++i) {
    auto r = SamePacket(actual[i], expected[i]);
    if (!r) return ::testing::AssertionFailure() << "command " << i << ": " << r.message();
  }
  return ::testing::AssertionSuccess();
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest()
      : Clock(1000000000),
        ClockScope(&Clock),
        SavedServices(ChannelServices),
        SavedDevice(::Device) {
    ::Device = &Dev;
    Synths = std::make_unique<ovra::test::SynthModulesScope>();
    Jasso = Synths->Jasso.get();
    Kelmo = Synths->Kelmo.get();
    Fenno = Synths->Fenno.get();
    Hollin = Synths->Hollin.get();
    Gorsa = Synths->Gorsa.get();
    Ivrel = Synths->Ivrel.get();
    ChannelServices = TChannelServices{};
    InstallChannelAdapters();
    Scan = std::make_unique<TScanner>();
  }

  ~EngineTest() override {
    Scan.reset();
    ChannelServices = SavedServices;
    Synths.reset();
    ::Device = SavedDevice;
  }

  void SetModel(int kind) { Dev.ModelIndex = kind; }

  // An active range of n points from start to stop (MHz), 10 kHz IF
  // bandwidth and 1 ms point delay, made as a child of the scanner.
  TMultyRange* NewRange(int32_t n, double start, double stop) {
    auto* r = TFObject::Create<TMultyRange>(Scan.get());
    r->BeginUpdate();
    r->SetPointCount(n);
    r->SetStartFrequency(start);
    r->SetStopFrequency(stop);
    r->SetStartFrequency(start);
    r->SetIFBandwidth(10000);
    r->SetCommonDelay(1.0);
    r->EndUpdate();
    r->SetActive(true);
    return r;
  }

  // Replaces the hardware settings (and optionally the port frequency) of
  // point i of a port.
  static void Inject(TMultyRange* r, int32_t port, int32_t i, const TPointSettings& s) {
    r->Ports[static_cast<size_t>(port)]->Points[static_cast<size_t>(i)].Settings = s.ToWords();
  }
  static void SetPortFrequency(TMultyRange* r, int32_t port, int32_t i, double f) {
    r->Ports[static_cast<size_t>(port)]->Points[static_cast<size_t>(i)].Frequency = f;
  }

  const TOutBlock& List(int32_t item, int32_t slot) const {
    return Scan->FScanList[static_cast<size_t>(item)].Blocks[static_cast<size_t>(slot)];
  }

  ovra::platform::FakeClock Clock;
  ovra::platform::ScopedClock ClockScope;
  TChannelServices SavedServices;
  TDevice* SavedDevice;
  TDevice Dev;
  // The synthesizer modules, made after the device so that they see its model.
  std::unique_ptr<ovra::test::SynthModulesScope> Synths;
  TSynthJasso* Jasso = nullptr;
  TSynthKelmo* Kelmo = nullptr;
  TSynthFenno* Fenno = nullptr;
  TSynthHollin* Hollin = nullptr;
  TSynthGorsa* Gorsa = nullptr;
  TSynthIvrel* Ivrel = nullptr;
  std::unique_ptr<TScanner> Scan;
};

}  // namespace engine_test
