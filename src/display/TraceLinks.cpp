/*
 * Adapters join the window, the trace model and the calibration store, so that each side reaches
 * the other through an interface. TMeasureListView owns both a TRangeViewTraceLink and the
 * TMeasureList built on it: the window's calls go down into the list, and the traces' questions
 * come back up through the link. It also lends the channel's range a closure that reads written
 * values out of the traces. TCalibrView wraps a TCalibr held by value. The caller of a Make
 * function owns the adapter it gets.
 */
#include "display/TraceLinks.h"

#include <algorithm>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "channel/Range.h"
#include "core/DamagedFile.h"
#include "core/EAbort.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

int32_t TRangeViewTraceLink::Divisions() const { return V.Divisions; }
bool TRangeViewTraceLink::SubViewMaximized() const { return V.SubViewMaximized; }
bool TRangeViewTraceLink::SweepMaximizedOnly() const { return V.SweepMaximizedOnly; }
int32_t TRangeViewTraceLink::MarkerAlign() const { return V.MarkerAlign; }
bool TRangeViewTraceLink::EnableCableLoss() const { return V.EnableCableLoss; }
double TRangeViewTraceLink::VelocityFactor() const { return V.VelocityFactor; }
double TRangeViewTraceLink::Loss() const { return V.CableLoss; }
double TRangeViewTraceLink::Frequency() const { return V.CableLossFrequency; }
TMultyRange* TRangeViewTraceLink::GetRange() const { return V.GetRange(); }
// Without a calibration store the answer is 0, the same as TCalibrView::PairKind gives for a pair
// without a range.
int32_t TRangeViewTraceLink::GetCalibrationKind(int32_t first, int32_t second) const {
  IViewCalibration* c = V.GetCalibration();
  return c ? c->PairKind(first, second) : 0;
}
void TRangeViewTraceLink::OnChange(TFObject* sender) {
  if (V.OnChange) V.OnChange(sender);
}
void TRangeViewTraceLink::RequestRepaint() { V.RequestRepaint(); }
void TRangeViewTraceLink::LayoutSubViews() { V.LayoutSubViews(); }
void TRangeViewTraceLink::SetMarkerAlign(int32_t align) { V.SetMarkerAlign(align); }
void TRangeViewTraceLink::RebuildAfterRangeChange() { V.RebuildAfterRangeChange(); }
int32_t TRangeViewTraceLink::GetSubViewIndex(const TMeasurement* trace) const { return V.GetSubViewIndex(trace); }
// QRect::right() and bottom() name the last pixel inside, so 1 is added to put those edges
// outside: a graph at left 10 and 100 wide has right() 109 and gives 110. An index outside 0 to 15
// gives a default rectangle.
TTraceRect TRangeViewTraceLink::GetSubViewRect(int32_t index) const {
  if (index < 0 || index > 15) return {};
  const QRect r = V.GetSubView(index)->GraphRect;
  return TTraceRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

int32_t TRangeViewTraceLink::ArgumentDigits() const { return ViewProperties ? ViewProperties->ArgumentDigits : 8; }
int32_t TRangeViewTraceLink::ValueDigits() const { return ViewProperties ? ViewProperties->ValueDigits : 5; }

namespace {

// The end-of-data processing of a trace, once the trace model has it.
template <class T>
void TraceSweepDone(T& trace) {
  // Has to stay a template: the branch is dropped at compile time for a trace type without
  // SweepDone(), and the call then does nothing.
  if constexpr (requires(T& t) { t.SweepDone(); }) trace.SweepDone();
}

// The value a client wrote at a point of S-parameter (i, j) into a trace of
// the list: the active trace's where it measures the pair and holds one
// there, else the lowest-numbered such trace's.
bool WrittenValueOf(const TMeasureList& list, int32_t i, int32_t j, int32_t point, TComplex& value) {
  // The null test comes first, so a null active trace simply leads on to the search through the
  // list. Both ports must match before the trace is asked for a value.
  auto take = [&](const TMeasurement* t) {
    return t && t->RPort == i && t->SPort == j && t->GetWrittenValue(point, value);
  };
  if (take(list.GetActive())) return true;
  for (int32_t k = 0; k < list.Count(); ++k)
    if (take(list.GetItem(k))) return true;
  return false;
}

class TMeasureListView : public IViewTraceList {
 public:
  explicit TMeasureListView(TRangeView& view) : FLink(view) {
    // The list is given the link's address, so FLink must be constructed before the list and
    // outlive it. The destructor body frees the list while the member FLink still exists.
    FList = TFObject::Create<TMeasureList>(static_cast<ITraceRangeView*>(&FLink), static_cast<TFObject*>(nullptr));
    // What the traces hold written stands in for the channel's data in its
    // files.
    if (TMultyRange* range = view.GetRange())
      range->WrittenValue = [list = FList](int32_t i, int32_t j, int32_t point, TComplex& value) {
        return WrittenValueOf(*list, i, j, point, value);
      };
  }
  ~TMeasureListView() override {
    // The range's closure holds the bare list pointer, so it is cleared before the list is freed;
    // a later call would otherwise use a dangling pointer.
    if (TMultyRange* range = FLink.GetRange()) range->WrittenValue = nullptr;
    TFObject::FreeAndNil(FList);
  }

  int Count() const override { return FList->Count(); }
  TMeasurement* Item(int i) const override { return FList->GetItem(i); }
  int IndexOf(const TMeasurement* t) const override {
    for (int i = 0; i < FList->Count(); ++i)
      if (FList->GetItem(i) == t) return i;
    return -1;
  }
  int ActiveIndex() const override { return FList->ActiveMeasurement; }
  void SetActive(int i) override { FList->SetActive(i); }
  int TraceDisplay(int i) const override { return At(i) ? At(i)->TraceDisplay : 0; }
  int RPort(int i) const override { return At(i) ? At(i)->RPort : 0; }
  int SPort(int i) const override { return At(i) ? At(i)->SPort : 0; }
  bool MarkerCouple() const override { return FList->MarkerCouple; }
  void AddMeasurement(int mode, int r, int s, int format) override { FList->AddMeasurement(mode, r, s, format); }
  void UpdateRange(int i) override {
    if (auto* t = At(i)) t->UpdateRange();
  }
  void UpdatePoint(int i) override {
    if (auto* t = At(i)) t->UpdatePoint();
  }
  void SweepDone(int i) override {
    if (auto* t = At(i)) TraceSweepDone(*t);
  }
  void UpdateMarkers(int i) override {
    // A trace without a marker list is skipped, like an index out of range.
    if (auto* t = At(i); t && t->MarkerList) t->MarkerList->Update();
  }
  void Recalculate(int i) override {
    if (auto* t = At(i)) t->Recalculate();
  }
  void UpdateSourcePorts() override { FList->UpdateSourcePorts(); }

  TMeasureList* List() const { return FList; }

 private:
  // Turns an index out of range into null, so that a -1 from IndexOf makes the per-trace calls do
  // nothing and the display and port getters return 0. Item does not go through this check.
  TMeasurement* At(int i) const { return i >= 0 && i < FList->Count() ? FList->GetItem(i) : nullptr; }
  TRangeViewTraceLink FLink;
  TMeasureList* FList = nullptr;
};

class TCalibrView : public IViewCalibration {
 public:
  TCalibr* Calibr() override { return &FCalibr; }
  // An empty handler clears the event instead of being wrapped: the wrapper itself would count as
  // set, and calling the empty function inside it would throw.
  void SetOnChange(std::function<void()> handler) override {
    if (handler) {
      FCalibr.OnChange = [h = std::move(handler)](TCalibr*) { h(); };
    } else {
      FCalibr.OnChange = nullptr;
    }
  }
  void ClearPair(int i, int j) override { FCalibr.ClearPair(i, j); }
  // On false, mhz keeps its old contents; on true it is resized to the pair's point count and
  // overwritten, so it may end up empty.
  bool PairFrequencies(int r, int s, std::vector<double>& mhz) const override {
    TCalRange* c = FCalibr.GetCalRange(r, s);
    if (!c) return false;
    mhz.resize(static_cast<size_t>(c->Count()));
    for (int k = 0; k < c->Count(); ++k) mhz[static_cast<size_t>(k)] = c->Points[static_cast<size_t>(k)].Frequency;
    return true;
  }
  int PairKind(int r, int s) const override {
    TCalRange* c = FCalibr.GetCalRange(r, s);
    return c ? c->CalKind : 0;
  }
  bool SaveToFile(const std::string& f) override { return FCalibr.SaveToFile(f).Saved; }
  // A damaged file leaves through OVRA_ABORT, so it is kept apart from the plain false of a file
  // that is absent, has an invalid header or yields no accepted pair.
  bool LoadFromFile(const std::string& f) override {
    const TCalLoadResult r = FCalibr.LoadFromFile(f);
    if (r.Damaged) OVRA_ABORT(DamagedFileMessage("calibration file", f), 200);
    // A file without a calibration (no blocks, or only pairs of kind 0)
    // recalls nothing: not a success.
    return r.Found && r.HeaderValid && !r.NoCalibration && r.Accepted > 0;
  }

 private:
  TCalibr FCalibr;
};

}  // namespace

std::unique_ptr<IViewTraceList> MakeMeasureListView(TRangeView& view) {
  return std::make_unique<TMeasureListView>(view);
}

std::unique_ptr<IViewCalibration> MakeCalibrView() { return std::make_unique<TCalibrView>(); }

// The cast tests the real type of the view, so another implementation of the interface gives null.
// The list itself stays owned by the view.
TMeasureList* GetMeasureList(const IViewTraceList& list) {
  auto* v = dynamic_cast<const TMeasureListView*>(&list);
  return v ? v->List() : nullptr;
}
