// The factory calibration image each analyzer carries in its memory: read
// when a slot connects, checked, and filed into the module's two factory
// calibrations (pair (s, s) for slot s) and the slot's power table; the
// exchange of two slots' factory data; the test for a missing one.
//
// Image (device memory, little-endian, addresses absolute):
//   start        9 bytes   identity: 'U', int32 hardware version, uint32 serial
//   start + 9    44 or 52  directory: 28 bytes not interpreted, then
//                          (uint32 address, uint32 size) of blocks 1, 2 (, 3)
//   start + 53 or start + 61: block 1; the other blocks where the directory
//                          says, each wholly inside the image
//   end          4 bytes   CRC-32 of every byte from start to end - 1
// where end is the address plus the size of the last block.
#include <algorithm>
#include <cstring>
#include <vector>

#include "calibration/FactoryCal.h"

#include "calibration/CalibratorDM.h"
#include "core/Crc32.h"
#include "core/MemoryStream.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"

namespace {

constexpr uint32_t kIdentitySize = 9;
constexpr uint8_t kIdentityMarker = 0x55;  // 'U'
constexpr uint32_t kDirectoryBlocks = 28;  // offset of the first address in the directory
constexpr size_t kPieceSize = 4096;        // most bytes one memory request moves
constexpr uint64_t kMinCalibrationBlock = 82;
constexpr uint64_t kMinPowerBlock = 36;

enum class TBlockKind { Calibration, LowPower, PowerTable };

// Where a model keeps its image and what the blocks hold, in directory order.
struct TImageLayout {
  uint32_t Start = 0;
  uint32_t DirectorySize = 0;
  uint64_t EndLimit = 0;
  int Blocks = 0;
  TBlockKind Kind[3] = {TBlockKind::Calibration, TBlockKind::Calibration, TBlockKind::Calibration};
};

bool LayoutOf(int32_t model, TImageLayout& l) {
  using K = TBlockKind;
  switch (model) {
    case 0:
    case 1:
    case 2:
    case 3:
      l = {4096, 44, 0x40000, 2, {K::Calibration, K::LowPower, K::Calibration}};
      return true;
    case 4:
    case 8:
    case 9:
      l = {0, 52, 0xF7FFF, 3, {K::Calibration, K::LowPower, K::PowerTable}};
      return true;
    case 5:
      l = {0, 44, 0xF7FFF, 2, {K::Calibration, K::LowPower, K::Calibration}};
      return true;
    case 6:
    case 7:
      l = {0, 44, 0xF7FFF, 2, {K::Calibration, K::PowerTable, K::Calibration}};
      return true;
    default:
      return false;
  }
}

uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

int32_t ModelIndex() { return Device ? Device->ModelIndex : 0; }

// Reads, checks and files the image of a slot. Every check on the
// directory is made before the image is read, with its limits in 64 bits,
// so a blank or foreign memory costs two small requests. The slot's
// factory pairs are cleared first and stay so when the image is rejected.
bool ReadImage(TCalibrator& module, const TFactoryImageSource& source, int32_t slot, const TImageLayout& layout) {
  module.ClearFactoryPair(slot);

  uint8_t head[kIdentitySize + 52] = {};
  const size_t got = source.Read(layout.Start, head, kIdentitySize) +
                     source.Read(layout.Start + kIdentitySize, head + kIdentitySize, layout.DirectorySize);
  if (got != kIdentitySize + layout.DirectorySize) return false;

  const uint8_t* dir = head + kIdentitySize;
  uint64_t address[3] = {};
  uint64_t size[3] = {};
  for (int b = 0; b < layout.Blocks; ++b) {
    address[b] = GetU32(dir + kDirectoryBlocks + 8 * b);
    size[b] = GetU32(dir + kDirectoryBlocks + 8 * b + 4);
  }
  const uint64_t start = layout.Start;
  const uint64_t headerEnd = start + kIdentitySize + layout.DirectorySize;
  const uint64_t end = address[layout.Blocks - 1] + size[layout.Blocks - 1];
  if (address[0] != headerEnd || head[0] != kIdentityMarker) return false;
  if (end > layout.EndLimit || end < headerEnd) return false;
  for (int b = 0; b < layout.Blocks; ++b) {
    const uint64_t least = layout.Kind[b] == TBlockKind::PowerTable ? kMinPowerBlock : kMinCalibrationBlock;
    if (size[b] < least) return false;
    if (address[b] < start || address[b] + size[b] > end) return false;
  }

  // The image in pieces; a piece that comes back short (the analyzer was
  // pulled mid-read) rejects it, and the buffer starts zeroed.
  std::vector<uint8_t> image(static_cast<size_t>(end - start), 0);
  for (uint64_t a = start; a < end; a += kPieceSize) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceSize, end - a));
    if (source.Read(static_cast<uint32_t>(a), image.data() + (a - start), n) != n) return false;
  }
  uint8_t stored[4] = {};
  if (source.Read(static_cast<uint32_t>(end), stored, sizeof stored) != sizeof stored) return false;
  if (Crc32Update(0, image.data(), image.size()) != GetU32(stored)) return false;

  const int32_t model = ModelIndex();
  if (model >= 0 && model <= 3) {
    int32_t version;
    std::memcpy(&version, head + 1, 4);
    if (source.SetHardwareVersion) source.SetHardwareVersion(version);
  }
  for (int b = 0; b < layout.Blocks; ++b) {
    const uint8_t* block = image.data() + (address[b] - start);
    const auto n = static_cast<size_t>(size[b]);
    switch (layout.Kind[b]) {
      case TBlockKind::Calibration:
        module.FactoryCalibr->ReadPairBlock(slot, slot, 0, block, n);
        break;
      case TBlockKind::LowPower:
        module.LowPowerFactoryCalibr->ReadPairBlock(slot, slot, 0, block, n);
        break;
      case TBlockKind::PowerTable:
        module.ReadPowerCal(slot, block, n);
        break;
    }
  }
  return true;
}

