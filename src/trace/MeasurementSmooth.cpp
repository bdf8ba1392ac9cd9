// Smoothing of FormattedData into DisplayData, the max / min hold into
// HoldData, and the point data transfer of the remote interfaces.
#include <algorithm>
#include <cmath>
#include <limits>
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

namespace {

// Centres are smoothed from anchors every SmoothBlock(h) points: the window
// sums of an anchor are added up point by point, those of the following
// centres slid on from it. A centre's value thus depends only on the data
// between its anchor's window and its own, and is the same whether a whole
// trace is smoothed at once or centre by centre during a sweep.
int32_t SmoothBlock(int32_t h) { return std::max(32, 2 * h + 1); }

// Window sums of one centre c (half-width h), each part of the formatted
// values separately: P = sum of g[p], C = sum of cos((p - c) t) g[p],
// S = sum of sin((p - c) t) g[p], t = pi / (h + 1), where g is the value of
// every point that is neither zero nor missing (NaN or infinite), else 0.
// Counts of the window's points, zero points and missing points.
struct TSmoothSums {
  const TComplex* F;
  int32_t N, H;
  const double* Cos;
  const double* Sin;
  bool Complex;  // the imaginary parts take part (Smith and polar formats)
  int32_t C = 0;
  double Pr = 0, Cr = 0, Sr = 0, Pi = 0, Ci = 0, Si = 0;
  int32_t Count = 0, Zeros = 0, Missing = 0;

  // Point p: 1 usable, 0 zero (both parts at most 1e-12), -1 missing.
  int Kind(int32_t p) const {
    const double ar = std::fabs(F[p].re), ai = std::fabs(F[p].im);
    constexpr double kMax = std::numeric_limits<double>::max();
    if (!((ar <= kMax) & (ai <= kMax))) return -1;
    return ((ar > 1e-12) | (ai > 1e-12)) ? 1 : 0;
  }
  // Adds point p with the window weights c = cos(k t), s = sin(k t) of its
  // offset k from the centre (remove: the same with -1 in place of c, s and
  // the plain sum's 1).
  void Take(int32_t p, double one, double c, double s, int32_t step) {
    Count += step;
    const int kind = Kind(p);
    if (kind <= 0) {
      (kind == 0 ? Zeros : Missing) += step;
      return;
    }
    const TComplex& v = F[p];
    Pr += one * v.re;
    Cr += c * v.re;
    Sr += s * v.re;
    if (Complex) {
      Pi += one * v.im;
      Ci += c * v.im;
      Si += s * v.im;
    }
  }
  void Anchor(int32_t c) {
    C = c;
    Pr = Cr = Sr = Pi = Ci = Si = 0.0;
    Count = Zeros = Missing = 0;
    const int32_t lo = c - H < 0 ? 0 : c - H;
    const int32_t hi = c + H > N - 1 ? N - 1 : c + H;
    for (int32_t p = lo; p <= hi; ++p) {
      const int32_t k = p - c;
      const int32_t a = k < 0 ? -k : k;
      Take(p, 1.0, Cos[a], k < 0 ? -Sin[a] : Sin[a], 1);
    }
  }
  void Rotate(double sn) {
    const double cs = Cos[1];
    const double cr = Cr * cs + Sr * sn, sr = Sr * cs - Cr * sn;
    Cr = cr;
    Sr = sr;
    if (Complex) {
      const double ci = Ci * cs + Si * sn, si = Si * cs - Ci * sn;
      Ci = ci;
      Si = si;
    }
  }
  // To centre c + 1: the point at offset -h leaves, the one at +h enters.
  void Forward() {
    if (C - H >= 0) Take(C - H, -1.0, -Cos[H], Sin[H], -1);
    Rotate(Sin[1]);
    ++C;
    if (C + H <= N - 1) Take(C + H, 1.0, Cos[H], Sin[H], 1);
  }
  // To centre c - 1.
  void Backward() {
    if (C + H <= N - 1) Take(C + H, -1.0, -Cos[H], -Sin[H], -1);
    Rotate(-Sin[1]);
    --C;
    if (C - H >= 0) Take(C - H, 1.0, Cos[H], -Sin[H], 1);
  }
};

}  // namespace

void TMeasurement::PrepareSmoothing(int32_t h) {
  if (FSmoothH == h) return;
  const size_t m = static_cast<size_t>(h) + 2;
  FSmoothCos.assign(m, 0.0);
  FSmoothSin.assign(m, 0.0);
  for (int32_t k = 0; k <= h + 1; ++k) {
    const double a = static_cast<double>(k) * std::numbers::pi / static_cast<double>(h + 1);
    FSmoothCos[static_cast<size_t>(k)] = std::cos(a);
    FSmoothSin[static_cast<size_t>(k)] = std::sin(a);
  }
  double sum = 0.0;
  for (int32_t k = -h; k <= h; ++k) sum += (FSmoothCos[static_cast<size_t>(k < 0 ? -k : k)] + 1.0) * 0.5;
  FSmoothFullWeight = sum;
  FSmoothH = h;
}

