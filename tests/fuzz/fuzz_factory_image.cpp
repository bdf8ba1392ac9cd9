// The factory calibration image as the calibration module reads it from an
// analyzer's memory (ReadFactoryImage): identity, directory, the image in
// pieces, its CRC, then the calibration and power table blocks.
//
// Input: a model byte (index 0..9), a flags byte (bit 0: seal the image
// with its CRC where the directory puts its end, so the blocks are parsed;
// bit 1: reads from the request numbered by the next byte on come back one
// byte short, an analyzer pulled mid-read; bits 4-7: the slot), that
// request number, then the memory from the layout's start address (0xFF
// beyond, nothing beyond 1 MiB). Properties:
// - the first two requests are the identity (9 bytes at the start) and the
//   directory right after it; no request asks for more than 4096 bytes, for
//   anything before the start or past the model's end limit and its CRC,
//   and there are at most 2 + 248 + 1 of them;
// - an image taken passed every check: its pieces covered start to end
//   without a short read, and the CRC at end is that of those bytes; only
//   then is a hardware version handed over (models 0-3);
// - an image refused leaves the slot's factory pairs empty and its power
//   table as it was.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "calibration/CalibratorDM.h"
#include "calibration/FactoryCal.h"
#include "calibration/PowerCal.h"
#include "core/Crc32.h"
#include "hardware/DeviceDM.h"
#include "platform/usbsim/SimFactoryImage.h"

namespace {

constexpr size_t kMemorySize = 0x100000;
constexpr size_t kMostRequests = 2 + 248 + 1;

struct TLayout {
  uint32_t Start, Directory, Blocks;
  uint64_t Limit;
};
TLayout LayoutOf(int model) {
  if (model <= 3) return {4096, 44, 2, 0x40000};
  if (model == 4 || model == 8 || model == 9) return {0, 52, 3, 0xF7FFF};
  return {0, 44, 2, 0xF7FFF};
}

uint32_t U32(const std::vector<uint8_t>& m, uint64_t at) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = at + i < m.size() ? m[at + i] : 0xFF;
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

size_t Rows(const TCalibrator& m, int32_t s) {
  const auto k = static_cast<size_t>(s);
  return m.HollinPowerCal[k].size() + m.GorsaPowerCal[k].size() + m.Brennv2PowerCal[k].size() +
         m.EstrelPowerCal[k].size();
}

// Two rows in the slot's table of the model, to see a refused image keep them.
void FillTable(TCalibrator& m, int32_t s, int model) {
  const auto k = static_cast<size_t>(s);
  switch (PowerTableKindOf(model)) {
    case TPowerTableKind::Hollin: m.HollinPowerCal[k].resize(2); break;
    case TPowerTableKind::Gorsa: m.GorsaPowerCal[k].resize(2); break;
    case TPowerTableKind::Brennv2: m.Brennv2PowerCal[k].resize(2); break;
    case TPowerTableKind::Estrel: m.EstrelPowerCal[k].resize(2); break;
    default: break;
  }
  m.PowerTablesChanged();
}

struct TRequest {
  uint32_t Address;
  size_t Length, Got;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovra::fuzz::TInput in(data, size);
  const int model = in.Byte() % 10;
  const uint8_t flags = in.Byte();
  const size_t shortFrom = in.Byte();
  const bool seal = flags & 1;
  const bool shortReads = flags & 2;
  const int32_t slot = flags >> 4;
  const TLayout layout = LayoutOf(model);
  const std::string_view bytes = in.Rest();

  static TDevice& device = *new TDevice();
  static TCalibrator& m = *new TCalibrator();
  Device = &device;
  device.ModelIndex = model;

  const size_t given = std::min(bytes.size(), kMemorySize - layout.Start);
  std::vector<uint8_t> memory(layout.Start + given, 0xFF);
  if (given > 0) std::memcpy(memory.data() + layout.Start, bytes.data(), given);
  // Sealed where the directory puts the end, as the factory would have.
  bool sealed = false;
  if (seal && memory.size() >= layout.Start + 9 + layout.Directory) {
    const uint64_t at = layout.Start + 9 + 28 + 8 * (layout.Blocks - 1);
    const uint64_t end = uint64_t(U32(memory, at)) + U32(memory, at + 4);
    if (end >= layout.Start && end + 4 <= kMemorySize) {
      if (memory.size() < end + 4) memory.resize(end + 4, 0xFF);
      const uint32_t crc = Crc32Update(0, memory.data() + layout.Start, end - layout.Start);
      std::memcpy(memory.data() + end, &crc, 4);
      sealed = true;
    }
  }
  (void)sealed;

