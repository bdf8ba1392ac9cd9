/*
 * Simulates a calibration module on the USB bus: its memory, its vendor requests and what its
 * ports show to the rig's analyzers. BlockValue gives the value of a numbered block and feeds both
 * the memory image and the terminations set in the rig, so stored and measured data agree until a
 * deviation, a temperature or a memory change parts them. A request goes through IoControl to
 * VendorLocked, and a new switch state then goes on to ApplyPhysics. m_ guards the module's state;
 * calls into the rig are made after it is released.
 */
#include "platform/usbsim/SimECal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Crc32.h"
#include "platform/Clock.h"

namespace ovra::usbsim {

namespace {

constexpr double kPi = std::numbers::pi;

// A type number is the row's index. A new row also needs its case in SimECalStateValid, without
// which every state of that type is refused.
constexpr TSimECalType kTypes[kSimECalTypeCount] = {
    {2, false, false, 400000, 0x100000, 174762},   // 0
    {2, true, true, 400000, 0x100000, 174762},     // 1
    {2, false, false, 400000, 0x100000, 174762},   // 2
    {2, false, true, 400000, 0x1F0000, 174762},    // 3
    {4, false, false, 1500000, 0x200000, 611660},  // 4
    {4, false, true, 1500000, 0x200000, 611660},   // 5
    {2, true, true, 400000, 0x100000, 174762},     // 6
    {2, false, false, 400000, 0x100000, 174762},   // 7
    {4, false, true, 1500000, 0x200000, 611660},   // 8
    {4, false, false, 1500000, 0x200000, 611660},  // 9
    {2, false, false, 400000, 0x100000, 174762},   // 10
    {2, true, true, 400000, 0x100000, 174762},     // 11
    {2, false, false, 400000, 0x100000, 174762},   // 12
    {2, true, true, 400000, 0x100000, 174762},     // 13
    {2, false, false, 400000, 0x100000, 174762},   // 14
};

// The row is the state number and holds the value and index words of request 5. Pairs must stay
// distinct, because SimECalStateFromWords takes the first match.
constexpr uint16_t kWords[kSimECalStateCount][2] = {
    {0x0009, 0x0009}, {0x0012, 0x0012}, {0x0024, 0x0024}, {0x0040, 0x0000}, {0x000C, 0x0009}, {0x0021, 0x0009},
    {0x0080, 0x0000}, {0x0900, 0x0900}, {0x1200, 0x1200}, {0x0009, 0x000C}, {0x0009, 0x0021}, {0x4000, 0x0000},
    {0xC000, 0x0000}, {0x0000, 0x4000}, {0x0000, 0xC000}, {0x0000, 0x0040}, {0x0208, 0x0009}, {0x1001, 0x0009},
};

// The order of the pairs fixes the thru's place in memory (ThruBlock) and the states that join
// them (ThruPairOfState).
constexpr int kPairPorts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutI24(uint8_t* p, int32_t v) {
  // Keeps the low three bytes in two's complement, so -1 becomes FF FF FF. Callers clamp to 24
  // bits first.
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
}
void PutDouble(uint8_t* p, double v) { std::memcpy(p, &v, 8); }
void PutText(uint8_t* p, size_t width, const std::string& s) {
  // Text is cut at width and padded with zeros; one that fills the field has no terminator.
  std::memset(p, 0, width);
  std::memcpy(p, s.data(), std::min(width, s.size()));
}

TComplex Polar(double mag, double rad) { return {mag * std::cos(rad), mag * std::sin(rad)}; }

// A one-port of the rig backed by a fixed function of the module.
class TPortTermination : public ISimOnePort {
 public:
  // Holds its own copy of the standards, temperature and deviation, so a later change to the
  // module reaches the rig through new objects from ApplyPhysics.
  TPortTermination(TSimECalStandards st, int type, int block, double t, TComplex deviation)
      : st_(st), type_(type), block_(block), t_(t), dev_(deviation) {}
  TComplex Reflection(double fMHz) const override { return st_.BlockValue(type_, block_, fMHz * 1e6, t_) * dev_; }

 private:
  TSimECalStandards st_;
  int type_, block_;
  double t_;
  TComplex dev_;
};

// A two-port of four blocks (S11, S21, S12, S22).
class TBlockTwoPort : public ISimTwoPort {
 public:
  TBlockTwoPort(TSimECalStandards st, int type, std::array<int, 4> blocks, double t)
      : st_(st), type_(type), blocks_(blocks), t_(t) {}
  std::array<TComplex, 4> S(double fMHz) const override {
    std::array<TComplex, 4> s;
    for (int i = 0; i < 4; ++i) s[i] = st_.BlockValue(type_, blocks_[i], fMHz * 1e6, t_);
    return s;
  }

 private:
  TSimECalStandards st_;
  int type_;
  std::array<int, 4> blocks_;
  double t_;
};

// Port 1 of a two-port with port 2 left open.
class TOpenEndedTwoPort : public ISimOnePort {
 public:
  explicit TOpenEndedTwoPort(std::shared_ptr<const ISimTwoPort> net) : net_(std::move(net)) {}
  // An open end reflects with 1, so this is S11 + S21 S12 / (1 - S22).
  TComplex Reflection(double fMHz) const override { return SimInputReflection(net_->S(fMHz), TComplex(1.0)); }