TComplex TMeasurement::SmoothDirect(int32_t c, int32_t h) const {
  const TComplex* f = FormattedData.data();
  const int32_t n = static_cast<int32_t>(FormattedData.size());
  // A point without a finite value keeps it (no data stays no data, an
  // infinite level stays infinite); its neighbours are smoothed without it.
  if (!IsFinite(f[c])) return f[c];
  double sr = 0.0, si = 0.0, ws = 0.0;
  const int32_t lo = c - h < 0 ? 0 : c - h;
  const int32_t hi = c + h > n - 1 ? n - 1 : c + h;
  for (int32_t p = lo; p <= hi; ++p) {
    const TComplex& v = f[p];
    if (CIsZero(v) || !IsFinite(v)) continue;
    const double w = (FSmoothCos[static_cast<size_t>(p < c ? c - p : p - c)] + 1.0) * 0.5;
    sr += w * v.re;
    si += w * v.im;
    ws += w;
  }
  return std::fabs(ws) <= 1e-12 ? f[c] : TComplex{sr / ws, si / ws};
}

double TMeasurement::SmoothWeightSum(int32_t c, int32_t h) const {
  const TComplex* f = FormattedData.data();
  const int32_t n = static_cast<int32_t>(FormattedData.size());
  double ws = 0.0;
  const int32_t lo = c - h < 0 ? 0 : c - h;
  const int32_t hi = c + h > n - 1 ? n - 1 : c + h;
  for (int32_t p = lo; p <= hi; ++p) {
    if (CIsZero(f[p]) || !IsFinite(f[p])) continue;
    ws += (FSmoothCos[static_cast<size_t>(p < c ? c - p : p - c)] + 1.0) * 0.5;
  }
  return ws;
}

void TMeasurement::SmoothCentres(int32_t first, int32_t last, int32_t h, TComplexBuffer& out) {
  const int32_t n = static_cast<int32_t>(FormattedData.size());
  if (first > last || n == 0) return;
  PrepareSmoothing(h);
  const bool scalar = (TraceFormat >= 0 && TraceFormat <= 7) || TraceFormat == FormatCableLoss;
  TSmoothSums sums{FormattedData.data(), n, h, FSmoothCos.data(), FSmoothSin.data(), !scalar};
  const bool reverse = Range && Range->SweepReverse;
  const int32_t kSmoothBlock = SmoothBlock(h);
  auto value = [&](int32_t c) -> TComplex {
    if (sums.Missing > 0) return SmoothDirect(c, h);  // without the points that are NaN or infinite
    if (sums.Count == sums.Zeros) return FormattedData[static_cast<size_t>(c)];
    const double den =
        sums.Zeros == 0 && sums.Count == 2 * h + 1 ? FSmoothFullWeight : SmoothWeightSum(c, h);
    const double re = (0.5 * sums.Pr + 0.5 * sums.Cr) / den;
    return TComplex{re, scalar ? 0.0 : (0.5 * sums.Pi + 0.5 * sums.Ci) / den};
  };
  if (!reverse) {
    for (int32_t c = first; c <= last; ++c) {
      if (c == first || c % kSmoothBlock == 0) {
        const int32_t anchor = c - c % kSmoothBlock;
        sums.Anchor(anchor);
        while (sums.C < c) sums.Forward();
      } else {
        sums.Forward();
      }
      trace_math::Store(out[static_cast<size_t>(c)], value(c));
      if (HoldType != 0) HoldPoint(c, out);
    }
  } else {
    for (int32_t c = last; c >= first; --c) {
      if (c == last || c % kSmoothBlock == kSmoothBlock - 1 || c == n - 1) {
        const int32_t anchor = std::min(n - 1, c - c % kSmoothBlock + kSmoothBlock - 1);
        sums.Anchor(anchor);
        while (sums.C > c) sums.Backward();
      } else {
        sums.Backward();
      }
      trace_math::Store(out[static_cast<size_t>(c)], value(c));
      if (HoldType != 0) HoldPoint(c, out);
    }
  }
}

void TMeasurement::HoldPoint(int32_t i, TComplexBuffer& out) {
  if (HoldType == 0 || IsPolarFormat()) return;
  DisplayChanged();
  if (HoldData.size() != out.size()) HoldData = out;
  const size_t u = static_cast<size_t>(i);
  const TComplex& v = out[u];
  if (IsNoData(v.re)) return;  // a missing value never enters the hold
  TComplex& held = HoldData[u];
  if (RestartHold) held = v;
  if (HoldType == 1) {
    if (held.re < v.re) held = v;
  } else if (HoldType == 2) {
    if (held.re > v.re) held = v;
  }
}

void TMeasurement::SmoothAndHoldPoint(int32_t i, TComplexBuffer& out) {
  if (i < 0 || static_cast<size_t>(i) >= out.size() || out.size() != FormattedData.size()) return;
  SmoothAndHoldAt(i, out);
}

