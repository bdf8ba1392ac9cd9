// The memory trace: construction, data operations and its own pipeline.
// The time-domain numerics are those of the traces (TimeDomainTransform),
// run on the memory's stored grid with the memory's gate and Beta; the
// conversion and formats are the owning trace's, with the memory's rules
// (power in 10 log10, no conversion of a receiver, reference or power
// reading, group delay and expanded phase always from the first point).
#include "timedomain/MemoryTrace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "channel/MemoRange.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "core/FixtParam.h"
#include "timedomain/TimeDomainTransform.h"
#include "trace/MeasureList.h"
#include "trace/MemoryList.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"
#include "trace/TraceServices.h"

namespace {

constexpr double kPi = std::numbers::pi;

bool IsZero(double x) { return std::fabs(x) <= 1e-12; }

// The smoothing of the centres b..end of one block (TMemoryTrace::Smooth):
// running sums over the block's window points q = 0..width - 1 (point
// p = b - h + q) of the count, the value, value x cos, value x sin (each
// part; the imaginary part's only WithIm) and cos, sin, stored after each
// point as row q + 1 of run; each centre takes the differences of two rows.
template <bool WithIm>
struct TSmoothSums {
  enum { kCount, kRe, kReCos, kReSin, kCos, kSin, kIm, kImCos, kImSin };
  static constexpr int kSums = WithIm ? 9 : 6;

  static void Block(const TComplex* F, int32_t b, int32_t end, int32_t h, int32_t last, int32_t width,
                    const double* cs, const double* sn, double* run, TComplex* out) {
    const int32_t p0 = b - h;  // local index q = p - p0
    // The sums run in registers; each step stores them as the next row.
    double count = 0.0, sr = 0.0, rc = 0.0, rs = 0.0, sc = 0.0, ss = 0.0, si = 0.0, ic = 0.0, is = 0.0;
    std::fill(run, run + kSums, 0.0);
    for (int32_t q = 0; q < width; ++q) {
      const int32_t p = p0 + q;
      if (p >= 0 && p <= last && !CIsZero(F[p]) && IsFinite(F[p])) {
        const TComplex& v = F[p];
        const double c = cs[q], s = sn[q];
        count += 1.0;
        sr += v.re;
        rc += v.re * c;
        rs += v.re * s;
        sc += c;
        ss += s;
        if constexpr (WithIm) {
          si += v.im;
          ic += v.im * c;
          is += v.im * s;
        }
      }
      double* next = run + static_cast<size_t>(q + 1) * kSums;
      next[kCount] = count;
      next[kRe] = sr;
      next[kReCos] = rc;
      next[kReSin] = rs;
      next[kCos] = sc;
      next[kSin] = ss;
      if constexpr (WithIm) {
        next[kIm] = si;
        next[kImCos] = ic;
        next[kImSin] = is;
      }
    }
    for (int32_t i = b; i <= end; ++i) {
      const int32_t q1 = std::max(i - h, 0) - p0;
      const int32_t q2 = std::min(i + h, last) - p0;
      const double* lo = run + static_cast<size_t>(q1) * kSums;
      const double* hi = run + static_cast<size_t>(q2 + 1) * kSums;
      auto sum = [&](int k) { return hi[k] - lo[k]; };
      const double ci = cs[i - p0], sI = sn[i - p0];
      const double weight = 0.5 * (sum(kCount) + ci * sum(kCos) + sI * sum(kSin));
      const double re = 0.5 * (sum(kRe) + ci * sum(kReCos) + sI * sum(kReSin));
      // Without imaginary parts the imaginary sum is +0 (its quotient by
      // the weight keeps the weight's sign, as the full sums do).
      double im = 0.0;
      if constexpr (WithIm) im = 0.5 * (sum(kIm) + ci * sum(kImCos) + sI * sum(kImSin));
      // No point of the window counts, or the point has no finite value:
      // the point stays as it is.
      out[i] = sum(kCount) == 0.0 || !IsFinite(F[i]) ? F[i] : TComplex{re / weight, im / weight};
    }
  }
};

}  // namespace

