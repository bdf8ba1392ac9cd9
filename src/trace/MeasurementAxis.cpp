// The stimulus axis of a trace and its read-out: the stimulus and the
// displayed value of a point, the point at a stimulus, interpolation, the
// two numbers a Smith or polar point reads as, the end-of-sweep step and
// the switch between the frequency and the time-domain axis.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/LanguageDM.h"
#include "core/UnitsDM.h"
#include "timedomain/TimeDomainTransform.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"
#include "core/NoData.h"

using trace_math::SameValue;

namespace {

// The stimulus axis read once for a run of lookups: the grid, the form of
// the axis and, for the time axis, its start and step.
struct TAxis {
  enum TKind { Frequency, GroupDelay, Time };
  TKind Kind = Frequency;
  const TMultyRange* Range = nullptr;
  const TParamPoint* Grid = nullptr;
  int32_t GridCount = 0;
  double Start = 0.0;
  double Step = 0.0;

  double Freq(int32_t i) const {
    return i >= 0 && i < GridCount ? Grid[i].Frequency : 0.0;
  }
  double At(int32_t i) const {
    switch (Kind) {
      case GroupDelay:
        return DelayStimulus(i);
      case Time:
        return Start + Step * i;
      default:
        return Freq(i);
    }
  }
  // A delay stands at the middle of the two frequencies it is measured
  // between: point i >= 1 at the middle of points i - 1 and i, point 0
  // (which shows the first pair's delay) at the first frequency.
  double DelayStimulus(int32_t i) const { return i <= 0 ? Freq(0) : (Freq(i - 1) + Freq(i)) * 0.5; }
};

TAxis AxisOf(const TMeasurement& m) {
  TAxis a;
  a.Range = m.Range;
  a.GridCount = m.Range ? m.Range->Count() : 0;
  a.Grid = m.Range ? m.Range->Points.Data() : nullptr;
  // The group delay's axis is the frequency axis, also while the transform
  // is on.
  if (m.TraceFormat == TMeasurement::FormatGroupDelay) {
    a.Kind = TAxis::GroupDelay;
  } else if (m.EnableTransform) {
    a.Kind = TAxis::Time;
    const double start = m.GetTransformStartInUnits();
    const double stop = m.GetTransformStopInUnits();
    a.Start = start;
    // Where the transform puts its points: the first at the start, the last
    // at the stop.
    a.Step = TransformTimeStep(static_cast<int>(m.ProcessedData.size()), start, stop);
  }
  return a;
}

// ln(last / first) of a logarithmic axis, kept for the last axis asked
// (the searches ask for one axis many times in a row).
double LogRatio(double first, double last) {
  static thread_local double cachedFirst = kNoData;
  static thread_local double cachedLast = kNoData;
  static thread_local double cachedRatio = 0.0;
  if (!(trace_math::SameBits(first, cachedFirst) && trace_math::SameBits(last, cachedLast))) {
    cachedRatio = std::log(last / first);
    cachedFirst = first;
    cachedLast = last;
  }
  return cachedRatio;
}

// An index estimate clamped to 0..last before it becomes an int (NaN gives 0).
int32_t ClampIndex(double e, int32_t last) {
  if (!(e > 0.0)) return 0;
  if (e >= static_cast<double>(last)) return last;
  return static_cast<int32_t>(e);
}

// The left neighbour of x on axis a of n points (n >= 1).
int32_t PointIndexOn(const TAxis& a, int32_t sweepMode, int32_t n, double x) {
  if (IsNoData(x)) return 0;
  const int32_t last = n - 1;
  const double s0 = a.At(0);
  const double sn = a.At(last);
  if (s0 > x) return 0;
  if (sn < x) return last;
  int32_t e = 0;
  switch (sweepMode) {
    case 0:
      if (SameValue(sn - s0, 0.0)) return 0;
      e = ClampIndex((x - s0) / (sn - s0) * last, last);
      break;
    case 1:
      if (!SameValue(s0, sn)) e = ClampIndex(std::log(x / s0) / LogRatio(s0, sn) * last, last);
      break;
    case 4: {
      // The segment table, walked in order (not the points).
      const TSegments& table = a.Range->Segments;
      const int32_t count = static_cast<int32_t>(table.Count());
      if (count <= 0) break;
      if (table[0].Start > x) return 0;
      if (table[static_cast<size_t>(count - 1)].Stop < x) return last;
      // Beyond this distance above a stop, x is the same as neither end of
      // its segment (the tolerance of SameValue is never larger).
      const double far = std::fmax(1e-12, 1e-12 * std::fabs(x));
      // The table names the point of a frequency. A delay stands half a
      // step below its point (the first point of a segment in the gap
      // before it), so for the delays the table's point is an estimate
      // the walk below settles.
      const bool named = a.Kind != TAxis::GroupDelay;
      int64_t offset = 0;
      bool taken = false;
      for (int32_t k = 0; k < count; ++k) {
        const TSegment& sg = table[static_cast<size_t>(k)];
        const double start = sg.Start;
        const double stop = sg.Stop;
        const int32_t points = sg.Points;
        if (!(x - stop > far) && (SameValue(x, start) || SameValue(x, stop) || (x > start && x < stop))) {
          if (SameValue(start, stop)) {
            e = static_cast<int32_t>(std::clamp<int64_t>(offset, 0, last));
            if (named) return e;
          } else {
            const double inner = std::trunc((x - start) / (stop - start) * (points - 1));
            e = ClampIndex(inner + static_cast<double>(offset), last);
          }
          taken = true;
          break;
        }
        offset += points;
        if (k + 1 < count && x > stop && x < table[static_cast<size_t>(k + 1)].Start) {
          e = static_cast<int32_t>(std::clamp<int64_t>(offset - 1, 0, last));  // inside a gap
          if (named) return e;
          taken = true;
          break;
        }
      }
      if (!taken) e = 0;  // a table that does not cover x: the walk finds the point
      break;
    }
    default:
      // No formula for this sweep (the fixed frequency list, the power
      // sweep): the walk starts at the first point. A power sweep's points
      // all have one frequency, so its stimulus names the first point; the
      // fixed lists are not ascending everywhere (a few points just below
      // the one before them at the band edges), so the walk, which ends
      // before the first point above x, is not replaced by halving.
      e = 0;
      break;
  }
  // A walk from the estimate to the point with s(e) <= x < s(e+1) (a step
  // or two from a formula's estimate): up from a point below x, down from
  // one above it; an estimate whose stimulus is x itself stays (of points
  // with the same stimulus, the one the estimate names). The walk up may
  // reach the last point, so that x at the last stimulus names it whatever
  // the estimate.
  if (a.At(e) < x) {
    while (e < last && a.At(e + 1) <= x) ++e;
  } else {
    while (e > 0 && a.At(e) > x) --e;
  }
  return e;
}

// Brings a phase into (-180, 180].
double WrapDegrees(double r) {
  if (!IsFinite(r)) return r;
  if (std::fabs(r) > 1e6) r = std::fmod(r, 360.0);
  while (r > 180.0) r -= 360.0;
  while (r <= -180.0) r += 360.0;
  return r;
}

// The impedance (or admittance) a reflection z reads as on the Smith
// chart; z0() is asked only where it is needed. An open reads as an
// infinite impedance (zero admittance), a short as an infinite admittance;
// a trace that measures no reflection (a receiver, a power) has no
// impedance: no value.
template <class Z0>
inline TComplex ImpedanceReadout(const TComplex& z, bool admittance, int32_t measMode, Z0&& z0) {
  if (measMode != 0) return kComplexNoData;
  const TComplex impedance = trace_math::ReflectionImpedance(z, z0());
  return admittance ? trace_math::Reciprocal(impedance) : impedance;
}

// The magnitude and the angle (degrees) a polar point reads as: zero has
// no angle.
inline TComplex PolarReadout(const TComplex& z, bool log) {
  const double m = CAbs(z);
  const double angle = trace_math::HasPhase(z) ? CArg(z) * 180.0 / 3.14159265358979323846 : kNoData;
  if (!log) return {m, angle};
  return {trace_math::LogMagnitude(z, 20.0), angle};
}

}  // namespace

