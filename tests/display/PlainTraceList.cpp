/*
 * Holds trace entries and the active index for a channel window. Adding, deleting or activating a
 * trace changes the list first, then has the owner lay out, repaint and fire its change event, so
 * listeners find the new state.
 */
#include "display/PlainTraceList.h"

#include <algorithm>

#include "display/RangeViewFrame.h"

TMeasurement* TPlainTraceList::Item(int i) const {
  if (FItems.empty()) return nullptr;
  // Unlike Entry, which takes the nearest end: of three traces, index 5 gives the first here, the
  // last there.
  if (i < 0 || i >= Count()) i = 0;
  // The entry stands for the trace; only its identity is used.
  return reinterpret_cast<TMeasurement*>(FItems[static_cast<size_t>(i)].get());
}

int TPlainTraceList::IndexOf(const TMeasurement* trace) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (reinterpret_cast<const TMeasurement*>(FItems[i].get()) == trace) return static_cast<int>(i);
  return -1;
}

// Needs at least one trace; on an empty list index 0 has no entry.
TPlainTraceList::TEntry& TPlainTraceList::Entry(int i) {
  return *FItems[static_cast<size_t>(std::clamp(i, 0, std::max(0, Count() - 1)))];
}
const TPlainTraceList::TEntry& TPlainTraceList::Entry(int i) const {
  return *FItems[static_cast<size_t>(std::clamp(i, 0, std::max(0, Count() - 1)))];
}

void TPlainTraceList::SetActive(int i) {
  if (i == FActive) return;
  FActive = std::clamp(i, 0, std::max(0, Count() - 1));
  FOwner.LayoutSubViews();
  FOwner.RequestRepaint();
  FOwner.FireChange();
}

void TPlainTraceList::AddMeasurement(int measureMode, int rPort, int sPort, int format) {
  if (Count() >= 16) return;
  auto e = std::make_unique<TEntry>();
  e->MeasureMode = measureMode;
  e->RPort = std::clamp(rPort, 0, 15);
  e->SPort = std::clamp(sPort, 0, 15);
  e->Format = format;
  // Entries stay put when the vector grows, so pointers from Item still match in IndexOf.
  FItems.push_back(std::move(e));
  FActive = Count() - 1;
  FOwner.LayoutSubViews();
  FOwner.RequestRepaint();
  UpdateSourcePorts();
  FOwner.FireChange();
}

void TPlainTraceList::DeleteLast() {
  if (Count() <= 1) return;
  FItems.pop_back();
  // Deleting trace 2 of 0..2 while active leaves 1 active.
  FActive = std::min(FActive, Count() - 1);
  FOwner.LayoutSubViews();
  FOwner.RequestRepaint();
  FOwner.FireChange();
}