TMemoryTrace::TMemoryTrace(TMemoryList* owner, TMeasurement* source) : TFObject(owner), Measurement(source) {
  CopyFrom(source, source ? source->MeasMode : 0);
  ResizeBuffers(Range ? static_cast<size_t>(Range->Count()) : 0);
  // The memory holds what the trace shows: where a client wrote the
  // trace's values, those, not the channel's measurement beneath them.
  if (source && source->FWrittenCount > 0 && Range) {
    const size_t n = std::min(Range->Points.Count(), source->AcquiredData.size());
    for (size_t i = 0; i < n; ++i) {
      if (source->IsWrittenPoint(static_cast<int32_t>(i))) StoreAcquired(i, source->AcquiredData[i]);
    }
  }
  Recalculate();
}

void TMemoryTrace::StoreAcquired(size_t i, const TComplex& value) {
  if (!Range || i >= Range->Points.Count()) return;
  // The stored value is taken before the memory's phase offset and delay:
  // turned back by both, it acquires as the value given.
  TComplex v = value;
  if (std::fabs(PhaseOffset) > 1e-12) v *= Conj(Rotation());
  if (std::fabs(ElectricalDelay) > 1e-15) {
    const std::vector<TComplex>& r = DelayPhasors();
    if (i < r.size()) v *= Conj(r[i]);
  }
  Range->Points[i].Value = v;
}

TMemoryTrace::TMemoryTrace(TMemoryList* owner, TMeasurement* source, TForLoading)
    : TFObject(owner), Measurement(source) {
  CopyFrom(source, -1);
}

void TMemoryTrace::CopyFrom(TMeasurement* source, int32_t kind) {
  if (source) {
    MeasMode = source->MeasMode;
    PhaseOffset = source->PhaseOffset;
    ElectricalDelay = source->ElectricalDelay;
    Smoothing = source->Smoothing;
    SmoAperture = source->SmoAperture;
    Beta = source->Beta;
    EnableGating = source->EnableGating;
    GatingStart = source->GatingStart;
    GatingStop = source->GatingStop;
    GatingType = source->GatingType;
    GatingShape = source->GatingShape;
    RPort = source->RPort;
    SPort = source->SPort;
    if (source->Range) Range = new TMemoRange(*source->Range, RPort, SPort, kind);
  }
}

TMemoryTrace::~TMemoryTrace() {
  delete Range;
  Range = nullptr;
}

void TMemoryTrace::ResizeBuffers(size_t n) {
  for (TBuffer* b : {&AcquiredData, &ProcessedData, &FormattedData, &DisplayData}) {
    b->resize(n, TComplex{});
    b->shrink_to_fit();
  }
}

double TMemoryTrace::Frequency(int32_t k) const { return Range ? Range->GetFrequency(k) : 0.0; }

// --- Data ------------------------------------------------------------------

bool TMemoryTrace::TransformApplies() const { return Measurement && Measurement->ShowsTimeAxis(); }

bool TMemoryTrace::IsValid() const {
  if (!TimeDomainOn()) return true;
  if (!Range) return false;
  return Range->SweepMode == 0 && !Range->FOMState && !(std::fabs(Range->MaxFrequency - Range->MinFrequency) <= 1e-12);
}

bool TMemoryTrace::MagnitudeOnly() const { return MeasMode == 0 && RPort == SPort && Range && Range->FOMState; }

void TMemoryTrace::Recalculate() {
  if (!IsValid()) return;
  if (TimeDomainOn()) {
    AcquireData();
    TransformAndGate();
    Format();
    Smooth();
    return;
  }
  RecalculateInBlocks();
}