 private:
  std::shared_ptr<const ISimTwoPort> net_;
};

// The inverse of the one-port part of SimECalBlockContent, with -1 for a standard or port the
// module lacks. On a four-port type with Open2, port 2 with kind 4 gives 5 x 2 + 3 = 13, and block
// 13 decodes to port 13 / 5 = 2 and offset 13 % 5 = 3, which is kind 4 again.
int OnePortBlock(int type, int kind, int port) {
  const TSimECalType ty = SimECalType(type);
  if (ty.Ports == 2) {
    if (port < 0 || port > 1) return -1;
    switch (kind) {
      case 0: return port;
      case 1: return port + 2;
      case 2: return port + 4;
      case 3: return ty.Load2 ? port + 14 : -1;
      case 4: return ty.Open2 ? port + 16 : -1;
      default: return -1;
    }
  }
  if (port < 0 || port > 3) return -1;
  switch (kind) {
    case 0: return 5 * port;
    case 1: return 5 * port + 1;
    case 2: return 5 * port + 2;
    case 4: return ty.Open2 ? 5 * port + 3 : -1;
    default: return -1;
  }
}

// First of the four blocks of a thru, in the order S11, S21, S12, S22; pair 5 of a four-port type
// has 40 to 43.
int ThruBlock(int type, int pair) { return SimECalType(type).Ports == 2 ? (pair == 0 ? 6 : -1) : 20 + 4 * pair; }
// Entries lie column by column: row 1, column 2 on a four-port type is 44 + 8 + 1 = 53.
int CheckBlock(int type, int r, int c) {
  return SimECalType(type).Ports == 2 ? 10 + 2 * c + r : 44 + 4 * c + r;
}

}  // namespace

TSimECalType SimECalType(int type) {
  // An unknown type becomes a two-port with empty areas, so a bad number does not index outside
  // the table.
  if (type < 0 || type >= kSimECalTypeCount) return {2, false, false, 0, 0, 0};
  return kTypes[type];
}

bool SimECalStateValid(int type, int s) {
  if (s < 0 || s >= kSimECalStateCount) return false;
  // Switch states must match the standards of the type: 7 and 8 need Load2 and Open2, and 11 to 15
  // join pairs that a two-port type does not have.
  switch (type) {
    case 0: case 2: case 10: return s <= 6;
    case 1: case 6: case 11: case 13: return s <= 8;
    case 7: case 12: case 14: return s <= 6 && s != 2;
    case 3: return (s <= 6 && s != 2) || s == 16 || s == 17;
    case 4: case 9: return s <= 6 || (s >= 9 && s <= 15);
    case 5: case 8: return s <= 6 || (s >= 8 && s <= 15);
    default: return false;
  }
}

void SimECalSwitchWords(int state, uint16_t& value, uint16_t& index) {
  state = std::clamp(state, 0, kSimECalStateCount - 1);
  value = kWords[state][0];
  index = kWords[state][1];
}

int SimECalStateFromWords(uint16_t value, uint16_t index) {
  for (int s = 0; s < kSimECalStateCount; ++s)
    if (kWords[s][0] == value && kWords[s][1] == index) return s;
  return -1;
}

// Numbers are counted whether or not the type has the standard: 20 + 24 + 16 = 60 with four ports,
// 6 + 4 + 4 + 4 = 18 with two.
int SimECalBlockCount(int type) { return SimECalType(type).Ports == 4 ? 60 : 18; }

TSimECalBlock SimECalBlockContent(int type, int block) {
  // Numbers keep their meaning across types with equal port counts, so a standard that the type
  // lacks leaves b as constructed and a gap in memory.
  TSimECalBlock b;
  const TSimECalType ty = SimECalType(type);
  if (ty.Ports == 2) {
    if (block >= 0 && block < 6) {
      b.Is = TSimECalBlock::What::OnePort;
      b.Kind = block / 2;
      b.Port = block % 2;
    } else if (block >= 6 && block < 10) {
      b.Is = TSimECalBlock::What::Thru;
      b.Pair = 0;
      b.Element = block - 6;
    } else if (block >= 10 && block < 14) {
      b.Is = TSimECalBlock::What::Check;
      b.R = (block - 10) % 2;
      b.C = (block - 10) / 2;
    } else if (block >= 14 && block < 16 && ty.Load2) {
      b.Is = TSimECalBlock::What::OnePort;
      b.Kind = 3;
      b.Port = block - 14;
    } else if (block >= 16 && block < 18 && ty.Open2) {
      b.Is = TSimECalBlock::What::OnePort;
      b.Kind = 4;
      b.Port = block - 16;
    }
    return b;
  }
  if (block >= 0 && block < 20) {
    const int p = block / 5, r = block % 5;
    if (r < 3 || (r == 3 && ty.Open2)) {
      b.Is = TSimECalBlock::What::OnePort;
      b.Kind = r < 3 ? r : 4;
      b.Port = p;
    }
  } else if (block >= 20 && block < 44) {
    b.Is = TSimECalBlock::What::Thru;
    b.Pair = (block - 20) / 4;
    b.Element = (block - 20) % 4;
  } else if (block >= 44 && block < 60) {
    b.Is = TSimECalBlock::What::Check;
    b.R = (block - 44) % 4;
    b.C = (block - 44) / 4;
  }
  return b;
}

void SimECalPairPorts(int pair, int& first, int& second) {
  pair = std::clamp(pair, 0, 5);
  first = kPairPorts[pair][0];
  second = kPairPorts[pair][1];
}

// --- standards ----------------------------------------------------------------

TComplex TSimECalStandards::OnePort(int kind, int port, double f) const {
  // The port changes each standard a little, so a reading taken at the wrong port shows. Kind 0 at
  // port 0 and 1 GHz has magnitude 0.996 and a phase of 180 - 360 x 0.03 x 2 = 158.4 degrees.
  const double v = port;
  const double g = f / 1e9;
  switch (kind) {
    case 0: return Polar(1.0 - 0.004 * g, kPi - 2 * kPi * f * (30e-12 + 3e-12 * v) * 2);
    case 1: return Polar(1.0 - 0.003 * g, -2 * kPi * f * (42e-12 + 3e-12 * v) * 2 - 0.02 * g);
    case 2: return Polar(0.012 * (1.0 + 0.3 * g), 0.3 + v + 2 * kPi * f * 50e-12);
    case 3: return Polar(0.33 + 0.01 * v, -2 * kPi * f * (20e-12 + 2e-12 * v));
    case 4: return Polar(0.95 - 0.002 * g, -2 * kPi * f * (120e-12 + 5e-12 * v) * 2);
    default: return {};
  }
}

std::array<TComplex, 4> TSimECalStandards::Thru(int pair, double f) const {
  const double g = f / 1e9;
  const double q = pair;
  // Pair 0 at 1 GHz loses 0.2 + 0.3 = 0.5 dB and turns by -54 degrees. The square root is kept
  // from a negative frequency.
  const TComplex t = Polar(std::pow(10.0, -(0.2 + 0.3 * std::sqrt(std::max(g, 0.0)) + 0.05 * q) / 20.0),
                           -2 * kPi * f * (150e-12 + 10e-12 * q));
  return {Polar(0.02, 1.0 + q + 2 * kPi * f * 100e-12), t, t, Polar(0.025, 2.0 + q - 2 * kPi * f * 80e-12)};
}

TComplex TSimECalStandards::Check(int r, int c, double f) const {
  if (r == c) return Polar(0.1 + 0.01 * r, 0.5 * r + 2 * kPi * f * 60e-12);
  // Not reciprocal: every entry differs from its transpose, so that an
  // entry read from the wrong block shows.
  return Polar(0.5 + 0.02 * (r - c), 0.1 * (c - r) - 2 * kPi * f * (300e-12 + 20e-12 * (r + c)));
}

double TSimECalStandards::DriftDb(int, int block, double f) const {
  // In dB per degree: block 0 at 1 GHz with a scale of 1 drifts 0.0035. BuildSimECalMemory stores
  // these same values as the temperature coefficients, so a correction read from memory follows
  // the same law.
  return DriftScale * (0.002 + 0.0015 * f / 1e9) * (1.0 + 0.05 * (block % 7));
}

double TSimECalStandards::DriftDeg(int, int block, double f) const {
  return DriftScale * (0.03 + 0.02 * f / 1e9) * (1.0 + 0.03 * (block % 5));
}

TComplex TSimECalStandards::BlockValue(int type, int block, double f, double t) const {
  const TSimECalBlock b = SimECalBlockContent(type, block);
  TComplex v;
  switch (b.Is) {
    case TSimECalBlock::What::OnePort: v = OnePort(b.Kind, b.Port, f); break;
    case TSimECalBlock::What::Thru: v = Thru(b.Pair, f)[b.Element]; break;
    case TSimECalBlock::What::Check: v = Check(b.R, b.C, f); break;
    default: return {};
  }
  const double dt = t - ReferenceC;
  // At the reference temperature the value is returned untouched. With 10 degrees more, block 0 at
  // 1 GHz and scale 1 gains 0.035 dB and 0.5 degrees of phase.
  if (dt == 0.0) return v;
  const double gain = std::pow(10.0, DriftDb(type, block, f) * dt / 20.0);
  return v * Polar(gain, DriftDeg(type, block, f) * dt * kPi / 180.0);
}

// --- memory image ---------------------------------------------------------------

std::vector<double> SimECalGrid(const TSimECalCharSpec& c) {
  std::vector<double> f;
  if (c.Format == 1) {
    // Both ends are on the grid, hence Points - 1 steps; one point is its start and avoids a
    // division by zero.
    for (int i = 0; i < c.Points; ++i)
      f.push_back(c.Points == 1 ? c.StartHz : c.StartHz + (c.StopHz - c.StartHz) / (c.Points - 1) * i);
  } else if (c.Format == 2 && !c.Segments.empty() && c.Segments.size() <= 5) {
    // Segments are joined as they stand, so a frequency that ends one and starts the next appears
    // twice. More than five give an empty grid, as the header has room for five.
    for (const TSimECalSegment& s : c.Segments)
      for (int j = 0; j < s.Points; ++j)
        f.push_back(s.Points == 1 ? s.StartHz : s.StartHz + (s.StopHz - s.StartHz) / (s.Points - 1) * j);
  }
  return f;
}

void SimECalSeal(std::vector<uint8_t>& record) {
  // The checksum covers the bytes before it and is appended low byte first, so a sealed record is
  // 4 bytes longer.
  const uint32_t crc = Crc32Update(0, record.data(), record.size());
  const size_t n = record.size();
  record.resize(n + 4);
  PutU32(record.data() + n, crc);
}

// Writes the lowest and highest level in hundredths of a dB, then 3 bytes of magnitude and 3 of
// phase per point, then the checksum: 6n + 8 bytes. Magnitudes are scaled between the two limits,
// so a reader needs both to get the levels back.
std::vector<uint8_t> SimECalEncodeBlock(const std::vector<TComplex>& values) {
  const size_t n = values.size();
  std::vector<uint8_t> r(6 * n + 4, 0);
  std::vector<double> db(n), ph(n);
  double mn = 1e300, mx = -1e300;
  for (size_t i = 0; i < n; ++i) {
    const double a = CAbs(values[i]);
    // A zero has no logarithm and takes -327 dB, which still fits 16 bits in hundredths.
    db[i] = a > 0.0 ? std::clamp(20.0 * std::log10(a), -327.0, 327.0) : -327.0;
    ph[i] = std::atan2(values[i].im, values[i].re);
    mn = std::min(mn, db[i]);
    mx = std::max(mx, db[i]);
  }
  if (n == 0) mn = mx = 0.0;
  // Rounded outwards, so that no level falls outside the stored limits: -0.123 dB gives -13 as the
  // low limit.
  const int lo100 = std::clamp(static_cast<int>(std::floor(mn * 100.0)), -32768, 32767);
  const int hi100 = std::clamp(static_cast<int>(std::ceil(mx * 100.0)), -32768, 32767);
  PutU16(r.data(), static_cast<uint16_t>(static_cast<int16_t>(lo100)));
  PutU16(r.data() + 2, static_cast<uint16_t>(static_cast<int16_t>(hi100)));
  const double lo = lo100 / 100.0, hi = hi100 / 100.0, mid = (lo + hi) / 2.0;
  for (size_t i = 0; i < n; ++i) {
    // Codes run about zero from the middle of the range. With limits of -0.5 and 0 dB, a level of
    // 0 gives 8388607.5, rounded to 8388608 and clamped to 8388607. Equal limits would divide by
    // zero, so the code is then 0, the middle itself.
    double m = hi > lo ? std::round((db[i] - mid) * 16777215.0 / (hi - lo)) : 0.0;
    double p = std::round(ph[i] * 8388607.0 / kPi);
    m = std::clamp(m, -8388608.0, 8388607.0);
    p = std::clamp(p, -8388608.0, 8388607.0);
    PutI24(r.data() + 4 + 6 * i, static_cast<int32_t>(m));
    PutI24(r.data() + 7 + 6 * i, static_cast<int32_t>(p));
  }
  SimECalSeal(r);
  return r;
}

// Like SimECalEncodeBlock but with one 16-bit code per value, 2n + 8 bytes in all. The limits keep
// a step of 0.01, so a lone coefficient of 0.0035 is coded between 0 and 0.01.
std::vector<uint8_t> SimECalEncodeCoefficients(const std::vector<double>& values) {
  const size_t n = values.size();
  std::vector<uint8_t> r(2 * n + 4, 0);
  double mn = 1e300, mx = -1e300;
  for (double v : values) {
    mn = std::min(mn, v);
    mx = std::max(mx, v);
  }
  if (n == 0) mn = mx = 0.0;
  const int lo100 = std::clamp(static_cast<int>(std::floor(mn * 100.0)), -32768, 32767);
  const int hi100 = std::clamp(static_cast<int>(std::ceil(mx * 100.0)), -32768, 32767);
  PutU16(r.data(), static_cast<uint16_t>(static_cast<int16_t>(lo100)));
  PutU16(r.data() + 2, static_cast<uint16_t>(static_cast<int16_t>(hi100)));
  const double lo = lo100 / 100.0, hi = hi100 / 100.0, mid = (lo + hi) / 2.0;
  for (size_t j = 0; j < n; ++j) {
    double c = hi > lo ? std::round((values[j] - mid) * 65535.0 / (hi - lo)) : 0.0;
    c = std::clamp(c, -32768.0, 32767.0);
    PutU16(r.data() + 4 + 2 * j, static_cast<uint16_t>(static_cast<int16_t>(c)));
  }
  SimECalSeal(r);
  return r;
}

void SimECalArea(int type, int n, uint32_t& address, uint32_t& length) {
  address = length = 0;
  if (type < 0 || type >= kSimECalTypeCount || n < 0 || n > 3) return;
  const TSimECalType t = kTypes[type];
  if (n == 0) {
    // The identity block fills 124 + 4 = 128 bytes, and the factory area follows it. Numbers 1 to
    // 3 are the user areas, laid end to end from UserBase.
    address = 128;
    length = t.FactoryEnd - 128;
  } else {
    address = t.UserBase + static_cast<uint32_t>(n - 1) * t.UserSize;
    length = t.UserSize;
  }
}

namespace {

void Place(std::vector<uint8_t>& mem, uint64_t at, const std::vector<uint8_t>& bytes) {
  // Bytes past the end of memory are dropped. The 64-bit address keeps a far block from wrapping
  // round to a low one.
  if (at >= mem.size()) return;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size(), mem.size() - at));
  std::memcpy(mem.data() + at, bytes.data(), n);
}

