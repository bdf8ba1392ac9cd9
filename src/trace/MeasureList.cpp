/*
 * Keeps the traces of one channel view in order, picks the active one and carries trace changes on
 * to the channel. Adding, deleting and trimming change the child list, set the active index,
 * renumber the traces and then pass through AfterListChange, which brings layout, power flag and
 * source ports in line before the change event. Marker and function-domain coupling both spread
 * settings from the active trace. The phase cache at the end stands apart and serves repeated
 * phase reads of the same point.
 */
#include "trace/MeasureList.h"

#include <array>
#include <utility>
#include <vector>

#include "channel/Range.h"
#include "trace/MarkersUnit.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

TMeasureList::TMeasureList(ITraceRangeView* view, TFObject* owner) : TFContainer(owner), RangeView(view) {}

// An index outside the list falls back to the first trace, so index 5 of three traces gives trace
// 0. Null comes back for an empty list alone.
TMeasurement* TMeasureList::GetItem(int32_t index) const {
  if (Children.empty()) return nullptr;
  if (index < 0 || index >= Count()) index = 0;
  return static_cast<TMeasurement*>(Children[static_cast<size_t>(index)]);
}

TMultyRange* TMeasureList::GetRange() const { return TraceViewCalls::GetRange(RangeView); }

void TMeasureList::Renumber() {
  for (int32_t k = 0; k < Count(); ++k) static_cast<TMeasurement*>(Children[static_cast<size_t>(k)])->TraceIndex = k;
}

// The event goes last, so its receivers meet the coupled markers and the updated port flags.
// Deletions pass false for coupleMarkers.
void TMeasureList::AfterListChange(bool coupleMarkers) {
  TraceViewCalls::LayoutSubViews(RangeView);
  TraceViewCalls::RequestRepaint(RangeView);
  if (coupleMarkers) CoupleMarkers();
  if (TMultyRange* range = GetRange()) range->SetPowerMeasurement(HasPowerMeasurement());
  UpdateSourcePorts();
  TraceViewCalls::OnChange(RangeView, this);
}

void TMeasureList::AddMeasurement(int32_t measMode, int32_t rPort, int32_t sPort, int32_t traceFormat) {
  if (Count() >= MaxTraces) return;
  TMeasurement* added = TFObject::Create<TMeasurement>(this, measMode, rPort, sPort, traceFormat);
  ActiveMeasurement = Count() - 1;
  Renumber();
  // From the moment it exists the trace reads what the channel holds for
  // its parameter (no data where it holds none), never its zeroed buffers.
  // A trace of another quantity than an S-parameter was recalculated as
  // its mode was set.
  if (added->MeasMode == 0) added->Recalculate();
  AfterListChange(true);
}

void TMeasureList::AddNextMeasurement(int32_t portCount) {
  const int32_t p = portCount < 1 ? 1 : (portCount > 16 ? 16 : portCount);
  const int32_t n = Count();
  // Walks the receive port fastest. With two ports, traces 0 to 3 get the (receive, source) pairs
  // (0,0), (1,0), (0,1), (1,1), and trace 4 starts again at (0,0).
  AddMeasurement(0, n % p, (n / p) % p, 0);
}

void TMeasureList::DeleteActive() {
  if (Count() <= 1) return;
  TMeasurement* active = GetActive();
  // Read before Free, after which the trace may no longer be touched. Deleting trace 2 makes trace
  // 1 active; deleting trace 0 leaves index 0 active.
  const int32_t k = active->TraceIndex;
  active->Free();
  ActiveMeasurement = k > 0 ? k - 1 : 0;
  if (ActiveMeasurement >= Count()) ActiveMeasurement = Count() - 1;
  Renumber();
  AfterListChange(false);
}

// Frees from the back, so the remaining traces keep their numbers, and at least one trace stays.
// The loop ends because a freed trace leaves Children. With five traces and the last active,
// TrimTo(3) makes trace 2 active.
void TMeasureList::TrimTo(int32_t count) {
  const int32_t n = count < 1 ? 1 : count;
  if (Count() <= n) return;
  while (Count() > n) static_cast<TMeasurement*>(Children.back())->Free();
  if (ActiveMeasurement >= Count()) ActiveMeasurement = Count() - 1;
  Renumber();
  AfterListChange(false);
}

void TMeasureList::SetActive(int32_t index) {
  if (index == ActiveMeasurement) return;
  // The upper bound comes first, so an empty list, which gives -1 here, still ends at 0.
  if (index >= Count()) index = Count() - 1;
  if (index < 0) index = 0;
  ActiveMeasurement = index;
  TraceViewCalls::LayoutSubViews(RangeView);
  TraceViewCalls::RequestRepaint(RangeView);
  TraceViewCalls::OnChange(RangeView, this);
}

bool TMeasureList::HasPowerMeasurement() const {
  for (int32_t k = 0; k < Count(); ++k) {
    if (static_cast<const TMeasurement*>(Children[static_cast<size_t>(k)])->MeasMode == 3) return true;
  }
  return false;
}

