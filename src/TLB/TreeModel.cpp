/*
 * Turns the indexes of an automation call into references to model objects and turns step codes
 * into EAbort errors. ChannelRange builds on ChannelView, and the trace lookups build on
 * ChannelTraces, so a bad channel is reported before a bad trace. The count functions answer a
 * fallback number instead of raising.
 */
#include "TLB/TreeModel.h"

#include "SCPI/GpibDM.h"
#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "app/MainForm.h"
#include "core/EAbort.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerEngine.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceMath.h"

namespace ovra::tlb {

TScanner& Scanner() {
  TScanner* s = GetScanner();
  if (!s) OVRA_ABORT("Execution error", 200);
  return *s;
}

TGPIB& Gpib() {
  TGPIB* g = GetGpib();
  if (!g) OVRA_ABORT("Execution error", 200);
  return *g;
}

TMainFrm& MainWindow() {
  if (!MainFrm) OVRA_ABORT("Execution error", 200);
  return *MainFrm;
}

TDevice& DeviceModule() {
  if (!Device) OVRA_ABORT("Execution error", 200);
  return *Device;
}

int32_t ChannelCount() { return MainFrm ? MainFrm->ChannelCount : 1; }

int32_t TraceCount(int32_t channel) {
  if (!MainFrm || channel < 0 || channel > 15) return 0;
  TRangeView* v = MainFrm->GetRangeView(channel);
  return v ? v->Traces().Count() : 0;
}

TRangeView& ChannelView(const TCall& call) {
  const int32_t ch = call.Channel();
  // The index is tested before GetRangeView sees it, and a missing main window ends in the same
  // 201 as a bad index.
  TRangeView* v = MainFrm && ch >= 0 && ch <= 15 ? MainFrm->GetRangeView(ch) : nullptr;
  if (!v) OVRA_ABORT("Channel index out of range", 201);
  return *v;
}

TMultyRange& ChannelRange(const TCall& call) {
  TMultyRange* r = ChannelView(call).GetRange();
  if (!r) OVRA_ABORT("Channel index out of range", 201);
  return *r;
}

TRangeView& ActiveView() {
  TRangeView* v = MainFrm ? MainFrm->GetActiveRangeView() : nullptr;
  if (!v) OVRA_ABORT("Execution error", 200);
  return *v;
}

TMeasureList& ChannelTraces(const TCall& call) {
  TMeasureList* l = RemoteSteps::ChannelTraces(call.Channel());
  // An empty list counts as a missing channel, so callers can rely on at least one trace.
  if (!l || l->Count() == 0) OVRA_ABORT("Channel index out of range", 201);
  return *l;
}

int32_t IndexedTraceNumber(const TCall& call) {
  const int32_t t = call.Index(1);
  // With 3 traces, index 2 gives 2 and index 5 gives 0. A negative index gives 0 without looking
  // up the channel.
  return t >= 0 && t < ChannelTraces(call).Count() ? t : 0;
}

TMeasurement& IndexedTrace(const TCall& call) {
  TMeasurement* m = ChannelTraces(call).GetItem(call.Index(1));
  if (!m) OVRA_ABORT("Trace index out of range", 202);
  return *m;
}

TMeasurement& SelectedTrace(const TCall& call) {
  TMeasurement* m = ChannelTraces(call).GetActive();
  if (!m) OVRA_ABORT("Trace index out of range", 202);
  return *m;
}

void RaiseRemoteStep(int32_t code, const std::string& why) {
  // A reason goes out with the code unmapped: 221 stays 221 here, but becomes 201 when why is
  // empty.
  if (code != 0 && !why.empty()) OVRA_ABORT(why, code);
  RaiseRemoteStep(code);
}

void RaiseRemoteStep(int32_t code) {
  // The cases need no break because OVRA_ABORT does not return.
  switch (code) {
    case 0: return;
    case 114: OVRA_ABORT("Header suffix out of range", 114);
    case 201: OVRA_ABORT("Channel index out of range", 201);
    case 202: OVRA_ABORT("Trace index out of range", 202);
    case 205: OVRA_ABORT("Invalid save type specifier", 205);
    case 208: OVRA_ABORT("Invalid measurement parameter specifier", 208);
    case 215: OVRA_ABORT("Invalid segment data", 215);
    case 219: OVRA_ABORT("Invalid Data Type specifier", 219);
    case 220: OVRA_ABORT("Parameter error", 220);
    case 221: OVRA_ABORT("Port index out of range", 201);
    case 222: OVRA_ABORT("Data out of range", 222);
    case 224: OVRA_ABORT("Illegal parameter value", 224);
    case 256: OVRA_ABORT("File name not found", 200);
    case 310: OVRA_ABORT("Out of memory", 310);
    default: OVRA_ABORT("Execution error", 200);
  }
}

// The 64-bit parameter lets a caller add 1 to the largest 32-bit index without overflow.
void RequireProgramPort(int64_t portNumber) {
  std::string why;
  RaiseRemoteStep(RemoteSteps::ProgramPortPresent(static_cast<double>(portNumber), &why), why);
}

// A prefix is enough: for LOW and HIGH, "highest" passes, while "mid" fails with a message ending
// in "LOW, HIGH".
void RequireOneOf(const std::string& text, std::initializer_list<const char*> names) {
  std::string list;
  for (const char* name : names) {
    if (trace_math::StartsWithNoCase(text, name)) return;
    list += (list.empty() ? "" : ", ") + std::string(name);
  }
  OVRA_ABORT("Illegal parameter value: \"" + text + "\" is none of " + list, 224);
}

}  // namespace ovra::tlb
