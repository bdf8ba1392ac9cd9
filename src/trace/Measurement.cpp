// The trace record, its construction, the remote units and the processing
// chain from the channel's data to AcquiredData and ProcessedData.
#include "trace/Measurement.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <numbers>

#include "channel/ChannelServices.h"
#include "channel/MemoRange.h"
#include "channel/Range.h"
#include "core/EAbort.h"
#include "core/LanguageDM.h"
#include "trace/FormatList.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/MemoryList.h"
#include "trace/TraceMath.h"

using trace_math::SameValue;

uint64_t TMeasurement::NextSerial() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

TMeasurement::TMeasurement(TMeasureList* owner, int32_t measMode, int32_t rPort, int32_t sPort,
                           int32_t traceFormat)
    : TFContainer(owner), RPort(rPort), SPort(sPort), TraceFormat(traceFormat) {
  // The owned objects, each joining this container in turn.
  LimitLine = TFObject::Create<TLimitLine>(this);
  RippleLine = TFObject::Create<TRippleLine>(this);
  MarkerList = TFObject::Create<TMarkerList>(this);
  FormatList = TFObject::Create<TFormatList>(this);
  MemoryList = TFObject::Create<TMemoryList>(this);

  FList = owner;
  RangeView = owner ? owner->RangeView : nullptr;
  Range = TraceViewCalls::GetRange(RangeView);

  // The buffers at the channel's point count, all 0 + 0j; no recalculation.
  const size_t n = static_cast<size_t>(PointCount());
  for (TComplexBuffer* b : {&AcquiredData, &ProcessedData, &FormattedData, &DisplayData, &HoldData}) {
    b->assign(n, ComplexZero);
  }

  // The time-domain windows keep their defaults (plus and minus 10 ns) even
  // where the channel's time axis is narrower: only a change of the grid
  // (UpdateRange) brings them into it.

  // Applied last: a mode other than 0 recalculates, sets the channel's
  // power flag (not yet counting this trace) and fires the change event.
  SetMeasMode(measMode);
}

TMeasurement::~TMeasurement() = default;

TMeasureList* TMeasurement::GetList() const { return dynamic_cast<TMeasureList*>(Owner); }

int32_t TMeasurement::PointCount() const { return Range ? Range->Count() : 0; }

double TMeasurement::PointFrequency(int32_t i) const {
  if (!Range || i < 0 || static_cast<size_t>(i) >= Range->Points.Count()) return 0.0;
  return Range->Points[static_cast<size_t>(i)].Frequency;
}

void TMeasurement::Changed() { TraceViewCalls::OnChange(RangeView, this); }

// --- Remote units ----------------------------------------------------------

double TMeasurement::StimulusToRemote(double x) const {
  if (!ShowsTimeAxis()) return x * 1e6;
  return MetricSystem == 0 ? x * 1e-9 : x;
}

double TMeasurement::StimulusFromRemote(double x) const {
  if (!ShowsTimeAxis()) return x * 1e-6;
  return MetricSystem == 0 ? x * 1e9 : x;
}

double TMeasurement::TimeToRemote(double x) const { return MetricSystem == 0 ? x * 1e-9 : x; }
double TMeasurement::TimeFromRemote(double x) const { return MetricSystem == 0 ? x * 1e9 : x; }
double TMeasurement::ValueToRemote(double x) const { return TraceFormat == FormatGroupDelay ? x * 1e-9 : x; }
double TMeasurement::ValueFromRemote(double x) const { return TraceFormat == FormatGroupDelay ? x * 1e9 : x; }

// --- Settings --------------------------------------------------------------

void TMeasurement::SetMeasMode(int32_t mode) {
  if (mode < 0 || mode > 3 || mode == MeasMode) return;
  MeasMode = mode;
  ForgetWrittenData();  // written for the quantity measured before
  Recalculate();
  if (Range) {
    const TMeasureList* list = GetList();
    Range->SetPowerMeasurement(list && list->HasPowerMeasurement());
  }
  Changed();
}

// --- Processing chain ------------------------------------------------------

