#pragma once
// A trace list for the channel window tests, standing in for the trace model:
// traces that carry their ports and display setting and do no processing.
// It calls back into its window as the real list does (layout, repaint,
// change event).
#include <memory>
#include <vector>

#include "display/DisplayServices.h"

class TPlainTraceList : public IViewTraceList {
 public:
  struct TEntry {
    int RPort = 0, SPort = 0, MeasureMode = 0, Format = 0, TraceDisplay = 0;
  };
  explicit TPlainTraceList(TRangeView& owner) : FOwner(owner) {}

  int Count() const override { return static_cast<int>(FItems.size()); }
  TMeasurement* Item(int i) const override;
  int IndexOf(const TMeasurement* trace) const override;
  int ActiveIndex() const override { return FActive; }
  void SetActive(int i) override;
  int TraceDisplay(int i) const override { return Entry(i).TraceDisplay; }
  int RPort(int i) const override { return Entry(i).RPort; }
  int SPort(int i) const override { return Entry(i).SPort; }
  bool MarkerCouple() const override { return FMarkerCouple; }
  void AddMeasurement(int measureMode, int rPort, int sPort, int format) override;
  void UpdateRange(int) override {}
  void UpdatePoint(int) override {}
  void SweepDone(int) override {}
  void UpdateMarkers(int) override {}
  void Recalculate(int) override {}
  void UpdateSourcePorts() override {}

  // Removes the last trace (never the only one).
  void DeleteLast();
  TEntry& Entry(int i);
  const TEntry& Entry(int i) const;
  bool FMarkerCouple = true;

 private:
  TRangeView& FOwner;
  std::vector<std::unique_ptr<TEntry>> FItems;
  int FActive = 0;
};
