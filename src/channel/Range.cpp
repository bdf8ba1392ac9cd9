// Channel range: construction, copying, destruction, rebuilding of the point
// lists, update nesting, flags and small accessors; the port and path ranges.
#include "channel/Range.h"

#include <limits>

#include "channel/RangeInternal.h"
#include "core/FixtParam.h"
#include "platform/Clock.h"

using namespace range_detail;

namespace {

// Sets a range's Rebuilding flag for the lifetime of the object and puts the
// previous value back on every exit, exceptions included. Restoring the
// previous value (rather than clearing the flag) keeps the flag set for an
// outer holder, such as a power-meter reading that waits in a nested event
// loop while the user changes the stimulus.
class TRebuildingScope {
 public:
  explicit TRebuildingScope(bool& flag) : FFlag(flag), FPrevious(flag) { FFlag = true; }
  ~TRebuildingScope() { FFlag = FPrevious; }
  TRebuildingScope(const TRebuildingScope&) = delete;
  TRebuildingScope& operator=(const TRebuildingScope&) = delete;

 private:
  bool& FFlag;
  bool FPrevious;
};

}  // namespace

// ===========================================================================
// TSingleRange

TSingleRange::TSingleRange(int32_t index, TMultyRange* range)
    : TFObject(nullptr),
      Range(range),
      Index(index),
      DeembData(std::make_unique<TFixtParam>()),
      EmbData(std::make_unique<TFixtParam>()) {}

TSingleRange::~TSingleRange() {
  // The networks at the channel's points go with the port (the data sets
  // are owned by their unique_ptr members).
  FreeDeembedRange();
  FreeEmbedRange();
}

void TSingleRange::SetSourceEnabled(bool enabled) {
  if (enabled == SourceEnabled) return;
  SourceEnabled = enabled;
  if (Range && Range->OnRangeChange) Range->OnRangeChange(Range);
}

void TSingleRange::ResetPoints() {
  // The fixture networks at the channel's points follow the grid; they are
  // made again on their next use.
  FreeDeembedRange();
  FreeEmbedRange();
  std::vector<int32_t>().swap(FailedPoints);
}

// BuildPoints, BuildPointsRefSweep and the per-point computation are in
// RangePointSettings.cpp.

void TSingleRange::CopyPoints(const TSingleRange& source) {
  ResetPoints();
  const size_t n = Range->Points.Count();
  TPointWords settings{};
  RefillPoints(Points, n, [&](size_t i) {
    const auto k = static_cast<int32_t>(i);
    source.GetRawPointSettings(k, settings);
    return TRawPoint(source.GetRawPointFrequency(k), settings);
  });
}

void TSingleRange::TakeBuiltPoints(const TSingleRange& built) {
  ResetPoints();
  try {
    Points = built.Points;
    FailedPoints = built.FailedPoints;
  } catch (const std::exception& e) {
    Points.DeleteAll();
    ChannelServiceCalls::ShowException(e);
  }
}

bool TSingleRange::SamePointLaw(const TSingleRange& other) const {
  // Compared bit for bit: a value that is not a number never matches, and
  // such a port computes its own points.
  return FOMOffset == other.FOMOffset && FOMMultiplier == other.FOMMultiplier && FOMDivider == other.FOMDivider &&
         FOMAdjValue == other.FOMAdjValue &&
         ChannelServiceCalls::RefOffset(Index) == ChannelServiceCalls::RefOffset(other.Index);
}

void TSingleRange::ClearPoints() {
  ResetPoints();
  Points.DeleteAll();
  std::vector<uint16_t>().swap(ReferenceReadings);
}

TPointWords& TSingleRange::GetRawPointSettings(int32_t i, TPointWords& settings) const {
  if (i >= 0 && i < Count()) settings = Points[static_cast<size_t>(i)].Settings;
  return settings;
}

double TSingleRange::GetRawPointFrequency(int32_t i) const {
  if (i >= 0 && i < Count()) return Points[static_cast<size_t>(i)].Frequency;
  return GetDeviceMinFrequency();
}

// ===========================================================================
// TSDataRange

