#pragma once
// The markers of a trace.
//
// A trace creates its (empty) marker list when it is created; the markers,
// their searches and their coupling are the marker module's own.
#include "core/FStorage.h"

class TMeasurement;

class TMarkerList : public TFContainer {
 public:
  explicit TMarkerList(TMeasurement* owner);
  TMeasurement* Trace;
  // Re-reads every marker's value and reruns its search.
  void Update();
};
