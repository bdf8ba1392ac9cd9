// Conversion and format of one point: cable loss, the conversion function
// and the trace format, into FormattedData.
#include <cmath>
#include <numbers>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "trace/FormatList.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A point without data in a format: the scalar formats keep their value in
// the real part (and 0 beside it), the others the complex value.
TComplex NoDataIn(int32_t format) {
  const bool scalar = (format >= 0 && format <= 7) || format == TMeasurement::FormatCableLoss;
  return scalar ? TComplex{kNoData, 0.0} : kComplexNoData;
}

}  // namespace

double TMeasurement::GetMax() const {
  const int32_t k = TraceFormat >= 0 && TraceFormat < FormatCount ? TraceFormat : 0;
  return FormatList->GetItem(k)->Max;
}

double TMeasurement::GetMin() const {
  const int32_t k = TraceFormat >= 0 && TraceFormat < FormatCount ? TraceFormat : 0;
  return FormatList->GetItem(k)->Min;
}

bool TMeasurement::IsPolarFormat() const { return TraceFormat >= 8 && TraceFormat <= 15; }

bool TMeasurement::MagnitudeOnly() const {
  // The channel keeps a reflection's corrected value as the receiver's
  // magnitude alone while its frequency offset is on; with the output off
  // the trace reads the receiver's complex reading instead.
  return Range && Range->FOMState && MeasMode == 0 && RPort == SPort && !ChannelServiceCalls::RFOff();
}

bool TMeasurement::ReadsMagnitudeAlone(int32_t format, bool conversionOn, int32_t conversionType) {
  // The inverse and the conjugate keep a magnitude a magnitude; an
  // impedance or an admittance needs the phase.
  if (conversionOn && conversionType != 2 && conversionType != 3) return false;
  return format == FormatLogMag || format == FormatLinMag || format == FormatCableLoss;
}

double TMeasurement::PhaseOf(const TComplex& v) {
  if (!FList) return CArg(v);
  for (const TMeasureList::TPhase& p : FList->Phases) {
    if (trace_math::SameBits(p.Value.re, v.re) && trace_math::SameBits(p.Value.im, v.im)) return p.Arg;
  }
  TMeasureList::TPhase& p = FList->Phases[static_cast<size_t>(FList->NextPhase)];
  FList->NextPhase = (FList->NextPhase + 1) & 3;
  p.Value = v;
  p.Arg = CArg(v);
  return p.Arg;
}

double TMeasurement::ArgOf(const TComplexBuffer& source, size_t index) {
  const TComplex& v = source[index];
  for (const TArgCache& c : FArgCache) {
    if (c.Buffer == source.data() && c.Index == index && c.Value == v) return c.Arg;
  }
  TArgCache& c = FArgCache[static_cast<size_t>(FArgNext)];
  FArgNext ^= 1;
  c.Buffer = source.data();
  c.Index = index;
  c.Value = v;
  c.Arg = PhaseOf(v);
  return c.Arg;
}

void TMeasurement::ConvertAndFormatPoint(int32_t i, TComplexBuffer& source) {
  const size_t n = FormattedData.size();
  if (i < 0 || static_cast<size_t>(i) >= n || source.size() != n) return;
  FormatPoint(static_cast<size_t>(i), source);
}

namespace {

// The conversion of type `type` of v with the port impedances z0s (source)
// and z0r (receiver); reflection: the trace's two ports are one.
inline TComplex ConvertWith(TComplex v, int32_t type, bool reflection, double z0s, double z0r) {
  switch (type) {
    case 0:
    case 1: {
      // An open (a reflection of 1, a transmission of 0) has an infinite
      // impedance and a short an infinite admittance.
      TComplex z;
      if (reflection) {
        z = trace_math::ReflectionImpedance(v, z0s);
      } else if (CIsZero(v)) {
        z = kComplexInfinity;
      } else {
        z = TComplex{2.0 * std::sqrt(z0r * z0s), 0.0} / v;
        z.re -= z0r + z0s;
      }
      v = type == 0 ? z : trace_math::Reciprocal(z);
      break;
    }
    case 2:
      v = trace_math::Reciprocal(v);
      break;
    case 3:
      v = Conj(v);
      break;
    default:
      break;
  }
  return v;
}

}  // namespace

void TMeasurement::ConversionImpedances(double& z0s, double& z0r) const {
  z0s = ChannelServiceCalls::SystemZ0();
  z0r = z0s;
  if (Range && Range->ZConvEnabled) {
    z0s = Range->GetPortZ0(SPort);
    z0r = Range->GetPortZ0(RPort);
  }
}

// The conversion function of the trace applied to a value.
TComplex TMeasurement::ConvertValue(TComplex v) const {
  double z0s, z0r;
  ConversionImpedances(z0s, z0r);
  return ConvertWith(v, ConversionType, RPort == SPort, z0s, z0r);
}