void WriteCharacterization(std::vector<uint8_t>& mem, const TSimECalSpec& spec, const TSimECalCharSpec& c,
                           uint32_t area) {
  // Fields sit at fixed offsets and unused ones stay zero. With its checksum the header takes 302
  // bytes, which is where the first block begins.
  std::vector<uint8_t> h(298, 0);
  PutText(h.data() + 0, 12, c.Date);
  PutText(h.data() + 12, 10, c.Time);
  PutText(h.data() + 22, 20, c.Location);
  PutText(h.data() + 42, 20, c.Operator);
  PutText(h.data() + 62, 20, c.Analyzer);
  if (c.Format == 1) {
    PutDouble(h.data() + 82, c.StartHz);
    PutDouble(h.data() + 90, c.StopHz);
    PutU32(h.data() + 98, static_cast<uint32_t>(c.Points));
  }
  PutDouble(h.data() + 102, c.TemperatureC);
  for (int i = 0; i < 4; ++i) PutU16(h.data() + 110 + 2 * i, static_cast<uint16_t>(c.Connectors[i]));
  for (int i = 0; i < 4; ++i) PutText(h.data() + 118 + 20 * i, 20, c.Adapters[i]);
  PutU16(h.data() + 198, static_cast<uint16_t>(static_cast<int16_t>(c.Format)));
  if (c.Format == 2) {
    PutU16(h.data() + 200, static_cast<uint16_t>(c.Segments.size()));
    // There are five slots of 18 bytes; a larger count is still written, but the grid is then
    // empty.
    for (size_t s = 0; s < c.Segments.size() && s < 5; ++s) {
      uint8_t* p = h.data() + 202 + 18 * s;
      PutU16(p, static_cast<uint16_t>(static_cast<int16_t>(c.Segments[s].Points)));
      PutDouble(p + 2, c.Segments[s].StartHz);
      PutDouble(p + 10, c.Segments[s].StopHz);
    }
  }
  SimECalSeal(h);
  Place(mem, area, h);
  const std::vector<double> grid = SimECalGrid(c);
  const uint64_t n = grid.size();
  std::vector<TComplex> values(n);
  for (int k = 0; k < SimECalBlockCount(spec.Type); ++k) {
    if (SimECalBlockContent(spec.Type, k).Is == TSimECalBlock::What::None) continue;
    // Taken at the temperature of the characterization, so the drift from the reference is part of
    // what is stored.
    for (size_t i = 0; i < n; ++i) values[i] = spec.Standards.BlockValue(spec.Type, k, grid[i], c.TemperatureC);
    // The step equals the encoded length of a block: with 201 points, 6 x 201 + 8 = 1214 bytes.
    Place(mem, uint64_t(area) + 302 + uint64_t(k) * (6 * n + 8), SimECalEncodeBlock(values));
  }
}

}  // namespace

