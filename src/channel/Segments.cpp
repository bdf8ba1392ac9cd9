/*
 * Edits a channel's table of frequency segments and stores it in ini sections and files. Frequency
 * edits are clamped between the neighbouring segments, or the device limits at the two ends, so an
 * edit cannot push one segment over another. Setters that change a value call Rebuild(false) only
 * while SweepMode is 4; otherwise the new value just waits in the table. The segments share one
 * point budget, MaxPointCount, which limits setting points, inserting and loading. Loading a file
 * replaces flags and table first, then rebuilds and fires OnStimulusChange.
 */
#include "channel/Segments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "channel/Range.h"
#include "channel/RangeInternal.h"
#include "core/EAbort.h"
#include "core/FastIni.h"
#include "platform/Paths.h"
#include "core/NoData.h"

using range_detail::Clamp;
using range_detail::RoundToStep;
using range_detail::SaturateToInt;

// ===========================================================================
// TSegments

void TSegments::Add(const TSegment& segment) { FItems.push_back(segment); }

// A position past the end is pulled back to the end, so the segment is appended instead of going
// through an invalid iterator.
void TSegments::Insert(size_t i, const TSegment& segment) {
  if (i > FItems.size()) i = FItems.size();
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(i), segment);
}

// A position past the end is ignored, since erase needs an existing element.
void TSegments::Delete(size_t i) {
  if (i < FItems.size()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
}

// Swapping with an empty temporary releases the storage; clear() would keep the capacity.
void TSegments::Clear() { std::vector<TSegment>().swap(FItems); }

int64_t TSegments::PointTotal() const {
  int64_t total = 0;
  for (const TSegment& s : FItems) total += s.Points;
  return total;
}

// ===========================================================================
// Segment table of a channel

namespace {

const char* const kSegmentFileSection = "SegmentSweepData";

// Two frequencies count as equal when they differ by at most
// max(min(|a|, |b|) x 1e-12, 1e-12).
bool SameFrequency(double a, double b) {
  // At 1000 MHz the tolerance is 1e-9 MHz. Once the smaller value is below 1 MHz the 1e-12 floor
  // takes over, so comparing with zero still leaves some room for rounding.
  const double tol = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  return std::fabs(a - b) <= tol;
}

std::string Key(const char* base, int32_t i) { return std::string(base) + std::to_string(i); }

}  // namespace

// The getters index the table unchecked, so i must lie in 0..Segments.Count() - 1.
double TMultyRange::GetSegmentStart(int32_t i) const { return Segments[static_cast<size_t>(i)].Start; }
double TMultyRange::GetSegmentStop(int32_t i) const { return Segments[static_cast<size_t>(i)].Stop; }

double TMultyRange::GetSegmentCenter(int32_t i) const {
  const TSegment& s = Segments[static_cast<size_t>(i)];
  return (s.Start + s.Stop) / 2;
}

double TMultyRange::GetSegmentSpan(int32_t i) const {
  const TSegment& s = Segments[static_cast<size_t>(i)];
  return s.Stop - s.Start;
}

int32_t TMultyRange::GetSegmentPoints(int32_t i) const { return Segments[static_cast<size_t>(i)].Points; }
int32_t TMultyRange::GetSegmentIFBW(int32_t i) const { return Segments[static_cast<size_t>(i)].IFBW; }
double TMultyRange::GetSegmentDelay(int32_t i) const { return Segments[static_cast<size_t>(i)].Delay; }
double TMultyRange::GetSegmentPower(int32_t i) const { return Segments[static_cast<size_t>(i)].Power; }

// The previous segment's Stop is the lower limit, so neighbours may touch; the first segment is
// bounded by the device.
double TMultyRange::GetSegmentMinStart(int32_t i) const {
  if (i <= 0) return GetDeviceMinFrequency();
  return Segments[static_cast<size_t>(i - 1)].Stop;
}

double TMultyRange::GetSegmentMaxStop(int32_t i) const {
  if (i + 1 < GetSegmentCount()) return Segments[static_cast<size_t>(i + 1)].Start;
  return GetDeviceMaxFrequency();
}

// A lone segment needs two points whatever its width. Among several, a segment of zero width may
// have a single point.
int32_t TMultyRange::GetSegmentMinPoints(int32_t i) const {
  if (GetSegmentCount() == 1) return 2;
  const TSegment& s = Segments[static_cast<size_t>(i)];
  return SameFrequency(s.Start, s.Stop) ? 1 : 2;
}

// A sum outside the 32-bit range is pinned to the nearest limit instead of wrapping.
int32_t TMultyRange::GetSegmentPointTotal() const {
  const int64_t total = Segments.PointTotal();
  if (total > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (total < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(total);
}

int32_t TMultyRange::GetSegmentMaxPoints(int32_t i) const {
  // The segment's own points are already in the total, so they are added back: with a maximum of
  // 1000, a total of 900 and 100 points here, this segment may have 200.
  const int64_t left = static_cast<int64_t>(ChannelServiceCalls::MaxPointCount()) - Segments.PointTotal() +
                       Segments[static_cast<size_t>(i)].Points;
  return SaturateToInt(static_cast<double>(left));
}

void TMultyRange::SetSegmentStart(int32_t i, double f) {
  if (IsNoData(f)) return;
  // Set ahead of the equality test, so entering the current value again still changes the
  // priority.
  SegmentCenterPriority = false;
  const double hi = GetSegmentMaxStop(i);
  const double s = Clamp(f, GetSegmentMinStart(i), hi);
  TSegment& seg = Segments[static_cast<size_t>(i)];
  if (s == seg.Start) return;
  seg.Start = s;
  // A start moved beyond the stop drags the stop along: for 10..20 with the next segment at 50, a
  // start of 30 gives 30..30.
  seg.Stop = Clamp(seg.Stop, s, hi);
  // A single point has no width, so both ends move together.
  if (seg.Points == 1) seg.Stop = seg.Start;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentStop(int32_t i, double f) {
  if (IsNoData(f)) return;
  SegmentCenterPriority = false;
  const double lo = GetSegmentMinStart(i);
  const double e = Clamp(f, lo, GetSegmentMaxStop(i));
  TSegment& seg = Segments[static_cast<size_t>(i)];
  if (e == seg.Stop) return;
  seg.Stop = e;
  // Mirror of SetSegmentStart: a stop moved below the start pulls the start down with it, no
  // further than lo.
  seg.Start = Clamp(seg.Start, lo, e);
  if (seg.Points == 1) seg.Start = seg.Stop;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentCenter(int32_t i, double f) {
  if (IsNoData(f)) return;
  SegmentCenterPriority = true;
  const double lo = GetSegmentMinStart(i);
  const double hi = GetSegmentMaxStop(i);
  const double c = Clamp(f, lo, hi);
  if (c == GetSegmentCenter(i)) return;
  // The requested centre wins and the span shrinks to fit. Between limits 0 and 100, moving a span
  // of 40 to centre 90 leaves room for 20, giving 80..100.
  const double room = 2 * std::min(hi - c, c - lo);
  const double span = std::min(GetSegmentSpan(i), room);
  TSegment& seg = Segments[static_cast<size_t>(i)];
  seg.Start = c - span / 2;
  seg.Stop = c + span / 2;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentSpan(int32_t i, double span) {
  if (IsNoData(span)) return;
  SegmentCenterPriority = true;
  const double lo = GetSegmentMinStart(i);
  const double hi = GetSegmentMaxStop(i);
  TSegment& seg = Segments[static_cast<size_t>(i)];
  double s = Clamp(span, 0.0, hi - lo);
  // A single point stays at zero width whatever span is asked for.
  if (seg.Points == 1) s = 0.0;
  if (s == seg.Stop - seg.Start) return;
  double c = (seg.Start + seg.Stop) / 2;
  // Here the span wins and the centre gives way. Between limits 0 and 100, a span of 40 around
  // centre 90 moves the centre to 80, giving 60..100. As s is at most hi - lo, the two shifts do
  // not work against each other.
  if (c < lo + s / 2) c = lo + s / 2;
  if (c > hi - s / 2) c = hi - s / 2;
  seg.Start = c - s / 2;
  seg.Stop = c + s / 2;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentPoints(int32_t i, int32_t n) {
  n = std::max(n, GetSegmentMinPoints(i));
  n = std::min(n, GetSegmentMaxPoints(i));  // the upper limit wins
  TSegment& seg = Segments[static_cast<size_t>(i)];
  if (n == seg.Points) return;
  seg.Points = n;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentIFBW(int32_t i, int32_t ifbw) {
  // Compared after mapping to a bandwidth, so a request that lands on the stored one causes no
  // rebuild.
  const int32_t w = NearestIFBandwidth(ifbw);
  TSegment& seg = Segments[static_cast<size_t>(i)];
  if (w == seg.IFBW) return;
  seg.IFBW = w;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentDelay(int32_t i, double delayMs) {
  if (IsNoData(delayMs)) return;
  // Clamping comes after rounding, so the rounded value cannot leave 0..320 ms.
  const double d = Clamp(RoundToStep(delayMs, 0.005), 0.0, 320.0);
  TSegment& seg = Segments[static_cast<size_t>(i)];
  if (d == seg.Delay) return;
  seg.Delay = d;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentPower(int32_t i, double p) {
  if (IsNoData(p)) return;
  // Tested on the value as given, before rounding and clamping can alter it.
  if (std::string reason = FixedPowerRefusal(TPowerQuantity::SegmentLevel, p); !reason.empty())
    OVRA_ABORT(reason, 200);
  double v = RoundToStep(p, 0.05);
  const double pmax = GetDeviceMaxPower();
  const double pmin = GetDeviceMinPower();
  if (v > pmax) v = pmax;
  if (v < pmin) v = pmin;  // the lower limit wins
  TSegment& seg = Segments[static_cast<size_t>(i)];
  if (v == seg.Power) return;
  seg.Power = v;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentListIFBW(bool on) {
  if (on == SegmentListIFBW) return;
  SegmentListIFBW = on;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentListPower(bool on) {
  if (on == SegmentListPower) return;
  SegmentListPower = on;
  if (SweepMode == 4) Rebuild(false);
}

void TMultyRange::SetSegmentListDelay(bool on) {
  if (on == SegmentListDelay) return;
  SegmentListDelay = on;
  if (SweepMode == 4) Rebuild(false);
}

bool TMultyRange::InsertSegment(int32_t i) {
  const TSegment& seg = Segments[static_cast<size_t>(i)];
  const int64_t left = static_cast<int64_t>(ChannelServiceCalls::MaxPointCount()) - Segments.PointTotal();
  // The new segment takes as many points as its model, or what the budget still has: with 100
  // left, a copy of a 201-point segment gets 100. With nothing left, the table stays unchanged.
  const int64_t n = std::min<int64_t>(seg.Points, left);
  if (n <= 0) return false;
  TSegment inserted = seg;
  // The copy starts with zero width at the stop of segment i, so it fits before the next segment
  // without moving either.
  inserted.Start = seg.Stop;
  inserted.Points = static_cast<int32_t>(n);
  // Inserting may reallocate the table, so seg must not be used after this call.
  Segments.Insert(static_cast<size_t>(i) + 1, inserted);
  if (SweepMode == 4) Rebuild(false);
  return true;
}

void TMultyRange::DeleteSegment(int32_t i) {
  // The table keeps at least one segment.
  if (Segments.Count() <= 1) return;
  Segments.Delete(static_cast<size_t>(i));
  // The survivor may have been a single-point segment, but a lone segment needs two points, as in
  // GetSegmentMinPoints.
  if (Segments.Count() == 1 && Segments[0].Points < 2) Segments[0].Points = 2;
  if (SweepMode == 4) Rebuild(false);
}

// ---------------------------------------------------------------------------
// Segment keys

void TSegments::WriteKeys(TCustomIniFile& ini, const std::string& section) const {
  const auto count = static_cast<int32_t>(Count());
  ini.WriteInteger(section, "SegmentCount", count);
  for (int32_t i = 0; i < count; ++i) {
    const TSegment& s = FItems[static_cast<size_t>(i)];
    ini.WriteFloat(section, Key("SegmentStart", i), s.Start);
    ini.WriteFloat(section, Key("SegmentStop", i), s.Stop);
    ini.WriteInteger(section, Key("SegmentPoints", i), s.Points);
    ini.WriteInteger(section, Key("SegmentIFBW", i), s.IFBW);
    ini.WriteFloat(section, Key("SegmentDelay", i), s.Delay);
    ini.WriteFloat(section, Key("SegmentOutPower", i), s.Power);
  }
}

void TSegments::ReadKeys(TCustomIniFile& ini, const std::string& section, const TSegment& defaultSegment,
                         int32_t maxTotal) {
  // With a limit of at least 1, even the default segment path and the budget below have a point to
  // give.
  maxTotal = std::max(maxTotal, 1);
  int32_t count = ini.ReadInteger(section, "SegmentCount", 0);
  // More segments than points could not each keep one point.
  if (count > maxTotal) count = maxTotal;

  Clear();
  if (count <= 0) {
    Add(defaultSegment);
    return;
  }
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Keys absent from the section keep the default segment's values.
    TSegment s = defaultSegment;
    s.Start = ini.ReadFloat(section, Key("SegmentStart", i), s.Start);
    s.Stop = ini.ReadFloat(section, Key("SegmentStop", i), s.Stop);
    const int32_t points = ini.ReadInteger(section, Key("SegmentPoints", i), s.Points);
    s.Power = ini.ReadFloat(section, Key("SegmentOutPower", i), s.Power);
    // Read as a number and truncated towards zero (saturated; not a number gives 0).
    s.IFBW = SaturateToInt(ini.ReadFloat(section, Key("SegmentIFBW", i), s.IFBW));
    s.Delay = ini.ReadFloat(section, Key("SegmentDelay", i), s.Delay);
    // Leave at least one point for each segment still to come.
    const int64_t budget = maxTotal - total - (count - 1 - i);
    // With maxTotal 10 and three segments asking for 20, 5 and 5 points, the budgets are 8, 1 and
    // 1, so 8, 1 and 1 are stored. The inner max keeps the clamp bounds in order.
    s.Points = static_cast<int32_t>(std::clamp<int64_t>(points, 1, std::max<int64_t>(budget, 1)));
    total += s.Points;
    Add(s);
  }
}

void TMultyRange::SaveSegmentsToIni(TCustomIniFile& ini, const std::string& section) const {
  Segments.WriteKeys(ini, section);
}

void TMultyRange::LoadSegmentsFromIni(TCustomIniFile& ini, const std::string& section) {
  Segments.ReadKeys(ini, section, DefaultSegment(), ChannelServiceCalls::MaxPointCount());
}

// ---------------------------------------------------------------------------
// Segment files

void TMultyRange::SaveSegments(const std::string& fileName) const {
  std::string name = ovra::platform::NormalizePath(fileName);
  // A bare name goes into the Segment folder under GetExeFolder(); a name with a folder is kept
  // where it points.
  if (ovra::platform::ExtractFileDir(name).empty()) {
    const std::string folder = GetExeFolder() + "Segment";
    ovra::platform::ForceDirectories(folder);  // a failure shows when the file is written
    name = ovra::platform::JoinPath(folder, name);
  }
  if (ovra::platform::ExtractFileExt(name).empty()) name += ".seg";

  // A fresh store (the old file is not read) that replaces the old file only
  // once the new one is completely written.
  TFastIni ini(std::string{});
  ini.Rename(name, false);
  ini.WriteBool(kSegmentFileSection, "SegmentListPower", SegmentListPower);
  ini.WriteBool(kSegmentFileSection, "SegmentListIFBW", SegmentListIFBW);
  ini.WriteBool(kSegmentFileSection, "SegmentListDelay", SegmentListDelay);
  ini.WriteBool(kSegmentFileSection, "SegmentCenterPriority", SegmentCenterPriority);
  SaveSegmentsToIni(ini, kSegmentFileSection);
  ini.UpdateFile();
}

bool TMultyRange::LoadSegments(const std::string& fileName) {
  const std::string name = ovra::platform::NormalizePath(fileName);
  // Each early return comes before the first assignment, so a failed load leaves flags and table
  // as they were.
  if (name.empty() || !ovra::platform::FileExists(name)) return false;
  std::unique_ptr<TFastIni> ini;
  try {
    ini = std::make_unique<TFastIni>(name);
  } catch (const EFileError&) {
    return false;
  }
  if (!ini->SectionExists(kSegmentFileSection)) return false;

  // The current flag serves as default, so a file without the key leaves it unchanged.
  SegmentListPower = ini->ReadBool(kSegmentFileSection, "SegmentListPower", SegmentListPower);
  SegmentListIFBW = ini->ReadBool(kSegmentFileSection, "SegmentListIFBW", SegmentListIFBW);
  SegmentListDelay = ini->ReadBool(kSegmentFileSection, "SegmentListDelay", SegmentListDelay);
  SegmentCenterPriority = ini->ReadBool(kSegmentFileSection, "SegmentCenterPriority", SegmentCenterPriority);
  LoadSegmentsFromIni(*ini, kSegmentFileSection);
  ini.reset();

  // Unlike the setters, a load rebuilds in every sweep mode, and does so before the event so that
  // handlers run after the rebuild.
  Rebuild(false);
  Fire(OnStimulusChange);
  return true;
}
