// Time-domain settings of a trace: switches and types, the transform's
// window, the transform and gate windows with their clamps, the display
// units and the remote keywords. Each setter decides what reruns:
//
//   time domain  RecalculateTimeDomain, ResetHold, every memory trace
//   whole chain  Recalculate
//   gate window  Recalculate while gating is on
//
// and then fires the channel window's change event. A NaN argument changes
// nothing.
#include <algorithm>
#include <array>
#include <cmath>

#include "channel/Range.h"
#include "core/EAbort.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "trace/TraceMath.h"
#include "core/NoData.h"

using trace_math::SameValue;

namespace {

constexpr double kSpeedOfLight = 299792458.0;
constexpr double kMinTransformSpan = 1e-9;

// Widths in seconds for a span of 999.7 MHz at Beta 0, 1, ..., 13.
constexpr std::array<double, 14> kImpulseWidth = {
    1.203813144e-09, 1.247120136e-09, 1.358985696e-09, 1.5046674e-09,   1.658551565e-09,
    1.808806642e-09, 1.951707512e-09, 2.086808042e-09, 2.214696409e-09, 2.336168851e-09,
    2.451991597e-09, 2.562810843e-09, 2.66919876e-09,  2.771617485e-09};
constexpr std::array<double, 14> kStepRiseTime = {
    4.4813444e-10,  4.89146744e-10, 5.88176453e-10,  7.00210063e-10,  8.05241572e-10,
    8.99269781e-10, 9.86295889e-10, 1.074322297e-09, 1.141342403e-09, 1.213364009e-09,
    1.283385016e-09, 1.344403321e-09, 1.404421326e-09, 1.466439932e-09};
constexpr double kTableSpan = 999.7;  // MHz

// x below a becomes a, then x above b becomes b (b wins when a > b).
double Clamp(double x, double a, double b) {
  if (x < a) x = a;
  if (x > b) x = b;
  return x;
}

}  // namespace

// --- Groups of effects -----------------------------------------------------

namespace {

// The time domain, the hold, the memory traces, the event.
void TimeDomainChanged(TMeasurement& m) {
  m.RecalculateTimeDomain();
  m.ResetHold();
  if (m.MemoryList) {
    for (int32_t k = 0; k < m.MemoryList->Count(); ++k) m.MemoryList->GetItem(k)->Recalculate();
  }
  TraceViewCalls::OnChange(m.RangeView, &m);
}

// The whole chain, the event.
void ChainChanged(TMeasurement& m) {
  m.Recalculate();
  TraceViewCalls::OnChange(m.RangeView, &m);
}

// The chain while gating is on, the event in any case.
void GateChanged(TMeasurement& m) {
  if (m.EnableGating) m.Recalculate();
  TraceViewCalls::OnChange(m.RangeView, &m);
}

}  // namespace

// --- Switches and types ----------------------------------------------------

std::string TMeasurement::SetEnableGating(bool on) {
  // The gate needs what the transform needs (a linear sweep with a span of
  // an S-parameter): the channel's sweep is the user's, never changed here.
  if (on && !TransformAllowed()) return GatingRefusal();
  if (on == EnableGating) return {};
  EnableGating = on;
  // Off, with no transform that applies, the trace shows its acquired data again
  // at once (the time-domain pass alone has nothing to do then): a held
  // trace would keep its gated values until a sweep.
  if (!on && !ShowsTimeAxis()) Recalculate();
  TimeDomainChanged(*this);
  return {};
}

void TMeasurement::SetResponseType(int32_t type) {
  if (type == ResponseType) return;
  ResponseType = type;
  TimeDomainChanged(*this);
}

void TMeasurement::SetGatingType(int32_t type) {
  if (type == GatingType) return;
  GatingType = type;
  TimeDomainChanged(*this);
}

void TMeasurement::SetGatingShape(int32_t shape) {
  if (shape == GatingShape) return;
  GatingShape = shape;
  TimeDomainChanged(*this);
}

void TMeasurement::SetConversionType(int32_t type) {
  if (type == ConversionType) return;
  ConversionType = type;
  ChainChanged(*this);
}

void TMeasurement::SetLowPassFrequency() {
  if (!Range) return;
  const int32_t n = Range->Count();
  const double f1 = Range->MinFrequency, f2 = Range->MaxFrequency;
  double start, stop;
  if (n * f1 < f2 || std::fabs(n * f1 - f2) <= 1e-6) {
    start = f2 / n;
    stop = f2;
  } else {
    start = GetDeviceMinFrequency();
    stop = n * start;
  }
  Range->BeginUpdate();
  Range->SetStartFrequency(start);
  Range->SetStopFrequency(stop);
  Range->SetPointCount(n);
  Range->SetSweepMode(0);
  Range->EndUpdate();
}