void TMemoryTrace::RecalculateInBlocks() {
  const size_t n = AcquiredData.size();
  ProcessedData.resize(n);
  FormattedData.resize(n);
  DisplayData.resize(n);
  CableLoss = 0.0;  // a time-domain quantity
  const bool convert = Measurement && Measurement->ConversionOn && MeasMode == 0;
  const bool smooth =
      Measurement && Measurement->Smoothing && Measurement->SmoothingHalfWidth(static_cast<int32_t>(n)) > 0;
  const bool delay = std::fabs(ElectricalDelay) > 1e-15;
  // The kept delay rotations are checked against the stored frequencies
  // block by block as the points are read; should one differ, the
  // rotations are made again and the pass repeated.
  const bool checkHere = delay && Range && Range->SweepMode != 5 && Range->Points.Count() == n &&
                         FDelay == ElectricalDelay && FDelayPhasors.size() == n && FDelayFrequencies.size() == n;
  const TComplex rotation = Rotation();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool check = checkHere && attempt == 0;
    const TComplex* r = delay ? (check ? FDelayPhasors.data() : DelayPhasors().data()) : nullptr;
    bool stale = false;
    for (size_t first = 0; first < n; first += kFormatBlock) {
      const size_t last = std::min(n, first + kFormatBlock);
      if (check) {
        const TMemoPoint* points = Range->Points.Data();
        const double* kept = FDelayFrequencies.data();
        bool differ = false;
        for (size_t i = first; i < last; ++i) differ |= kept[i] != static_cast<double>(points[i].Frequency);
        if (differ) {
          stale = true;
          break;
        }
      }
      // The acquired values, ProcessedData's copy converted, the format,
      // and unless smoothed the display: each point's steps while it is at
      // hand.
      AcquireRange(first, last, rotation, r, ProcessedData.data());
      if (convert) {
        Measurement->ConvertValues(ProcessedData.data() + first, last - first);
      }
      FormatRange(first, last);
      if (!smooth) std::copy(FormattedData.begin() + first, FormattedData.begin() + last, DisplayData.begin() + first);
    }
    if (!stale) break;
  }
  if (smooth) Smooth();
}

void TMemoryTrace::AcquireData() {
  const TComplex* r = std::fabs(ElectricalDelay) > 1e-15 ? DelayPhasors().data() : nullptr;
  AcquireRange(0, AcquiredData.size(), Rotation(), r, nullptr);
}

TComplex TMemoryTrace::Rotation() const {
  // The rotation as the trace computes it, so a memory of an unchanged
  // trace holds the trace's own values.
  const double phi = PhaseOffset * kPi / 180.0;
  return TComplex{std::cos(phi), std::sin(phi)};
}

void TMemoryTrace::AcquireRange(size_t first, size_t last, const TComplex& rotation, const TComplex* r,
                                TComplex* copy) {
  const bool offset = std::fabs(PhaseOffset) > 1e-12;
  // Points beyond the stored ones (none in a consistent memory) read 0.
  const size_t stored = Range ? std::clamp(Range->Points.Count(), first, last) : first;
  const TMemoPoint* points = stored > first ? Range->Points.Data() : nullptr;
  TComplex* out = AcquiredData.data();
  auto point = [&](size_t i, TComplex v) {
    if (offset) v *= rotation;
    if (r) v *= r[i];
    trace_math::Store(out[i], v);
    if (copy) trace_math::Store(copy[i], v);
  };
  for (size_t i = first; i < stored; ++i) point(i, points[i].Value);
  for (size_t i = stored; i < last; ++i) point(i, TComplex{});
}

const std::vector<TComplex>& TMemoryTrace::DelayPhasors() {
  const size_t n = AcquiredData.size();
  bool same = FDelay == ElectricalDelay && FDelayPhasors.size() == n && FDelayFrequencies.size() == n;
  if (same && Range && Range->SweepMode != 5 && Range->Points.Count() == n) {
    // Every frequency compared, without an exit per point (the usual
    // answer is "all the same").
    const TMemoPoint* points = Range->Points.Data();
    const double* kept = FDelayFrequencies.data();
    bool differ = false;
    for (size_t i = 0; i < n; ++i) differ |= kept[i] != static_cast<double>(points[i].Frequency);
    same = !differ;
  } else {
    for (size_t i = 0; same && i < n; ++i) same = FDelayFrequencies[i] == Frequency(static_cast<int32_t>(i));
  }
  if (same) return FDelayPhasors;
  FDelay = ElectricalDelay;
  FDelayPhasors.resize(n);
  FDelayFrequencies.resize(n);
  // e^(j 2 pi f tau) in blocks (the same values as one by one).
  constexpr size_t kBlock = 256;
  double u[kBlock], c[kBlock], s[kBlock];
  for (size_t b = 0; b < n; b += kBlock) {
    const size_t m = std::min(kBlock, n - b);
    for (size_t k = 0; k < m; ++k) {
      const double f = Frequency(static_cast<int32_t>(b + k));
      FDelayFrequencies[b + k] = f;
      u[k] = f * 1e6 * ElectricalDelay;
    }
    trace_math::UnitPhasors(u, c, s, static_cast<int32_t>(m));
    for (size_t k = 0; k < m; ++k) FDelayPhasors[b + k] = TComplex{c[k], s[k]};
  }
  return FDelayPhasors;
}