std::vector<uint8_t> BuildSimECalMemory(const TSimECalSpec& spec) {
  const bool known = spec.Type >= 0 && spec.Type < kSimECalTypeCount;
  const TSimECalType ty = SimECalType(spec.Type);
  // Memory ends with the third user area. An unknown type gets 64 KiB that hold the identity block
  // alone.
  std::vector<uint8_t> mem(known ? ty.UserBase + 3 * size_t(ty.UserSize) : 0x10000, 0xFF);
  // Identity block.
  std::vector<uint8_t> id(124, 0);
  PutText(id.data(), 64, "Simulated automatic calibration module");
  std::memcpy(id.data() + 64, spec.Serial.data(), std::min<size_t>(8, spec.Serial.size()));
  PutU16(id.data() + 72, static_cast<uint16_t>(spec.Type));
  SimECalSeal(id);
  Place(mem, 0, id);
  if (!known) return mem;
  uint32_t area = 0, length = 0;
  if (spec.Factory.Present) {
    SimECalArea(spec.Type, 0, area, length);
    WriteCharacterization(mem, spec, spec.Factory, area);
  }
  for (int u = 0; u < 3; ++u) {
    if (!spec.User[u].Present) continue;
    SimECalArea(spec.Type, u + 1, area, length);
    WriteCharacterization(mem, spec, spec.User[u], area);
  }
  if (spec.Termo.Present) {
    const TSimECalTermoSpec& t = spec.Termo;
    std::vector<uint8_t> h(76, 0);
    PutText(h.data(), 22, "TC");
    PutDouble(h.data() + 22, t.StartHz);
    PutDouble(h.data() + 30, t.StopHz);
    PutU32(h.data() + 38, static_cast<uint32_t>(t.Count));
    SimECalSeal(h);
    Place(mem, ty.FactoryEnd, h);
    const int count = std::max(t.Count, 0);
    std::vector<double> mag(count), pha(count);
    for (int k = 0; k < SimECalBlockCount(spec.Type); ++k) {
      for (int j = 0; j < count; ++j) {
        const double f = count > 1 ? t.StartHz + (t.StopHz - t.StartHz) / (count - 1) * j : t.StartHz;
        mag[j] = spec.Standards.DriftDb(spec.Type, k, f);
        pha[j] = spec.Standards.DriftDeg(spec.Type, k, f);
      }
      // After the header of 76 + 4 = 80 bytes, a block has a magnitude and a phase record of 2 x
      // count + 8 bytes. With 11 points they take 30 each, so blocks lie 60 apart.
      const uint64_t at = uint64_t(ty.FactoryEnd) + 80 + uint64_t(k) * (4 * uint64_t(count) + 16);
      Place(mem, at, SimECalEncodeCoefficients(mag));
      Place(mem, at + 2 * uint64_t(count) + 8, SimECalEncodeCoefficients(pha));
    }
  }
  return mem;
}