void TMeasurement::SmoothAndHoldAt(int32_t i, TComplexBuffer& out) {
  DisplayChanged();
  const int32_t n = static_cast<int32_t>(FormattedData.size());
  if (!Smoothing) {
    trace_math::Store(out[static_cast<size_t>(i)], FormattedData[static_cast<size_t>(i)]);
    if (HoldType != 0) HoldPoint(i, out);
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
  SmoothCentres(first, last, h, out);
}

void TMeasurement::FormatAndSmoothAll(TComplexBuffer& source) {
  DisplayChanged();
  const int32_t n = PointCount();
  if (source.size() == FormattedData.size() && static_cast<size_t>(n) <= FormattedData.size() &&
      !FormatForwardAtOnce(source, n)) {
    if (Range && Range->SweepReverse) {
      for (int32_t i = n - 1; i >= 0; --i) FormatPoint(static_cast<size_t>(i), source);
    } else {
      for (int32_t i = 0; i < n; ++i) FormatPoint(static_cast<size_t>(i), source);
    }
  }
  if (DisplayData.size() != FormattedData.size()) return;
  const int32_t m = std::min(n, static_cast<int32_t>(FormattedData.size()));
  if (Smoothing) {
    SmoothCentres(0, m - 1, SmoothingHalfWidth(static_cast<int32_t>(FormattedData.size())), DisplayData);
  } else if (HoldType == 0 || IsPolarFormat()) {  // no hold to update
    std::copy(FormattedData.begin(), FormattedData.begin() + m, DisplayData.begin());
  } else {
    for (int32_t i = 0; i < m; ++i) {
      DisplayData[static_cast<size_t>(i)] = FormattedData[static_cast<size_t>(i)];
      HoldPoint(i, DisplayData);
    }
  }
}

void TMeasurement::ResetHold() {
  DisplayChanged();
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

const TComplexBuffer& TMeasurement::DataPoints() const {
  return TimeDomainOn() ? ProcessedData : AcquiredData;
}

const TComplexBuffer& TMeasurement::FormattedPoints() const {
  // The hold is never updated in the Smith and polar formats: they show
  // the displayed data whatever the hold type.
  return HoldType != 0 && !IsPolarFormat() ? HoldData : DisplayData;
}

TComplex TMeasurement::GetDataPoint(int32_t i) const {
  const TComplexBuffer& b = DataPoints();
  if (i < 0 || static_cast<size_t>(i) >= b.size()) return ComplexZero;
  // A value known in magnitude alone has no complex value to give.
  if (MagnitudeOnly()) return kComplexNoData;
  return b[static_cast<size_t>(i)];
}

TComplex TMeasurement::GetFormattedPoint(int32_t i) const {
  const TComplexBuffer& b = FormattedPoints();
  if (i < 0 || static_cast<size_t>(i) >= b.size()) return ComplexZero;
  const TComplex v = b[static_cast<size_t>(i)];
  return TraceFormat == FormatGroupDelay ? TComplex{v.re / 1e9, v.im / 1e9} : v;
}

void TMeasurement::SetData(const TComplexBuffer& data) {
  const size_t n = static_cast<size_t>(PointCount());
  if (data.size() != n || AcquiredData.size() != n || ProcessedData.size() != n) {
    OVRA_ABORT("Parameter error", 220);
  }
  const bool timeDomain = TimeDomainOn();
  for (size_t i = 0; i < n; ++i) {
    // A pair with no data in either part is a point without data (never
    // a real part read as a value beside a missing imaginary one).
    const TComplex v = IsNoData(data[i]) ? kComplexNoData : data[i];
    if (!timeDomain) AcquiredData[i] = v;
    ProcessedData[i] = v;
  }
  // The values stand until the points are measured again (a
  // recalculation keeps them).
  if (timeDomain) {
    FWrittenTimeDomain.assign(ProcessedData.begin(), ProcessedData.end());
    FWrittenTimeDomainKey = TimeDomainKey();
  } else {
    FWritten.assign(n, 1);
    FWrittenCount = n;
  }
  FormatAndSmoothAll(ProcessedData);
  MarkerList->Update();
  TestLimitAndRipple(*this);
  TraceViewCalls::RequestRepaint(RangeView);
}

void TMeasurement::SetFormattedData(const TComplexBuffer& data) {
  const size_t n = static_cast<size_t>(PointCount());
  if (data.size() != n || DisplayData.size() != n) OVRA_ABORT("Parameter error", 220);
  const bool groupDelay = TraceFormat == FormatGroupDelay;
  for (size_t i = 0; i < n; ++i) DisplayData[i] = groupDelay ? TComplex{data[i].re * 1e9, 0.0} : data[i];
  DisplayChanged();
  MarkerList->Update();
  TestLimitAndRipple(*this);
  TraceViewCalls::RequestRepaint(RangeView);
}
