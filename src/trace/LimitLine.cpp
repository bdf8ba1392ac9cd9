#include "trace/LimitLine.h"

#include "trace/Measurement.h"

TLimitLine::TLimitLine(TMeasurement* owner) : TFObject(owner), Trace(owner) {}
void TLimitLine::Test() {}

TRippleLine::TRippleLine(TMeasurement* owner) : TFObject(owner), Trace(owner) {}
void TRippleLine::Test() {}