void TMeasurement::FitTimeWindows() {
  const bool noTimeDomain = !Range || Range->SweepMode != 0 || MeasMode != 0 || Range->FOMState ||
                            SameValue(Range->GetSpan(), 0.0);
  if (noTimeDomain) {
    const bool axisChanges = EnableTransform;
    EnableTransform = false;
    EnableGating = false;
    if (axisChanges) FollowAxis();
    return;
  }
  // std::fmax / fmin would replace a NaN field; a NaN field stays.
  const double minTime = GetMinTime();
  const double maxTime = GetMaxTime();
  if (TransformStart < minTime) TransformStart = minTime;
  if (TransformStop > maxTime) TransformStop = maxTime;
  if (GatingStart < minTime) GatingStart = minTime;
  if (GatingStop > maxTime) GatingStop = maxTime;
}

void TMeasurement::UpdateRange() {
  FitTimeWindows();
  const size_t n = static_cast<size_t>(PointCount());
  for (TComplexBuffer* b : {&AcquiredData, &ProcessedData, &FormattedData, &DisplayData, &HoldData}) {
    b->resize(n, ComplexZero);
    b->shrink_to_fit();
  }
  // Values written for the old grid stand at no point of the new one.
  ForgetWrittenData();
  RestartHold = true;
  Recalculate();
}

// --- Written data ----------------------------------------------------------

TMeasurement::TTimeDomainKey TMeasurement::TimeDomainKey() const {
  TTimeDomainKey k;
  k.Transform = ShowsTimeAxis();
  k.Gating = EnableGating;
  k.TransformStart = TransformStart;
  k.TransformStop = TransformStop;
  k.Beta = Beta;
  k.GatingStart = GatingStart;
  k.GatingStop = GatingStop;
  k.ResponseType = ResponseType;
  k.GatingType = GatingType;
  k.GatingShape = GatingShape;
  return k;
}

void TMeasurement::ForgetWrittenData() {
  FWritten.clear();
  FWrittenCount = 0;
  FWrittenTimeDomain.clear();
}

bool TMeasurement::GetWrittenValue(int32_t i, TComplex& value) const {
  if (MeasMode != 0 || FWrittenCount == 0 || !IsWrittenPoint(i) || static_cast<size_t>(i) >= AcquiredData.size())
    return false;
  value = AcquiredData[static_cast<size_t>(i)];
  return true;
}

void TMeasurement::PointMeasured(int32_t i) {
  // The time-domain values stand for the transform of every point: a new
  // measurement of any point replaces them at the sweep's end.
  FWrittenTimeDomain.clear();
  if (FWrittenCount > 0 && IsWrittenPoint(i)) {
    FWritten[static_cast<size_t>(i)] = 0;
    if (--FWrittenCount == 0) FWritten.clear();
  }
}

void TMeasurement::Recalculate() {
  FollowAxis();  // the axis or its unit may have changed (the velocity factor)
  // The point count is read at every step: a nested recalculation (data
  // math falling back to none) may run inside this loop.
  // Without transform and gate the acquisition's common case also writes
  // ProcessedData, the copy TransformAndGate would make.
  if (!AcquireAll() || TimeDomainOn()) TransformAndGate();
  CableLoss = 0.0;
  if (ShowsTimeAxis() && TraceViewCalls::EnableCableLoss(RangeView)) CableLoss = GetCableLoss();
  FormatAndSmoothAll(ProcessedData);
  ResetHold();
  if (MemoryList) {
    for (int32_t k = 0; k < MemoryList->Count(); ++k) MemoryList->GetItem(k)->Recalculate();
  }
  MarkerList->Update();
  TestLimitAndRipple(*this);
  TraceViewCalls::RequestRepaint(RangeView);
}

void TMeasurement::AcquirePoint(int32_t i) { Acquire(i); }

const TComplex& TMeasurement::OffsetFactor() {
  if (!(PhaseOffset == FOffsetDegrees)) {
    const double phi = PhaseOffset * std::numbers::pi / 180.0;
    FOffsetFactor = TComplex{std::cos(phi), std::sin(phi)};
    FOffsetDegrees = PhaseOffset;
  }
  return FOffsetFactor;
}

