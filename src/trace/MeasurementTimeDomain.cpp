// Time-domain steps of a trace: gating, transform, chirp-z, the time axis
// and the cable loss. The chain calls them only while the transform or the
// gating is on.
#include <cmath>

#include "channel/Range.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

void TMeasurement::ApplyGating(const TComplexBuffer& source, TComplexBuffer& destination) {
  if (&source != &destination) destination = source;
}

void TMeasurement::ApplyTransform(const TComplexBuffer& source, TComplexBuffer& destination) {
  if (&source != &destination) destination = source;
}

void TMeasurement::ChirpZ(const TComplexBuffer& /*input*/, TComplexBuffer& /*output*/, int32_t /*firstSample*/,
                          const TComplex& /*a*/, const TComplex& /*w*/) {}

double TMeasurement::GetMinTime() const {
  const double span = Range ? Range->GetSpan() : 0.0;
  if (trace_math::SameValue(span, 0.0)) return -1e5;
  return -static_cast<double>(PointCount() - 1) / (span * 1e6);
}

double TMeasurement::GetMaxTime() const {
  const double span = Range ? Range->GetSpan() : 0.0;
  if (trace_math::SameValue(span, 0.0)) return 1e5;
  return static_cast<double>(PointCount() - 1) / (span * 1e6);
}

double TMeasurement::GetCableLoss() const { return 0.0; }

double TMeasurement::GetCableLossFactor(int32_t /*i*/) const { return 1.0; }

void TMeasurement::RecalculateTimeDomain() {}
