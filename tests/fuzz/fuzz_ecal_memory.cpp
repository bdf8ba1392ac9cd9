// Memory of the automatic calibration module as the module object reads
// it: identity, characterization header, frequency grid, data blocks and
// the temperature-compensation table.
//
// Input: a type byte, a flag byte, the module temperature (whole degrees,
// 1/256 fraction), 298 header bytes, 76 temperature-table header bytes,
// then bytes that fill the data and coefficient records the reads look for
// (sealed with their CRC when the flags say so, so that decoding runs).
// A small driver stands in for the module and serves this memory; blank
// memory reads as 0xFF. Properties:
// - nothing crashes, hangs or allocates beyond the module's areas;
// - a grid never exceeds the largest characterization's point count;
// - a standard read gives 0, 1 or 2, and with 0 or 1 one value per
//   frequency;
// - the information text either comes out or raises "Parameter error".
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKit.h"
#include "core/Crc32.h"
#include "core/EAbort.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/UsbDriver.h"
#include "platform/usbsim/SimECal.h"

namespace {

using namespace ovra::platform;
using Bytes = std::vector<uint8_t>;

void Seal(Bytes& b) {
  const uint32_t crc = Crc32Update(0, b.data(), b.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

// A module that answers from a sparse memory map.
class TFuzzModule : public IUsbDriver {
 public:
  std::map<uint32_t, Bytes> Memory;  // start address -> bytes
  uint8_t Temperature[2] = {0, 25};
  bool TemperatureFails = false;

  UsbHandle Open(const std::string& name) override { return name == "Ezusb-0" ? 1 : kInvalidUsbHandle; }
  void Close(UsbHandle) override {}
  bool IoControl(UsbHandle handle, uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
                 size_t* returned) override {
    if (returned) *returned = 0;
    if (handle != 1) return false;
    uint8_t* o = static_cast<uint8_t*>(out);
    if (code == kIoctlGetDriverVersion && outSize >= 6) {
      const uint8_t v[6] = {2, 0, 1, 0, 7, 0};
      std::memcpy(o, v, 6);
      if (returned) *returned = 6;
      return true;
    }
    if (code == kIoctlGetDeviceDescriptor && outSize >= 18) {
      uint8_t d[18] = {18, 1, 0, 2, 0xFF, 0xFF, 0xFF, 64, 0xF3, 0x25, 0x01, 0x02, 0, 1, 1, 2, 0, 1};
      std::memcpy(o, d, 18);
      if (returned) *returned = 18;
      return true;
    }
    if (code != kIoctlVendorRequest || inSize < sizeof(TVendorRequestBlock)) return false;
    TVendorRequestBlock b;
    std::memcpy(&b, in, sizeof b);
    switch (b.Request) {
      case 1:
        if (TemperatureFails || outSize < 2) return false;
        std::memcpy(o, Temperature, 2);
        if (returned) *returned = 2;
        return true;
      case 2: {
        const uint32_t address = uint32_t(b.Value) << 16 | b.Index;
        FUZZ_CHECK(outSize >= 1 && outSize <= 4096);
        FUZZ_CHECK(address % 4096 + outSize <= 4096);  // never across a page
        std::memset(o, 0xFF, outSize);
        auto it = Memory.upper_bound(address);
        if (it != Memory.begin()) --it;
        for (; it != Memory.end() && it->first < address + outSize; ++it) {
          const uint64_t start = std::max<uint64_t>(it->first, address);
          const uint64_t end = std::min<uint64_t>(it->first + it->second.size(), uint64_t(address) + outSize);
          if (start < end) std::memcpy(o + (start - address), it->second.data() + (start - it->first), end - start);
        }
        if (returned) *returned = outSize;
        return true;
      }
      case 3: case 5: case 7:
        return true;
      case 6:
        if (outSize < 2) return false;
        o[0] = o[1] = 0;
        if (returned) *returned = 2;
        return true;
      default:
        return false;
    }
  }
};

struct TBench {
  std::shared_ptr<TFuzzModule> Module = std::make_shared<TFuzzModule>();
  TCalKits Kits{nullptr};
  TCalKit* Kit = nullptr;
  std::unique_ptr<TECal> ECal;
  TBench() {
    SetNamedLockFolder(ovra::fuzz::Scratch() + "locks");
    // Reads pump GUI events between blocks; there are none here.
    SetEventPump([](uint32_t) { return false; });
    SetUsbDriver(Module);
    Kit = Kits.AddECalKit("ECal", 50.0);
    ECal = std::make_unique<TECal>();
  }
};

// Fills the record of a count-byte body at address from the pool.
void PutRecord(TFuzzModule& m, uint64_t address, size_t count, std::string_view pool, size_t& at, bool seal) {
  if (address + count + 4 > 0xFFFFFFFFull || count > 64 * 1024) return;
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = pool.empty() ? 0 : static_cast<uint8_t>(pool[(at + i) % pool.size()]);
  at += count;
  if (seal) Seal(b);
  m.Memory[static_cast<uint32_t>(address)] = std::move(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TBench& bench = *new TBench();
  TFuzzModule& m = *bench.Module;
  TECal& ecal = *bench.ECal;
  ovra::fuzz::TInput input(data, size);
  const int type = input.Byte() % 17;  // 15 and 16 are no type
  const uint8_t flags = input.Byte();
  m.Temperature[1] = input.Byte();
  m.Temperature[0] = input.Byte();
  m.TemperatureFails = (flags & 0x80) != 0;
  Bytes header(298, 0), termo(76, 0);
  const std::string_view h = input.Take(298), t = input.Take(76);
  std::memcpy(header.data(), h.data(), h.size());
  std::memcpy(termo.data(), t.data(), t.size());
  const std::string_view pool = input.Rest();

  m.Memory.clear();
  Bytes id(124, 0);
  std::memcpy(id.data() + 64, "FUZZ0001", 8);
  id[72] = static_cast<uint8_t>(type);
  Seal(id);
  m.Memory[0] = id;
  ecal.SetCharacterization((flags >> 4) & 3);
  ecal.SetTermocompensation((flags & 8) != 0);
  if (!ecal.IsConnected()) ecal.CheckDevice();
  FUZZ_CHECK(ecal.IsConnected());
  ecal.ReadIdentity();
  FUZZ_CHECK(ecal.ModuleType == type);

  const uint32_t area = ecal.GetCharacterizationAddress(ecal.Characterization);
  if (flags & 1) Seal(header);
  if (area) m.Memory[area] = header;
  const int factoryEnd = GetFactoryAreaEnd(type);
  if (flags & 2) Seal(termo);
  if (factoryEnd) m.Memory[static_cast<uint32_t>(factoryEnd)] = termo;

  TCharHeader ch;
  ecal.ReadSelectedCharHeader(ch);
  std::vector<double> f;
  ecal.BuildCharFrequencies(ch, f);
  FUZZ_CHECK(f.size() <= static_cast<size_t>(kECalMaxCharPoints));
  const size_t n = f.size();

  // Records for the blocks read below, when they are of a size worth it.
  size_t at = 0;
  const bool seal = (flags & 4) != 0;
  const int blocks[] = {0, 2, 4, 5, 6, 7, 8, 9, 14, 16, 20, 21, 22, 23};
  if (area && n > 0 && n <= 128)
    for (int k : blocks) PutRecord(m, uint64_t(area) + 302 + uint64_t(k) * (6 * n + 8), 6 * n + 4, pool, at, seal);
  int32_t count = 0;
  std::memcpy(&count, termo.data() + 38, 4);
  if (factoryEnd && count > 0 && count <= 128)
    for (int k : blocks) {
      const uint64_t base = uint64_t(factoryEnd) + 80 + uint64_t(k) * (4 * uint64_t(count) + 16);
      PutRecord(m, base, 2 * size_t(count) + 4, pool, at, seal);
      PutRecord(m, base + 2 * uint64_t(count) + 8, 2 * size_t(count) + 4, pool, at, seal);
    }

  std::vector<TComplex> v;
  for (int k : {0, 5, 21}) {
    const int r = ecal.ReadStandardData(k, f, ch.Temperature, v);
    FUZZ_CHECK(r >= 0 && r <= 2);
    if (r <= 1) FUZZ_CHECK(v.size() == n);
    // A large grid costs a long read per block and shows nothing more after
    // the first one.
    if (n > 4096) return 0;
  }
  const int rp = ecal.ReadPortStandards(bench.Kit, 1, ch.Temperature, (flags & 0x40) != 0, f);
  FUZZ_CHECK(rp >= 0 && rp <= 3);
  const int rt = ecal.ReadThruStandard(bench.Kit, 16, ch.Temperature, 1, 0, f);
  FUZZ_CHECK(rt >= 0 && rt <= 3);
  ecal.HasTermocompensationData();
  try {
    ecal.GetInfoText();
  } catch (const EAbort& e) {
    FUZZ_CHECK(e.ErrorNumber == 220);
  }
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  using namespace ovra::usbsim;
  int index = 0;
  // Modules the simulator builds, one per type and header format.
  for (int type = 0; type < 15; ++type) {
    for (int format : {1, 2}) {
      TSimECalSpec spec;
      spec.Type = type;
      spec.Factory.Format = format;
      spec.Factory.Points = 4 + type;
      spec.Factory.Segments = {{3, 1e6, 2e6}, {2, 2e6, 4e6}};
      spec.Termo.Count = 3 + type;
      const Bytes mem = BuildSimECalMemory(spec);
      std::string s;
      s += static_cast<char>(type);
      s += static_cast<char>(0x0F);  // sealed, compensated, factory
      s += static_cast<char>(30);
      s += static_cast<char>(64);
      s.append(reinterpret_cast<const char*>(mem.data() + 128), 298);
      s.append(reinterpret_cast<const char*>(mem.data() + GetFactoryAreaEnd(type)), 76);
      const size_t n = SimECalGrid(spec.Factory).size();
      s.append(reinterpret_cast<const char*>(mem.data() + 128 + 302), 6 * n + 4);  // block 0's body
      ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(index++), s);
    }
  }
}
