#include "trace/TraceCalibrationLink.h"

#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

TMeasurement* TTraceCalibrationLink::Trace(int32_t channel, int32_t trace) const {
  TMeasureList* list = FLists ? FLists(channel) : nullptr;
  if (!list || trace < 0 || trace >= list->Count()) return nullptr;
  return list->GetItem(trace);
}

int32_t TTraceCalibrationLink::TraceCount(int32_t channel) {
  TMeasureList* list = FLists ? FLists(channel) : nullptr;
  return list ? list->Count() : 0;
}

bool TTraceCalibrationLink::TracePorts(int32_t channel, int32_t trace, int32_t& rPort, int32_t& sPort) {
  const TMeasurement* t = Trace(channel, trace);
  if (!t) return false;
  rPort = t->RPort;
  sPort = t->SPort;
  return true;
}

void TTraceCalibrationLink::ClearMemories(int32_t channel, int32_t trace) {
  if (TMeasurement* t = Trace(channel, trace); t && t->MemoryList) t->MemoryList->Clear();
}

bool TTraceCalibrationLink::AddMemoryFromParam(int32_t channel, int32_t trace, const TFixtParam& data) {
  TMeasurement* t = Trace(channel, trace);
  return t && t->MemoryList && t->MemoryList->AddMemoryFromParam(data);
}

void TTraceCalibrationLink::SetDataMath(int32_t channel, int32_t trace, int32_t code) {
  if (TMeasurement* t = Trace(channel, trace)) t->SetDataMath(code);
}