// Exchanges pairs (a, a) and (b, b) of a store through their blocks; a
// pair whose block is refused (an empty one included) is left without a
// correction object, so each slot ends with exactly what the other held.
void SwapPairs(TCalibr& store, int32_t a, int32_t b, TMemoryStream& s1, TMemoryStream& s2) {
  store.WritePairBlock(a, a, s1);
  store.WritePairBlock(b, b, s2);
  store.DeleteCorrection(a, a);
  store.DeleteCorrection(b, b);
  store.ReadPairBlock(a, a, 2, s2);
  store.ReadPairBlock(b, b, 2, s1);
  s1.Clear();
  s2.Clear();
}

}  // namespace

bool ReadFactoryImage(TCalibrator& module, int32_t slot, const TFactoryImageSource& source) {
  TImageLayout layout;
  if (!LayoutOf(ModelIndex(), layout) || slot < 0 || slot >= kCalPorts || !source.Read || !module.FactoryCalibr ||
      !module.LowPowerFactoryCalibr)
    return false;
  return ReadImage(module, source, slot, layout);
}

void TCalibrator::ReadFactoryCal(int32_t slot) {
  FireChange();
  TImageLayout layout;
  TScanner* scanner = GetScanner();
  if (LayoutOf(ModelIndex(), layout) && scanner && slot >= 0 && slot < kCalPorts &&
      scanner->IsDeviceConnected(slot)) {
    TFactoryImageSource source;
    source.Read = [scanner, slot](uint32_t address, uint8_t* buffer, size_t length) {
      return scanner->ReadDeviceMemory(slot, address, buffer, length);
    };
    source.SetHardwareVersion = [scanner, slot](int32_t version) { scanner->SetHardwareVersion(slot, version); };
    ReadFactoryImage(*this, slot, source);
  }
  FireChange();
  if (OnFactoryCalRead) OnFactoryCalRead(this);
}

void TCalibrator::SwapDeviceData(int32_t a, int32_t b) {
  if (a < 0 || a >= kCalPorts || b < 0 || b >= kCalPorts || a == b) return;
  TMemoryStream s1;
  TMemoryStream s2;
  if (LowPowerFactoryCalibr) SwapPairs(*LowPowerFactoryCalibr, a, b, s1, s2);
  if (FactoryCalibr) SwapPairs(*FactoryCalibr, a, b, s1, s2);
  WritePowerCal(a, s1);
  WritePowerCal(b, s2);
  ReadPowerCal(a, s2);
  ReadPowerCal(b, s1);
}

bool TCalibrator::IsFactoryCalMissing() const {
  const int32_t model = ModelIndex();
  if (model < 0 || model > 9 || !FactoryCalibr || !LowPowerFactoryCalibr) return false;
  const bool lowPowerToo = model == 0 || model == 1 || model == 3 || model == 4 || model == 5;
  const TScanner* scanner = GetScanner();
  // The slots in use: none without the engine.
  const int32_t count = scanner ? std::clamp(scanner->FSlotCount, 0, kCalPorts) : 0;
  for (int32_t s = 0; s < count; ++s) {
    if (!FactoryCalibr->GetCalRange(s, s)) return true;
    if (lowPowerToo && !LowPowerFactoryCalibr->GetCalRange(s, s)) return true;
  }
  return false;
}