void TMemoryTrace::LoadFromParam(const TFixtParam& data) {
  // A set of a single frequency counts as no usable data for interpolation,
  // but it is data: every point takes the missing-data value 1e-8 that
  // Interpolate answers for it. Only a set without data changes nothing.
  const bool single = data.Freq.size() == 1 &&
                      (data.TwoPort ? data.S11.size() == 1 && data.S21.size() == 1 && data.S12.size() == 1 &&
                                          data.S22.size() == 1
                                    : data.S11.size() == 1 || data.S22.size() == 1);
  if (data.GetPointCount() <= 0 && !single) return;
  if (Range) {
    for (int32_t i = 0; i < Range->Count(); ++i) {
      const double f = Range->GetFrequency(i);
      TComplex s11, s21, s12, s22;
      data.Interpolate(f, s11, s21, s12, s22);
      TMemoPoint& p = Range->Points[static_cast<size_t>(i)];
      p.Frequency = static_cast<float>(f);
      switch (MeasMode) {
        case 0:
          p.Value = RPort == SPort ? s11 : s21;
          break;
        case 1:
        case 2:
        case 3:
          p.Value = TComplex{1e-8, 0.0};
          break;
        default:
          break;
      }
    }
  }
  Recalculate();
}

bool TMemoryTrace::LoadTouchstone(const std::string& fileName) {
  // The extension of the file name itself: a dot in a folder name does not
  // count.
  const size_t slash = fileName.find_last_of("/\\");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = fileName.find_last_of('.');
  std::string ext;
  if (dot != std::string::npos && dot >= nameStart) {
    ext = fileName.substr(dot);
    for (char& c : ext) c = trace_math::AsciiUpper(c);
  }
  TFixtParam data;
  bool ok = false;
  try {
    ok = ext == ".S1P" ? data.LoadS1P(fileName) : data.LoadS2P(fileName);
  } catch (const EConvertError&) {
    ok = false;  // a malformed data line: the file is not read
  }
  if (ok) LoadFromParam(data);
  return ok;
}

TComplex TMemoryTrace::GetDataPoint(int32_t i) const {
  const bool timeDomain = TimeDomainOn();
  const TBuffer& b = timeDomain ? ProcessedData : AcquiredData;
  if (i < 0 || static_cast<size_t>(i) >= b.size()) return TComplex{};
  if (MagnitudeOnly()) return kComplexNoData;  // no complex value to give
  return b[static_cast<size_t>(i)];
}

TComplex TMemoryTrace::GetFormattedPoint(int32_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= DisplayData.size()) return TComplex{};
  const TComplex v = DisplayData[static_cast<size_t>(i)];
  if (Measurement && Measurement->TraceFormat == TMeasurement::FormatGroupDelay) return TComplex{v.re / 1e9, v.im / 1e9};
  return v;
}

void TMemoryTrace::SetData(const TBuffer& values) {
  if (values.size() != AcquiredData.size()) OVRA_ABORT("Parameter error", 220);
  const bool timeDomain = TimeDomainOn();
  for (size_t i = 0; i < values.size(); ++i) {
    // A pair with no data in either part is a point without data.
    const TComplex v = IsNoData(values[i]) ? kComplexNoData : values[i];
    if (timeDomain) {
      ProcessedData[i] = v;
    } else {
      // Stored so that the next recalculation acquires the value written.
      StoreAcquired(i, v);
      AcquiredData[i] = v;
      ProcessedData[i] = v;
    }
  }
  Format();
  Smooth();
  if (Measurement) TraceViewCalls::RequestRepaint(Measurement->RangeView);
}