TSDataRange::TSDataRange(int32_t receiverPort, int32_t sourcePort, TMultyRange* range)
    : TFObject(nullptr), Range(range), ReceiverPort(receiverPort), SourcePort(sourcePort) {}

void TSDataRange::RebuildPoints() {
  ++Range->ChainInputsVersion;
  const TPointList<TParamPoint>& grid = Range->Points;
  try {
    RefillPoints(Points, grid.Count(), [&](size_t i) { return TSDataPoint(grid[i].Frequency); });
  } catch (const std::exception& e) {
    ChannelServiceCalls::ShowException(e);
  }
}

void TSDataRange::DeleteAll() {
  if (Range) ++Range->ChainInputsVersion;
  Points.DeleteAll();
  std::vector<uint16_t>().swap(ReceiverReadings);
}

// ===========================================================================
// TMultyRange: construction and destruction

TMultyRange::TMultyRange(TFObject* owner) : TFObject(owner) {
  const double fmin = GetDeviceMinFrequency();
  const double fmax = GetDeviceMaxFrequency();
  NPoints = 201;
  MinFrequency = fmin;
  MaxFrequency = fmax;
  CommonDelay = 0.0;
  CommonIFBW = 10000;
  SweepMode = 0;
  SweepReverse = false;
  OutputPower = GetDefaultPower();
  PowerSlope = 0.0;
  MinPower = GetDeviceMinPower();
  MaxPower = GetDeviceMaxPower();
  FixedFreq = (fmax + fmin) * 0.5;
  SegmentListIFBW = SegmentListPower = SegmentListDelay = false;
  ResetSegments();  // not a segment sweep yet: no rebuild here
  CreatePortsAndPaths();
  Rebuild(false);
}

TMultyRange::TMultyRange(TFObject* owner, const TMultyRange& source) : TMultyRange(owner, source, -1) {}

TMultyRange::TMultyRange(TFObject* owner, const TMultyRange& source, int32_t measuredSource) : TFObject(owner) {
  NPoints = source.NPoints;
  MinFrequency = source.MinFrequency;
  MaxFrequency = source.MaxFrequency;
  CommonIFBW = source.CommonIFBW;
  CommonDelay = source.CommonDelay;
  SweepMode = source.SweepMode;
  SweepReverse = source.SweepReverse;
  OutputPower = source.OutputPower;
  PowerSlope = source.PowerSlope;
  MinPower = source.MinPower;
  MaxPower = source.MaxPower;
  FixedFreq = source.FixedFreq;
  SegmentListIFBW = source.SegmentListIFBW;
  SegmentListPower = source.SegmentListPower;
  SegmentListDelay = source.SegmentListDelay;

  Segments.Clear();
  for (int32_t i = 0; i < source.GetSegmentCount(); ++i) {
    TSegment segment;
    source.GetSegment(i, segment);
    Segments.Add(segment);
  }

  FOMState = source.FOMState;
  FOMAdjust = source.FOMAdjust;
  FOMAdjPort = source.FOMAdjPort;
  FOMAutoAdjust = source.FOMAutoAdjust;
  FOMAdjPeriod = source.FOMAdjPeriod;
  ZConvEnabled = source.ZConvEnabled;
  AverageEnabled = source.AverageEnabled;
  AverageFactor = source.AverageFactor;
  ExtSelectPort = source.ExtSelectPort;
  PortExtensionsEnabled = source.PortExtensionsEnabled;
  FreqCenterPriority = source.FreqCenterPriority;
  PowerCenterPriority = source.PowerCenterPriority;
  SegmentCenterPriority = source.SegmentCenterPriority;

  // Not copied: the channel's own state and the port settings.
  UpdateCount = 0;
  Active = false;
  Rebuilding = false;
  CorrectionEnabled = true;
  PowerMeasurement = false;
  PathSource = measuredSource >= 0 && measuredSource < MaxPorts ? measuredSource : -1;

  CreatePortsAndPaths();
  Rebuild(false);
}

