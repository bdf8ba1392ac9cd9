// Smoothing of FormattedData into DisplayData, the max / min hold into
// HoldData, and the point data transfer of the remote interfaces.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "channel/Range.h"
#include "core/EAbort.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

int32_t TMeasurement::SmoothingHalfWidth(int32_t n) const {
  const double h = std::floor(static_cast<double>(n) * SmoAperture * 0.005 + 0.5);
  if (!(h > 0.0)) return 0;  // also NaN
  if (h >= static_cast<double>(n)) return n > 0 ? n - 1 : 0;
  return static_cast<int32_t>(h);
}

void TMeasurement::SmoothCentre(int32_t c, int32_t h, TComplexBuffer& out) {
  if (FSmoothWeightsH != h) {
    FSmoothWeights.resize(static_cast<size_t>(h) + 1);
    for (int32_t k = 0; k <= h; ++k) {
      FSmoothWeights[static_cast<size_t>(k)] =
          (std::cos(static_cast<double>(k) * std::numbers::pi / static_cast<double>(h + 1)) + 1.0) * 0.5;
    }
    FSmoothWeightsH = h;
  }
  const TComplex* f = FormattedData.data();
  const int32_t n = static_cast<int32_t>(FormattedData.size());
  const double* w = FSmoothWeights.data();
  double sr = 0.0, si = 0.0, ws = 0.0;
  const int32_t lo = c - h < 0 ? 0 : c - h;
  const int32_t hi = c + h > n - 1 ? n - 1 : c + h;
  for (int32_t p = lo; p <= hi; ++p) {
    const TComplex& v = f[p];
    if (CIsZero(v)) continue;
    const double wk = w[p < c ? c - p : p - c];
    sr += wk * v.re;
    si += wk * v.im;
    ws += wk;
  }
  out[static_cast<size_t>(c)] = std::fabs(ws) <= 1e-12 ? f[c] : TComplex{sr / ws, si / ws};
}

void TMeasurement::HoldPoint(int32_t i, TComplexBuffer& out) {
  if (IsPolarFormat() || HoldType == 0) return;
  if (HoldData.size() != out.size()) HoldData = out;
  const size_t u = static_cast<size_t>(i);
  const TComplex& v = out[u];
  if (std::isnan(v.re)) return;  // a missing value never enters the hold
  TComplex& held = HoldData[u];
  if (RestartHold) held = v;
  if (HoldType == 1) {
    if (held.re < v.re) held = v;
  } else if (HoldType == 2) {
    if (held.re > v.re) held = v;
  }
}

void TMeasurement::SmoothAndHoldPoint(int32_t i, TComplexBuffer& out) {
  const int32_t n = static_cast<int32_t>(FormattedData.size());
  if (i < 0 || static_cast<size_t>(i) >= out.size() || out.size() != FormattedData.size()) return;
  if (!Smoothing) {
    out[static_cast<size_t>(i)] = FormattedData[static_cast<size_t>(i)];
    HoldPoint(i, out);
    return;
  }
  // Each call smooths the centres whose window the point completes, in the
  // direction the sweep runs: in a forward sweep centre i - h (and the last
  // h centres at the last point), in a reverse sweep centre i + h (and the
  // first h centres at point 0). A pass over every point smooths every
  // centre once, whichever the direction.
  const int32_t h = SmoothingHalfWidth(n);
  int32_t first = 1, last = 0;  // centres first..last
  if (Range && Range->SweepReverse) {
    if (i + h <= n - 1) first = last = i + h;
    if (i == 0) {
      first = 0;
      last = std::min(h, n - 1);
    }
  } else {
    if (i >= h) first = last = i - h;
    if (i == n - 1) {
      first = std::max(0, i - h);
      last = i;
    }
  }
  for (int32_t c = first; c <= last; ++c) {
    SmoothCentre(c, h, out);
    HoldPoint(c, out);
  }
}

void TMeasurement::FormatAndSmoothAll(TComplexBuffer& source) {
  const int32_t n = PointCount();
  if (Range && Range->SweepReverse) {
    for (int32_t i = n - 1; i >= 0; --i) ConvertAndFormatPoint(i, source);
  } else {
    for (int32_t i = 0; i < n; ++i) ConvertAndFormatPoint(i, source);
  }
  for (int32_t i = 0; i < n; ++i) SmoothAndHoldPoint(i, DisplayData);
}

void TMeasurement::ResetHold() {
  const size_t n = std::min({static_cast<size_t>(PointCount()), HoldData.size(), DisplayData.size()});
  for (size_t k = 0; k < n; ++k) HoldData[k] = DisplayData[k];
}

void TMeasurement::SetSmoothing(bool on) {
  if (on == Smoothing) return;
  Smoothing = on;
  Recalculate();
  Changed();
}

void TMeasurement::SetSmoAperture(double percent) {
  if (trace_math::SameValue(percent, SmoAperture)) return;
  SmoAperture = percent > 20.0 ? 20.0 : (percent >= 0.01 ? percent : 0.01);
  Recalculate();
  Changed();
}

void TMeasurement::SetHoldType(int32_t code) {
  if (code == HoldType) return;
  HoldType = code;
  Changed();
}

void TMeasurement::SetMaxHold() {
  if (HoldType != 1) SetHoldType(1);
}

TComplex TMeasurement::GetDataPoint(int32_t i) const {
  const TComplexBuffer& b = EnableTransform || EnableGating ? ProcessedData : AcquiredData;
  if (i < 0 || static_cast<size_t>(i) >= b.size()) return ComplexZero;
  return b[static_cast<size_t>(i)];
}

TComplex TMeasurement::GetFormattedPoint(int32_t i) const {
  // The hold is never updated in the Smith and polar formats: they show
  // the displayed data whatever the hold type.
  const TComplexBuffer& b = HoldType != 0 && !IsPolarFormat() ? HoldData : DisplayData;
  if (i < 0 || static_cast<size_t>(i) >= b.size()) return ComplexZero;
  const TComplex v = b[static_cast<size_t>(i)];
  return TraceFormat == FormatGroupDelay ? TComplex{v.re / 1e9, v.im / 1e9} : v;
}

void TMeasurement::SetData(const TComplexBuffer& data) {
  const size_t n = static_cast<size_t>(PointCount());
  if (data.size() != n || AcquiredData.size() != n || ProcessedData.size() != n) {
    OVRA_ABORT("Parameter error", 220);
  }
  const bool timeDomain = EnableTransform || EnableGating;
  for (size_t i = 0; i < n; ++i) {
    if (!timeDomain) AcquiredData[i] = data[i];
    ProcessedData[i] = data[i];
  }
  FormatAndSmoothAll(ProcessedData);
  MarkerList->Update();
  if (LimitTest) LimitLine->Test();
  if (RippleTest) RippleLine->Test();
  TraceViewCalls::RequestRepaint(RangeView);
}

void TMeasurement::SetFormattedData(const TComplexBuffer& data) {
  const size_t n = static_cast<size_t>(PointCount());
  if (data.size() != n || DisplayData.size() != n) OVRA_ABORT("Parameter error", 220);
  const bool groupDelay = TraceFormat == FormatGroupDelay;
  for (size_t i = 0; i < n; ++i) DisplayData[i] = groupDelay ? TComplex{data[i].re * 1e9, 0.0} : data[i];
  MarkerList->Update();
  if (LimitTest) LimitLine->Test();
  if (RippleTest) RippleLine->Test();
  TraceViewCalls::RequestRepaint(RangeView);
}