namespace {

// Point i's acquired value combined with the active memory's by DataMath.
inline TComplex CombineWithMemory(const TComplex& v, const TComplex& m, int32_t code) {
  switch (code) {
    case 0:
      return trace_math::QuotientOrInfinity(v, m);
    case 1:
      return v * m;
    case 2:
      return v - m;
    case 3:
      return v + m;
    default:
      return v;
  }
}

}  // namespace

bool TMeasurement::AcquireAll() {
  const int32_t n = PointCount();
  // Data math with a matching memory: the match cannot change while the
  // points are acquired, so it is tested once (it guarantees the memory's
  // point count).
  const TComplex* math = DataMath >= 0 && DataMath <= 3 && MemoryList->Count() > 0 && HasMatchingMemory()
                             ? MemoryList->GetActive()->AcquiredData.data()
                             : nullptr;
  const TSDataRange* path = Range && RPort >= 0 && RPort < TMultyRange::MaxPorts && SPort >= 0 &&
                                    SPort < TMultyRange::MaxPorts
                                ? Range->SData[static_cast<size_t>(RPort)][static_cast<size_t>(SPort)].get()
                                : nullptr;
  // Points a client wrote keep their values: the point by point road
  // leaves them out.
  const bool common = MeasMode == 0 && path && path->Count() >= n && AcquiredData.size() >= static_cast<size_t>(n) &&
                      (DataMath == 4 || math) && !ChannelServiceCalls::RFOff() && FWrittenCount == 0;
  if (!common) {
    for (int32_t i = 0; i < PointCount(); ++i) AcquirePoint(i);
    return false;
  }
  TComplex* copy = !TimeDomainOn() && ProcessedData.size() >= static_cast<size_t>(n)
                       ? ProcessedData.data()
                       : nullptr;
  const bool offset = std::fabs(PhaseOffset) > 1e-12;
  const TComplex rotation = offset ? OffsetFactor() : ComplexOne;
  const bool delay = std::fabs(ElectricalDelay) > 1e-15;
  const TSDataPoint* data = path->Points.Data();
  const TParamPoint* grid = Range->Points.Data();
  const TComplex* r = delay ? DelayPhasors(grid, n) : nullptr;
  TComplex* out = AcquiredData.data();
  // "D/M" divides a block of acquired values at a time on vector registers
  // (the same quotients as CombineWithMemory); the other codes combine
  // point by point.
  const bool divide = math && DataMath == 0;
  constexpr int32_t kBlock = 512;
  for (int32_t b = 0; b < n; b += kBlock) {
    const int32_t end = std::min(n, b + kBlock);
    for (int32_t i = b; i < end; ++i) {
      TComplex v = data[i].Corrected;
      if (offset) v *= rotation;
      if (r) v *= r[i];
      if (math && !divide) v = CombineWithMemory(v, math[i], DataMath);
      trace_math::Store(out[i], v);
    }
    if (divide) trace_math::DivideOrInfinity(out + b, math + b, end - b);
    if (copy) std::copy(out + b, out + end, copy + b);
  }
  return copy != nullptr;
}

const TComplex* TMeasurement::DelayPhasors(const TParamPoint* grid, int32_t n) {
  const size_t count = static_cast<size_t>(n);
  bool same = FDelaySeconds == ElectricalDelay && FDelayPhasors.size() == count && FDelayFrequencies.size() == count;
  if (same) {
    // Every frequency compared, without an exit per point (the usual
    // answer is "all the same").
    bool differ = false;
    for (size_t i = 0; i < count; ++i) differ |= FDelayFrequencies[i] != grid[i].Frequency;
    same = !differ;
  }
  if (same) return FDelayPhasors.data();
  FDelaySeconds = ElectricalDelay;
  FDelayPhasors.resize(count);
  FDelayFrequencies.resize(count);
  // The rotations in blocks: phases, then their cosines and sines in a loop
  // the compiler runs on vector registers.
  constexpr int32_t kBlock = 256;
  double u[kBlock], c[kBlock], s[kBlock];
  const double tau = ElectricalDelay;
  for (int32_t b = 0; b < n; b += kBlock) {
    const int32_t m = std::min(kBlock, n - b);
    for (int32_t k = 0; k < m; ++k) {
      FDelayFrequencies[static_cast<size_t>(b + k)] = grid[b + k].Frequency;
      u[k] = grid[b + k].Frequency * 1e6 * tau;
    }
    trace_math::UnitPhasors(u, c, s, m);
    for (int32_t k = 0; k < m; ++k) FDelayPhasors[static_cast<size_t>(b + k)] = TComplex{c[k], s[k]};
  }
  return FDelayPhasors.data();
}

