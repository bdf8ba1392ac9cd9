// Characterizations of the automatic calibration module: memory map,
// headers, frequency grids, standard data and temperature compensation,
// hand-over to the module's kit, erasing and display names.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "calibration/Tavex/ECalServices.h"
#include "calibration/Tavex/ECalUnit.h"
#include "calkit/CalKit.h"
#include "core/InterpolateOnGrid.h"
#include "core/LanguageDM.h"
#include "platform/Clock.h"
#include "platform/Waits.h"

namespace {

// Locates characterizations in the module's memory and turns their packed integers into complex
// S-parameters for the module kit. ModuleType chooses the memory layout and Characterization the
// area in use. The header has to be read first: BuildCharFrequencies makes the grid from it, and
// the number of grid points sets the size and address of every data block. ReadStandardData then
// reads, decodes and, if enabled, temperature-corrects one block, answering 0 for corrected, 1 for
// uncorrected and 2 for failed, and the port and thru readers pass the values on to the kit.
struct TAreaRow {
  uint32_t UserBase;
  uint32_t UserSize;
};

// One row per module type. The three user areas follow one another from UserBase, so for type 0
// they start at 1048576, 1223338 and 1398100. UserBase is also the upper limit for the temperature
// table, which ApplyTermocompensation checks.
constexpr TAreaRow kAreas[kECalTypeCount] = {
    {0x100000, 174762}, {0x100000, 174762}, {0x100000, 174762}, {0x1F0000, 174762}, {0x200000, 611660},
    {0x200000, 611660}, {0x100000, 174762}, {0x100000, 174762}, {0x200000, 611660}, {0x200000, 611660},
    {0x100000, 174762}, {0x100000, 174762}, {0x100000, 174762}, {0x100000, 174762}, {0x100000, 174762},
};

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kHeaderRecord = 298;  // + 4 bytes CRC
// The header record and its CRC, 298 + 4 bytes; block 0 follows directly.
constexpr uint32_t kDataStart = 302;
constexpr uint32_t kTermoRecord = 76;
// Coefficient counts above this cannot fit below any user area.
constexpr int kMaxCoefficientCount = 1 << 20;

// Must hold before ModuleType is used as an index into kAreas.
bool ValidType(int type) { return type >= 0 && type < kECalTypeCount; }

// The 2-port types; every other type counts as a 4-port one.
bool TypeHasTwoPorts(int type) {
  switch (type) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 10: case 11: case 12: case 13: case 14:
      return true;
    default:
      return false;
  }
}

// Reads three bytes, lowest first, as a signed number. Bit 23 is the sign and is copied into the
// top byte: FF FF FF becomes 0xFFFFFFFF, which is -1.
int32_t SignExtend24(const uint8_t* p) {
  uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  if (u & 0x800000u) u |= 0xFF000000u;
  return static_cast<int32_t>(u);
}

int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)); }

// Linear magnitude of a level in dB, clamped like the module's decoder.
double MagnitudeOfDb(double db) {
  // The limits keep the power within the range of a double. Minus infinity, which
  // ApplyTermocompensation gets from the logarithm of a zero value, comes back as 0 here.
  const double x = db / 20.0;
  if (x < -308.0) return 0.0;
  if (x < 308.0) return std::pow(10.0, x);
  return 1e308;
}

TComplex FromDbAndRadians(double db, double rad) {
  const double m = MagnitudeOfDb(db);
  return {m * std::cos(rad), m * std::sin(rad)};
}

// Pumps pending GUI events so that the window stays responsive during
// long reads.
void ProcessMessages() { ovra::platform::LetOtherWorkRun(); }

}  // namespace

// A block holds two 16-bit limits in hundredths of a dB, then six bytes per point: three for the
// level and three for the phase. The caller sets the number of points by the size of values. On
// false, values is unchanged.
bool DecodeECalBlock(const uint8_t* bytes, size_t size, std::vector<TComplex>& values) {
  const size_t n = values.size();
  // The test for size < 4 must come first, since size - 4 is unsigned and would wrap to a huge
  // number.
  if (!bytes || size < 4 || (size - 4) / 6 < n) return false;
  const double lo = GetI16(bytes) / 100.0, hi = GetI16(bytes + 2) / 100.0;
  const double mid = (lo + hi) / 2.0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t m = SignExtend24(bytes + 4 + 6 * i);
    const int32_t p = SignExtend24(bytes + 7 + 6 * i);
    // The signed number spans the range between the limits around its middle. With limits of -40
    // and 0 dB, mid is -20; m = 0 gives -20 dB and m = 8388607 gives almost 0 dB.
    const double db = mid + m * (hi - lo) / 16777215.0;
    const double phase = p * kPi / 8388607.0;
    values[i] = FromDbAndRadians(db, phase);
  }
  return true;
}

