// The vertical scale of a trace: scale per division, reference value and
// position of the current format's record, the full-height scale of the
// Smith and polar charts, and the automatic scale.
#include <algorithm>
#include <cmath>

#include "trace/FormatList.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

using trace_math::SameValue;

TFormat& TMeasurement::CurrentScale() const {
  const int32_t k = TraceFormat >= 0 && TraceFormat < FormatCount ? TraceFormat : 0;
  return *FormatList->GetItem(k);
}

int32_t TMeasurement::ScaleDivisions() const { return std::max(1, TraceViewCalls::Divisions(RangeView)); }

double TMeasurement::GetScaleDiv() const { return CurrentScale().ScaleDiv; }
double TMeasurement::GetRefValue() const { return CurrentScale().RefValue; }
int32_t TMeasurement::GetRefPosition() const { return CurrentScale().RefPosition; }

void TMeasurement::SetScaleDiv(double v) {
  TFormat& f = CurrentScale();
  if (SameValue(v, f.ScaleDiv)) return;
  double s = v > 0.001 ? v : 0.001;  // NaN too
  const double hi = (f.Max - f.Min) / ScaleDivisions();
  if (hi < s) s = hi;  // the upper limit wins where the two cross
  f.ScaleDiv = s;
  TraceViewCalls::RequestRepaint(RangeView);
  Changed();
}

void TMeasurement::SetRefValue(double v) {
  TFormat& f = CurrentScale();
  if (SameValue(v, f.RefValue)) return;
  if (IsNoData(v) || v < f.Min) v = f.Min;
  if (v > f.Max) v = f.Max;
  f.RefValue = v;
  TraceViewCalls::RequestRepaint(RangeView);
  Changed();
}

void TMeasurement::SetRefPosition(int32_t n) {
  TFormat& f = CurrentScale();
  if (n == f.RefPosition) return;
  f.RefPosition = std::clamp(n, 0, ScaleDivisions());
  TraceViewCalls::RequestRepaint(RangeView);
  Changed();
}

double TMeasurement::GetTopValue() const {
  const TFormat& f = CurrentScale();
  return f.RefValue + f.ScaleDiv * f.RefPosition;
}

double TMeasurement::GetScaleSpan() const { return CurrentScale().ScaleDiv * ScaleDivisions(); }
void TMeasurement::SetScaleSpan(double v) { SetScaleDiv(v / ScaleDivisions()); }
double TMeasurement::GetScaleValue() const { return IsPolarFormat() ? GetScaleSpan() : GetScaleDiv(); }

void TMeasurement::SetScaleValue(double v) {
  if (IsPolarFormat()) {
    SetScaleSpan(v);
  } else {
    SetScaleDiv(v);
  }
}

double TMeasurement::GetRefValueForEdit() const { return GetRefValue(); }
void TMeasurement::SetRefValueForEdit(double v) { SetRefValue(v); }

bool TMeasurement::DisplayedExtremes(double& smallest, double& largest) const {
  largest = -kInfinity;
  smallest = kInfinity;
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  for (int32_t i = 0; i < n; ++i) {
    const double v = GetValue(i);
    if (!IsFinite(v)) continue;  // no data, and an infinite level no scale shows
    if (v > largest) largest = v;
    if (v < smallest) smallest = v;
  }
  return smallest <= largest;
}

void TMeasurement::AutoScale() {
  double smallest, largest;
  if (!DisplayedExtremes(smallest, largest)) return;  // nothing finite to fit
  const double span = (largest - smallest) * 1.1;
  if (!(span > 0.001)) return;  // a flat trace, or none
  const double p = std::pow(10.0, std::floor(std::log10(span)));
  const double l = span / p;
  const double m = l > 5 ? 10 : l > 2 ? 5 : l > 1 ? 2 : 1;
  const double step = m * p;  // the full height, 1, 2, 5 or 10 times a power of ten
  const double c = std::floor(smallest / p + 0.5) * p + step * 0.5;
  const double top = std::floor((c + step * 0.5) / p + 0.5) * p;
  const double bottom = std::floor((c - step * 0.5) / p + 0.5) * p;
  SetScaleDiv((top - bottom) / ScaleDivisions());
  AutoRefValue();
}

void TMeasurement::AutoRefValue() {
  double smallest, largest;
  // With no finite value there is no level to centre: the scale stays.
  if (!DisplayedExtremes(smallest, largest)) return;
  const double mid = (smallest + largest) * 0.5;
  const TFormat& f = CurrentScale();
  const double s = f.ScaleDiv;
  const double r = std::floor(mid / s + 0.5) * s;
  const int32_t half = ScaleDivisions() / 2;
  // r on the middle grid line, whatever the reference position.
  SetRefValue(r - (f.RefPosition - half) * s);
  TraceViewCalls::RequestRepaint(RangeView);
}
