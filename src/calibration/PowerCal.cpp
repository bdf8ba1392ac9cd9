// Power tables of the levelled analyzers: the block each table travels in,
// and the functions that turn a wanted output level into a level code.
//
// The level-code functions run once per point and slot whenever the engine
// builds the commands of a sweep: they allocate nothing, and a result that
// is not a finite number leaves the code the engine preset. Every clamp is
// made in floating point before the one conversion to an integer, so no
// out-of-range conversion can reach the hardware.
#include "calibration/PowerCal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "calibration/CalibratorDM.h"
#include "core/Crc32.h"
#include "core/MemoryStream.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "hardware/PowerCalCodes.h"
#include "core/NoData.h"

namespace {

// The Hollin table's level points are at DAC codes 1000 + 60 k.
constexpr int32_t kHollinFirstCode = 1000;
constexpr int32_t kHollinCodeStep = 60;
constexpr double kMaxDacCode = 4095.0;
// Nearest level points are sought within this distance (dB) only.
constexpr double kSearchDistance = 100.0;
// How much more than rounding a kept Gorsa choice must lead by (dB).
constexpr double kChoiceSlack = 1e-9;
// The Brenn v2 attenuator codes for "no attenuation" and "more than 40 dB".
constexpr uint8_t kBrennNoAttenuation = 128;
constexpr uint8_t kBrennFullAttenuation = 127;
constexpr double kBrennStepDb = 0.25;
constexpr double kBrennMaxDb = 40.0;

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kCalPorts; }

int32_t ModelIndex() { return Device ? Device->ModelIndex : 0; }

