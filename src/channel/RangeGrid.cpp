// Channel range: device limits of the model kinds, the point grid of every
// sweep type and the search of a point by frequency.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/NoData.h"

using namespace range_detail;

namespace {

bool KnownKind(int32_t kind) { return kind >= 0 && kind <= 9; }

// A synthesizer module's answer, never NaN or infinite.
double FiniteOrZero(double x) { return IsFinite(x) ? x : 0.0; }

struct TPowerLimits {
  double Min;
  double Max;
  double Default;
};

// Power limits and default power per model kind 0..9 (dBm).
constexpr TPowerLimits kPowerLimits[10] = {
    {0, 0, 0},     {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {-15, 0, 0},
    {-39, -3, -5}, {-37, 0, 0}, {-40, 0, 0}, {-15, 0, 0}, {-15, 0, 0},
};

constexpr int32_t kIFBandwidths[12] = {0, 1, 3, 10, 30, 100, 300, 1000, 3000, 10000, 30000, 100000};

// One row of a fixed frequency list: entries First up to the next row's
// First - 1 (the last row has no end) are Base + Step x (i - Offset), in
// extended precision. A row with Step 0 is a single listed frequency.
struct TListRow {
  int32_t First;
  double Base;
  long double Step;
  int32_t Offset;
};

constexpr TListRow kListKind0[] = {
    {0, 85, 1, 0},
    {84, 168.56772, 0, 0},   {85, 168.56773, 0, 0},   {86, 168.75, 0, 0},    {87, 168.75001, 0, 0},
    {88, 169, 2, 88},
    {173, 337.31772, 0, 0},  {174, 337.31773, 0, 0},  {175, 337.5, 0, 0},    {176, 337.50001, 0, 0},
    {177, 339, 2.5L, 177},
    {312, 674.81772, 0, 0},  {313, 674.81773, 0, 0},  {314, 675, 0, 0},      {315, 675.00001, 0, 0},
    {316, 676.5, 2.5L, 316},
    {366, 799.81772, 0, 0},  {367, 799.81773, 0, 0},  {368, 800, 0, 0},      {369, 800.00001, 0, 0},
    {370, 804, 5, 370},
    {480, 1349.81772, 0, 0}, {481, 1349.81773, 0, 0}, {482, 1350, 0, 0},     {483, 1350.00001, 0, 0},
    {484, 1355, 10, 484},
    {619, 2699.81772, 0, 0}, {620, 2699.81773, 0, 0}, {621, 2700, 0, 0},     {622, 2700.00001, 0, 0},
    {623, 2710, 10, 623},
};

constexpr TListRow kListKind1And3[] = {
    {0, 85, 2, 0},
    {43, 168.50923, 0, 0},   {44, 168.50925, 0, 0},   {45, 168.75, 0, 0},     {46, 168.75002, 0, 0},
    {47, 172, 5, 47},
    {81, 337.25923, 0, 0},   {82, 337.25925, 0, 0},   {83, 337.5, 0, 0},      {84, 337.50002, 0, 0},
    {85, 342, 8, 85},
    {127, 674.75923, 0, 0},  {128, 674.75925, 0, 0},  {129, 675, 0, 0},       {130, 675.00002, 0, 0},
    {131, 682, 8, 131},
    {146, 799.75923, 0, 0},  {147, 799.75925, 0, 0},  {148, 800, 0, 0},       {149, 800.00002, 0, 0},
    {150, 808, 12, 150},
    {196, 1349.75923, 0, 0}, {197, 1349.75925, 0, 0}, {198, 1350, 0, 0},      {199, 1350.00002, 0, 0},
    {200, 1360, 20, 200},
    {267, 2699.75922, 0, 0}, {268, 2699.75924, 0, 0}, {269, 2700, 0, 0},      {270, 2700.00002, 0, 0},
    {271, 2720, 20, 271},
    {375, 4799.75923, 0, 0}, {376, 4799.75925, 0, 0}, {377, 4800, 0, 0},      {378, 4800.00002, 0, 0},
    {379, 4820, 20, 379},
    {408, 5399.75887, 0, 0}, {409, 5399.75889, 0, 0}, {410, 5400, 0, 0},      {411, 5400.00002, 0, 0},
    {412, 5420, 20, 412},
    {545, 8099.75887, 0, 0}, {546, 8099.75889, 0, 0}, {547, 8100, 0, 0},      {548, 8100.00002, 0, 0},
    {549, 8120, 20, 549},
    {623, 9599.75887, 0, 0}, {624, 9599.75889, 0, 0}, {625, 9599.99999, 0, 0}, {626, 9600.00002, 0, 0},
    {627, 9620, 20, 627},
    {847, 14040, 40, 847},
};

constexpr TListRow kListKind2[] = {
    {0, 1, 0.1L, 0},
    {41, 5, 1, 40},
};

constexpr TListRow kListKind4[] = {
    {0, 46.875, 23.4375L, 0},
    {63, 1500.00001832, 0, 0},
    {64, 46.875, 23.4375L, 1},
    {128, 3000.00001832, 0, 0},
    {129, 46.875, 23.4375L, 2},
    {257, 6000.00001832, 0, 0},
    {258, 46.875, 23.4375L, 3},
    {386, 9000.00005494, 0, 0},
    {387, 46.875, 23.4375L, 4},
    {771, 18000, 0, 0},
};

constexpr TListRow kListKind5To7[] = {
    {0, 1, 0.25L, 0},
    {16, 5, 1, 16},
    {58, 46.87498, 0, 0},
    {59, 46.875, 0, 0},
    {60, 50, 10, 60},
    {436, 3805, 0, 0},
    {437, 3820, 10, 437},
    {543, 4885, 0, 0},
    {544, 4890, 10, 544},
    {656, 6000, 0, 0},
};

constexpr TListRow kListKind8And9[] = {
    {0, 1, 0.25L, 0},
    {16, 5, 1, 16},
    {58, 46.87498, 0, 0},
    {59, 46.875, 0, 0},
    {60, 50, 10, 60},
    {355, 2999.99998, 0, 0},
    {356, 3000, 10, 356},
    {437, 3805, 0, 0},
    {438, 3820, 10, 438},
    {456, 3999.99998, 0, 0},
    {457, 4000, 10, 457},
    {546, 4885, 0, 0},
    {547, 4890, 10, 547},
    {558, 4999.99998, 0, 0},
    {559, 5000, 10, 559},
    {660, 6000.000058, 0, 0},
    {661, 6023.4375, 23.4375L, 661},
    {789, 9000.000058, 0, 0},
    {790, 9023.4375, 23.4375L, 790},
    {1174, 18000, 0, 0},
};

struct TListTable {
  const TListRow* Rows;
  size_t Count;
};

template <size_t N>
constexpr TListTable Table(const TListRow (&rows)[N]) {
  return {rows, N};
}

// The fixed list of a model kind; empty for a kind without one.
TListTable FixedList(int32_t kind) {
  switch (kind) {
    case 0: return Table(kListKind0);
    case 1:
    case 3: return Table(kListKind1And3);
    case 2: return Table(kListKind2);
    case 4: return Table(kListKind4);
    case 5:
    case 6:
    case 7: return Table(kListKind5To7);
    case 8:
    case 9: return Table(kListKind8And9);
    default: return {nullptr, 0};
  }
}

// Entry i (>= 0) of a non-empty list, in extended precision.
long double ListEntry(const TListTable& list, int32_t i) {
  const TListRow* end = list.Rows + list.Count;
  const TListRow* row =
      std::upper_bound(list.Rows, end, i, [](int32_t v, const TListRow& r) { return v < r.First; }) - 1;
  return static_cast<long double>(row->Base) +
         row->Step * (static_cast<long double>(i) - static_cast<long double>(row->Offset));
}

// Grid frequency i of a non-segment sweep, before the device clamp.
long double RawGridFrequency(int32_t mode, int32_t kind, int32_t nPoints, double startF, double stopF,
                             int32_t i) {
  const long double start = startF;
  const long double stop = stopF;
  const long double steps = static_cast<long double>(nPoints) - 1.0L;
  switch (mode) {
    case 0:  // linear
      if (nPoints < 2) return start;
      return ((stop - start) * static_cast<long double>(i)) / steps + start;
    case 1:  // logarithmic
      if (nPoints < 2) return start;
      return start * std::pow(2.0L, static_cast<long double>(i) * std::log2(stop / start) / steps);
    case 3: {  // fixed list of the model kind
      const TListTable list = FixedList(kind);
      if (list.Count == 0 || i < 0) return start;
      return ListEntry(list, i);
    }
    default:  // the power sweep and every other code: the start frequency
      return start;
  }
}

// First limited to the maximum, then raised to the minimum; NaN (a
// logarithmic sweep from 0 on an unknown model) gives the minimum.
double ClampGridFrequency(long double f, double fmin, double fmax) {
  double d = static_cast<double>(f);
  if (IsNoData(d)) return fmin;
  if (d > fmax) d = fmax;
  if (d < fmin) d = fmin;
  return d;
}

}  // namespace

// ===========================================================================
// Device limits

double GetDeviceMinFrequency() {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  if (!KnownKind(kind) || !ChannelServices.Synthesizers) return 0.0;
  return FiniteOrZero(ChannelServices.Synthesizers->MinFrequency(kind));
}

double GetDeviceMaxFrequency() {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  if (!KnownKind(kind) || !ChannelServices.Synthesizers) return 0.0;
  return FiniteOrZero(ChannelServices.Synthesizers->MaxFrequency(kind));
}

double GetFrequencyStep(double f) {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  if (!KnownKind(kind) || !ChannelServices.Synthesizers) return 0.0;
  const double step = FiniteOrZero(ChannelServices.Synthesizers->FrequencyStep(kind, f));
  return step > 0.0 ? step : 0.0;
}

double GetDeviceMinPower() {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  return KnownKind(kind) ? kPowerLimits[kind].Min : 0.0;
}

double GetDeviceMaxPower() {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  return KnownKind(kind) ? kPowerLimits[kind].Max : 0.0;
}

double GetDefaultPower() {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  return KnownKind(kind) ? kPowerLimits[kind].Default : 0.0;
}

int32_t GetIFBandwidthCount() {
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  return (kind >= 4 && kind <= 9) ? 12 : 11;
}

int32_t GetIFBandwidth(int32_t index) {
  return kIFBandwidths[Clamp(index, 0, GetIFBandwidthCount() - 1)];
}

int32_t NearestIFBandwidth(int32_t request) {
  const int32_t count = GetIFBandwidthCount();
  int32_t best = 0;
  int64_t bestDistance = std::llabs(static_cast<int64_t>(request) - kIFBandwidths[0]);
  for (int32_t k = 1; k < count; ++k) {
    const int64_t distance = std::llabs(static_cast<int64_t>(request) - kIFBandwidths[k]);
    if (distance < bestDistance) {  // a tie keeps the earlier entry
      best = k;
      bestDistance = distance;
    }
  }
  return kIFBandwidths[best];
}

bool SameRangeValue(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
}

// ===========================================================================
// Grid

double TMultyRange::GetGridFrequency(int32_t i) const {
  const long double f = RawGridFrequency(SweepMode, ChannelServiceCalls::ModelIndex(), NPoints, MinFrequency,
                                         MaxFrequency, i);
  return ClampGridFrequency(f, GetDeviceMinFrequency(), GetDeviceMaxFrequency());
}

void TMultyRange::BuildGrid() {
  ++ChainInputsVersion;
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  const double pmin = GetDeviceMinPower();
  const double pmax = GetDeviceMaxPower();

  // The stored ranges are brought within the device first (a value read
  // from a file that is not a number takes the lower limit).
  MinFrequency = Clamp(MinFrequency, fmin, fmax);
  MaxFrequency = Clamp(MaxFrequency, fmin, fmax);
  MinPower = Clamp(MinPower, pmin, pmax);
  MaxPower = Clamp(MaxPower, pmin, pmax);

  if (SweepMode == 4) {
    // Segment sweep: the segments' own frequencies, not clamped. Segments
    // with no (or a negative number of) points add nothing.
    size_t total = 0;
    for (const TSegment& s : Segments) total += s.Points > 0 ? static_cast<size_t>(s.Points) : 0;
    size_t segment = 0;
    int32_t j = 0;
    auto next = [&](size_t) {
      while (j >= Segments[segment].Points) {
        ++segment;
        j = 0;
      }
      const TSegment& s = Segments[segment];
      const double f = s.Points < 2 ? s.Start
                                    : ((s.Stop - s.Start) * static_cast<double>(j)) /
                                              static_cast<double>(s.Points - 1) + s.Start;
      ++j;
      return TParamPoint(f, SegmentListPower ? s.Power : OutputPower, SegmentListIFBW ? s.IFBW : CommonIFBW);
    };
    RefillPoints(Points, total, next);
    return;
  }

  // Every other sweep type: NPoints points. A point count below 1 (only a
  // state file can hold one) gives a single point at the start frequency,
  // so that the grid is never empty.
  const int32_t kind = ChannelServiceCalls::ModelIndex();
  const int32_t n = NPoints < 1 ? 1 : NPoints;
  RefillPoints(Points, static_cast<size_t>(n), [&](size_t i) {
    const long double raw = RawGridFrequency(SweepMode, kind, NPoints, MinFrequency, MaxFrequency,
                                             static_cast<int32_t>(i));
    const double f = ClampGridFrequency(raw, fmin, fmax);
    const double power = (f - MinFrequency) * PowerSlope * 0.001 + OutputPower;
    return TParamPoint(f, power, CommonIFBW);
  });
}

int32_t TMultyRange::FindPointIndex(double f) const {
  const int32_t n = Count();
  if (n < 2) return 0;
  auto F = [&](int32_t k) { return Points[static_cast<size_t>(k)].Frequency; };
  if (f < F(0)) return 0;
  if (f > F(n - 1)) return n - 2;
  int32_t a = 0;
  int32_t b = n - 1;
  while (b - a >= 2) {
    const int32_t m = (a + b) / 2;
    if (f > F(m))
      a = m;
    else
      b = m;
  }
  return a < n - 1 ? a : n - 2;
}