double TMeasurement::GetStimulus(int32_t i) const {
  if (TraceFormat != FormatGroupDelay && !EnableTransform) {
    // The frequency axis, read directly (the walks of the searches ask for
    // every point).
    return Range && i >= 0 && i < Range->Count() ? Range->Points[static_cast<size_t>(i)].Frequency : 0.0;
  }
  // The delays' midpoints, the time axis.
  return AxisOf(*this).At(i);
}

const TParamPoint* TMeasurement::FrequencyGrid() const {
  // The group delay (at its pairs' middles) and the time axis are left to
  // GetStimulus.
  if (EnableTransform || TraceFormat == FormatGroupDelay || !Range) return nullptr;
  if (static_cast<size_t>(Range->Count()) < DisplayData.size()) return nullptr;
  return Range->Points.Data();
}

double TMeasurement::ReadoutZ0() const {
  if (Range && Range->ZConvEnabled) return Range->GetPortZ0(RPort == SPort ? SPort : RPort);
  return ChannelServiceCalls::SystemZ0();
}

namespace {

// The read-out pair of z in a format; z0() is asked only where it is
// needed.
template <class Z0>
inline TComplex ReadoutIn(int32_t format, int32_t measMode, const TComplex& z, Z0&& z0) {
  switch (format) {
    case 8:
    case 13:
      return PolarReadout(z, false);
    case 9:
    case 14:
      return PolarReadout(z, true);
    case 11:
    case 12:
      return ImpedanceReadout(z, format == 12, measMode, z0);
    default:  // scalar formats, and the Re/Im charts
      return z;
  }
}

}  // namespace