TComplex TMeasurement::Acquire(int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= AcquiredData.size() || !Range) return ComplexZero;
  // A written value stands until the point is measured again.
  if (FWrittenCount > 0 && IsWrittenPoint(i)) return AcquiredData[static_cast<size_t>(i)];
  TComplex v;
  switch (MeasMode) {
    case 1:
      v = Range->GetReceiverData(RPort, SPort, i);
      break;
    case 2:
      v = Range->GetReferenceData(SPort, i);
      break;
    case 3:
      v = TComplex{std::pow(10.0, Range->GetMeasuredPower(SPort, i) * 0.1), 0.0};
      break;
    default:  // 0, and a code no setter produces: the S-parameter
      if (ChannelServiceCalls::RFOff()) {
        v = Range->GetReceiverData(RPort, SPort, i);
      } else {
        // GetCorrectedData, read in place: this runs for every point of
        // every trace during a sweep.
        const TSDataRange* path = RPort >= 0 && RPort < TMultyRange::MaxPorts && SPort >= 0 &&
                                          SPort < TMultyRange::MaxPorts
                                      ? Range->SData[static_cast<size_t>(RPort)][static_cast<size_t>(SPort)].get()
                                      : nullptr;
        if (path && i < Range->Count() && i < path->Count()) {
          v = path->Points[static_cast<size_t>(i)].Corrected;
        } else {
          v = Range->GetCorrectedData(RPort, SPort, i);  // the channel's answer for a missing point
        }
      }
      break;
  }
  if (std::fabs(PhaseOffset) > 1e-12) v *= OffsetFactor();
  if (std::fabs(ElectricalDelay) > 1e-15) {
    // e^(j 2 pi f tau), the phase counted in turns.
    TComplex r;
    trace_math::UnitPhasor(PointFrequency(i) * 1e6 * ElectricalDelay, r.re, r.im);
    v *= r;
  }
  if (MemoryList->Count() == 0 || !HasMatchingMemory()) {
    if (DataMath != 4) {
      SetDataMath(4);  // falls back to none: recalculates (nested) and notifies
      if (static_cast<size_t>(i) >= AcquiredData.size()) return v;
    }
  } else if (DataMath != 4) {
    const TComplexBuffer& m = MemoryList->GetActive()->AcquiredData;
    if (static_cast<size_t>(i) < m.size()) v = CombineWithMemory(v, m[static_cast<size_t>(i)], DataMath);
  }
  trace_math::Store(AcquiredData[static_cast<size_t>(i)], v);
  return v;
}

void TMeasurement::TransformAndGate() {
  // Time-domain values a client wrote stand for the transform while the
  // settings they were written under hold.
  if (!FWrittenTimeDomain.empty()) {
    if (TimeDomainOn() && FWrittenTimeDomainKey == TimeDomainKey() &&
        FWrittenTimeDomain.size() == ProcessedData.size()) {
      std::copy(FWrittenTimeDomain.begin(), FWrittenTimeDomain.end(), ProcessedData.begin());
      return;
    }
    FWrittenTimeDomain.clear();
  }
  // A group delay is taken from the frequency data: the transform does not
  // apply to it (the gate does).
  const bool transform = ShowsTimeAxis();
  if (EnableGating && transform) {
    ApplyGating(AcquiredData, ProcessedData);
    ApplyTransform(ProcessedData, ProcessedData);
  } else if (transform) {
    ApplyTransform(AcquiredData, ProcessedData);
  } else if (EnableGating) {
    ApplyGating(AcquiredData, ProcessedData);
  } else {
    const size_t n = std::min({static_cast<size_t>(PointCount()), AcquiredData.size(), ProcessedData.size()});
    for (size_t i = 0; i < n; ++i) ProcessedData[i] = AcquiredData[i];
  }
}

