#pragma once
// One graph area of a channel window: the traces drawn into it (in trace
// list order), the area's current trace, and the rectangles the graph frame
// computes for it at every paint.
#include <QRect>

#include <vector>

class TRangeView;
class TMeasurement;

using TSubMeasList = std::vector<TMeasurement*>;

class TSubView {
 public:
  explicit TSubView(TRangeView* view) : View(view) {}

  int GetTraceCount() const { return static_cast<int>(Traces.size()); }
  // The trace at position i (no range check).
  TMeasurement* GetTrace(int i) const { return Traces[static_cast<size_t>(i)]; }
  // ActiveIndex, first reset to 0 when it is not below the trace count.
  int GetActiveIndex();
  // Selects the trace of that number when the area holds it.
  void SelectTraceNumber(int number);
  // The n-th shown trace (TraceDisplay not 3); the first trace when there
  // is no such trace; null for an empty area.
  TMeasurement* GetVisibleTrace(int n) const;
  // Shown traces before the entry of the same number; all shown traces
  // when the area does not hold it.
  int GetVisiblePosition(const TMeasurement* trace) const;

  TSubMeasList Traces;
  TRangeView* View;
  int ActiveIndex = 0;
  QRect AreaRect;
  QRect GraphRect;
  QRect LabelRect;

 private:
  int Number(const TMeasurement* t) const;
  bool Shown(const TMeasurement* t) const;
};