TComplex TMeasurement::GetReadout(const TComplex& z) const {
  return ReadoutIn(TraceFormat, MeasMode, z, [this] { return ReadoutZ0(); });
}

TComplex TMeasurement::GetReadout(const TComplex& z, double z0) const {
  return ReadoutIn(TraceFormat, MeasMode, z, [z0] { return z0; });
}

void TMeasurement::GetRemoteReadouts(size_t first, size_t last, double z0, TComplex* out) const {
  const TComplex* in = DisplayData.data();
  const int32_t format = TraceFormat;
  const int32_t mode = MeasMode;
  for (size_t i = first; i < last; ++i) {
    const TComplex r = ReadoutIn(format, mode, in[i], [z0] { return z0; });
    *out++ = TComplex{ValueToRemote(r.re), r.im};
  }
}

std::vector<std::string> TMeasurement::ReadoutFields(int digits, const TComplex& r) const {
  const char* const degree = "\xC2\xB0";
  auto polar = [&](const std::string& unit) -> std::vector<std::string> {
    std::vector<std::string> fields{FormatValueWithUnit(digits, unit, r.re)};
    if (!IsNoData(r.re) && !IsNoData(r.im)) fields.push_back(FormatValueWithUnit(digits, degree, r.im));
    return fields;
  };
  auto complex = [&](const std::string& unit) -> std::vector<std::string> {
    TComplexParts parts = FormatComplexPartsWithUnit(digits, unit, r.re, r.im);
    if (parts.Imaginary.empty()) return {std::move(parts.Real)};
    return {std::move(parts.Real), std::move(parts.Imaginary)};
  };
  // The real and imaginary parts of a reflection are each what they are:
  // an infinite one reads "∞" and the other part its value (an impedance
  // with an infinite part is the one point at infinity, "∞" alone).
  auto parts = [&]() -> std::vector<std::string> {
    if (!IsInfinite(r)) return complex("");
    std::string real = IsInfinite(r.re) ? InfiniteValueText(r.re < 0.0, "")
                                        : FormatComplexPartsWithUnit(digits, "", r.re, 0.0).Real;
    std::string imag = !IsInfinite(r.im) ? FormatComplexPartsWithUnit(digits, "", 0.0, r.im).Imaginary
                       : r.im < 0.0      ? "- j\xE2\x88\x9E"
                                         : "+ j\xE2\x88\x9E";
    return {std::move(real), std::move(imag)};
  };
  switch (TraceFormat) {
    case 8:
    case 13:
      return polar("");
    case 9:
    case 14:
      return polar(TLangModule::Translate("dB"));
    case 10:
    case 15:
      return parts();
    case 11:
      return complex(TLangModule::Translate("Ohm"));
    case 12:
      return complex(TLangModule::Translate("S"));
    default:
      return {};
  }
}