void TMeasurement::UpdatePoint() {
  // The progress of the trace's S-parameter (none for a pair the channel
  // does not have: GetLastUpdatedPoint answers -1 there).
  if (!Range || RPort < 0 || RPort >= TMultyRange::MaxPorts || SPort < 0 || SPort >= TMultyRange::MaxPorts) return;
  const TSDataRange* path = Range->SData[static_cast<size_t>(RPort)][static_cast<size_t>(SPort)].get();
  if (!path || path->LastUpdatedPoint == -1) return;
  const int32_t i = path->MeasuredCount;
  const size_t size = FormattedData.size();
  const int32_t n = static_cast<int32_t>(size);
  if (i < 0 || i >= n || AcquiredData.size() != size || ProcessedData.size() != size ||
      DisplayData.size() != size) {
    return;  // outside the grid, or buffers not (yet) sized to it
  }
  // The measurement replaces what a client wrote there.
  if (FWrittenCount > 0 || !FWrittenTimeDomain.empty()) PointMeasured(i);
  // A sweep writes every buffer of every trace one point further each call:
  // with sixteen traces those are more streams than the processor follows
  // by itself, so the lines a few points ahead are asked for now, once per
  // four points (a line's worth; a hint, no value depends on it).
  if ((i & 3) == 0) {
    constexpr int32_t kAhead = 16;
    const int32_t ahead = Range->SweepReverse ? i - kAhead : i + kAhead;
    if (ahead >= 0 && ahead < n) {
      const size_t a = static_cast<size_t>(ahead);
      __builtin_prefetch(&AcquiredData[a], 1);
      __builtin_prefetch(&ProcessedData[a], 1);
      __builtin_prefetch(&FormattedData[a], 1);
      __builtin_prefetch(&DisplayData[a], 1);
      if (HoldType != 0 && a < HoldData.size()) __builtin_prefetch(&HoldData[a], 1);
    }
  }
  TComplex v;
  if (MeasMode == 0 && MemoryList->Count() == 0 && DataMath == 4 && i < path->Count() && i < Range->Count() &&
      !ChannelServiceCalls::RFOff()) {
    // Acquire's common case (corrected S-parameter, no data math) in place;
    // another trace of the same parameter may have computed it just before.
    const TComplex source = path->Points[static_cast<size_t>(i)].Corrected;
    const double f = Range->Points[static_cast<size_t>(i)].Frequency;
    TMeasureList::TAcquiredPoint* shared =
        FList ? &FList->AcquiredPoints[static_cast<size_t>((RPort + 4 * SPort) & 7)] : nullptr;
    using trace_math::SameBits;
    if (shared && shared->Path == path && shared->Index == i && SameBits(shared->Source.re, source.re) &&
        SameBits(shared->Source.im, source.im) && SameBits(shared->Offset, PhaseOffset) &&
        SameBits(shared->Delay, ElectricalDelay) && SameBits(shared->Frequency, f)) {
      v = shared->Value;
    } else {
      v = source;
      if (std::fabs(PhaseOffset) > 1e-12) v *= OffsetFactor();
      if (std::fabs(ElectricalDelay) > 1e-15) {
        TComplex r;
        TMeasureList::TDelayPhasor* kept = FList ? &FList->DelayPhasor : nullptr;
        if (kept && SameBits(kept->Delay, ElectricalDelay) && SameBits(kept->Frequency, f)) {
          r = kept->Value;
        } else {
          trace_math::UnitPhasor(f * 1e6 * ElectricalDelay, r.re, r.im);
          if (kept) *kept = {ElectricalDelay, f, r};
        }
        v *= r;
      }
      if (shared) *shared = {path, i, source, PhaseOffset, ElectricalDelay, f, v};
    }
    trace_math::Store(AcquiredData[static_cast<size_t>(i)], v);
  } else {
    v = Acquire(i);
    // Acquiring may have recalculated the trace (data math falling back).
    if (ProcessedData.size() != size || FormattedData.size() != size || DisplayData.size() != size) return;
  }
  if (TimeDomainOn()) return;  // the time domain runs at the sweep's end
  // The conversion works on a copy, so AcquiredData keeps the acquired value.
  trace_math::Store(ProcessedData[static_cast<size_t>(i)], v);
  FormatPoint(static_cast<size_t>(i), ProcessedData);
  DisplayChanged();
  if (!Smoothing) {
    trace_math::Store(DisplayData[static_cast<size_t>(i)], FormattedData[static_cast<size_t>(i)]);
    if (HoldType != 0) HoldPoint(i, DisplayData);
  } else {
    SmoothAndHoldAt(i, DisplayData);
  }
  // Formatting a point can change its neighbour (group delay).
  if (Range->SweepReverse) {
    if (i < n - 1) SmoothAndHoldAt(i + 1, DisplayData);
  } else if (i == 1) {
    SmoothAndHoldAt(0, DisplayData);
  }
}