// Area 0 is the factory one, 1 to 3 are the user's. An unknown type or number gives address and
// length 0, which callers take as no area; this is unambiguous because the lowest area starts at
// 128.
void TECal::GetCharacterizationArea(int n, uint32_t& address, uint32_t& length) const {
  address = length = 0;
  if (!ValidType(ModuleType) || n < 0 || n > 3) return;
  if (n == 0) {
    address = 128;
    length = static_cast<uint32_t>(GetFactoryAreaEnd(ModuleType)) - 128;
    return;
  }
  address = kAreas[ModuleType].UserBase + static_cast<uint32_t>(n - 1) * kAreas[ModuleType].UserSize;
  length = kAreas[ModuleType].UserSize;
}

uint32_t TECal::GetCharacterizationAddress(int n) const {
  uint32_t address = 0, length = 0;
  GetCharacterizationArea(n, address, length);
  return address;
}

// Block numbers within a characterization, or -1 for a standard the module type lacks. Two-port
// types group by standard: short 0-1, open 2-3, load 4-5, second load 14-15, second open 16-17.
// Four-port types group by port in steps of five, so the load of port index 2 is block 12. The
// gaps belong to the thru and check blocks.
int TECal::GetStandardBlock(int portBit, int kind) const {
  const int type = ModuleType;
  if (TypeHasTwoPorts(ModuleType)) {
    if (portBit != 1 && portBit != 2) return -1;
    const int p = PortIndexFromMask(portBit);
    switch (kind) {
      case kECalShort: return p;
      case kECalOpen: return p + 2;
      case kECalLoad: return p + 4;
      case kECalLoad2: return ModuleHasStandard(type, kind) ? p + 14 : -1;
      case kECalOpen2: return ModuleHasStandard(type, kind) ? p + 16 : -1;
      default: return -1;
    }
  }
  if (portBit != 1 && portBit != 2 && portBit != 4 && portBit != 8) return -1;
  const int p = PortIndexFromMask(portBit);
  switch (kind) {
    case kECalShort: return 5 * p;
    case kECalOpen: return 5 * p + 1;
    case kECalLoad: return 5 * p + 2;
    case kECalOpen2: return ModuleHasStandard(type, kind) ? 5 * p + 3 : -1;
    default: return -1;
  }
}

// Each thru takes four consecutive blocks, one per S-parameter. Two-port types have one thru at
// 6-9; the six of a four-port type fill 20-43, just below the check standard.
int TECal::GetThruBlock(int pathBit) const {
  if (TypeHasTwoPorts(ModuleType)) return pathBit == 16 ? 6 : -1;
  switch (pathBit) {
    case 16: case 32: case 64: case 128: case 256: case 512:
      return 20 + 4 * ThruIndexFromMask(pathBit);
    default:
      return -1;
  }
}

int TECal::GetCheckBlock() const { return TypeHasTwoPorts(ModuleType) ? 10 : 44; }

// With Format zero, BuildCharFrequencies makes an empty grid from a cleared header, and
// ReadStandardData refuses an empty grid.
void TECal::ClearCharHeader(TCharHeader& header) {
  std::memset(&header, 0, sizeof header);
  for (int16_t& c : header.Connector) c = -1;
}

// The header is filled from the buffer only after the CRC read succeeds. The copy is bytewise, so
// the layout of TCharHeader must match the stored record and may not exceed 298 bytes.
bool TECal::ReadCharHeader(uint32_t address, TCharHeader& header) {
  uint8_t buffer[kHeaderRecord];
  if (!Transport->ReadWithCrc(address, buffer, kHeaderRecord)) {
    ClearCharHeader(header);
    return false;
  }
  std::memcpy(&header, buffer, sizeof header);
  return true;
}

bool TECal::ReadSelectedCharHeader(TCharHeader& header) {
  const uint32_t address = GetCharacterizationAddress(Characterization);
  if (address == 0) {
    ClearCharHeader(header);
    return false;
  }
  return ReadCharHeader(address, header);
}

