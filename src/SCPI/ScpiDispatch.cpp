// Handlers of the IEEE 488.2 common commands, the error queue query and the
// FORMat commands, and the binding of every command code to its handler.
#include <charconv>
#include <string>
#include <string_view>

#include "SCPI/DeviceFunctionsUnit.h"
#include "SCPI/RemoteHooks.h"
#include "SCPI/ScpiAnalysisHandlers.h"
#include "SCPI/ScpiCalibrationHandlers.h"
#include "SCPI/ScpiChannelHandlers.h"
#include "SCPI/ScpiHandlers.h"
#include "SCPI/ScpiSystemHandlers.h"
#include "SCPI/TriggerOperations.h"
#include "app/ShellServices.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"
#include "engine/SweepWatch.h"
#include "hardware/DeviceDM.h"
#include "hardware/ScannerDM.h"

namespace {

TScanner* CurrentScanner() {
  if (!ScannerModule || !ScannerModule->Scanner) return nullptr;
  return dynamic_cast<TScanner*>(ScannerModule->Scanner);
}

// "*ESE" and "*SRE": an unsigned value up to 255, else -222.
bool GetByteParameter(TDeviceFunctions& s, const TScpiCommand& c, uint8_t& value) {
  uint32_t v = 0;
  if (GetUnsigned(c.Params[0], v) != 0 || v > 255) {
    s.PushError(222);
    return false;
  }
  value = static_cast<uint8_t>(v);
  return true;
}

// The operations of the client are complete at once, unless one of its
// waits was cut short: that work never completes, and the client is told
// so again with the same error (which ends the message). A wait the
// program's end cut short is told every time; one that something else
// stopped, once.
void RefuseAfterCutWait(TDeviceFunctions& s) {
  if (!s.EndedWait().empty()) OVRA_ABORT(s.EndedWait(), 200);
  if (!s.StoppedWait().empty()) OVRA_ABORT(s.TakeStoppedWait(), 200);
}

// Every command runs as the actor that stops the sweeps it stops: the waits
// of other clients (and of the bus) read that this client's command did;
// the client's own sweeps are its own to stop. A wait of the command that
// something else stopped is remembered by the session.
void RunHandler(TScpiHandler handler, TDeviceFunctions& s, const TScpiCommand& c) {
  const TSweepActor actor([code = c.Code] { return "another client sent " + CommandHeader(code); }, &s);
  try {
    handler(s, c);
  } catch (const EStoppedWait& e) {
    s.SetStoppedWait(e.what());
    throw;
  }
}

template <TScpiHandler Handler>
void Run(TDeviceFunctions& s, const TScpiCommand& c) {
  RunHandler(Handler, s, c);
}

}  // namespace

namespace ScpiHandlers {

void Cls(TDeviceFunctions& s, const TScpiCommand&) {
  s.ClearErrorQueue();
  s.TakeStoppedWait();
  if (RemoteHooks.ClearRegisterEvents) RemoteHooks.ClearRegisterEvents();
  s.SetEventStatus(0);
  // Replies still waiting to be sent keep the message-available bit.
  s.SetStatusByte(s.PendingOutput() > 0 ? TDeviceFunctions::kMessageAvailable : 0);
}

void Ese(TDeviceFunctions& s, const TScpiCommand& c) {
  uint8_t v = 0;
  if (GetByteParameter(s, c, v)) s.SetEventStatusEnable(v);
}

void EseQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyUnsigned(s.GetEventStatusEnable()); }

void EsrQuery(TDeviceFunctions& s, const TScpiCommand&) {
  const uint8_t v = s.GetEventStatus();
  s.ReplyUnsigned(v);
  s.SetEventStatus(0);
}

void IdnQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyString(Device ? Device->IdentityString() : std::string()); }

void Opc(TDeviceFunctions& s, const TScpiCommand&) {
  RefuseAfterCutWait(s);
  s.SetEventStatus(static_cast<uint8_t>(s.GetEventStatus() | 0x01));
}

void OpcQuery(TDeviceFunctions& s, const TScpiCommand&) {
  RefuseAfterCutWait(s);
  s.ReplyString("1");
}

void Rst(TDeviceFunctions& s, const TScpiCommand&) {
  if (ShellServices.Shell) ShellServices.Shell->Preset();
  if (s.Closing()) return;
  if (TScanner* scanner = CurrentScanner()) scanner->SetTriggerMode(0);
}

void Sre(TDeviceFunctions& s, const TScpiCommand& c) {
  uint8_t v = 0;
  if (GetByteParameter(s, c, v)) s.SetServiceRequestEnable(v);
}

void SreQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyUnsigned(s.GetServiceRequestEnable()); }

void StbQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyUnsigned(s.GetStatusByte()); }

// The trigger of the bus source; on the others it does nothing. One the
// trigger cannot take (the sweep does not wait for it: it measures, or the
// instrument holds; the analyzers cannot start) is refused as "TRIG" is:
// the client learns that no sweep of its own runs.
void Trg(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = CurrentScanner();
  if (scanner && scanner->FTriggerSource == 2 && !TriggerOwnSweep(s, *scanner)) s.PushError(211);
}

void Wai(TDeviceFunctions& s, const TScpiCommand&) { RefuseAfterCutWait(s); }

void SystemErrorQuery(TDeviceFunctions& s, const TScpiCommand&) {
  const ErrorPair e = s.PopError();
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, e.Number);
  std::string text(buf, static_cast<size_t>(r.ptr - buf));
  text += ", ";
  text += e.Text;
  s.ReplyString(text);
}

// A version answer, so that a client waiting for a reply does not stall.
void SystemVersionQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyString("1999.0"); }

void FormatData(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t index = 0;
  s.HandlerStatus = GetChoiceIndex(c.Params[0], index);
  if (s.HandlerStatus) {
    s.ReportHandlerError();
    return;
  }
  s.DataFormat = index;
}

void FormatDataQuery(TDeviceFunctions& s, const TScpiCommand&) {
  static constexpr const char* kNames[] = {"ASC", "REAL", "REAL32"};
  s.ReplyString(kNames[s.DataFormat >= 0 && s.DataFormat <= 2 ? s.DataFormat : 0]);
}

void FormatBorder(TDeviceFunctions& s, const TScpiCommand& c) {
  int32_t index = 0;
  s.HandlerStatus = GetChoiceIndex(c.Params[0], index);
  if (s.HandlerStatus) {
    s.ReportHandlerError();
    return;
  }
  s.ByteOrder = index;
}

void FormatBorderQuery(TDeviceFunctions& s, const TScpiCommand&) { s.ReplyString(s.ByteOrder == 1 ? "SWAP" : "NORM"); }

}  // namespace ScpiHandlers

#define OVRA_SCPI_COMMAND(code, pattern, handler, ...) &Run<&ScpiHandlers::handler>,
const TScpiHandler CommandHandlers[kCommandCount] = {
#include "SCPI/ScpiCommandTable.def"
};
#undef OVRA_SCPI_COMMAND