  m.ClearPowerCal();
  m.ClearFactoryPair(slot);
  FillTable(m, slot, model);
  const size_t rowsBefore = Rows(m, slot);

  std::vector<TRequest> requests;
  int versions = 0;
  TFactoryImageSource source;
  source.Read = [&](uint32_t address, uint8_t* buffer, size_t length) -> size_t {
    FUZZ_CHECK(requests.size() < kMostRequests);
    FUZZ_CHECK(length > 0 && length <= 4096);
    size_t got = 0;
    while (got < length && address + got < kMemorySize) {
      const uint64_t a = uint64_t(address) + got;
      buffer[got++] = a < memory.size() ? memory[a] : 0xFF;
    }
    if (shortReads && requests.size() >= shortFrom && got > 0) --got;
    requests.push_back({address, length, got});
    return got;
  };
  source.SetHardwareVersion = [&](int32_t) { ++versions; };
  const bool taken = ReadFactoryImage(m, slot, source);

  FUZZ_CHECK(requests.size() >= 2);
  FUZZ_CHECK(requests[0].Address == layout.Start && requests[0].Length == 9);
  FUZZ_CHECK(requests[1].Address == layout.Start + 9 && requests[1].Length == layout.Directory);
  for (const TRequest& r : requests) {
    FUZZ_CHECK(r.Address >= layout.Start);
    FUZZ_CHECK(uint64_t(r.Address) + r.Length <= layout.Limit + 4);
  }
  if (taken) {
    // Pieces from the start to the end without a gap or a short read, then
    // the CRC of those bytes at the end.
    FUZZ_CHECK(requests.size() >= 4);
    uint64_t next = layout.Start;
    for (size_t i = 2; i + 1 < requests.size(); ++i) {
      FUZZ_CHECK(requests[i].Address == next && requests[i].Got == requests[i].Length);
      next += requests[i].Length;
    }
    const TRequest& crc = requests.back();
    if (memory.size() < next + 4) memory.resize(next + 4, 0xFF);
    FUZZ_CHECK(crc.Address == next && crc.Length == 4 && crc.Got == 4);
    FUZZ_CHECK(Crc32Update(0, memory.data() + layout.Start, next - layout.Start) == U32(memory, next));
    FUZZ_CHECK(versions == (model <= 3 ? 1 : 0));
  } else {
    FUZZ_CHECK(versions == 0);
    FUZZ_CHECK(!m.FactoryCalibr->GetCalRange(slot, slot) && !m.LowPowerFactoryCalibr->GetCalRange(slot, slot));
    FUZZ_CHECK(Rows(m, slot) == rowsBefore);
  }
  m.ClearFactoryPair(slot);
  m.ClearPowerCal();
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  using namespace ovra::usbsim;
  for (int model = 0; model < 10; ++model) {
    // A small image of every layout: five calibration points, a power
    // table of a few rows.
    const TSimImageLayout layout = SimImageLayout(model);
    const std::vector<double> grid = SimFactoryGrid(model, 5);
    const double step = (SimBandStopMHz(model) - SimBandStartMHz(model)) / 3.0;
    std::vector<std::vector<uint8_t>> blocks;
    for (TSimBlockKind kind : layout.Blocks) {
      if (kind == TSimBlockKind::PowerTable)
        blocks.push_back(SimPowerTableBlock(model, TSimLevelLaw::Variant(model), step));
      else
        blocks.push_back(SimCalibrationBlock(TSimErrorModel{}, kind == TSimBlockKind::LowPower, grid));
    }
    const TSimFactoryImage image =
        AssembleSimFactoryImage(model, SimIdentityRecord(SimDefaultHardwareVersion(model), 1000u + model), blocks);
    for (const uint8_t flags : {uint8_t(0x30), uint8_t(0x31), uint8_t(0x02)}) {
      std::string seed;
      seed.push_back(static_cast<char>(model));
      seed.push_back(static_cast<char>(flags));
      seed.push_back(static_cast<char>(3));
      seed.append(reinterpret_cast<const char*>(image.Bytes.data()), image.Bytes.size());
      ovra::fuzz::WriteSeed(folder, "model" + std::to_string(model) + "_" + std::to_string(flags), seed);
    }
  }
}