void TMultyRange::CreatePortsAndPaths() {
  for (int32_t j = 0; j < MaxPorts; ++j) {
    Ports[static_cast<size_t>(j)] = std::make_unique<TSingleRange>(j, this);
    for (int32_t i = 0; i < MaxPorts; ++i)
      SData[static_cast<size_t>(i)][static_cast<size_t>(j)] = std::make_unique<TSDataRange>(i, j, this);
  }
}

void TMultyRange::TearDown() {
  Active = false;
  Segments.Clear();
  for (size_t j = 0; j < MaxPorts; ++j) {
    for (size_t i = 0; i < MaxPorts; ++i) SData[i][j].reset();
    Ports[j].reset();
  }
  Points.DeleteAll();
}

void TMultyRange::BeforeDestruction() {
  TearDown();
  TFObject::BeforeDestruction();
}

TMultyRange::~TMultyRange() { TearDown(); }

// ===========================================================================
// Rebuilding

void TMultyRange::ClearPortsFrom(int32_t n) {
  for (int32_t p = n; p < MaxPorts; ++p) {
    Ports[static_cast<size_t>(p)]->ClearPoints();
    for (size_t q = 0; q < MaxPorts; ++q) SData[q][static_cast<size_t>(p)]->DeleteAll();
  }
  // Paths [q][p] with q >= n and p < n keep what they hold.
}

void TMultyRange::Rebuild(bool portsOnly) {
  if (UpdateCount > 0 && !portsOnly) return;
  ChannelServiceCalls::TBusyCursor cursor;
  TRebuildingScope rebuilding(Rebuilding);

  if (!portsOnly) BuildGrid();

  const int32_t n = ChannelServiceCalls::AnalyzerCount();
  TSingleRange& first = *Ports[0];
  for (int32_t p = 0; p < n; ++p) {
    TSingleRange& port = *Ports[static_cast<size_t>(p)];
    if (!portsOnly) {
      // In a one-sweep copy, ports with the same law compute the same
      // points: the first such port computes them, the others take a copy.
      const TSingleRange* built = nullptr;
      for (int32_t q = 0; PathSource >= 0 && q < p && !built; ++q)
        if (port.SamePointLaw(*Ports[static_cast<size_t>(q)])) built = Ports[static_cast<size_t>(q)].get();
      if (built)
        port.TakeBuiltPoints(*built);
      else
        port.BuildPoints();
    } else if (p > 0) {
      port.CopyPoints(first);
    } else if (first.Count() != Count()) {
      // Port 0 keeps its points, unless it has none for this grid (the
      // channel was built before the first analyzer connected).
      first.BuildPoints();
    }
    for (int32_t q = 0; q < n; ++q) {
      TSDataRange& path = *SData[static_cast<size_t>(q)][static_cast<size_t>(p)];
      if (PathSource < 0 || p == PathSource)
        path.RebuildPoints();
      else
        path.DeleteAll();
    }
  }
  ClearPortsFrom(n);
  // Terms kept for the old points go; they are made again at the new ones.
  ClearTermsCache();

  RebuildTime = ovra::platform::GetTickMs();
  RestartAverage();
  if (!portsOnly) Fire(OnRangeChange);
}

void TMultyRange::RebuildWithOffsets(const std::array<double, MaxPorts>& startOffsets,
                                     const std::array<double, MaxPorts>& stopOffsets) {
  ChannelServiceCalls::TBusyCursor cursor;
  TRebuildingScope rebuilding(Rebuilding);

  BuildGrid();
  const int32_t n = ChannelServiceCalls::AnalyzerCount();
  for (int32_t p = 0; p < n; ++p) {
    const auto pi = static_cast<size_t>(p);
    if (p == 0)
      Ports[0]->BuildPoints();
    else
      Ports[pi]->BuildPointsRefSweep(startOffsets[pi], stopOffsets[pi]);
    for (size_t q = 0; q < static_cast<size_t>(n); ++q) {
      if (PathSource < 0 || p == PathSource)
        SData[q][pi]->RebuildPoints();
      else
        SData[q][pi]->DeleteAll();
    }
  }
  ClearPortsFrom(n);
  RestartAverage();
}