void TMeasureList::UpdateSourcePorts() {
  TMultyRange* range = GetRange();
  if (!range || Children.empty()) return;
  std::array<bool, TMultyRange::MaxPorts> drive{};
  auto consider = [&](const TMeasurement* t) {
    if (t->SPort >= 0 && t->SPort < TMultyRange::MaxPorts) drive[static_cast<size_t>(t->SPort)] = true;
    const int32_t kind = TraceViewCalls::GetCalibrationKind(RangeView, t->RPort, t->SPort);
    // With these two calibration kinds the receive port must drive as well: a trace with RPort 1
    // and SPort 0 then flags ports 0 and 1, otherwise port 0 alone.
    if ((kind == 9 || kind == 10) && t->RPort >= 0 && t->RPort < TMultyRange::MaxPorts) {
      drive[static_cast<size_t>(t->RPort)] = true;
    }
  };
  if (TraceViewCalls::SubViewMaximized(RangeView) && TraceViewCalls::SweepMaximizedOnly(RangeView)) {
    consider(GetActive());
  } else {
    for (int32_t k = 0; k < Count(); ++k) consider(GetItem(k));
  }
  // A port the channel does not have keeps its (false) flag; only a flag
  // that really changed rebuilds the sweep.
  bool changed = false;
  for (int32_t p = 0; p < TMultyRange::MaxPorts; ++p) {
    const bool before = range->GetSourceEnabled(p);
    if (drive[static_cast<size_t>(p)] == before) continue;
    range->SetSourceEnabled(p, drive[static_cast<size_t>(p)]);
    changed |= range->GetSourceEnabled(p) != before;
  }
  if (changed) TraceViewCalls::RebuildAfterRangeChange(RangeView);
}

void TMeasureList::SetMarkerCouple(bool on) {
  if (on == MarkerCouple) return;
  // Set before the call, since CoupleMarkers does nothing while the flag is off.
  MarkerCouple = on;
  CoupleMarkers();
  // Markers lined up across the traces need the coupling.
  if (!on && TraceViewCalls::MarkerAlign(RangeView) == 1) TraceViewCalls::SetMarkerAlign(RangeView, 2);
  TraceViewCalls::RequestRepaint(RangeView);
  TraceViewCalls::OnChange(RangeView, this);
}

void TMeasureList::CoupleMarkers() {
  // A marker moved by one of the copies below asks for the coupling again;
  // the passes under way give every list the same markers and places, so
  // the nested run is left out.
  if (!MarkerCouple || FCoupling || Children.empty()) return;
  TMeasurement* active = GetActive();
  if (!active || !active->MarkerList) return;
  FCoupling = true;
  try {
    TMarkerList& a = *active->MarkerList;
    // The active list is handed out, read back from each trace in turn, then handed out again, so
    // what the second pass changed in it reaches every trace. The active list also meets itself in
    // these loops.
    for (int32_t k = 0; k < Count(); ++k) GetItem(k)->MarkerList->CopyMarkersFrom(a);
    for (int32_t k = 0; k < Count(); ++k) a.CopyMarkersFrom(*GetItem(k)->MarkerList);
    for (int32_t k = 0; k < Count(); ++k) GetItem(k)->MarkerList->CopyMarkersFrom(a);
  } catch (...) {
    // Left set, the flag would block every later coupling.
    FCoupling = false;
    throw;
  }
  FCoupling = false;
}

void TMeasureList::DeleteCoupledMarker(const TMeasurement* source, int32_t n) {
  if (!MarkerCouple) return;
  // Deleting never adds or removes a trace; the walk is over a copy anyway.
  const std::vector<TFObject*> traces = Children;
  for (TFObject* c : traces) {
    auto* t = static_cast<TMeasurement*>(c);
    if (t != source && t->MarkerList) t->MarkerList->DeleteMarker(source, n);
  }
}

void TMeasureList::SetFunctionDomainCouple(bool on) {
  if (on == FunctionDomainCouple) return;
  FunctionDomainCouple = on;
  CoupleFunctionDomain();
}

void TMeasureList::CoupleFunctionDomain() {
  if (!FunctionDomainCouple) return;
  const TMeasurement* active = GetActive();
  if (!active) return;
  for (int32_t k = 0; k < Count(); ++k) GetItem(k)->CopyFunctionDomain(*active);
}

// Remembers the last two values of each point with their phases, so callers alternating between
// two values compute each phase once. After A, B, A the third call swaps A to the front, and a new
// value C then displaces B. The index i is not checked here.
double TMeasureList::PointPhase(size_t i, const TComplex& v) {
  using trace_math::SameBits;
  TPointPhases& p = PointPhases[i];
  if (SameBits(p.Recent.Value.re, v.re) && SameBits(p.Recent.Value.im, v.im)) return p.Recent.Arg;
  if (SameBits(p.Older.Value.re, v.re) && SameBits(p.Older.Value.im, v.im)) {
    std::swap(p.Recent, p.Older);
    return p.Recent.Arg;
  }
  p.Older = p.Recent;
  p.Recent.Value = v;
  p.Recent.Arg = CArg(v);
  return p.Recent.Arg;
}