double TMeasurement::GetValue(int32_t i) const {
  if (i < 0) return 0.0;
  const size_t u = static_cast<size_t>(i);
  // The Smith and polar formats keep no hold: they read DisplayData.
  const TComplexBuffer& b = HoldType != 0 && u < HoldData.size() && !IsPolarFormat() ? HoldData : DisplayData;
  if (u >= b.size()) return 0.0;
  const TComplex& z = b[u];
  // The first number of the read-out pair, without the angle the second
  // one needs.
  switch (TraceFormat) {
    case 8:
    case 13:
      return CAbs(z);
    case 9:
    case 14:
      return trace_math::LogMagnitude(z, 20.0);
    case 11:
    case 12:
      return GetReadout(z).re;
    default:
      return z.re;
  }
}

const double* TMeasurement::DisplayedValues() const {
  TValueCache& c = FValueCache;
  // The impedance and admittance read-outs also depend on the reference
  // impedance, a setting of the channel (or the system) the trace is not
  // told about: it is read and compared on every call.
  const bool impedance = (TraceFormat == 11 || TraceFormat == 12) && MeasMode == 0;
  const double z0 = impedance ? ReadoutZ0() : 0.0;
  const bool same = c.Valid && c.Version == FDisplayVersion && c.Format == TraceFormat && c.HoldType == HoldType &&
                    c.MeasMode == MeasMode && trace_math::SameBits(c.Z0, z0) && c.Display == DisplayData.data() &&
                    c.DisplaySize == DisplayData.size() && c.Hold == HoldData.data() && c.HoldSize == HoldData.size();
  if (same) return c.Values.data();
  const size_t n = DisplayData.size();
  c.Values.resize(n);
  double* out = c.Values.data();
  const TComplex* in = DisplayData.data();
  // Each format's read-out of GetValue in a loop of its own (the chart
  // formats read DisplayData whatever the hold).
  switch (TraceFormat) {
    case 8:
    case 13:
      for (size_t k = 0; k < n; ++k) out[k] = CAbs(in[k]);
      break;
    case 9:
    case 14:
      for (size_t k = 0; k < n; ++k) out[k] = trace_math::LogMagnitude(in[k], 20.0);
      break;
    case 10:
    case 15:
      for (size_t k = 0; k < n; ++k) out[k] = in[k].re;
      break;
    case 11:
    case 12: {
      const bool admittance = TraceFormat == 12;
      const auto readZ0 = [z0] { return z0; };
      for (size_t k = 0; k < n; ++k) out[k] = ImpedanceReadout(in[k], admittance, MeasMode, readZ0).re;
      break;
    }
    default: {
      // GetValue of the Cartesian formats: the real part, from the hold's
      // buffer at the points it holds while a hold is on.
      const size_t held = HoldType != 0 ? std::min(n, HoldData.size()) : 0;
      const TComplex* hold = HoldData.data();
      for (size_t k = 0; k < held; ++k) out[k] = hold[k].re;
      for (size_t k = held; k < n; ++k) out[k] = in[k].re;
      break;
    }
  }
  c.Valid = true;
  c.Version = FDisplayVersion;
  c.Format = TraceFormat;
  c.HoldType = HoldType;
  c.MeasMode = MeasMode;
  c.Z0 = z0;
  c.Display = DisplayData.data();
  c.DisplaySize = n;
  c.Hold = HoldData.data();
  c.HoldSize = HoldData.size();
  return c.Values.data();
}

TComplex TMeasurement::GetValuePair(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= DisplayData.size()) return ComplexZero;
  return DisplayData[static_cast<size_t>(i)];
}

int32_t TMeasurement::GetPointIndex(double x) const {
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) return 0;
  return PointIndexOn(AxisOf(*this), Range ? Range->SweepMode : 0, n, x);
}