void TMemoryTrace::SetFormattedData(const TBuffer& pairs) {
  if (pairs.size() != DisplayData.size()) OVRA_ABORT("Parameter error", 220);
  const bool groupDelay = Measurement && Measurement->TraceFormat == TMeasurement::FormatGroupDelay;
  for (size_t i = 0; i < pairs.size(); ++i) {
    DisplayData[i] = groupDelay ? TComplex{pairs[i].re * 1e9, 0.0} : pairs[i];
  }
  if (Measurement) TraceViewCalls::RequestRepaint(Measurement->RangeView);
}

// --- Time domain ---------------------------------------------------------------

namespace {

// The memory's stored grid as the time-domain code reads it.
struct TStoredGrid {
  std::vector<double> Frequencies;
  TFrequencyGrid Grid;
  TStoredGrid(const TMemoRange* range, size_t n) {
    Frequencies.resize(n);
    for (size_t i = 0; i < n; ++i) Frequencies[i] = range ? range->GetFrequency(static_cast<int32_t>(i)) : 0.0;
    if (range) {
      Grid.StartMHz = range->MinFrequency;
      Grid.StopMHz = range->MaxFrequency;
    }
    Grid.FrequencyMHz = Frequencies.data();
    Grid.Count = static_cast<int>(n);
  }
};

}  // namespace

void TMemoryTrace::TransformAndGate() {
  const bool transform = TransformApplies();
  if (EnableGating && transform) {
    ApplyGating(AcquiredData, ProcessedData);
    ApplyTransform(ProcessedData, ProcessedData);
  } else if (transform) {
    ApplyTransform(AcquiredData, ProcessedData);
  } else if (EnableGating) {
    ApplyGating(AcquiredData, ProcessedData);
  } else {
    ProcessedData.resize(AcquiredData.size());
    std::copy(AcquiredData.begin(), AcquiredData.end(), ProcessedData.begin());
  }
}

// The memory's own gate settings; the trace's transform type and window.
static TTimeDomainSettings MemorySettings(const TMemoryTrace& m) {
  TTimeDomainSettings s;
  if (m.Measurement) {
    s.TransformStart = m.Measurement->TransformStart;
    s.TransformStop = m.Measurement->TransformStop;
    s.ResponseType = m.Measurement->ResponseType;
  }
  s.Beta = m.Beta;
  s.GatingStart = m.GatingStart;
  s.GatingStop = m.GatingStop;
  s.GatingType = m.GatingType;
  s.GatingShape = m.GatingShape;
  return s;
}

void TMemoryTrace::ApplyGating(const TBuffer& source, TBuffer& destination) {
  const size_t n = source.size();
  if (destination.size() < n) destination.resize(n);
  if (n == 0) return;
  TStoredGrid g(Range, n);
  // The gate's buffer is the memory's GatingWork; the chirp-z scratch is
  // not used by the gate.
  TBuffer unused;
  const TTimeDomainWork work{KaiserWindow, TimeGate, TransformWork, GatingWork, unused};
  ::ApplyGating(MemorySettings(*this), g.Grid, source.data(), destination.data(), work);
}

void TMemoryTrace::ApplyTransform(const TBuffer& source, TBuffer& destination) {
  if (source.empty()) {
    destination.clear();
    return;
  }
  TStoredGrid g(Range, source.size());
  // The chirp-z step runs in the owning trace's scratch arrays.
  TBuffer localY, localV;
  TBuffer& y = Measurement ? Measurement->WorkData[1] : localY;
  TBuffer& v = Measurement ? Measurement->WorkData[2] : localV;
  const TTimeDomainWork work{KaiserWindow, TimeGate, TransformWork, y, v};
  ::ApplyTransform(MemorySettings(*this), g.Grid, source, destination, work);
}

