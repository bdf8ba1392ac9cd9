// Power table blocks (TCalibrator::ReadPowerCal and WritePowerCal) and the
// level codes answered from what they hold.
//
// Input: one byte choosing the model index (4..9), then the block. A block
// whose count exceeds kLongTable is left out while fuzzing. Properties:
// - a refused block leaves the slot's table empty; an accepted one holds
//   exactly the count of the header, whose items and CRC fit the bytes;
// - the table written again is a block that reads back into another slot
//   with the same items, and writes the same bytes;
// - every level code asked of the table, at frequencies and levels taken
//   from the items and from the extremes, is a valid code (DAC 0..4095) or
//   leaves the preset code.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "FuzzSupport.h"
#include "calibration/CalibratorDM.h"
#include "calibration/PowerCal.h"
#include "core/Crc32.h"
#include "core/MemoryStream.h"
#include "hardware/DeviceDM.h"
#include "core/NoData.h"

namespace {

constexpr int kModels[] = {4, 5, 6, 7, 8, 9};

size_t Rows(const TCalibrator& m, int32_t slot) {
  const auto s = static_cast<size_t>(slot);
  return m.HollinPowerCal[s].size() + m.GorsaPowerCal[s].size() + m.Brennv2PowerCal[s].size() +
         m.EstrelPowerCal[s].size();
}

void AskCodes(const TCalibrator& m, double f, double w) {
  uint16_t dac = 0xFFFF;
  if (m.HollinDacCode(0, f, w, dac)) FUZZ_CHECK(dac <= 4095);
  dac = 0xFFFF;
  if (m.EstrelDacCode(0, f, w, dac)) FUZZ_CHECK(dac <= 4095);
  dac = 0xFFFF;
  m.GetHollinDacCode(0, dac, f, w);
  FUZZ_CHECK(dac <= 4095 || dac == 0xFFFF);
  uint8_t att = 0;
  m.GorsaAttenuatorCode(0, f, w, att);
  FUZZ_CHECK(att < 64);
  m.Brennv2AttenuatorCode(0, f, w, att);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovra::fuzz::TInput in(data, size);
  const int model = kModels[in.Byte() % 6];
  const std::string_view block = in.Rest();
  if (block.size() >= 36) {
    int32_t count;
    std::memcpy(&count, block.data() + 32, 4);
    if (ovra::fuzz::SkipLongTable(count)) return ovra::fuzz::kRejectInput;
  }
  static TDevice& device = *new TDevice();
  static TCalibrator& m = *new TCalibrator();
  Device = &device;
  device.ModelIndex = model;
  m.ClearPowerCal();

  // An exactly sized copy: a read beyond it shows under the sanitizers.
  std::vector<uint8_t> bytes(block.begin(), block.end());
  m.ReadPowerCal(0, bytes.data(), bytes.size());
  const size_t rows = Rows(m, 0);
  const size_t itemSize = PowerItemSize(PowerTableKindOf(model));
  if (rows > 0) {
    int32_t count, version;
    std::memcpy(&version, bytes.data(), 4);
    std::memcpy(&count, bytes.data() + 32, 4);
    FUZZ_CHECK(version == 1);
    FUZZ_CHECK(static_cast<size_t>(count) == rows);
    FUZZ_CHECK(36 + rows * itemSize + 4 <= bytes.size());
    uint32_t crc;
    std::memcpy(&crc, bytes.data() + 36 + rows * itemSize, 4);
    FUZZ_CHECK(crc == Crc32Update(0, bytes.data(), bytes.size() - 4));
  }

  TMemoryStream out;
  m.WritePowerCal(0, out);
  FUZZ_CHECK(out.Size() == 40 + rows * itemSize);
  if (rows > 0)
    FUZZ_CHECK(std::memcmp(out.Data() + 36, bytes.data() + 36, rows * itemSize) == 0);
  m.ReadPowerCal(1, out);
  FUZZ_CHECK(Rows(m, 1) == rows);
  TMemoryStream again;
  m.WritePowerCal(1, again);
  FUZZ_CHECK(std::memcmp(again.Data() + 36, out.Data() + 36, out.Size() - 36 - 4) == 0);

  // Level codes at the rows' own frequencies and beyond, for levels from
  // the items and the extremes.
  const double inf = kInfinity;
  const double levels[] = {0.0, -15.0, 40.0, -200.0, inf, -inf, std::nan("")};
  double freqs[4] = {0.0, 1e9, -1e9, std::nan("")};
  if (rows > 0) {
    double first;
    std::memcpy(&first, bytes.data() + 36, 8);
    freqs[0] = first;
  }
  for (double f : freqs)
    for (double w : levels) AskCodes(m, f, w);
  m.ClearPowerCal();
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  TDevice device;
  Device = &device;
  TCalibrator m;
  int n = 0;
  for (int pick = 0; pick < 6; ++pick) {
    device.ModelIndex = kModels[pick];
    m.ClearPowerCal();
    // A few rows of each type, written by the module's own writer.
    for (int r = 0; r < 3; ++r) {
      const double f = 100.0 + 500.0 * r;
      HollinPowerItem h;
      h.Frequency = f;
      for (int k = 0; k < 44; ++k) h.Level[k] = 5.0 - 0.5 * k;
      m.HollinPowerCal[0].push_back(h);
      GorsaPowerItem g;
      g.Frequency = f;
      g.Level = 1.0;
      for (int s = 0; s < 6; ++s) g.Attenuation[s] = 0.5 * (1 << s);
      m.GorsaPowerCal[0].push_back(g);
      Brennv2PowerItem b;
      b.Frequency = f;
      b.Level = 1.0;
      for (int k = 0; k < 160; ++k) b.Code[k] = static_cast<uint8_t>(k);
      m.Brennv2PowerCal[0].push_back(b);
      EstrelPowerItem e;
      e.Frequency = f;
      for (int k = 0; k < 26; ++k) {
        e.Level[k] = 5.0 - k;
        e.Code[k] = static_cast<uint16_t>(400 + 130 * k);
      }
      m.EstrelPowerCal[0].push_back(e);
    }
    TMemoryStream s;
    m.WritePowerCal(0, s);
    std::string seed(1, static_cast<char>(pick));
    seed.append(reinterpret_cast<const char*>(s.Data()), s.Size());
    ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), seed);
  }
  m.ClearPowerCal();
  Device = nullptr;
}