void TMeasurement::ConvertValues(TComplex* v, size_t count) const {
  double z0s, z0r;
  ConversionImpedances(z0s, z0r);
  const int32_t type = ConversionType;
  const bool reflection = RPort == SPort;
  for (size_t i = 0; i < count; ++i) trace_math::Store(v[i], ConvertWith(v[i], type, reflection, z0s, z0r));
}

// Expanded phase of point u, accumulated from the first measured end. A
// point without an angle (zero, infinite, no data) has none; the next point
// starts again from its own angle, as the turns across it are unknown.
void TMeasurement::FormatExpandedPhasePoint(size_t u, const TComplexBuffer& source) {
  const size_t n = FormattedData.size();
  TComplex* f = FormattedData.data();
  const TComplex* s = source.data();
  const bool reverse = Range && Range->SweepReverse;
  if (!trace_math::HasPhase(s[u])) {
    trace_math::Store(f[u], kNoData, 0.0);
    return;
  }
  const bool first = reverse ? u == n - 1 : u == 0;
  const size_t k = reverse ? u + 1 : u - 1;  // the neighbour formatted before
  if (first || !trace_math::HasPhase(s[k]) || IsNoData(f[k].re)) {
    trace_math::Store(f[u], PhaseOf(s[u]) * 180.0 / kPi, 0.0);
    return;
  }
  if (reverse) {
    const double d = trace_math::WrapPhase(ArgOf(source, u + 1) - ArgOf(source, u));
    trace_math::Store(f[u], f[u + 1].re - d * 180.0 / kPi, f[u + 1].im);
  } else {
    const double d = trace_math::WrapPhase(ArgOf(source, u) - ArgOf(source, u - 1));
    trace_math::Store(f[u], f[u - 1].re + d * 180.0 / kPi, f[u - 1].im);
  }
}

// Group delay of the pair point u completes, into the pair's second point;
// a pair without a frequency step or without both angles has none.
void TMeasurement::FormatGroupDelayPoint(size_t u, const TComplexBuffer& source) {
  const size_t n = FormattedData.size();
  TComplex* f = FormattedData.data();
  const TComplex* s = source.data();
  if (n < 2) {  // no pair on a one-point grid
    trace_math::Store(f[u], kNoData, 0.0);
    return;
  }
  const bool reverse = Range && Range->SweepReverse;
  size_t a;
  if (reverse) {
    a = u == n - 1 ? n - 2 : u;
  } else {
    a = u == 0 ? 0 : u - 1;
  }
  const size_t b = a + 1;
  const double df = PointFrequency(static_cast<int32_t>(b)) - PointFrequency(static_cast<int32_t>(a));
  double delay = kNoData;
  if (!(std::fabs(df) <= 1e-12) && trace_math::HasPhase(s[a]) && trace_math::HasPhase(s[b])) {
    delay = trace_math::WrapPhase(ArgOf(source, a) - ArgOf(source, b)) / df / (2.0 * kPi) * 1000.0;
  }
  trace_math::Store(f[b], delay, 0.0);
  if ((reverse && u == 0) || (!reverse && u == 1)) trace_math::Store(f[0], f[1]);
}

void TMeasurement::FormatPoint(size_t u, TComplexBuffer& source) {
  const int32_t i = static_cast<int32_t>(u);
  TComplex v = source[u];
  // A value without phase reads nothing where the phase is needed.
  if (Range && Range->FOMState && MagnitudeOnly() && !ReadsMagnitudeAlone(TraceFormat, ConversionOn, ConversionType)) {
    trace_math::Store(FormattedData[u], NoDataIn(TraceFormat));
    return;
  }

  // 1. Cable loss of a time-domain point.
  bool changed = false;
  if (ShowsTimeAxis() && TraceViewCalls::EnableCableLoss(RangeView)) {
    const double factor = GetCableLossFactor(i);
    v = TComplex{v.re * factor, v.im * factor};
    changed = true;
  }

  // 2. Conversion function.
  if (ConversionOn) {
    v = ConvertValue(v);
    changed = true;
  }
  if (changed) trace_math::Store(source[u], v);

  // 3. Format.
  TComplex* f = FormattedData.data();
  switch (TraceFormat) {
    case FormatLogMag:
      trace_math::Store(f[u], trace_math::LogMagnitude(v, MeasMode == 3 ? 10.0 : 20.0), 0.0);
      break;
    case FormatPhase:
      trace_math::Store(f[u], trace_math::HasPhase(v) ? PhaseOf(v) * 180.0 / kPi : kNoData, 0.0);
      break;
    case FormatExpandedPhase:
      FormatExpandedPhasePoint(u, source);
      break;
    case FormatGroupDelay:
      FormatGroupDelayPoint(u, source);
      break;
    case FormatSWR: {
      trace_math::Store(f[u], trace_math::SwrOfMagnitude(CAbs(v)), 0.0);
      break;
    }
    case FormatReal:
      trace_math::Store(f[u], v.re, 0.0);
      break;
    case FormatImag:
      trace_math::Store(f[u], v.im, 0.0);
      break;
    case FormatLinMag:
      trace_math::Store(f[u], CAbs(v), 0.0);
      break;
    case FormatCableLoss:
      trace_math::Store(f[u], trace_math::LogMagnitude(v, 20.0) * 0.5, 0.0);
      break;
    default:  // Smith and polar formats, code 16 and any other code
      trace_math::Store(f[u], v);
      break;
  }
}