// --- Window ----------------------------------------------------------------

void TMeasurement::SetBeta(double beta) {
  if (IsNoData(beta)) return;
  const double b = std::floor(Clamp(beta, 0.0, 13.0) * 1000.0 + 0.5) * 0.001;
  if (SameValue(b, Beta)) return;
  Beta = b;
  WindowShape = GetWindowShape();
  ChainChanged(*this);
}

void TMeasurement::SetWindowShape(int32_t shape) {
  switch (shape) {
    case 0:
      SetBeta(0.0);
      break;
    case 1:
      SetBeta(6.0);
      break;
    case 2:
      SetBeta(13.0);
      break;
    default:
      break;
  }
}

int32_t TMeasurement::GetWindowShape() const {
  if (std::fabs(Beta - 0.0) <= 0.001) return 0;
  if (std::fabs(Beta - 6.0) <= 0.001) return 1;
  if (std::fabs(Beta - 13.0) <= 0.001) return 2;
  return 3;
}

double TMeasurement::GetImpulseWidth() const {
  const double span = Range ? Range->GetSpan() : 0.0;
  if (SameValue(span, 0.0)) return 0.0;
  int i = 0;
  while (i < 14 && !(static_cast<double>(i) > Beta)) ++i;
  i = std::clamp(i, 1, 13);
  const auto& table = ResponseType == 2 ? kStepRiseTime : kImpulseWidth;
  const double w = table[i - 1] + (table[i] - table[i - 1]) * (Beta - (i - 1)) / 1.0;
  double result = w * kTableSpan / span;
  if (ResponseType == 1) result *= 0.5;
  return result;
}

void TMeasurement::SetImpulseWidth(double width) {
  if (IsNoData(width)) return;
  const double span = Range ? Range->GetSpan() : 0.0;
  double w = width * span / kTableSpan;
  if (ResponseType == 1) w = 2 * w;
  const auto& table = ResponseType == 2 ? kStepRiseTime : kImpulseWidth;
  int i = 0;
  while (i < 14 && !(table[static_cast<std::size_t>(i)] > w)) ++i;
  i = std::clamp(i, 1, 13);
  SetBeta((i - 1) + (w - table[i - 1]) / (table[i] - table[i - 1]));
}

// --- Transform window ------------------------------------------------------

void TMeasurement::SetTransformStart(double t) {
  if (IsNoData(t)) return;
  TimeCenterPriority = false;
  const double lo = GetMinTime(), hi = GetMaxTime();
  t = Clamp(t, lo, hi - kMinTransformSpan);
  if (SameValue(t, TransformStart)) return;
  TransformStart = t;
  TransformStop = Clamp(TransformStop, t + kMinTransformSpan, hi);
  ChainChanged(*this);
}

void TMeasurement::SetTransformStop(double t) {
  if (IsNoData(t)) return;
  TimeCenterPriority = false;
  const double lo = GetMinTime(), hi = GetMaxTime();
  t = Clamp(t, lo + kMinTransformSpan, hi);
  if (SameValue(t, TransformStop)) return;
  TransformStop = t;
  TransformStart = Clamp(TransformStart, lo, t - kMinTransformSpan);
  ChainChanged(*this);
}

void TMeasurement::SetTransformCenter(double c) {
  if (IsNoData(c)) return;
  TimeCenterPriority = true;
  const double lo = GetMinTime(), hi = GetMaxTime();
  c = Clamp(c, lo, hi);
  if (SameValue(c, GetTransformCenter())) return;
  double span = std::min({2 * (hi - c), 2 * (c - lo), GetTransformSpan()});
  if (span < kMinTransformSpan) span = kMinTransformSpan;
  TransformStart = c - span / 2;
  TransformStop = c + span / 2;
  ChainChanged(*this);
}

void TMeasurement::SetTransformSpan(double s) {
  if (IsNoData(s)) return;
  const double lo = GetMinTime(), hi = GetMaxTime();
  s = Clamp(s, kMinTransformSpan, hi - lo);
  TimeCenterPriority = true;
  if (SameValue(s, GetTransformSpan())) return;
  const double c = Clamp(GetTransformCenter(), lo + s / 2, hi - s / 2);
  TransformStart = c - s / 2;
  TransformStop = c + s / 2;
  ChainChanged(*this);
}