double TMemoryTrace::GetCableLoss() const {
  if (!Measurement) return 0.0;
  TStoredGrid g(Range, AcquiredData.size());
  return ::GetCableLoss(g.Grid, TraceViewCalls::Loss(Measurement->RangeView),
                        TraceViewCalls::Frequency(Measurement->RangeView));
}

double TMemoryTrace::GetCableLossFactor(int32_t i) const {
  if (!Measurement) return 1.0;
  return ::GetCableLossFactor(i, static_cast<int>(ProcessedData.size()), Measurement->TransformStart,
                              Measurement->TransformStop, TraceViewCalls::VelocityFactor(Measurement->RangeView),
                              CableLoss);
}

// --- Format and smoothing ------------------------------------------------------

void TMemoryTrace::Format() {
  const size_t n = AcquiredData.size();
  ProcessedData.resize(n);
  FormattedData.resize(n);
  CableLoss = 0.0;
  const bool cableLoss =
      TransformApplies() && TraceViewCalls::EnableCableLoss(Measurement->RangeView);
  if (cableLoss) CableLoss = GetCableLoss();
  const bool convert = Measurement && Measurement->ConversionOn && MeasMode == 0;
  // Cable loss and conversion first for every point: the group delay of a
  // point reads the next one.
  if (cableLoss || convert) {
    for (size_t i = 0; i < n; ++i) {
      TComplex v = ProcessedData[i];
      if (cableLoss) {
        const double factor = GetCableLossFactor(static_cast<int32_t>(i));
        v = TComplex{v.re * factor, v.im * factor};
      }
      if (convert) v = Measurement->ConvertValue(v);
      ProcessedData[i] = v;
    }
  }
  for (size_t first = 0; first < n; first += kFormatBlock) FormatRange(first, std::min(n, first + kFormatBlock));
}