bool TMeasurement::FormatForwardAtOnce(TComplexBuffer& source, int32_t count) {
  const size_t n = static_cast<size_t>(count);
  if (!Range || Range->SweepReverse || (ShowsTimeAxis() && TraceViewCalls::EnableCableLoss(RangeView)) ||
      n != FormattedData.size() || n != source.size() || n > Range->Points.Count()) {
    return false;
  }
  TComplex* s = source.data();
  TComplex* f = FormattedData.data();
  // A value without phase reads nothing where the phase is needed.
  if (MagnitudeOnly() && !ReadsMagnitudeAlone(TraceFormat, ConversionOn, ConversionType)) {
    const TComplex none = NoDataIn(TraceFormat);
    for (size_t i = 0; i < n; ++i) trace_math::Store(f[i], none);
    return true;
  }
  // The conversion of every point first: the group delay of the first point
  // reads the second, which FormatPoint converts just after (and then
  // formats the pair again).
  if (ConversionOn) {
    ConvertValues(s, n);
  }
  // The phases through the list's table of each point's last phases.
  TMeasureList* const list = FList;
  if (list && (TraceFormat == FormatPhase || TraceFormat == FormatExpandedPhase || TraceFormat == FormatGroupDelay)) {
    list->PreparePointPhases(n);
  }
  auto phase = [&](size_t i) { return list ? list->PointPhase(i, s[i]) : CArg(s[i]); };
  switch (TraceFormat) {
    case FormatLogMag: {
      const double k = MeasMode == 3 ? 10.0 : 20.0;
      for (size_t i = 0; i < n; ++i) trace_math::Store(f[i], trace_math::LogMagnitude(s[i], k), 0.0);
      break;
    }
    case FormatPhase:
      for (size_t i = 0; i < n; ++i) {
        trace_math::Store(f[i], trace_math::HasPhase(s[i]) ? phase(i) * 180.0 / kPi : kNoData, 0.0);
      }
      break;
    case FormatExpandedPhase: {
      // As FormatExpandedPhasePoint: no value without an angle, and a new
      // start from the point's own angle after such a point.
      bool had = false;
      double before = 0.0;
      for (size_t i = 0; i < n; ++i) {
        if (!trace_math::HasPhase(s[i])) {
          trace_math::Store(f[i], kNoData, 0.0);
          had = false;
          continue;
        }
        const double arg = phase(i);
        if (had) {
          trace_math::Store(f[i], f[i - 1].re + trace_math::WrapPhase(arg - before) * 180.0 / kPi, f[i - 1].im);
        } else {
          trace_math::Store(f[i], arg * 180.0 / kPi, 0.0);
        }
        before = arg;
        had = true;
      }
      break;
    }
    case FormatGroupDelay: {
      if (n < 2) {  // no pair on a one-point grid
        if (n == 1) trace_math::Store(f[0], kNoData, 0.0);
        break;
      }
      // Each pair's delay into its second point; the first point shows the
      // first pair's.
      const TParamPoint* grid = Range->Points.Data();
      double before = phase(0);
      for (size_t b = 1; b < n; ++b) {
        const double arg = phase(b);
        const double df = grid[b].Frequency - grid[b - 1].Frequency;
        double delay = kNoData;
        if (!(std::fabs(df) <= 1e-12) && trace_math::HasPhase(s[b - 1]) && trace_math::HasPhase(s[b])) {
          delay = trace_math::WrapPhase(before - arg) / df / (2.0 * kPi) * 1000.0;
        }
        trace_math::Store(f[b], delay, 0.0);
        before = arg;
      }
      trace_math::Store(f[0], f[1]);
      break;
    }
    case FormatSWR: {
      for (size_t i = 0; i < n; ++i) trace_math::Store(f[i], trace_math::SwrOfMagnitude(CAbs(s[i])), 0.0);
      break;
    }
    case FormatReal:
      for (size_t i = 0; i < n; ++i) trace_math::Store(f[i], s[i].re, 0.0);
      break;
    case FormatImag:
      for (size_t i = 0; i < n; ++i) trace_math::Store(f[i], s[i].im, 0.0);
      break;
    case FormatLinMag:
      for (size_t i = 0; i < n; ++i) trace_math::Store(f[i], CAbs(s[i]), 0.0);
      break;
    case FormatCableLoss:
      for (size_t i = 0; i < n; ++i) {
        trace_math::Store(f[i], trace_math::LogMagnitude(s[i], 20.0) * 0.5, 0.0);
      }
      break;
    default:  // Smith and polar formats, code 16 and any other code
      for (size_t i = 0; i < n; ++i) trace_math::Store(f[i], s[i]);
      break;
  }
  return true;
}