double TMeasurement::GetTransformCenter() const { return (TransformStart + TransformStop) / 2; }

double TMeasurement::GetTransformSpan() const { return TransformStop - TransformStart; }

void TMeasurement::SetTimeCenterPriority(bool on) {
  if (on == TimeCenterPriority) return;
  TimeCenterPriority = on;
  TraceViewCalls::RequestRepaint(RangeView);
}

// --- Gate window -----------------------------------------------------------

void TMeasurement::SetGatingStart(double t) {
  if (IsNoData(t)) return;
  GatingCenterPriority = false;
  const double lo = GetMinTime(), hi = GetMaxTime();
  t = Clamp(t, lo, hi);
  if (SameValue(t, GatingStart)) return;
  GatingStart = t;
  GatingStop = Clamp(GatingStop, t, hi);
  GateChanged(*this);
}

void TMeasurement::SetGatingStop(double t) {
  if (IsNoData(t)) return;
  GatingCenterPriority = false;
  const double lo = GetMinTime(), hi = GetMaxTime();
  t = Clamp(t, lo, hi);
  if (SameValue(t, GatingStop)) return;
  GatingStop = t;
  GatingStart = Clamp(GatingStart, lo, t);
  GateChanged(*this);
}

void TMeasurement::SetGatingCenter(double c) {
  if (IsNoData(c)) return;
  GatingCenterPriority = true;
  const double lo = GetMinTime(), hi = GetMaxTime();
  c = Clamp(c, lo, hi);
  if (SameValue(c, GetGatingCenter())) return;
  const double span = std::min({2 * (hi - c), 2 * (c - lo), GetGatingSpan()});
  GatingStart = c - span / 2;
  GatingStop = c + span / 2;
  GateChanged(*this);
}

void TMeasurement::SetGatingSpan(double s) {
  if (IsNoData(s)) return;
  GatingCenterPriority = true;
  const double lo = GetMinTime(), hi = GetMaxTime();
  s = Clamp(s, 0.0, hi - lo);
  if (SameValue(s, GetGatingSpan())) return;
  const double c = Clamp(GetGatingCenter(), lo + s / 2, hi - s / 2);
  GatingStart = c - s / 2;
  GatingStop = c + s / 2;
  GateChanged(*this);
}

double TMeasurement::GetGatingCenter() const { return (GatingStart + GatingStop) / 2; }

double TMeasurement::GetGatingSpan() const { return GatingStop - GatingStart; }

// --- Display units ---------------------------------------------------------

namespace {

// One-way metres per second of two-way time at the channel's velocity factor.
double MetresPerSecond(const ITraceRangeView* view) {
  double v = TraceViewCalls::VelocityFactor(view);
  if (!(v > 0.0) || !IsFinite(v)) v = 1.0;
  return 0.5 * kSpeedOfLight * v;
}

double ToUnits(const TMeasurement& m, double t) {
  switch (m.MetricSystem) {
    case 0:
      return t * 1e9;
    case 2:
      return t * MetresPerSecond(m.RangeView) / 0.3048;
    default:
      return t * MetresPerSecond(m.RangeView);
  }
}

double FromUnits(const TMeasurement& m, double x) {
  switch (m.MetricSystem) {
    case 0:
      return x * 1e-9;
    case 2:
      return x / MetresPerSecond(m.RangeView) * 0.3048;
    default:
      return x / MetresPerSecond(m.RangeView);
  }
}

}  // namespace

double TMeasurement::TimeInUnits(double seconds) const { return ToUnits(*this, seconds); }

bool TMeasurement::ShowsTimeAxis() const { return EnableTransform && TraceFormat != FormatGroupDelay; }

