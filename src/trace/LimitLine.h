#pragma once
// The limit line and the ripple limits of a trace.
//
// A trace creates both when it is created; the tables, the tests and the
// files are the limit line module's own. Until it lands, a test leaves the
// verdict as it was (passed).
#include "core/FStorage.h"

class TMeasurement;

class TLimitLine : public TFObject {
 public:
  explicit TLimitLine(TMeasurement* owner);
  TMeasurement* Trace;
  bool Passed = true;
  // Checks the trace's displayed values against the table.
  void Test();
};

class TRippleLine : public TFObject {
 public:
  explicit TRippleLine(TMeasurement* owner);
  TMeasurement* Trace;
  bool Passed = true;
  void Test();
};
