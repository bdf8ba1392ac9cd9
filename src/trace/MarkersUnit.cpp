#include "trace/MarkersUnit.h"

#include "trace/Measurement.h"

TMarkerList::TMarkerList(TMeasurement* owner) : TFContainer(owner), Trace(owner) {}
void TMarkerList::Update() {}