namespace {

// Where x stands between two points of an axis (stimuli si and sj): 0 on
// the first, 1 on the second; a stimulus within rounding of a point stands
// on it.
double FractionBetween(double x, double si, double sj) {
  const double t = (x - si) / (sj - si);
  constexpr double kOnPoint = 1e-9;
  if (std::fabs(t) <= kOnPoint) return 0.0;
  if (std::fabs(t - 1.0) <= kOnPoint) return 1.0;
  return t;
}

// How near half a turn two phases (degrees) lie when they are taken as
// half a turn apart: far above the rounding of a phase computed from a
// reflection (about 1e-13 degrees), far below what any read-out shows.
constexpr double kHalfTurnTie = 1e-6;

// The step from phase a to phase b (degrees) the short way round, into
// (-180, 180]. Two phases half a turn apart have no short way: they keep
// the straight step between them, which stays inside the range the
// format shows, whichever of the two rounds a hair past the other.
double PhaseStep(double a, double b) {
  const double straight = b - a;
  if (std::fabs(std::fabs(straight) - 180.0) <= kHalfTurnTie) return straight;
  return WrapDegrees(straight);
}

}  // namespace

int32_t TMeasurement::PointOn(double x) const {
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0 || IsNoData(x)) return -1;
  const TAxis a = AxisOf(*this);
  const int32_t i = PointIndexOn(a, Range ? Range->SweepMode : 0, n, x);
  const int32_t j = i < n - 1 ? i + 1 : i;
  if (i == j || SameValue(a.At(j) - a.At(i), 0.0)) return SameValue(x, a.At(i)) ? i : -1;
  const double t = FractionBetween(x, a.At(i), a.At(j));
  return t == 0.0 ? i : t == 1.0 ? j : -1;
}

double TMeasurement::ValueBetween(double x, double si, double vi, double sj, double vj, bool phase) {
  // A phase reads within (-180, 180], where the format shows it.
  const auto shown = [phase](double v) { return phase ? WrapDegrees(v) : v; };
  if (SameValue(sj - si, 0.0)) return shown(vi);
  const double t = FractionBetween(x, si, sj);
  if (t == 0.0) return shown(vi);
  if (t == 1.0) return shown(vj);
  if (IsNoData(vi) || IsNoData(vj)) return kNoData;
  // A phase goes the short way round: 180 where it crosses the edge.
  if (IsFinite(vi) && IsFinite(vj)) return phase ? shown(vi + t * PhaseStep(vi, vj)) : vi + t * (vj - vi);
  // Beside an infinite value the nearer point; the lower stimulus at the
  // middle.
  return t <= 0.5 ? vi : vj;
}

int TMeasurement::CurveBends(bool phase, double si, double vi, double sj, double vj, TCurveBend out[2]) {
  // The cheap questions first: most segments of a curve are straight lines
  // between two finite values.
  if (IsNoData(vi) || IsNoData(vj)) return 0;
  const bool finite = IsFinite(vi) && IsFinite(vj);
  if ((finite && (!phase || trace_math::PhaseStaysInside(vi, vj))) || SameValue(sj - si, 0.0)) return 0;
  if (finite) {
    const double d = PhaseStep(vi, vj);
    const double reach = vi + d;
    double edge;
    if (reach > 180.0) {
      edge = 180.0;
    } else if (reach <= -180.0) {
      edge = -180.0;
    } else {
      return 0;  // the short way stays inside the circle's range
    }
    const double t = std::clamp((edge - vi) / d, 0.0, 1.0);
    const double sc = si + t * (sj - si);
    out[0] = {sc, edge};
    out[1] = {sc, -edge};
    return 2;
  }
  if (vi == vj) return 0;  // the same infinity: along the edge
  // A step at the middle: the nearer point's value on each side.
  const double sm = (si + sj) * 0.5;
  out[0] = {sm, vi};
  out[1] = {sm, vj};
  return 2;
}

TComplex TMeasurement::PairBetween(double x, double si, const TComplex& vi, double sj, const TComplex& vj) {
  if (SameValue(sj - si, 0.0)) return vi;
  const double t = FractionBetween(x, si, sj);
  if (t == 0.0) return vi;
  if (t == 1.0) return vj;
  if (IsNoData(vi) || IsNoData(vj)) return kComplexNoData;
  // The chord in the complex plane, as the Smith and polar charts paint
  // the curve between two points: a marker's reading stands on it.
  if (IsFinite(vi) && IsFinite(vj)) return vi + t * (vj - vi);
  return t <= 0.5 ? vi : vj;
}