void TMemoryTrace::FormatRange(size_t first, size_t last) {
  const size_t n = ProcessedData.size();
  const int32_t format = Measurement ? Measurement->TraceFormat : 0;
  const TComplex* p = ProcessedData.data();
  TComplex* f = FormattedData.data();
  // The phases through the trace list's table of each point's last phases,
  // which has room for the channel's points (a memory loaded from a state
  // may hold more).
  TMeasureList* const list = Measurement ? Measurement->FList : nullptr;
  if (list && (format == TMeasurement::FormatPhase || format == TMeasurement::FormatExpandedPhase ||
               format == TMeasurement::FormatGroupDelay)) {
    list->PreparePointPhases(static_cast<size_t>(Measurement->PointCount()));
  }
  const size_t shared = list ? list->PointPhases.size() : 0;
  auto pointPhase = [&](size_t i) { return i < shared ? list->PointPhase(i, p[i]) : CArg(p[i]); };
  // A magnitude without phase reads nothing where the phase is needed.
  if (MagnitudeOnly() && Measurement &&
      !TMeasurement::ReadsMagnitudeAlone(format, Measurement->ConversionOn, Measurement->ConversionType)) {
    const bool scalar = (format >= 0 && format <= 7) || format == TMeasurement::FormatCableLoss;
    for (size_t i = first; i < last; ++i) f[i] = scalar ? TComplex{kNoData, 0.0} : kComplexNoData;
    return;
  }
  switch (format) {
    case TMeasurement::FormatLogMag: {
      const double k = MeasMode == 3 ? 10.0 : 20.0;
      for (size_t i = first; i < last; ++i) f[i] = TComplex{trace_math::LogMagnitude(p[i], k), 0.0};
      break;
    }
    case TMeasurement::FormatPhase:
      for (size_t i = first; i < last; ++i) {
        f[i] = TComplex{trace_math::HasPhase(p[i]) ? pointPhase(i) * 180.0 / kPi : kNoData, 0.0};
      }
      break;
    case TMeasurement::FormatExpandedPhase:
    case TMeasurement::FormatGroupDelay: {
      // Each point's phase once; both formats read it for two points: the
      // range's points, the one before it and (the first point's pair) the
      // second point.
      const size_t base = first > 0 ? first - 1 : 0;
      const size_t end = std::max(last, std::min<size_t>(n, 2));
      double arg[kFormatBlock + 2];
      for (size_t i = base; i < end; ++i) arg[i - base] = pointPhase(i);
      auto phase = [&](size_t i) { return arg[i - base]; };
      if (format == TMeasurement::FormatExpandedPhase) {
        // As the trace's: no value without an angle, and a new start from
        // the point's own angle after such a point.
        for (size_t i = first; i < last; ++i) {
          if (!trace_math::HasPhase(p[i])) {
            f[i] = TComplex{kNoData, 0.0};
          } else if (i == 0 || !trace_math::HasPhase(p[i - 1]) || IsNoData(f[i - 1].re)) {
            f[i] = TComplex{phase(i) * 180.0 / kPi, 0.0};
          } else {
            f[i] = TComplex{f[i - 1].re + trace_math::WrapPhase(phase(i) - phase(i - 1)) * 180.0 / kPi, f[i - 1].im};
          }
        }
      } else {
        for (size_t i = first; i < last; ++i) {
          double delay = kNoData;
          if (n >= 2) {  // a memory of one point has no pair
            const size_t a = i == 0 ? 0 : i - 1;
            const size_t b = a + 1;
            const double df = Frequency(static_cast<int32_t>(b)) - Frequency(static_cast<int32_t>(a));
            if (!IsZero(df) && trace_math::HasPhase(p[a]) && trace_math::HasPhase(p[b])) {
              delay = trace_math::WrapPhase(phase(a) - phase(b)) / df / (2.0 * kPi) * 1000.0;
            }
          }
          f[i] = TComplex{delay, 0.0};
        }
      }
      break;
    }
    case TMeasurement::FormatReal:
      for (size_t i = first; i < last; ++i) f[i] = TComplex{p[i].re, 0.0};
      break;
    case TMeasurement::FormatImag:
      for (size_t i = first; i < last; ++i) f[i] = TComplex{p[i].im, 0.0};
      break;
    case TMeasurement::FormatLinMag:
      for (size_t i = first; i < last; ++i) f[i] = TComplex{CAbs(p[i]), 0.0};
      break;
    case TMeasurement::FormatSWR: {
      for (size_t i = first; i < last; ++i) f[i] = TComplex{trace_math::SwrOfMagnitude(CAbs(p[i])), 0.0};
      break;
    }
    case TMeasurement::FormatCableLoss:
      for (size_t i = first; i < last; ++i) {
        f[i] = TComplex{trace_math::LogMagnitude(p[i], 20.0) * 0.5, 0.0};
      }
      break;
    default:  // Smith and polar formats and any other code: the value itself
      std::copy(p + first, p + last, f + first);
      break;
  }
}

void TMemoryTrace::Smooth() {
  const size_t n = AcquiredData.size();
  const TBuffer& F = FormattedData;
  DisplayData.resize(n);
  if (F.size() < n) return;
  if (!Measurement || !Measurement->Smoothing) {
    std::copy(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(n), DisplayData.begin());
    return;
  }
  // The trace's half-width: round(N x aperture x 0.5 %), below N.
  const int32_t h = Measurement->SmoothingHalfWidth(static_cast<int32_t>(n));
  if (h == 0) {  // a window of the point alone
    std::copy(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(n), DisplayData.begin());
    return;
  }
  const int32_t last = static_cast<int32_t>(n) - 1;
  // Weights w(k) = (1 + cos(k t)) / 2, t = pi / (h + 1), over the points of
  // the window that are not zero. With cos((p - i) t) = cos(p' t) cos(i' t)
  // + sin(p' t) sin(i' t) (p', i' counted from a block's first centre) the
  // window sums of every centre of a block come from running sums over the
  // block's points: one pass instead of 2h + 1 products per point. The
  // blocks keep the running sums short.
  constexpr int32_t kBlock = 256;
  const double t = kPi / (h + 1);
  const int32_t width = kBlock + 2 * h + 1;
  std::vector<double> cs(static_cast<size_t>(width)), sn(static_cast<size_t>(width));
  for (int32_t q = 0; q < width; ++q) {
    cs[static_cast<size_t>(q)] = std::cos(t * (q - h));
    sn[static_cast<size_t>(q)] = std::sin(t * (q - h));
  }
  std::vector<double> run(static_cast<size_t>(width + 1) * TSmoothSums<true>::kSums);
  for (int32_t b = 0; b <= last; b += kBlock) {
    const int32_t end = std::min(b + kBlock - 1, last);
    // A block whose window holds no imaginary part (the scalar formats)
    // keeps only the real part's sums: the imaginary sums would all be +0.
    bool real = true;
    for (int32_t p = std::max(b - h, 0); p <= std::min(end + h, last); ++p) real &= F[static_cast<size_t>(p)].im == 0.0;
    if (real) {
      TSmoothSums<false>::Block(F.data(), b, end, h, last, width, cs.data(), sn.data(), run.data(), DisplayData.data());
    } else {
      TSmoothSums<true>::Block(F.data(), b, end, h, last, width, cs.data(), sn.data(), run.data(), DisplayData.data());
    }
  }
}

