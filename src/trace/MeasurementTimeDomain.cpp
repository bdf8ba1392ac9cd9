// Time-domain steps of a trace: gating, transform, chirp-z, the time axis
// and the cable loss. The chain calls them only while the transform or the
// gating is on. The numerics live in the time-domain library, shared with
// the memory traces; this file hands them the trace's grid, settings and
// scratch arrays.
#include <algorithm>
#include <cmath>

#include "channel/Range.h"
#include "timedomain/ChirpZ.h"
#include "timedomain/TimeDomainTransform.h"
#include "trace/MarkersUnit.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

namespace {

// The channel's grid as the time-domain code reads it.
struct TTraceGrid {
  std::vector<double> Frequencies;
  TFrequencyGrid Grid;
  explicit TTraceGrid(const TMultyRange* range) {
    if (range) {
      Frequencies.resize(static_cast<std::size_t>(range->Count()));
      for (std::size_t i = 0; i < Frequencies.size(); ++i) Frequencies[i] = range->Points[i].Frequency;
      Grid.StartMHz = range->MinFrequency;
      Grid.StopMHz = range->MaxFrequency;
    }
    Grid.FrequencyMHz = Frequencies.data();
    Grid.Count = static_cast<int>(Frequencies.size());
  }
};

}  // namespace

TTimeDomainSettings TimeDomainSettingsOf(const TMeasurement& m);

TTimeDomainSettings TimeDomainSettingsOf(const TMeasurement& m) {
  TTimeDomainSettings s;
  s.TransformStart = m.TransformStart;
  s.TransformStop = m.TransformStop;
  s.ResponseType = m.ResponseType;
  s.Beta = m.Beta;
  s.GatingStart = m.GatingStart;
  s.GatingStop = m.GatingStop;
  s.GatingType = m.GatingType;
  s.GatingShape = m.GatingShape;
  return s;
}

void TMeasurement::ApplyGating(const TComplexBuffer& source, TComplexBuffer& destination) {
  TTraceGrid g(Range);
  // The grid and the data agree in length; a mismatch gates what both hold.
  g.Grid.Count = std::min(g.Grid.Count, static_cast<int>(source.size()));
  if (destination.size() < source.size()) destination.resize(source.size());
  if (g.Grid.Count <= 0) {
    if (&source != &destination) std::copy(source.begin(), source.end(), destination.begin());
    return;
  }
  const TTimeDomainWork work{TransformWindow, Gate, WorkData[0], WorkData[1], WorkData[2]};
  ::ApplyGating(TimeDomainSettingsOf(*this), g.Grid, source.data(), destination.data(), work);
  for (std::size_t i = static_cast<std::size_t>(g.Grid.Count); i < source.size(); ++i) destination[i] = source[i];
}

void TMeasurement::ApplyTransform(const TComplexBuffer& source, TComplexBuffer& destination) {
  TTraceGrid g(Range);
  const TTimeDomainWork work{TransformWindow, Gate, WorkData[0], WorkData[1], WorkData[2]};
  ::ApplyTransform(TimeDomainSettingsOf(*this), g.Grid, source, destination, work);
}

void TMeasurement::ChirpZ(const TComplexBuffer& input, TComplexBuffer& output, const TComplex& W, const TComplex& B,
                          double d) {
  ::ChirpZ(input.data(), static_cast<int>(input.size()), output.data(), static_cast<int>(output.size()), W, B, d,
           WorkData[1], WorkData[2]);
}

double TMeasurement::GetMinTime() const { return ::GetMinTime(PointCount(), Range ? Range->GetSpan() : 0.0); }

double TMeasurement::GetMaxTime() const { return ::GetMaxTime(PointCount(), Range ? Range->GetSpan() : 0.0); }

double TMeasurement::GetCableLoss() const {
  TTraceGrid g(Range);
  return ::GetCableLoss(g.Grid, TraceViewCalls::Loss(RangeView), TraceViewCalls::Frequency(RangeView));
}

double TMeasurement::GetCableLossFactor(int32_t i) const {
  return ::GetCableLossFactor(i, PointCount(), TransformStart, TransformStop, TraceViewCalls::VelocityFactor(RangeView),
                              CableLoss);
}

void TMeasurement::RecalculateTimeDomain() {
  if (!TimeDomainOn()) return;
  TransformAndGate();
  CableLoss = 0.0;
  if (ShowsTimeAxis() && TraceViewCalls::EnableCableLoss(RangeView)) CableLoss = GetCableLoss();
  FormatAndSmoothAll(ProcessedData);
  if (MarkerList) MarkerList->Update();
}