// --- the device ---------------------------------------------------------------

TSimECal::TSimECal(TSimRig* rig, int deviceIndex, const TSimECalSpec& spec)
    : rig_(rig), index_(deviceIndex), spec_(spec), memory_(BuildSimECalMemory(spec)),
      temperatureC_(spec.Factory.TemperatureC) {}

TSimECal::~TSimECal() = default;

std::shared_ptr<TSimECal> TSimECal::Plug(const std::shared_ptr<TSimRig>& rig, int deviceIndex,
                                         const TSimECalSpec& spec, bool announce) {
  auto m = std::make_shared<TSimECal>(rig.get(), deviceIndex, spec);
  // Attached before it is announced, so whoever reacts to the arrival can already open it.
  rig->AttachBusDevice(deviceIndex, m);
  if (announce) rig->AnnounceDevice(deviceIndex, true);
  return m;
}

void TSimECal::Unplug() {
  bool was;
  {
    std::lock_guard<std::mutex> lock(m_);
    was = plugged_;
    plugged_ = false;
    // A new generation ends the open sessions, which IoControl compares with it.
    ++generation_;
  }
  // Announced with the lock released, because a listener that calls back into the module would
  // lock m_ a second time.
  if (was && rig_) rig_->AnnounceDevice(index_, false);
}