// Format 1 is one even sweep, format 2 is one to five such segments in stored order; anything else
// leaves the list empty. A frequency shared by two neighbouring segments appears twice and must
// stay so, because the data blocks hold a value for each point.
void TECal::BuildCharFrequencies(const TCharHeader& h, std::vector<double>& frequencies) const {
  frequencies.clear();
  // A grid larger than any area could hold a block of is not one: it is
  // left empty rather than allocated.
  if (h.Format == 1) {
    if (h.Points <= 0 || h.Points > kECalMaxCharPoints) return;
    frequencies.reserve(static_cast<size_t>(h.Points));
    // A single point is handled apart, as the step would otherwise divide by zero. Five points
    // from 1 to 5 MHz give a step of 1 MHz.
    for (int32_t i = 0; i < h.Points; ++i)
      frequencies.push_back(h.Points == 1 ? h.StartFrequency
                                          : h.StartFrequency + (h.StopFrequency - h.StartFrequency) / (h.Points - 1) * i);
    return;
  }
  if (h.Format != 2 || h.SegmentCount < 1 || h.SegmentCount > 5) return;
  int64_t total = 0;
  // Negative counts add nothing here, just as the loop below adds no points for them.
  for (int s = 0; s < h.SegmentCount; ++s) total += std::max<int16_t>(h.Segments[s].Points, 0);
  if (total > kECalMaxCharPoints) return;
  frequencies.reserve(static_cast<size_t>(total));
  for (int s = 0; s < h.SegmentCount; ++s) {
    const TCharSegment seg = h.Segments[s];
    for (int j = 0; j < seg.Points; ++j)
      frequencies.push_back(seg.Points == 1 ? seg.StartFrequency
                                            : seg.StartFrequency +
                                                  (seg.StopFrequency - seg.StartFrequency) / (seg.Points - 1) * j);
  }
}

int TECal::ReadStandardData(int block, const std::vector<double>& frequencies, double charTemperature,
                            std::vector<TComplex>& values) {
  ProcessMessages();
  // Held in 64 bits so that the bounds check cannot overflow. With 1601 points a block takes 9614
  // bytes, and block 17 ends at 302 + 18 * 9614 = 173354, within a user area of 174762.
  const uint64_t n = frequencies.size();
  uint32_t area = 0, length = 0;
  GetCharacterizationArea(Characterization, area, length);
  if (area == 0) return 2;
  // The block must lie inside the area: a grid of no points, or one whose
  // blocks run past the area, cannot be read (and nothing is allocated
  // for it).
  if (n < 1 || block < 0 || kDataStart + (uint64_t(block) + 1) * (6 * n + 8) > length) return 2;
  values.resize(n);
  // Limits and points without the CRC; the stride of 6 * n + 8 in the address adds its four bytes.
  std::vector<uint8_t> bytes(6 * n + 4);
  uint32_t address = static_cast<uint32_t>(area + kDataStart + uint64_t(block) * (6 * n + 8));
  if (!Transport->ReadWithCrc(address, bytes.data(), static_cast<uint32_t>(bytes.size()))) return 2;
  DecodeStandardData(bytes, values);
  // A failed compensation is no read error: it returns false before changing any value, so the
  // decoded values stand and the result is 1.
  if (Termocompensation && ApplyTermocompensation(block, frequencies, charTemperature, values)) return 0;
  return 1;
}

void TECal::DecodeStandardData(const std::vector<uint8_t>& bytes, std::vector<TComplex>& values) const {
  // The result can be ignored because ReadStandardData sizes bytes to fit exactly the points in
  // values.
  DecodeECalBlock(bytes.data(), bytes.size(), values);
}

