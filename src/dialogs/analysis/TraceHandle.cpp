/*
 * Finds the active channel and trace, and keeps a trace reference that can be tested after the
 * trace is gone. Both the constructors and Get() go through Lists(), which searches the window's
 * current trace list.
 */
#include "dialogs/analysis/TraceHandle.h"

#include "app/MainForm.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

namespace {

// Compares addresses only and never reads through the trace pointer, so it may be asked about a
// trace already freed.
bool Lists(const TRangeView* view, const TMeasurement* trace) {
  const TMeasureList* list = view ? GetMeasureList(view->Traces()) : nullptr;
  if (!list || !trace) return false;
  for (const TFObject* child : list->Children)
    if (child == trace) return true;
  return false;
}

}  // namespace

TRangeView* ActiveChannel() { return MainFrm ? MainFrm->GetActiveRangeView() : nullptr; }
TMeasureList* ActiveTraceList() { return MainFrm ? MainFrm->GetActiveMeasureList() : nullptr; }
TMeasurement* ActiveTrace() {
  TMeasureList* list = ActiveTraceList();
  return list && list->Count() > 0 ? list->GetActive() : nullptr;
}

TTraceHandle::TTraceHandle(TMeasurement* trace) {
  if (!trace || !MainFrm) return;
  for (int i = 0; i < 16; ++i) {
    TRangeView* view = MainFrm->GetRangeView(i);
    if (Lists(view, trace)) {
      *this = TTraceHandle(view, trace);
      return;
    }
  }
}

TTraceHandle::TTraceHandle(TRangeView* view, TMeasurement* trace) {
  // A trace the window does not list leaves the handle empty, and its serial is not read.
  if (!Lists(view, trace)) return;
  FView = view;
  FTrace = trace;
  FSerial = trace->Serial;
}

TRangeView* TTraceHandle::View() const { return static_cast<TRangeView*>(FView.data()); }

TMeasurement* TTraceHandle::Get() const {
  // The serial is read only from a trace the window lists, so never from
  // freed memory.
  if (!FTrace || !Lists(View(), FTrace)) return nullptr;
  // An equal address with another serial means a newer trace, which answers null.
  return FTrace->Serial == FSerial ? FTrace : nullptr;
}
