/*
 * Builds the byte image of an analyzer's calibration memory. MakeSimFactoryImage turns a model row
 * into a layout and a frequency grid, renders one block per layout entry from the error model or
 * the level law, and passes them to AssembleSimFactoryImage, which places them and fills in the
 * directory. Checksums nest: the block generators seal their own output, and the image CRC comes
 * last because it covers identity, directory and blocks. Numbers are stored in host byte order at
 * fixed offsets.
 */
#include "platform/usbsim/SimFactoryImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Crc32.h"

namespace ovra::usbsim {

namespace {

constexpr size_t kCalHeader = 82;
// 8 bytes of frequency plus four groups of 32 bytes, each group holding two complex numbers as
// four doubles.
constexpr size_t kCalItem = 136;
constexpr size_t kPowerHeader = 36;
constexpr size_t kIdentity = 9;
// Address and size pairs of 8 bytes follow from here, so a 44-byte directory has room for two
// blocks and a 52-byte one for three.
constexpr uint32_t kFirstAddressAt = 28;  // in the directory

// Copies bytes rather than casting the pointer, because many fields lie at unaligned offsets such
// as 78 in a block or 1 in the identity record.
template <class T>
void Put(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}
uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Text fields are 20 bytes and keep at least one NUL, so longer text is cut to 19 characters; the
// date texts here fill exactly 19.
void PutText(uint8_t* field, const char* text) {
  std::memset(field, 0, 20);
  std::memcpy(field, text, std::min<size_t>(std::strlen(text), 19));
}

int Row(int modelRow) { return std::clamp(modelRow, 0, 9); }

// The usual grid size and power-table row step of a model row.
int UsualPoints(int row) { return row <= 3 ? 801 : 1601; }
double UsualStep(int row) { return row == 4 || row >= 8 ? 100.0 : 50.0; }

// Both ends are included. A count of one or less gives just the start, which also avoids dividing
// by zero.
std::vector<double> Spread(double start, double stop, int count) {
  std::vector<double> f(static_cast<size_t>(std::max(count, 1)));
  for (size_t i = 0; i < f.size(); ++i)
    f[i] = f.size() == 1 ? start : start + (stop - start) * static_cast<double>(i) / static_cast<double>(f.size() - 1);
  return f;
}

// Hollin and Estrel level points.
constexpr int kHollinLevels = 44;
constexpr int kEstrelPoints = 26;
// Codes run from 1000 to 3580. The 44 levels of 8 bytes after a 24-byte lead fill the 376-byte
// item of row 4.
int HollinCode(int k) { return 1000 + 60 * k; }
int EstrelCode(int k) { return 400 + 130 * k; }

// The frequency response cancels out in the difference, leaving the sum of the switched-in
// sections.
double BrennAttenuation(const TSimLevelLaw& law, int code, double f) {
  return law.OpenLevelDbm + law.Response(f) - law.BrennLevel(code, f);
}

}  // namespace

TSimImageLayout SimImageLayout(int modelRow) {
  using K = TSimBlockKind;
  switch (Row(modelRow)) {
    case 0:
    case 1:
    case 2:
    case 3:
      return {4096, 44, 0x40000, {K::Normal, K::LowPower}};
    case 4:
    case 8:
    case 9:
      return {0, 52, 0xF7FFF, {K::Normal, K::LowPower, K::PowerTable}};
    case 5:
      return {0, 44, 0xF7FFF, {K::Normal, K::LowPower}};
    default:
      return {0, 44, 0xF7FFF, {K::Normal, K::PowerTable}};
  }
}

double SimBandStartMHz(int modelRow) {
  static constexpr double kStart[10] = {85.0, 85.0, 1.0, 85.0, 46.875, 1.0, 1.0, 1.0, 1.0, 1.0};
  return kStart[Row(modelRow)];
}

double SimBandStopMHz(int modelRow) {
  static constexpr double kStop[10] = {5400.0, 14000.0, 500.0, 16000.0, 18000.0,
                                       6000.0, 6000.0,  6000.0, 18000.0, 18000.0};
  return kStop[Row(modelRow)];
}

std::vector<double> SimFactoryGrid(int modelRow, int points) {
  const int row = Row(modelRow);
  return Spread(SimBandStartMHz(row), SimBandStopMHz(row), points > 0 ? points : UsualPoints(row));
}

// The CRC field itself is left out of the sum. A block too short to hold one is left unchanged.
void SimSealBlock(std::vector<uint8_t>& block) {
  if (block.size() < 4) return;
  const size_t body = block.size() - 4;
  Put(block.data() + body, Crc32Update(0, block.data(), body));
}

double SimLowPowerTopMHz(int modelRow) {
  const int row = Row(modelRow);
  // 1e12 lies above every band, so the other rows get low-power terms over the whole grid.
  return row == 1 || row == 3 ? 4800.0 : 1e12;
}

// An empty grid still gives a sealed block of 86 bytes with zero frequencies and a zero count. The
// grid must be ascending for the header's first and last frequencies to be its limits.
std::vector<uint8_t> SimCalibrationBlock(const TSimErrorModel& errors, bool lowPower,
                                         const std::vector<double>& gridMHz, double lowPowerTopMHz) {
  const size_t n = gridMHz.size();
  std::vector<uint8_t> b(kCalHeader + n * kCalItem + 4, 0);
  uint8_t* h = b.data();
  PutText(h, "2023-05-17 10:20:30");
  PutText(h + 20, lowPower ? "Factory low power" : "Factory");
  Put(h + 40, n ? gridMHz.front() : 0.0);
  Put(h + 48, n ? gridMHz.back() : 0.0);
  Put(h + 56, int32_t{1000});
  Put(h + 64, int32_t{0});
  Put(h + 68, int32_t{4});  // a full one-port calibration
  Put(h + 72, int32_t{0});
  Put(h + 78, static_cast<int32_t>(n));
  for (size_t k = 0; k < n; ++k) {
    uint8_t* item = h + kCalHeader + k * kCalItem;
    const TSimErrorModel::Terms t = errors.At(gridMHz[k], lowPower && gridMHz[k] <= lowPowerTopMHz);
    Put(item, gridMHz[k]);
    const TComplex terms[3] = {t.Tracking, t.Directivity, t.SourceMatch};
    // Fills the first complex number of groups 0 to 2; the second numbers and the whole fourth
    // group keep the zeros the buffer started with.
    for (int g = 0; g < 3; ++g) {
      Put(item + 8 + 32 * g, terms[g].re);
      Put(item + 16 + 32 * g, terms[g].im);
    }
  }
  SimSealBlock(b);
  return b;
}

std::vector<double> SimPowerTableRows(int modelRow, double stepMHz) {
  const int row = Row(modelRow);
  const double step = stepMHz > 0.0 ? stepMHz : UsualStep(row);
  const double start = SimBandStartMHz(row);
  const double stop = SimBandStopMHz(row);
  // Rounding up keeps the spacing within the asked step while still ending on the band stop. Row 6
  // at 50 MHz: 5999 / 50 = 119.98, so 120 intervals and 121 rows, about 49.99 MHz apart.
  const int count = static_cast<int>(std::ceil((stop - start) / step)) + 1;
  return Spread(start, stop, count);
}

std::vector<uint8_t> SimPowerTableBlock(int modelRow, const TSimLevelLaw& law, double stepMHz) {
  const int row = Row(modelRow);
  size_t itemSize = 0;
  switch (row) {
    case 4: itemSize = 376; break;
    case 6: itemSize = 72; break;
    case 7: itemSize = 184; break;
    case 8:
    case 9: itemSize = 476; break;
    default: return {};
  }
  const std::vector<double> rows = SimPowerTableRows(row, stepMHz);
  std::vector<uint8_t> b(kPowerHeader + rows.size() * itemSize + 4, 0);
  Put(b.data(), int32_t{1});
  Put(b.data() + 4, 25.0);
  PutText(b.data() + 12, "2023-05-17 10:21:00");
  Put(b.data() + 32, static_cast<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    const double f = rows[r];
    uint8_t* item = b.data() + kPowerHeader + r * itemSize;
    Put(item, f);
    switch (row) {
      case 4:
        for (int k = 0; k < kHollinLevels; ++k) Put(item + 24 + 8 * k, law.DacLevel(HollinCode(k), f));
        break;
      case 6:
        Put(item + 8, law.OpenLevelDbm + law.Response(f));
        for (int s = 0; s < 6; ++s) Put(item + 24 + 8 * s, law.GorsaSection(s, f));
        break;
      case 7: {
        Put(item + 8, law.OpenLevelDbm + law.Response(f));
        // The code of each attenuation step: the one nearest to it.
        double att[256];
        // Computed once per frequency, so the 160 searches below only compare stored values.
        for (int c = 0; c < 256; ++c) att[c] = BrennAttenuation(law, c, f);
        for (int k = 0; k < 160; ++k) {
          // The wanted steps run from 0.25 to 40 dB. With the default sections, the first step
          // finds code 129: bit 0 switches the 0.25 dB section in and bit 7 keeps the 10 dB step
          // out.
          const double want = (k + 1) * 0.25;
          int best = 128;
          double bestDistance = 1e9;
          for (int c = 0; c < 256; ++c) {
            const double d = std::fabs(att[c] - want);
            // The strict comparison keeps the lowest code when two are equally near.
            if (d < bestDistance) {
              bestDistance = d;
              best = c;
            }
          }
          item[24 + k] = static_cast<uint8_t>(best);
        }
        break;
      }
      default:  // 8, 9
        // Levels fill bytes 8 to 215 and their codes bytes 424 to 475; the bytes between stay
        // zero.
        for (int k = 0; k < kEstrelPoints; ++k) {
          Put(item + 8 + 8 * k, law.DacLevel(EstrelCode(k), f));
          Put(item + 424 + 2 * k, static_cast<uint16_t>(EstrelCode(k)));
        }
        break;
    }
  }
  SimSealBlock(b);
  return b;
}

// Block 0 has its address at byte 9 + 28 = 37 and its size at byte 41. The check is against the
// image length, not the directory length, so the caller keeps the index within the directory.
// Returns 0 past the end of the image.
uint32_t TSimFactoryImage::BlockAddress(int block) const {
  const size_t at = kIdentity + kFirstAddressAt + 8 * static_cast<size_t>(block);
  return at + 4 <= Bytes.size() ? GetU32(Bytes.data() + at) : 0;
}

uint32_t TSimFactoryImage::BlockSize(int block) const {
  const size_t at = kIdentity + kFirstAddressAt + 8 * static_cast<size_t>(block) + 4;
  return at + 4 <= Bytes.size() ? GetU32(Bytes.data() + at) : 0;
}

// Leaves the image CRC as it was, so call Seal after the last change if the image is to stay
// valid.
void TSimFactoryImage::SetBlockAddress(int block, uint32_t address) {
  const size_t at = kIdentity + kFirstAddressAt + 8 * static_cast<size_t>(block);
  if (at + 4 <= Bytes.size()) Put(Bytes.data() + at, address);
}

void TSimFactoryImage::SetBlockSize(int block, uint32_t size) {
  const size_t at = kIdentity + kFirstAddressAt + 8 * static_cast<size_t>(block) + 4;
  if (at + 4 <= Bytes.size()) Put(Bytes.data() + at, size);
}

void TSimFactoryImage::Seal() {
  if (Bytes.size() < 4) return;
  const size_t body = Bytes.size() - 4;
  Put(Bytes.data() + body, Crc32Update(0, Bytes.data(), body));
}

std::vector<uint8_t> SimIdentityRecord(int32_t hardwareVersion, uint32_t serial) {
  std::vector<uint8_t> id(kIdentity, 0);
  id[0] = 0x55;
  Put(id.data() + 1, hardwareVersion);
  Put(id.data() + 5, serial);
  return id;
}

int32_t SimDefaultHardwareVersion(int modelRow) {
  switch (Row(modelRow)) {
    case 0: return 2;
    case 1:
    case 3: return 3;
    default: return 1;
  }
}

// Blocks are copied as given, without resealing them, and their order becomes the directory order.
TSimFactoryImage AssembleSimFactoryImage(int modelRow, const std::vector<uint8_t>& identity,
                                         const std::vector<std::vector<uint8_t>>& blocks, uint32_t endAddress) {
  const TSimImageLayout layout = SimImageLayout(modelRow);
  TSimFactoryImage image;
  image.Start = layout.Start;
  image.DirectorySize = layout.DirectorySize;
  const size_t header = kIdentity + layout.DirectorySize;
  size_t total = header;
  for (const auto& b : blocks) total += b.size();
  size_t gap = 0;
  // The end address excludes the CRC, so End() then equals it. Comparing with the start first
  // keeps the unsigned subtraction from wrapping; an end the blocks already reach or pass leaves
  // no gap.
  if (endAddress > layout.Start && endAddress - layout.Start > total) gap = endAddress - layout.Start - total;
  image.Bytes.assign(total + gap + 4, 0xFF);
  std::memcpy(image.Bytes.data(), identity.data(), std::min(identity.size(), kIdentity));
  std::memset(image.Bytes.data() + kIdentity, 0, layout.DirectorySize);
  size_t at = header;
  for (size_t b = 0; b < blocks.size(); ++b) {
    // The whole gap goes in front of the last block. The 0xFF it holds comes from the initial
    // fill.
    if (b + 1 == blocks.size()) at += gap;
    std::memcpy(image.Bytes.data() + at, blocks[b].data(), blocks[b].size());
    image.SetBlockAddress(static_cast<int>(b), layout.Start + static_cast<uint32_t>(at));
    image.SetBlockSize(static_cast<int>(b), static_cast<uint32_t>(blocks[b].size()));
    at += blocks[b].size();
  }
  // Must follow the directory writes, since the CRC covers them.
  image.Seal();
  return image;
}

TSimFactoryImage MakeSimFactoryImage(const TSimFactoryImageSpec& spec) {
  const int row = Row(spec.Model);
  const TSimImageLayout layout = SimImageLayout(row);
  const std::vector<double> grid = SimFactoryGrid(row, spec.Points);
  std::vector<std::vector<uint8_t>> blocks;
  for (TSimBlockKind kind : layout.Blocks) {
    switch (kind) {
      case TSimBlockKind::Normal: blocks.push_back(SimCalibrationBlock(spec.Errors, false, grid)); break;
      case TSimBlockKind::LowPower:
        blocks.push_back(SimCalibrationBlock(spec.Errors, true, grid, SimLowPowerTopMHz(row)));
        break;
      case TSimBlockKind::PowerTable: blocks.push_back(SimPowerTableBlock(row, spec.Level)); break;
    }
  }
  // A version of 0 selects the row's default, so an image with version 0 has to be put together
  // through AssembleSimFactoryImage.
  const int32_t version = spec.HardwareVersion != 0 ? spec.HardwareVersion : SimDefaultHardwareVersion(row);
  return AssembleSimFactoryImage(row, SimIdentityRecord(version, spec.Serial), blocks, spec.EndAddress);
}

}  // namespace ovra::usbsim