void TSimECal::Replug() {
  bool was;
  {
    std::lock_guard<std::mutex> lock(m_);
    was = plugged_;
    if (!was) {
      plugged_ = true;
      // Sessions from before the unplug stay closed. Memory and switch state are kept; the busy
      // time of an earlier write is cleared.
      ++generation_;
      busyUntilNs_ = 0;
    }
  }
  if (!was && rig_) rig_->AnnounceDevice(index_, true);
}

bool TSimECal::Plugged() const {
  std::lock_guard<std::mutex> lock(m_);
  return plugged_;
}

std::vector<uint8_t> TSimECal::ReadMemory(uint32_t address, size_t count) const {
  std::lock_guard<std::mutex> lock(m_);
  if (address >= memory_.size()) return {};
  count = std::min(count, memory_.size() - address);
  return std::vector<uint8_t>(memory_.begin() + address, memory_.begin() + address + count);
}

void TSimECal::WriteMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(m_);
  Place(memory_, address, bytes);
}

void TSimECal::CorruptByte(uint32_t address) {
  std::lock_guard<std::mutex> lock(m_);
  // Flips all bits, so the byte is sure to change and a second call restores it.
  if (address < memory_.size()) memory_[address] ^= 0xFF;
}

size_t TSimECal::MemorySize() const {
  std::lock_guard<std::mutex> lock(m_);
  return memory_.size();
}

void TSimECal::SetCable(int modulePort, int analyzerIndex) {
  if (modulePort < 0 || modulePort > 3) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    cables_[modulePort] = analyzerIndex >= 0 && analyzerIndex < kSimDeviceCount ? analyzerIndex : -1;
  }
  ApplyPhysics();
}

int TSimECal::Cable(int modulePort) const {
  std::lock_guard<std::mutex> lock(m_);
  return modulePort >= 0 && modulePort < 4 ? cables_[modulePort] : -1;
}

void TSimECal::SetTemperature(double celsius) {
  {
    std::lock_guard<std::mutex> lock(m_);
    temperatureC_ = celsius;
  }
  ApplyPhysics();
}

double TSimECal::Temperature() const {
  std::lock_guard<std::mutex> lock(m_);
  return temperatureC_;
}

void TSimECal::SetDeviation(int kind, TComplex factor) {
  if (kind < 0 || kind > 4) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    // The factor acts on what the ports show and not on the stored blocks, so the module departs
    // from its own characterization.
    deviation_[kind] = factor;
  }
  ApplyPhysics();
}

int TSimECal::State() const {
  std::lock_guard<std::mutex> lock(m_);
  return state_;
}

namespace {

// The one-port kind a module port presents in a state; -1 in a thru or
// check state.
int KindInState(int state, int port) {
  // States 4, 5, 9 and 10 put kind 2 on one port and kind 0 on the others; 16 and 17 do so with
  // kind 4. In state 9 port 2 gives 2 and port 0 gives 0.
  switch (state) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return port == 0 ? 2 : 0;
    case 5: return port == 1 ? 2 : 0;
    case 7: return 3;
    case 8: return 4;
    case 9: return port == 2 ? 2 : 0;
    case 10: return port == 3 ? 2 : 0;
    case 16: return port == 0 ? 4 : 0;
    case 17: return port == 1 ? 4 : 0;
    default: return -1;
  }
}

int ThruPairOfState(int state) {
  switch (state) {
    case 3: return 0;
    case 11: return 1;
    case 12: return 2;
    case 13: return 3;
    case 14: return 4;
    case 15: return 5;
    default: return -1;
  }
}

}  // namespace

TComplex TSimECal::Presented(int modulePort, double fHz) const {
  std::lock_guard<std::mutex> lock(m_);
  const int kind = KindInState(state_, modulePort);
  // Thru and check states have no one-port value, and neither has a standard the type lacks; no
  // fallback is used here, unlike in ApplyPhysics.
  if (kind < 0) return {};
  const int block = OnePortBlock(spec_.Type, kind, modulePort);
  if (block < 0) return {};
  return spec_.Standards.BlockValue(spec_.Type, block, fHz, temperatureC_) * deviation_[kind];
}