TComplex TMeasurement::ChartPairBetween(double x, double si, const TComplex& vi, double sj,
                                        const TComplex& vj) const {
  const TComplex between = PairBetween(x, si, vi, sj, vj);
  if (SameValue(sj - si, 0.0)) return between;
  const double t = FractionBetween(x, si, sj);
  if (t == 0.0 || t == 1.0) return between;
  // A point whose read-out is no data reads as a point without data: no
  // line to or from it (an infinite reflection's impedance, say, where
  // the magnitude read-outs read it as infinite and keep the nearer point).
  const auto readsNothing = [this](const TComplex& z) { return IsNoData(GetReadout(z).re); };
  return readsNothing(vi) || readsNothing(vj) ? kComplexNoData : between;
}

bool TMeasurement::ReadsScalarPair() const { return !IsPolarFormat() && TraceFormat != 16; }

double TMeasurement::InterpolateValue(double x) const {
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) return kNoData;
  const TAxis a = AxisOf(*this);
  const int32_t i = PointIndexOn(a, Range ? Range->SweepMode : 0, n, x);
  const int32_t j = i < n - 1 ? i + 1 : i;
  // Scalar formats without a hold read DisplayData as GetValue does.
  const bool direct = HoldType == 0 && (TraceFormat < 8 || TraceFormat > 15);
  const auto valueAt = [&](int32_t k) { return direct ? DisplayData[static_cast<size_t>(k)].re : GetValue(k); };
  return ValueBetween(x, a.At(i), valueAt(i), a.At(j), valueAt(j), TraceFormat == FormatPhase);
}

TComplex TMeasurement::InterpolatePair(double x) const {
  if (ReadsScalarPair()) return TComplex{InterpolateValue(x), 0.0};
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) return kComplexNoData;
  const TAxis a = AxisOf(*this);
  const int32_t i = PointIndexOn(a, Range ? Range->SweepMode : 0, n, x);
  const int32_t j = i < n - 1 ? i + 1 : i;
  return ChartPairBetween(x, a.At(i), GetValuePair(i), a.At(j), GetValuePair(j));
}

void TMeasurement::SweepDone() {
  // The sweep wrote new displayed data.
  DisplayChanged();
  RecalculateTimeDomain();
  RestartHold = false;
  // The markers take their values from the new data.
  MarkerList->Update();
  TestLimitAndRipple(*this);
}

bool TMeasurement::TransformAllowed() const {
  return Range && Range->SweepMode == 0 && MeasMode == 0 && !Range->FOMState && !SameValue(Range->GetSpan(), 0.0);
}

namespace {

// What the channel or the trace lacks for the time domain, after the
// subject that needs it; empty where the time domain is allowed.
std::string TimeDomainRefusal(const TMeasurement& m, const char* subject) {
  if (m.TransformAllowed()) return {};
  const std::string needs = std::string(subject) + " needs ";
  if (!m.Range || m.Range->SweepMode != 0) return needs + "a linear frequency sweep";
  if (m.MeasMode != 0) return needs + "a trace that measures an S-parameter";
  if (m.Range->FOMState) return needs + "the frequency offset off";
  return needs + "a span";
}

}  // namespace

std::string TMeasurement::TransformRefusal() const { return TimeDomainRefusal(*this, "the time-domain transform"); }

std::string TMeasurement::GatingRefusal() const { return TimeDomainRefusal(*this, "the time gate"); }

std::optional<TStimulusRange> TMeasurement::WholeAxis() const {
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n <= 0) return std::nullopt;
  return TStimulusRange{GetStimulus(0), GetStimulus(n - 1)};
}

void TMeasurement::FollowAxis() {
  FollowFunctionAxis();
  if (LimitLine) LimitLine->FollowAxis();
  if (RippleLine) RippleLine->FollowAxis();
  if (MarkerList) {
    for (TFObject* c : MarkerList->Children) static_cast<TMarker*>(c)->FollowSearchAxis();
  }
}

std::string TMeasurement::SetEnableTransform(bool on) {
  if (on && !TransformAllowed()) return TransformRefusal();
  if (on == EnableTransform) return {};
  EnableTransform = on;
  // The markers keep their relative places on the new axis; the
  // recalculation puts the settings of stimuli on it.
  MarkerList->SavePositions();
  Recalculate();
  MarkerList->RestorePositions();
  Changed();
  return {};
}