// --- Stimulus and read-out ------------------------------------------------------

double TMemoryTrace::GetStimulus(int32_t i) const {
  // A group delay stands at the middle of its pair, on the frequency axis:
  // point 0 (the first pair's) at the first frequency.
  const int32_t format = Measurement ? Measurement->TraceFormat : 0;
  if (format == TMeasurement::FormatGroupDelay) return i >= 1 ? (Frequency(i - 1) + Frequency(i)) * 0.5 : Frequency(0);
  if (TransformApplies()) {
    const double u0 = Measurement->GetTransformStartInUnits();
    const double u1 = Measurement->GetTransformStopInUnits();
    return u0 + TransformTimeStep(static_cast<int>(ProcessedData.size()), u0, u1) * i;
  }
  return Frequency(i);
}

double TMemoryTrace::GetValue(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < DisplayData.size() ? DisplayData[static_cast<size_t>(i)].re : 0.0;
}

TComplex TMemoryTrace::GetValuePair(int32_t i) const {
  return i >= 0 && static_cast<size_t>(i) < DisplayData.size() ? DisplayData[static_cast<size_t>(i)] : TComplex{};
}

int32_t TMemoryTrace::BisectPointIndex(int32_t lo, int32_t hi, double x) const {
  // The same halving as the recursive form, as a loop.
  while (hi - lo >= 2) {
    const int32_t mid = (lo + hi) / 2;
    if (GetStimulus(mid) < x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

int32_t TMemoryTrace::GetPointIndex(double x) const {
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n < 2) return 0;  // no interval: the first point (or none)
  if (GetStimulus(0) > x) return 0;
  if (GetStimulus(n - 1) < x) return n - 2;
  const int32_t d = BisectPointIndex(0, n - 1, x);
  return d == n - 1 ? n - 2 : d;
}

double TMemoryTrace::InterpolateValue(double x) const {
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n == 0) return kNoData;
  const int32_t k = GetPointIndex(x);
  const int32_t k2 = k < n - 1 ? k + 1 : k;
  // Read as the trace reads its own values.
  const bool phase = Measurement && Measurement->TraceFormat == TMeasurement::FormatPhase;
  return TMeasurement::ValueBetween(x, GetStimulus(k), GetValue(k), GetStimulus(k2), GetValue(k2), phase);
}

TComplex TMemoryTrace::InterpolatePair(double x) const {
  if (Measurement && Measurement->ReadsScalarPair()) return TComplex{InterpolateValue(x), 0.0};
  const int32_t n = static_cast<int32_t>(DisplayData.size());
  if (n == 0) return kComplexNoData;
  const int32_t k = GetPointIndex(x);
  const int32_t k2 = k < n - 1 ? k + 1 : k;
  if (Measurement)
    return Measurement->ChartPairBetween(x, GetStimulus(k), GetValuePair(k), GetStimulus(k2), GetValuePair(k2));
  return TMeasurement::PairBetween(x, GetStimulus(k), GetValuePair(k), GetStimulus(k2), GetValuePair(k2));
}