// Reads one list of temperature coefficients, stored like a data block but with a single 16-bit
// number per point, scaled between the two limits.
bool TECal::ReadCoefficientBlock(uint32_t& address, int count, std::vector<double>& values) {
  ProcessMessages();
  if (count < 0 || count > kMaxCoefficientCount) return false;
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(count) + 4);
  if (!Transport->ReadWithCrc(address, bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
  const double lo = GetI16(bytes.data()) / 100.0, hi = GetI16(bytes.data() + 2) / 100.0;
  const double mid = (lo + hi) / 2.0;
  values.resize(static_cast<size_t>(count));
  for (int j = 0; j < count; ++j) values[j] = mid + GetI16(bytes.data() + 4 + 2 * j) * (hi - lo) / 65535.0;
  return true;
}

// Corrects level and phase by a coefficient times the temperature difference since the
// characterization. Every check and read comes before the loop, so on false the values are
// untouched.
bool TECal::ApplyTermocompensation(int block, const std::vector<double>& frequencies, double charTemperature,
                                   std::vector<TComplex>& values) {
  double t = 0.0;
  if (!GetTemperature(t)) return false;
  if (!ValidType(ModuleType) || block < 0) return false;
  // The table starts where the factory area ends, and serves user characterizations as well.
  const uint32_t table = static_cast<uint32_t>(GetFactoryAreaEnd(ModuleType));
  TTermoHeader h;
  uint32_t address = table;
  if (!Transport->ReadWithCrc(address, &h, kTermoRecord)) return false;
  // At least two grid points, and the coefficients of every block of the
  // type below the first user area: anything else is no usable table.
  if (h.Count < 2 || h.Count > kMaxCoefficientCount) return false;
  // Two coefficient lists per block, each of 2 * Count + 4 bytes plus 4 for the CRC. A Count of
  // 201 gives 820 bytes.
  const uint64_t stride = 4 * uint64_t(h.Count) + 16;
  // One past the highest block number of each layout: 17 for two-port types, 59 for the last check
  // entry of four-port types.
  const uint64_t blocks = TypeHasTwoPorts(ModuleType) ? 18 : 60;
  if (uint64_t(block) >= blocks || uint64_t(table) + 80 + blocks * stride > kAreas[ModuleType].UserBase) return false;
  address = static_cast<uint32_t>(table + 80 + uint64_t(block) * stride);
  if (frequencies.size() != values.size()) return false;
  std::vector<double> mag, pha;
  if (!ReadCoefficientBlock(address, h.Count, mag)) return false;
  // Passes the same address variable on, relying on the magnitude read having moved it to the
  // phase list behind. The order of the two reads therefore matters.
  if (!ReadCoefficientBlock(address, h.Count, pha)) return false;
  const double dt = t - charTemperature;
  for (size_t i = 0; i < values.size(); ++i) {
    const double f = frequencies[i];
    const double m = InterpolateOnGrid(mag, f, h.StopFrequency, h.StartFrequency);
    const double p = InterpolateOnGrid(pha, f, h.StopFrequency, h.StartFrequency);
    // With a coefficient of 0.002 dB per degree and a module 5 degrees warmer, -0.10 dB becomes
    // -0.09 dB.
    const double db = 20.0 * std::log10(CAbs(values[i])) + m * dt;
    // The sum may pass 180 degrees; this needs no wrapping, since it only goes into sine and
    // cosine.
    const double deg = std::atan2(values[i].im, values[i].re) * 180.0 / kPi + p * dt;
    values[i] = FromDbAndRadians(db, deg * kPi / 180.0);
  }
  return true;
}

// Tests the table's header record and CRC alone. The limits on Count are checked when the table is
// applied.
bool TECal::HasTermocompensationData() {
  if (!ValidType(ModuleType)) return false;
  TTermoHeader h;
  uint32_t address = static_cast<uint32_t>(GetFactoryAreaEnd(ModuleType));
  return Transport->ReadWithCrc(address, &h, kTermoRecord);
}

int TECal::ReadPortStandards(TCalKit* kit, int portBit, double charTemperature, bool port2,
                             const std::vector<double>& frequencies) {
  // Indexed by the standard kind, so its order must follow the kind numbers 0 to 4.
  static constexpr int kKitStandard[5] = {kSlotShort, kSlotOpen, kSlotLoad, kSlotLoad2, kSlotOpen2};
  // Stays 2 if the module type has none of the kinds, so that an empty result counts as a failure.
  int r = 2;
  std::vector<TComplex> values;
  for (int kind = 0; kind <= 4; ++kind) {
    if (!ModuleHasStandard(ModuleType, kind)) continue;
    const int block = GetStandardBlock(portBit, kind);
    if (block < 0) return 2;
    r = ReadStandardData(block, frequencies, charTemperature, values);
    // Stops at the first failure; standards already handed over remain in the kit.
    if (r > 1) return r;
    SetKitOnePortStandard(kit, kKitStandard[kind], port2, values, frequencies);
  }
  return r;
}

int TECal::ReadThruStandard(TCalKit* kit, int pathBit, double charTemperature, int analyzerPortOfSecond,
                            int analyzerPortOfFirst, const std::vector<double>& frequencies) {
  // A port of -1 is a module port that serves no analyzer port.
  if (analyzerPortOfSecond < 0 || analyzerPortOfFirst < 0) return 2;
  const int b = GetThruBlock(pathBit);
  if (b < 0) return 2;
  std::array<std::vector<TComplex>, 4> s;
  int r = 0;
  for (int i = 0; i < 4; ++i) {
    r |= ReadStandardData(b + i, frequencies, charTemperature, s[i]);
    if (r > 1) return r;
  }
  // The kit describes the thru from the lower analyzer port. If the first module port is on
  // analyzer port 1 and the second on port 0, the device is turned round: the reflections change
  // places, and so do the transmissions.
  if (analyzerPortOfFirst <= analyzerPortOfSecond)
    SetKitThruStandard(kit, kSlotThru, frequencies, s[0], s[1], s[2], s[3]);
  else
    SetKitThruStandard(kit, kSlotThru, frequencies, s[3], s[2], s[1], s[0]);
  return r;
}

// For some types the factory data is used only up to a fixed limit: a stop of 8 GHz on type 11
// counts as 6.5 GHz. User characterizations keep their own stop.
double TECal::GetUsableStopFrequency(const TCharHeader& header) const {
  double stop = GetCharStopFrequency(header);
  if (Characterization == 0) {
    if (ModuleType == 11 || ModuleType == 12) stop = std::min(stop, 6.5e9);
    if (ModuleType == 13 || ModuleType == 14) stop = std::min(stop, 4.8e9);
  }
  return stop;
}

double TECal::GetModuleImpedance() const { return ModuleType == 2 ? 75.0 : 50.0; }

// A null kit or an absent slot is skipped silently, and the caller gets no sign of it.
void TECal::SetKitOnePortStandard(TCalKit* kit, int standard, bool port2, const std::vector<TComplex>& values,
                                  const std::vector<double>& frequencies) const {
  TCalStd* std = kit ? kit->Std(standard) : nullptr;
  if (!std) return;
  std->SetOffsetZ0(GetModuleImpedance());
  std->SetOnePortData(frequencies, values, port2);
}

void TECal::SetKitThruStandard(TCalKit* kit, int standard, const std::vector<double>& frequencies,
                               const std::vector<TComplex>& s11, const std::vector<TComplex>& s21,
                               const std::vector<TComplex>& s12, const std::vector<TComplex>& s22) const {
  TCalStd* std = kit ? kit->Std(standard) : nullptr;
  if (!std) return;
  std->SetOffsetZ0(GetModuleImpedance());
  std->SetTwoPortData(frequencies, s11, s21, s12, s22);
}

// Overwrites a user area with zeros in 16 pieces; area 0, the factory data, is refused. An unknown
// area has length 0, hence a piece of 0, and nothing is written.
void TECal::ClearCharacterization(int n) {
  if (n == 0) return;
  uint32_t address = 0, length = 0;
  GetCharacterizationArea(n, address, length);
  const uint32_t piece = length / 16;
  if (piece == 0) return;
  IECalShell* shell = ECalServices.Shell;
  if (shell) shell->SetBusyCursor(true);
  std::vector<uint8_t> zeros(piece, 0);
  // Relies on Write moving the address on from piece to piece. A failed piece ends the loop rather
  // than the method, so the busy cursor is still taken off; pieces already written stay erased.
  for (int i = 0; i < 16; ++i)
    if (!Transport->Write(address, zeros.data(), piece)) break;
  if (shell) shell->SetBusyCursor(false);
}

void TECal::EraseCharacterization() {
  CheckSettingAllowed();
  if (Characterization == 0) return;
  const std::string text = TLangModule::Translate("Are you sure you want to erase the characterization data: ") +
                           TLangModule::Translate("User" + std::to_string(Characterization)) + "?";
  IECalShell* shell = ECalServices.Shell;
  // Without a shell nobody can confirm, which counts as a no.
  if (!shell || !shell->AskYesNo(text, TLangModule::Translate("Confirm"))) return;
  ClearCharacterization(Characterization);
}

void TECal::EraseAllUserCharacterizations() {
  CheckSettingAllowed();
  IECalShell* shell = ECalServices.Shell;
  if (!shell ||
      !shell->AskYesNo(TLangModule::Translate("Are you sure you want to erase all user characterization data?"),
                       TLangModule::Translate("Confirm")))
    return;
  // Starts at 1 to spare the factory data. A failure in one area does not keep the next from being
  // erased.
  for (int n = 1; n <= 3; ++n) ClearCharacterization(n);
}

std::string TECal::GetCharacterizationDisplayName(int n) const {
  if (n == 0) return TLangModule::Translate("Factory");
  return TLangModule::Translate("User") + std::to_string(n);
}