bool TMeasurement::SweepMatches(const TMemoRange& memory, const TMultyRange& channel) {
  if (memory.SweepMode != channel.SweepMode) return false;
  switch (channel.SweepMode) {
    case 0:
    case 1:
      return memory.NPoints == channel.NPoints && SameValue(memory.MinFrequency, channel.MinFrequency) &&
             SameValue(memory.MaxFrequency, channel.MaxFrequency);
    case 4: {
      if (memory.Segments.Count() != channel.Segments.Count()) return false;
      for (size_t k = 0; k < channel.Segments.Count(); ++k) {
        const TSegment& a = memory.Segments[k];
        const TSegment& b = channel.Segments[k];
        if (!SameValue(a.Start, b.Start) || !SameValue(a.Stop, b.Stop) || a.Points != b.Points) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

bool TMeasurement::HasMatchingMemory() const {
  if (!MemoryList || MemoryList->Count() == 0 || !Range) return false;
  if (MemoryList->ActiveMemory < 0 || MemoryList->ActiveMemory >= MemoryList->Count()) return false;
  const TMemoryTrace* memory = MemoryList->GetActive();
  if (!memory->IsValid() || !memory->GetRange()) return false;
  // A memory loaded from a state holds as many points as its records, which
  // need not be its grid's point count: it must hold one per channel point.
  if (memory->PointCount() != PointCount()) return false;
  return SweepMatches(*memory->GetRange(), *Range);
}

int32_t TMeasurement::GetDataMath() const { return HasMatchingMemory() ? DataMath : 4; }

std::string TMeasurement::SetDataMath(int32_t code) {
  std::string refusal;
  if (!HasMatchingMemory()) {
    if (code != 4)
      refusal = MemoryList && MemoryList->Count() > 0
                    ? "the trace's memory is of another sweep; data math needs a memory of this one"
                    : "the trace has no memory; data math computes with one";
    code = 4;
  }
  if (code == DataMath) return refusal;
  DataMath = code;
  Recalculate();
  Changed();
  return refusal;
}

namespace {
constexpr const char* kDataMathMnemonics[] = {"DIV", "MULT", "SUBT", "ADD", "NORM"};
constexpr const char* kDataMathNames[] = {"D/M", "D*M", "D-M", "D+M"};
}  // namespace

int32_t TMeasurement::DataMathFromMnemonic(const std::string& text) {
  static constexpr struct {
    const char* Mnemonic;
    int32_t Code;
  } kOrder[] = {{"NORM", 4}, {"DIV", 0}, {"MULT", 1}, {"SUBT", 2}, {"ADD", 3}};
  for (const auto& m : kOrder)
    if (trace_math::StartsWithNoCase(text, m.Mnemonic)) return m.Code;
  return -1;
}

std::string TMeasurement::SetDataMathMnemonic(const std::string& text) {
  const int32_t code = DataMathFromMnemonic(text);
  if (code < 0) OVRA_ABORT("Invalid data math specifier", 210);
  return SetDataMath(code);
}

// The math in force: none while the trace has no memory of its sweep, as
// GetDataMath.
std::string TMeasurement::GetDataMathMnemonic() const {
  const int32_t code = GetDataMath();
  return code >= 0 && code <= 4 ? kDataMathMnemonics[code] : "";
}

std::string TMeasurement::GetDataMathName() const {
  return DataMath >= 0 && DataMath <= 3 ? TLangModule::Translate(kDataMathNames[DataMath]) : std::string();
}