int32_t GetI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
template <class T>
void Get(const uint8_t* p, T& v) {
  std::memcpy(&v, p, sizeof v);
}
template <class T>
void Put(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

double Lerp(double a, double b, double t) { return a + t * (b - a); }

// The level point k among first..last of a row whose level is nearest to
// w: the lowest k among equals, only within kSearchDistance; first when
// none comes that close.
int32_t NearestLevelPoint(const double* levels, int32_t first, int32_t last, double w) {
  double best = kSearchDistance;
  int32_t k = first;
  for (int32_t i = first; i <= last; ++i) {
    const double d = std::fabs(levels[i] - w);
    if (d < best) {
      best = d;
      k = i;
    }
  }
  return k;
}

// The DAC code between two rows' codes at fraction t, truncated toward
// zero and clamped to 0..4095; false for a value that is not finite.
bool DacFromRows(double low, double high, double t, uint16_t& code) {
  double v = Lerp(low, high, t);
  if (!IsFinite(v)) return false;
  v = std::clamp(std::trunc(v), 0.0, kMaxDacCode);
  code = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

// --- Item layouts -------------------------------------------------------------

void DecodePowerItem(const uint8_t* src, HollinPowerItem& item) {
  Get(src, item.Frequency);
  Get(src + 8, item.Reserved);
  Get(src + 24, item.Level);
}
void EncodePowerItem(const HollinPowerItem& item, uint8_t* dst) {
  Put(dst, item.Frequency);
  Put(dst + 8, item.Reserved);
  Put(dst + 24, item.Level);
}
void DecodePowerItem(const uint8_t* src, GorsaPowerItem& item) {
  Get(src, item.Frequency);
  Get(src + 8, item.Level);
  Get(src + 16, item.Reserved);
  Get(src + 24, item.Attenuation);
}
void EncodePowerItem(const GorsaPowerItem& item, uint8_t* dst) {
  Put(dst, item.Frequency);
  Put(dst + 8, item.Level);
  Put(dst + 16, item.Reserved);
  Put(dst + 24, item.Attenuation);
}
void DecodePowerItem(const uint8_t* src, Brennv2PowerItem& item) {
  Get(src, item.Frequency);
  Get(src + 8, item.Level);
  Get(src + 16, item.Reserved);
  Get(src + 24, item.Code);
}
void EncodePowerItem(const Brennv2PowerItem& item, uint8_t* dst) {
  Put(dst, item.Frequency);
  Put(dst + 8, item.Level);
  Put(dst + 16, item.Reserved);
  Put(dst + 24, item.Code);
}
void DecodePowerItem(const uint8_t* src, EstrelPowerItem& item) {
  Get(src, item.Frequency);
  Get(src + 8, item.Level);
  Get(src + 216, item.Reserved);
  Get(src + 424, item.Code);
}
void EncodePowerItem(const EstrelPowerItem& item, uint8_t* dst) {
  Put(dst, item.Frequency);
  Put(dst + 8, item.Level);
  Put(dst + 216, item.Reserved);
  Put(dst + 424, item.Code);
}

static_assert(24 + sizeof(HollinPowerItem::Level) == HollinPowerItem::kSize);
static_assert(24 + sizeof(GorsaPowerItem::Attenuation) == GorsaPowerItem::kSize);
static_assert(24 + sizeof(Brennv2PowerItem::Code) == Brennv2PowerItem::kSize);
static_assert(424 + sizeof(EstrelPowerItem::Code) == EstrelPowerItem::kSize);

TPowerTableKind PowerTableKindOf(int32_t modelKind) {
  switch (modelKind) {
    case 4: return TPowerTableKind::Hollin;
    case 5:
    case 6: return TPowerTableKind::Gorsa;
    case 7: return TPowerTableKind::Brennv2;
    case 8:
    case 9: return TPowerTableKind::Estrel;
    default: return TPowerTableKind::None;
  }
}

size_t PowerItemSize(TPowerTableKind kind) {
  switch (kind) {
    case TPowerTableKind::Hollin: return HollinPowerItem::kSize;
    case TPowerTableKind::Gorsa: return GorsaPowerItem::kSize;
    case TPowerTableKind::Brennv2: return Brennv2PowerItem::kSize;
    case TPowerTableKind::Estrel: return EstrelPowerItem::kSize;
    default: return 0;
  }
}

// --- The block ------------------------------------------------------------------

namespace {

template <class Item>
void DecodeItems(const uint8_t* items, size_t n, std::vector<Item>& table) {
  table.resize(n);
  for (size_t k = 0; k < n; ++k) DecodePowerItem(items + k * Item::kSize, table[k]);
}

template <class Item>
void EncodeItems(const std::vector<Item>& table, uint8_t* items) {
  for (size_t k = 0; k < table.size(); ++k) EncodePowerItem(table[k], items + k * Item::kSize);
}

template <class Item>
void Release(std::vector<Item>& table) {
  std::vector<Item>().swap(table);
}

}  // namespace

void TCalibrator::ReadPowerCal(int32_t slot, TMemoryStream& stream) {
  ReadPowerCal(slot, stream.Data(), stream.Size());
}

void TCalibrator::ReadPowerCal(int32_t slot, const uint8_t* data, size_t size) {
  const TPowerTableKind kind = PowerTableKindOf(ModelIndex());
  if (kind == TPowerTableKind::None || !ValidSlot(slot)) return;
  PowerTablesChanged();
  const auto s = static_cast<size_t>(slot);
  switch (kind) {
    case TPowerTableKind::Hollin: Release(HollinPowerCal[s]); break;
    case TPowerTableKind::Gorsa: Release(GorsaPowerCal[s]); break;
    case TPowerTableKind::Brennv2: Release(Brennv2PowerCal[s]); break;
    case TPowerTableKind::Estrel: Release(EstrelPowerCal[s]); break;
    default: break;
  }
  if (!data || size < kPowerHeaderSize) return;
  if (GetI32(data + kPowHdrVersion) != kPowerTableVersion) return;
  PowerCalReadTime = std::time(nullptr);
  // The count is bounded by the bytes present: items and the CRC after
  // them must lie inside the block, so nothing is read outside it.
  const int32_t count = GetI32(data + kPowHdrCount);
  if (count < 0) return;
  const uint64_t end = kPowerHeaderSize + static_cast<uint64_t>(count) * PowerItemSize(kind);
  if (end + kPowerCrcSize > size) return;
  if (GetU32(data + end) != Crc32Update(0, data, size - kPowerCrcSize)) return;
  const uint8_t* items = data + kPowerHeaderSize;
  const auto n = static_cast<size_t>(count);
  switch (kind) {
    case TPowerTableKind::Hollin: DecodeItems(items, n, HollinPowerCal[s]); break;
    case TPowerTableKind::Gorsa: DecodeItems(items, n, GorsaPowerCal[s]); break;
    case TPowerTableKind::Brennv2: DecodeItems(items, n, Brennv2PowerCal[s]); break;
    case TPowerTableKind::Estrel: DecodeItems(items, n, EstrelPowerCal[s]); break;
    default: break;
  }
}

void TCalibrator::WritePowerCal(int32_t slot, TMemoryStream& stream) {
  const TPowerTableKind kind = PowerTableKindOf(ModelIndex());
  if (kind == TPowerTableKind::None || !ValidSlot(slot)) return;
  const auto s = static_cast<size_t>(slot);
  size_t n = 0;
  switch (kind) {
    case TPowerTableKind::Hollin: n = HollinPowerCal[s].size(); break;
    case TPowerTableKind::Gorsa: n = GorsaPowerCal[s].size(); break;
    case TPowerTableKind::Brennv2: n = Brennv2PowerCal[s].size(); break;
    case TPowerTableKind::Estrel: n = EstrelPowerCal[s].size(); break;
    default: break;
  }
  const size_t body = kPowerHeaderSize + n * PowerItemSize(kind);
  stream.Clear();
  stream.SetSize(body + kPowerCrcSize);
  uint8_t* b = stream.Data();
  Put(b + kPowHdrVersion, kPowerTableVersion);
  const TScanner* scanner = GetScanner();
  Put(b + kPowHdrTemperature, scanner ? scanner->GetTemperature(slot) : 0.0);
  if (PowerCalReadTime != 0) {
    const std::string text = CalDateText(PowerCalReadTime).substr(0, 19);
    std::memcpy(b + kPowHdrDateText, text.data(), text.size());
  }
  Put(b + kPowHdrCount, static_cast<int32_t>(std::min<size_t>(n, std::numeric_limits<int32_t>::max())));
  uint8_t* items = b + kPowerHeaderSize;
  switch (kind) {
    case TPowerTableKind::Hollin: EncodeItems(HollinPowerCal[s], items); break;
    case TPowerTableKind::Gorsa: EncodeItems(GorsaPowerCal[s], items); break;
    case TPowerTableKind::Brennv2: EncodeItems(Brennv2PowerCal[s], items); break;
    case TPowerTableKind::Estrel: EncodeItems(EstrelPowerCal[s], items); break;
    default: break;
  }
  Put(b + body, Crc32Update(0, b, body));
  stream.SetPosition(stream.Size());
}

void TCalibrator::ClearPowerCal() {
  PowerTablesChanged();
  for (size_t s = 0; s < kCalPorts; ++s) {
    Release(HollinPowerCal[s]);
    Release(GorsaPowerCal[s]);
    Release(Brennv2PowerCal[s]);
    Release(EstrelPowerCal[s]);
  }
}

// --- Level codes -----------------------------------------------------------------

double TCalibrator::LevelCodeValue(int32_t c0, int32_t c1, int32_t c2, double P0, double P1, double P2, double W) {
  // Levels in descending order; the codes keep theirs.
  if (P0 < P1) std::swap(P0, P1);
  if (P1 < P2) std::swap(P1, P2);
  if (P0 < P1) std::swap(P0, P1);
  const double p0 = std::pow(10.0, 0.1 * P0) - 1.0;
  const double p1 = std::pow(10.0, 0.1 * P1) - 1.0;
  const double p2 = std::pow(10.0, 0.1 * P2) - 1.0;
  const double w = std::pow(10.0, 0.1 * W) - 1.0;
  if (c0 == c2 || c0 == c1 || c1 == c2) return c0;
  const double d20 = static_cast<double>(c2) - c0;
  const double d10 = static_cast<double>(c1) - c0;
  const double d21 = static_cast<double>(c2) - c1;
  const double T1 = (p2 - p0) / d20;
  const double T2 = (p1 - p0) / d10;
  const double A = (T1 - T2) / d21;
  const double B = T1 - A * d20;
  const double D = B * B + 4.0 * A * (w - p0);
  double X;
  if (A != 0.0 && D >= 0.0) {
    // The root (-B - sqrt(D)) / (2A), in the form that does not cancel:
    // for B <= 0 it equals 2 (p0 - w) / (sqrt(D) - B). Points that are
    // collinear but for rounding make A tiny, and the plain form then
    // loses every digit.
    const double r = std::sqrt(D);
    const double q = r - B;
    X = c0 + (B <= 0.0 && q != 0.0 ? 2.0 * (p0 - w) / q : (-B - r) / (2.0 * A));
  } else {
    // Collinear points, or no real root: the straight line through the
    // outer points; a flat line has no solution, and the middle code is
    // the best guess.
    if (T1 == 0.0) return c1;
    X = c0 + (w - p0) / T1;
  }
  return std::floor(X + 0.5);
}

int32_t TCalibrator::InterpolateLevelCode(int32_t c0, int32_t c1, int32_t c2, double P0, double P1, double P2,
                                          double W) {
  const double v = LevelCodeValue(c0, c1, c2, P0, P1, P2, W);
  if (IsNoData(v)) return c1;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(v, lo, hi));
}

// --- Row pairs ------------------------------------------------------------------

template <class Item>
TCalibrator::TLevelCache& TCalibrator::LevelCache(int type, int32_t slot, const std::vector<Item>& table) const {
  TLevelCache& c = FLevelCache[static_cast<size_t>(type)][static_cast<size_t>(slot)];
  if (c.Generation != FPowerTablesGeneration || c.Data != table.data() || c.Size != table.size()) {
    c = TLevelCache{};
    c.Generation = FPowerTablesGeneration;
    c.Data = table.data();
    c.Size = table.size();
  }
  return c;
}

// The rows r - 1 and r that frame frequency f: r = 1, moved on while
// r < n - 1 and row r's frequency is at most f. A frequency equal to a
// row's moves on to the next row; below the table rows 0 and 1 are used,
// above it rows n - 2 and n - 1. The fraction of f between the two rows
// lies outside 0..1 beyond the table and is not finite for two rows of one
// frequency. The order of the rows is not examined: a frequency at or
// above the last one asked goes on from the row found then (every row
// passed on the way there was at most that frequency), any other starts
// at row 1. False for a table of fewer than two rows.
template <class Item>
bool TCalibrator::FindRows(TLevelCache& c, const std::vector<Item>& table, double f, size_t& r,
                           double& fraction) const {
  const size_t n = table.size();
  if (n < 2) return false;
  r = c.HaveRow && f >= c.RowFrequency ? c.Row : 1;
  while (r < n - 1 && table[r].Frequency <= f) ++r;
  c.HaveRow = true;
  c.RowFrequency = f;
  c.Row = r;
  fraction = (f - table[r - 1].Frequency) / (table[r].Frequency - table[r - 1].Frequency);
  return true;
}

namespace {
enum { kHollinCache, kEstrelCache, kGorsaCache, kBrennCache };
}

bool TCalibrator::HollinDacCode(int32_t slot, double f, double w, uint16_t& code) const {
  if (!ValidSlot(slot)) return false;
  const THollinPowerCal& table = HollinPowerCal[static_cast<size_t>(slot)];
  TLevelCache& c = LevelCache(kHollinCache, slot, table);
  size_t r = 0;
  double t = 0.0;
  if (!FindRows(c, table, f, r, t)) return false;
  // The two rows' codes depend on the rows and the wanted level only.
  if (!c.HaveCodes || c.CodesRow != r || !(c.CodesLevel == w)) {
    const int32_t k = NearestLevelPoint(table[r].Level, 1, HollinPowerItem::kLevels - 2, w);
    const int32_t c0 = kHollinFirstCode + kHollinCodeStep * (k - 1);
    const int32_t c1 = kHollinFirstCode + kHollinCodeStep * k;
    const int32_t c2 = kHollinFirstCode + kHollinCodeStep * (k + 1);
    const auto& a = table[r - 1].Level;
    const auto& b = table[r].Level;
    c.CodeLow = LevelCodeValue(c0, c1, c2, a[k - 1], a[k], a[k + 1], w);
    c.CodeHigh = LevelCodeValue(c0, c1, c2, b[k - 1], b[k], b[k + 1], w);
    c.HaveCodes = true;
    c.CodesRow = r;
    c.CodesLevel = w;
  }
  return DacFromRows(c.CodeLow, c.CodeHigh, t, code);
}

bool TCalibrator::EstrelDacCode(int32_t slot, double f, double w, uint16_t& code) const {
  if (!ValidSlot(slot)) return false;
  const TEstrelPowerCal& table = EstrelPowerCal[static_cast<size_t>(slot)];
  TLevelCache& c = LevelCache(kEstrelCache, slot, table);
  size_t r = 0;
  double t = 0.0;
  if (!FindRows(c, table, f, r, t)) return false;
  if (!c.HaveCodes || c.CodesRow != r || !(c.CodesLevel == w)) {
    const int32_t k = NearestLevelPoint(table[r].Level, 1, EstrelPowerItem::kPoints - 2, w);
    auto rowCode = [&](const EstrelPowerItem& row) {
      return LevelCodeValue(row.Code[k - 1], row.Code[k], row.Code[k + 1], row.Level[k - 1], row.Level[k],
                            row.Level[k + 1], w);
    };
    c.CodeLow = rowCode(table[r - 1]);
    c.CodeHigh = rowCode(table[r]);
    c.HaveCodes = true;
    c.CodesRow = r;
    c.CodesLevel = w;
  }
  return DacFromRows(c.CodeLow, c.CodeHigh, t, code);
}

bool TCalibrator::GorsaAttenuatorCode(int32_t slot, double f, double w, uint8_t& code) const {
  if (!ValidSlot(slot)) return false;
  const TGorsaPowerCal& table = GorsaPowerCal[static_cast<size_t>(slot)];
  TLevelCache& c = LevelCache(kGorsaCache, slot, table);
  size_t r = 0;
  double t = 0.0;
  if (!FindRows(c, table, f, r, t)) return false;
  const GorsaPowerItem& a = table[r - 1];
  const GorsaPowerItem& b = table[r];
  const double needed = Lerp(a.Level, b.Level, t) - w;
  // From one point to the next the level needed and the combinations'
  // attenuations move a little: no distance changes by more than delta.
  // While twice that stays below the lead the last choice had over every
  // other combination (less a margin far above rounding), it is still the
  // nearest, and the search is not made again.
  if (c.HaveChoice && c.ChoiceRow == r) {
    const double delta = std::fabs(needed - c.ChoiceNeeded) + std::fabs(t - c.ChoiceFraction) * c.RowSpread;
    if (IsFinite(delta) && 2.0 * delta + kChoiceSlack < c.ChoiceMargin &&
        c.ChoiceDistance + delta < kSearchDistance - kChoiceSlack) {
      code = static_cast<uint8_t>(c.Choice ^ 32);
      return true;
    }
  }
  double section[GorsaPowerItem::kSections];
  for (int32_t s = 0; s < GorsaPowerItem::kSections; ++s) section[s] = Lerp(a.Attenuation[s], b.Attenuation[s], t);
  // The attenuation of each combination j, summed over its sections in
  // ascending order: the sum of j without its highest section, plus that
  // one.
  double sum[64];
  sum[0] = 0.0;
  for (int32_t j = 1, high = 0; j < 64; ++j) {
    if (j == 2 << high) ++high;
    sum[j] = sum[j ^ (1 << high)] + section[high];
  }
  double best = kSearchDistance;
  double second = kInfinity;
  int32_t found = -1;
  for (int32_t j = 0; j < 64; ++j) {
    const double d = std::fabs(needed - sum[j]);
    if (d < best) {
      second = best;
      best = d;
      found = j;
    } else if (d < second) {
      second = d;
    }
  }
  c.HaveChoice = found >= 0;
  if (found < 0) return false;
  c.ChoiceRow = r;
  c.ChoiceNeeded = needed;
  c.ChoiceFraction = t;
  c.ChoiceDistance = best;
  c.ChoiceMargin = second - best;
  c.Choice = found;
  c.RowSpread = 0.0;
  for (int32_t s = 0; s < GorsaPowerItem::kSections; ++s)
    c.RowSpread += std::fabs(b.Attenuation[s] - a.Attenuation[s]);
  // Bits 0-4 switch sections 0-4 in when set, bit 5 switches section 5 in
  // when clear.
  code = static_cast<uint8_t>(found ^ 32);
  return true;
}

bool TCalibrator::Brennv2AttenuatorCode(int32_t slot, double f, double w, uint8_t& code) const {
  if (!ValidSlot(slot)) return false;
  const TBrennv2PowerCal& table = Brennv2PowerCal[static_cast<size_t>(slot)];
  TLevelCache& c = LevelCache(kBrennCache, slot, table);
  size_t r = 0;
  double t = 0.0;
  if (!FindRows(c, table, f, r, t)) return false;
  const Brennv2PowerItem& a = table[r - 1];
  const Brennv2PowerItem& b = table[r];
  const double middle = (a.Frequency + b.Frequency) / 2.0;
  const double needed = (a.Level + b.Level) / 2.0 - w;
  if (IsNoData(needed)) return false;
  if (needed < kBrennStepDb) {
    code = kBrennNoAttenuation;
  } else if (needed > kBrennMaxDb) {
    code = kBrennFullAttenuation;
  } else {
    const double k = std::clamp(std::floor(needed / kBrennStepDb + 0.5) - 1.0, 0.0,
                                static_cast<double>(Brennv2PowerItem::kCodes - 1));
    code = (f > middle ? b : a).Code[static_cast<size_t>(k)];
  }
  return true;
}

void TCalibrator::GetHollinDacCode(int32_t slot, uint16_t& code, double frequency, double level) const {
  HollinDacCode(slot, frequency, level, code);
}
void TCalibrator::GetEstrelDacCode(int32_t slot, uint16_t& code, double frequency, double level) const {
  EstrelDacCode(slot, frequency, level, code);
}
void TCalibrator::GetGorsaAttenuatorCode(int32_t slot, uint8_t& code, double frequency, double level) const {
  GorsaAttenuatorCode(slot, frequency, level, code);
}
void TCalibrator::GetBrennv2AttenuatorCode(int32_t slot, uint8_t& code, double frequency, double level) const {
  Brennv2AttenuatorCode(slot, frequency, level, code);
}

bool TCalibrator::IsPowerCalMissing() const {
  switch (PowerTableKindOf(ModelIndex())) {
    case TPowerTableKind::Hollin: return HollinPowerCal[0].size() < 2;
    case TPowerTableKind::Gorsa: return GorsaPowerCal[0].size() < 2;
    case TPowerTableKind::Brennv2: return Brennv2PowerCal[0].size() < 2;
    case TPowerTableKind::Estrel: return EstrelPowerCal[0].size() < 2;
    default: return true;
  }
}

// --- The engine's look-up ---------------------------------------------------------

namespace {

// The level-code look-up the command builders call, answered from the
// module's tables; a code the tables do not give stays as the engine
// preset it.
class TCalibratorLevelCodes final : public TPowerCalCodes {
 public:
  explicit TCalibratorLevelCodes(const TCalibrator& owner) : Owner(owner) {}
  void GetHollinDacCode(int slot, int32_t& code, double power, double frequency) override {
    uint16_t c = 0;
    if (Owner.HollinDacCode(slot, frequency, power, c)) code = c;
  }
  void GetEstrelDacCode(int slot, int32_t& code, double power, double frequency) override {
    uint16_t c = 0;
    if (Owner.EstrelDacCode(slot, frequency, power, c)) code = c;
  }
  void GetGorsaAttenuatorCode(int slot, int32_t& code, double power, double frequency) override {
    uint8_t c = 0;
    if (Owner.GorsaAttenuatorCode(slot, frequency, power, c)) code = c;
  }
  void GetBrennv2AttenuatorCode(int slot, int32_t& code, double power, double frequency) override {
    uint8_t c = 0;
    if (Owner.Brennv2AttenuatorCode(slot, frequency, power, c)) code = c;
  }

 private:
  const TCalibrator& Owner;
};

}  // namespace

std::unique_ptr<TPowerCalCodes> TCalibrator::MakeLevelCodes() const {
  return std::make_unique<TCalibratorLevelCodes>(*this);
}
