/*
 * Converts between positions in an area's own trace vector and trace numbers in the window's list;
 * a trace that the window's list does not hold counts as not shown.
 */
#include "display/SubView.h"

#include "display/RangeViewFrame.h"

int TSubView::Number(const TMeasurement* t) const { return View->Traces().IndexOf(t); }

bool TSubView::Shown(const TMeasurement* t) const {
  const int n = Number(t);
  return n >= 0 && View->Traces().TraceDisplay(n) != 3;
}

int TSubView::GetActiveIndex() {
  if (ActiveIndex >= GetTraceCount() || ActiveIndex < 0) ActiveIndex = 0;
  return ActiveIndex;
}

void TSubView::SelectTraceNumber(int number) {
  for (int i = 0; i < GetTraceCount(); ++i)
    if (Number(Traces[static_cast<size_t>(i)]) == number) {
      ActiveIndex = i;
      return;
    }
}

// k advances on shown traces only: with display codes 0, 3, 1, n = 1 skips the second trace and
// returns the third.
TMeasurement* TSubView::GetVisibleTrace(int n) const {
  int k = 0;
  for (TMeasurement* t : Traces)
    if (Shown(t) && k++ == n) return t;
  return Traces.empty() ? nullptr : Traces.front();
}

int TSubView::GetVisiblePosition(const TMeasurement* trace) const {
  const int number = Number(trace);
  int shown = 0;
  for (TMeasurement* t : Traces) {
    if (number >= 0 && Number(t) == number) return shown;
    shown += Shown(t);
  }
  return shown;
}