void TSimECal::ApplyPhysics() {
  if (!rig_) return;
  // Held for the whole update, so that two threads do not mix their rig calls, and taken before
  // m_. State is read after it is taken, so the last update to run uses the newest state.
  std::lock_guard<std::mutex> apply(applyM_);
  int state;
  std::array<int, 4> cables;
  std::array<TComplex, 5> dev;
  double t;
  {
    std::lock_guard<std::mutex> lock(m_);
    state = state_;
    cables = cables_;
    dev = deviation_;
    t = temperatureC_;
  }
  const int type = spec_.Type;
  const int ports = SimECalType(type).Ports;
  // Analyzers no longer cabled are left open.
  for (int a : applied_) {
    if (a < 0 || std::find(cables.begin(), cables.end(), a) != cables.end()) continue;
    rig_->DisconnectPort(a);
    rig_->SetDut(a, nullptr);
  }
  applied_ = cables;
  auto oneport = [&](int port, int kind) -> std::shared_ptr<const ISimOnePort> {
    int block = OnePortBlock(type, kind, port);
    // A standard the type lacks is replaced by the port's load.
    if (block < 0) block = OnePortBlock(type, 2, port);
    if (block < 0) return SimLoad();
    return std::make_shared<TPortTermination>(spec_.Standards, type, block, t, dev[kind]);
  };
  int joinA = -1, joinB = -1;
  std::shared_ptr<const ISimTwoPort> net;
  const int pair = ThruPairOfState(state);
  if (pair >= 0 && (ports == 4 || pair == 0)) {
    SimECalPairPorts(pair, joinA, joinB);
    const int b = ThruBlock(type, pair);
    net = std::make_shared<TBlockTwoPort>(spec_.Standards, type, std::array<int, 4>{b, b + 1, b + 2, b + 3}, t);
  } else if (state == 6) {
    // The check standard between the first two cabled ports.
    for (int p = 0; p < ports; ++p) {
      if (cables[p] < 0) continue;
      if (joinA < 0)
        joinA = p;
      else if (joinB < 0)
        joinB = p;
    }
    // joinA is the input of the network, so S21 is row joinB, column joinA. With cables at ports 1
    // and 3 of a four-port type the blocks are 49, 51, 57 and 59.
    if (joinB >= 0)
      net = std::make_shared<TBlockTwoPort>(
          spec_.Standards, type,
          std::array<int, 4>{CheckBlock(type, joinA, joinA), CheckBlock(type, joinB, joinA),
                             CheckBlock(type, joinA, joinB), CheckBlock(type, joinB, joinB)},
          t);
  }
  for (int p = 0; p < 4; ++p) {
    const int a = cables[p];
    if (a < 0) continue;
    if (p >= ports) {  // no such module port: an open cable end
      rig_->DisconnectPort(a);
      rig_->SetDut(a, SimOpen());
      continue;
    }
    if (net && (p == joinA || p == joinB)) {
      const int other = cables[p == joinA ? joinB : joinA];
      if (other >= 0 && other != a) {
        // joinA is the lower port and comes first, so one call connects both analyzers and joinB
        // has nothing left to do.
        if (p == joinA) rig_->ConnectTwoPort(a, other, net);
        continue;
      }
      rig_->DisconnectPort(a);
      if (p == joinA) {
        rig_->SetDut(a, std::make_shared<TOpenEndedTwoPort>(net));
      } else {
        struct Reversed : ISimTwoPort {
          std::shared_ptr<const ISimTwoPort> n;
          std::array<TComplex, 4> S(double f) const override {
            const auto s = n->S(f);
            // Seen from the other side, ports 1 and 2 change places, so the array is reversed.
            return {s[3], s[2], s[1], s[0]};
          }
        };
        auto rev = std::make_shared<Reversed>();
        rev->n = net;
        rig_->SetDut(a, std::make_shared<TOpenEndedTwoPort>(rev));
      }
      continue;
    }
    int kind = KindInState(state, p);
    if (kind < 0) kind = 2;  // not part of the thru or the check: LOAD
    // A single cabled port has no partner for the check, so it gets its own diagonal entry below
    // instead of the load.
    if (state == 6 && !net) kind = -1;
    rig_->DisconnectPort(a);
    if (kind < 0) {
      const int b = CheckBlock(type, p, p);
      rig_->SetDut(a, std::make_shared<TPortTermination>(spec_.Standards, type, b, t, TComplex(1)));
    } else {
      rig_->SetDut(a, oneport(p, kind));
    }
  }
}

void TSimECal::FailRequest(int n) {
  std::lock_guard<std::mutex> lock(m_);
  // Counts vendor requests: 1 fails the next one, 0 switches the failure off.
  failIn_ = std::max(n, 0);
}

void TSimECal::SetShortReplies(bool on) {
  std::lock_guard<std::mutex> lock(m_);
  shortReplies_ = on;
}

void TSimECal::SetStuckBusy(bool on) {
  std::lock_guard<std::mutex> lock(m_);
  stuckBusy_ = on;
}

void TSimECal::SetWriteBusyMs(int ms) {
  std::lock_guard<std::mutex> lock(m_);
  writeBusyMs_ = std::max(ms, 0);
}

void TSimECal::SetRefusedState(int state, bool refused) {
  std::lock_guard<std::mutex> lock(m_);
  if (refused)
    refused_.insert(state);
  else
    refused_.erase(state);
}

void TSimECal::UnplugAfterRequests(int n) {
  std::lock_guard<std::mutex> lock(m_);
  unplugIn_ = std::max(n, 0);
}

void TSimECal::SetTemperatureFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_);
  temperatureFails_ = fails;
}

void TSimECal::SetDescriptorFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_);
  descriptorFails_ = fails;
}

void TSimECal::SetKeepLog(bool keep) {
  std::lock_guard<std::mutex> lock(m_);
  keepLog_ = keep;
  if (!keep) std::vector<TSimVendorCall>().swap(calls_);
}

std::vector<TSimVendorCall> TSimECal::TakeCalls() {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<TSimVendorCall> out;
  out.swap(calls_);
  return out;
}

uint64_t TSimECal::RequestCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return requests_;
}

int TSimECal::Request7Count() const {
  std::lock_guard<std::mutex> lock(m_);
  return request7_;
}

std::string TSimECal::HardwareId() const {
  std::lock_guard<std::mutex> lock(m_);
  if (!plugged_) return {};
  char text[64];
  std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&REV_%04X", kSimECalVid, kSimECalPid, kSimECalRev);
  return text;
}

uint64_t TSimECal::OpenSession() {
  std::lock_guard<std::mutex> lock(m_);
  // The session is the generation at the time of opening, so it stops matching once the module is
  // unplugged; 0 is returned when there is no module to open.
  return plugged_ ? generation_ : 0;
}