TStimulusAxis TMeasurement::ShownAxis() const {
  TStimulusAxis a;
  a.Time = ShowsTimeAxis();
  if (a.Time) a.UnitsPerSecond = TimeInUnits(1.0);
  return a;
}
double TMeasurement::GetGatingStartInUnits() const { return ToUnits(*this, GatingStart); }
double TMeasurement::GetGatingStopInUnits() const { return ToUnits(*this, GatingStop); }
double TMeasurement::GetGatingCenterInUnits() const { return ToUnits(*this, GetGatingCenter()); }
double TMeasurement::GetGatingSpanInUnits() const { return ToUnits(*this, GetGatingSpan()); }
double TMeasurement::GetTransformStartInUnits() const { return ToUnits(*this, TransformStart); }
double TMeasurement::GetTransformStopInUnits() const { return ToUnits(*this, TransformStop); }
double TMeasurement::GetTransformCenterInUnits() const { return ToUnits(*this, GetTransformCenter()); }
double TMeasurement::GetTransformSpanInUnits() const { return ToUnits(*this, GetTransformSpan()); }
void TMeasurement::SetGatingStartInUnits(double x) { SetGatingStart(FromUnits(*this, x)); }
void TMeasurement::SetGatingStopInUnits(double x) { SetGatingStop(FromUnits(*this, x)); }
void TMeasurement::SetGatingCenterInUnits(double x) { SetGatingCenter(FromUnits(*this, x)); }
void TMeasurement::SetGatingSpanInUnits(double x) { SetGatingSpan(FromUnits(*this, x)); }
void TMeasurement::SetTransformStartInUnits(double x) { SetTransformStart(FromUnits(*this, x)); }
void TMeasurement::SetTransformStopInUnits(double x) { SetTransformStop(FromUnits(*this, x)); }
void TMeasurement::SetTransformCenterInUnits(double x) { SetTransformCenter(FromUnits(*this, x)); }
void TMeasurement::SetTransformSpanInUnits(double x) { SetTransformSpan(FromUnits(*this, x)); }

// --- Remote keywords -------------------------------------------------------

void TMeasurement::SetGatingShapeMnemonic(const std::string& text) {
  if (trace_math::StartsWithNoCase(text, "MAX")) {
    SetGatingShape(3);
  } else if (trace_math::StartsWithNoCase(text, "WIDE")) {
    SetGatingShape(2);
  } else if (trace_math::StartsWithNoCase(text, "NORM")) {
    SetGatingShape(1);
  } else if (trace_math::StartsWithNoCase(text, "MIN")) {
    SetGatingShape(0);
  } else {
    OVRA_ABORT("Invalid gating shape specifier", 218);
  }
}

std::string TMeasurement::GetGatingShapeMnemonic() const {
  switch (GatingShape) {
    case 0:
      return "MIN";
    case 1:
      return "NORM";
    case 2:
      return "WIDE";
    case 3:
      return "MAX";
    default:
      return "";
  }
}

void TMeasurement::SetGatingTypeMnemonic(const std::string& text) {
  if (trace_math::StartsWithNoCase(text, "BPAS")) {
    SetGatingType(0);
  } else if (trace_math::StartsWithNoCase(text, "NOTC")) {
    SetGatingType(1);
  } else {
    OVRA_ABORT("Invalid gating type specifier", 219);
  }
}

std::string TMeasurement::GetGatingTypeMnemonic() const {
  switch (GatingType) {
    case 0:
      return "BPAS";
    case 1:
      return "NOTC";
    default:
      return "";
  }
}

void TMeasurement::SetResponseTypeMnemonic(const std::string& text) {
  if (trace_math::StartsWithNoCase(text, "BPAS")) {
    SetResponseType(0);
  } else if (trace_math::StartsWithNoCase(text, "LPAS") && ResponseType == 0) {
    SetResponseType(1);  // a low-pass step stays a step
  }
}

std::string TMeasurement::GetResponseTypeMnemonic() const {
  return ResponseType == 1 || ResponseType == 2 ? "LPAS" : "BPAS";
}

void TMeasurement::SetLowPassStimulusMnemonic(const std::string& text) {
  if (trace_math::StartsWithNoCase(text, "STEP")) {
    SetResponseType(2);
  } else if (trace_math::StartsWithNoCase(text, "IMP") && ResponseType == 2) {
    SetResponseType(1);
  }
}

std::string TMeasurement::GetLowPassStimulusMnemonic() const { return ResponseType == 2 ? "STEP" : "IMP"; }

void TMeasurement::SetWindowShapeMnemonic(const std::string& text) {
  if (trace_math::StartsWithNoCase(text, "MIN")) {
    SetWindowShape(0);
  } else if (trace_math::StartsWithNoCase(text, "NORM")) {
    SetWindowShape(1);
  } else if (trace_math::StartsWithNoCase(text, "MAX")) {
    SetWindowShape(2);
  }
}

std::string TMeasurement::GetWindowShapeMnemonic() const {
  switch (GetWindowShape()) {
    case 0:
      return "MIN";
    case 1:
      return "NORM";
    case 2:
      return "MAX";
    default:
      return "";
  }
}