void TMultyRange::BuildRefOffsetSweep(const std::array<double, MaxPorts>& low,
                                      const std::array<double, MaxPorts>& high) {
  std::array<double, MaxPorts> start{};
  std::array<double, MaxPorts> stop{};
  for (int32_t p = 1; p < MaxPorts; ++p) {
    const auto i = static_cast<size_t>(p);
    const double own = ChannelServiceCalls::RefOffset(p);
    start[i] = own + low[i];
    stop[i] = own + high[i];
  }
  RebuildWithOffsets(start, stop);
}

void TMultyRange::BeginUpdate() {
  if (UpdateCount < std::numeric_limits<int32_t>::max()) ++UpdateCount;
}

void TMultyRange::EndUpdate() {
  const int32_t before = UpdateCount;
  if (UpdateCount > std::numeric_limits<int32_t>::min()) --UpdateCount;
  if (before == 1) {
    Rebuild(false);
    Fire(OnStimulusChange);
  }
}

// ===========================================================================
// Flags and small accessors

void TMultyRange::SetActive(bool active) {
  if (active == Active) return;
  Active = active;
  RestartAverage();
}

void TMultyRange::SetCorrectionEnabled(bool enabled) {
  if (enabled == CorrectionEnabled) return;
  CorrectionEnabled = enabled;
  ++ChainInputsVersion;
}

void TMultyRange::SetPowerMeasurement(bool enabled) {
  if (enabled == PowerMeasurement) return;
  PowerMeasurement = enabled;
  ScanStartPoint = 0;
  RestartAverage();
  if (HasPath(0, 0)) SData[0][0]->MeasuredCount = 0;
  Fire(OnRangeChange);
}

void TMultyRange::SetSourceEnabled(int32_t port, bool enabled) {
  if (!HasPort(port)) return;
  Ports[static_cast<size_t>(port)]->SetSourceEnabled(enabled);
  RestartAverage();
}

bool TMultyRange::GetSourceEnabled(int32_t port) const {
  return HasPort(port) && Ports[static_cast<size_t>(port)]->SourceEnabled;
}

int32_t TMultyRange::GetMeasuredCount(int32_t i, int32_t j) const {
  return HasPath(i, j) ? SData[static_cast<size_t>(i)][static_cast<size_t>(j)]->MeasuredCount : 0;
}

int32_t TMultyRange::GetLastUpdatedPoint(int32_t i, int32_t j) const {
  return HasPath(i, j) ? SData[static_cast<size_t>(i)][static_cast<size_t>(j)]->LastUpdatedPoint : -1;
}

void TMultyRange::ResetSourceProgress(int32_t sourcePort) {
  for (int32_t i = 0; i < MaxPorts; ++i) {
    if (!HasPath(i, sourcePort)) continue;
    TSDataRange& path = *SData[static_cast<size_t>(i)][static_cast<size_t>(sourcePort)];
    path.LastUpdatedPoint = -1;
    path.MeasuredCount = 0;
  }
}

void TMultyRange::SetCalibration(TCalibr* calibration) {
  if (calibration) Calibration = calibration;
}

TCalRange* TMultyRange::GetCalRange(int32_t i, int32_t j) const {
  if (!Calibration || !ChannelServices.Calibration) return nullptr;
  if (i < 0 || i >= MaxPorts || j < 0 || j >= MaxPorts) return nullptr;
  return ChannelServices.Calibration->GetCalRange(Calibration, i, j);
}

TCalRange* TMultyRange::GetFactoryCalRange(int32_t port) const {
  if (!ChannelServices.Calibration || port < 0 || port >= MaxPorts) return nullptr;
  return ChannelServices.Calibration->GetFactoryCalRange(port);
}

// ===========================================================================
// Segment table (what the grid needs)

TSegment TMultyRange::DefaultSegment() {
  TSegment s;
  s.Start = GetDeviceMinFrequency();
  s.Stop = s.Start;
  s.Points = 2;
  s.IFBW = 10000;
  s.Delay = 0.0;
  s.Power = GetDefaultPower();
  return s;
}

void TMultyRange::ResetSegments() {
  Segments.Clear();
  Segments.Add(DefaultSegment());
  if (SweepMode == 4) Rebuild(false);
}