bool TSimECal::IoControl(uint64_t session, uint32_t code, const void* in, size_t inSize, void* out, size_t outSize,
                         size_t* returned) {
  if (returned) *returned = 0;
  bool stateChanged = false, unplugNow = false, ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!plugged_ || session != generation_) return false;
    uint8_t* o = static_cast<uint8_t*>(out);
    switch (code) {
      case platform::kIoctlGetDeviceDescriptor: {
        if (descriptorFails_ || !out || outSize < 18) return false;
        uint8_t desc[18] = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0, 0, 0, 0, 0, 0, 1, 2, 0, 1};
        PutU16(desc + 8, kSimECalVid);
        PutU16(desc + 10, kSimECalPid);
        PutU16(desc + 12, kSimECalRev);
        std::memcpy(o, desc, 18);
        if (returned) *returned = 18;
        return true;
      }
      case platform::kIoctlGetDriverVersion: {
        if (!out || outSize < 6) return false;
        const uint16_t v[3] = {2, 1, 7};
        for (int i = 0; i < 3; ++i) PutU16(o + 2 * i, v[i]);
        if (returned) *returned = 6;
        return true;
      }
      case platform::kIoctlVendorRequest: {
        if (!in || inSize < sizeof(platform::TVendorRequestBlock)) return false;
        platform::TVendorRequestBlock block;
        std::memcpy(&block, in, sizeof block);
        ++requests_;
        TSimVendorCall call{block.Request, block.Direction, block.Value, block.Index, out ? outSize : 0, false};
        bool injected = false;
        // An injected failure is counted and logged like the rest, but the request has no effect.
        if (failIn_ > 0 && --failIn_ == 0) injected = true;
        if (!injected) ok = VendorLocked(block, o, out ? outSize : 0, returned, stateChanged);
        call.Succeeded = ok;
        if (keepLog_) calls_.push_back(call);
        // Counted down after the request has run, so the last one still returns its own result.
        if (unplugIn_ > 0 && --unplugIn_ == 0) {
          plugged_ = false;
          ++generation_;
          unplugNow = true;
        }
        break;
      }
      default:
        return false;
    }
  }
  // Only now is m_ free, which ApplyPhysics locks again and a listener may need.
  if (stateChanged) ApplyPhysics();
  if (unplugNow && rig_) rig_->AnnounceDevice(index_, false);
  return ok;
}

bool TSimECal::VendorLocked(const platform::TVendorRequestBlock& b, uint8_t* data, size_t length, size_t* returned,
                            bool& stateChanged) {
  if (b.RequestType != 2 || b.Recipient != 0 || b.RequestTypeReservedBits != 0) return false;
  const int64_t now = platform::MonotonicNs();
  auto reply = [&](const uint8_t* bytes, size_t n) {
    if (!data || length < n) return false;
    // A short reply loses its last byte and still succeeds, so the caller has to compare returned
    // with what it asked for.
    if (shortReplies_ && n > 0) --n;
    std::memcpy(data, bytes, n);
    if (returned) *returned = n;
    return true;
  };
  switch (b.Request) {
    case 1: {  // temperature
      if (b.Direction != 1 || b.Value != 0 || b.Index != 0 || length != 2 || temperatureFails_) return false;
      // Whole degrees are rounded down and the rest is in 1/256: 23.5 gives the bytes 128, 23 and
      // -0.25 gives 192, -1. A rest that rounds to 256 carries over, so 24.999 is sent as 25.0.
      double w = std::floor(temperatureC_);
      double frac = std::round((temperatureC_ - w) * 256.0);
      if (frac >= 256.0) {
        w += 1.0;
        frac = 0.0;
      }
      w = std::clamp(w, -128.0, 127.0);
      const uint8_t t[2] = {static_cast<uint8_t>(frac), static_cast<uint8_t>(static_cast<int8_t>(w))};
      return reply(t, 2);
    }
    case 2: {  // memory read
      if (b.Direction != 1 || length == 0 || length > kSimECalPage) return false;
      const uint32_t address = uint32_t(b.Value) << 16 | b.Index;
      if (address % kSimECalPage + length > kSimECalPage) return false;  // crosses a page
      // Reading past the end succeeds with fewer bytes, down to none, where a write is refused.
      size_t n = address < memory_.size() ? std::min<size_t>(length, memory_.size() - address) : 0;
      if (shortReplies_ && n > 0) --n;
      if (n && data) std::memcpy(data, memory_.data() + address, n);
      if (returned) *returned = n;
      return true;
    }
    case 3: {  // memory write
      if (b.Direction != 0 || length == 0 || length > kSimECalPage || !data) return false;
      const uint32_t address = uint32_t(b.Value) << 16 | b.Index;
      if (address % kSimECalPage + length > kSimECalPage) return false;
      if (address >= memory_.size() || memory_.size() - address < length) return false;
      std::memcpy(memory_.data() + address, data, length);
      // The bytes are in place at once; the delay shows in request 6 alone and holds up no other
      // request.
      busyUntilNs_ = now + int64_t(writeBusyMs_) * 1000000;
      if (returned) *returned = length;
      return true;
    }
    case 5: {  // switch state
      if (b.Direction != 0 || length != 0) return false;
      const int s = SimECalStateFromWords(b.Value, b.Index);
      if (s < 0 || !SimECalStateValid(spec_.Type, s) || refused_.count(s)) return false;
      // Choosing the present state again succeeds without setting up the rig anew.
      if (s != state_) {
        state_ = s;
        stateChanged = true;
      }
      return true;
    }
    case 6: {  // busy word
      if (b.Direction != 1 || length != 2) return false;
      const uint16_t busy = stuckBusy_ || now < busyUntilNs_ ? 1 : 0;
      uint8_t w[2];
      PutU16(w, busy);
      return reply(w, 2);
    }
    case 7:
      if (b.Direction != 0 || length != 0) return false;
      ++request7_;
      return true;
    default:
      return false;
  }
}

}  // namespace ovra::usbsim
