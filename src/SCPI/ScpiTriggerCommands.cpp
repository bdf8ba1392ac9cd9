// The trigger, initiate, abort and output commands: translations onto the
// measurement engine's trigger system. SINGle and WAIT pump the event loop
// until their sweep state comes, blocking while nothing happens; other
// sessions, timers and the sweep itself run meanwhile.
#include <string>

#include "SCPI/RemoteSystemSteps.h"
#include "SCPI/ScpiHandlers.h"
#include "SCPI/ScpiParameters.h"
#include "SCPI/TriggerOperations.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"
#include "hardware/ScannerDM.h"
#include "platform/Clock.h"

namespace {

TScanner* CurrentScanner() {
  if (!ScannerModule || !ScannerModule->Scanner) return nullptr;
  return dynamic_cast<TScanner*>(ScannerModule->Scanner);
}

bool Fail(TDeviceFunctions& s, int32_t status) {
  s.HandlerStatus = status;
  if (status) s.ReportHandlerError();
  return status != 0;
}

// The longest one pump call blocks when no event comes; any event ends it
// earlier.
constexpr uint32_t kPumpWaitMs = 1000;

// The wait goes on while the scanner exists with every analyzer connected,
// the client is still there and the program is not ending (by any road:
// a signal, or a close asked for by a client or a person).
bool MayWait(TDeviceFunctions& s) {
  TScanner* scanner = CurrentScanner();
  return scanner && scanner->AllDevicesConnected() && !s.Closing() && !ProgramEnding();
}

}  // namespace

void AbortSweep(TScanner& scanner) {
  scanner.StopSweep();
  if (scanner.FTriggerMode == 2) {
    // Continuous: the sweep starts again at the first channel.
    scanner.PrepareScanItem(0);
    scanner.StartSweep(0);
  } else if (scanner.FTriggerMode == 1) {
    scanner.SetTriggerMode(0);
  }
}

TSweepWait WaitWhileMeasuring(const std::function<bool()>& keepWaiting) {
  for (;;) {
    TScanner* scanner = CurrentScanner();
    if (!scanner) return TSweepWait::Stopped;
    if (scanner->GetSweepState() != 2) return TSweepWait::Measured;
    ovra::platform::PumpEvents(kPumpWaitMs);
    // The shutdown routine (a close of the window inside the pass) stops
    // the sweep: the state it leaves is no measurement.
    if (RemoteSteps::ShutdownBegun()) return TSweepWait::Ended;
    scanner = CurrentScanner();
    if (scanner && scanner->GetSweepState() != 2) return TSweepWait::Measured;
    // An end of the program waits for no sweep.
    if (ovra::platform::WaitsEnded()) return TSweepWait::Ended;
    if (keepWaiting && !keepWaiting()) return TSweepWait::Stopped;
  }
}

bool ProgramEnding() { return ovra::platform::WaitsEnded() || RemoteSteps::ShutdownBegun(); }

void RaiseEndedWait(const std::string& what) {
  throw EEndedWait("The program is ending: " + what, 200, __FILE__, __LINE__);
}

namespace ScpiHandlers {

void Abort(TDeviceFunctions&, const TScpiCommand&) {
  if (TScanner* scanner = CurrentScanner()) AbortSweep(*scanner);
}

void InitContinuous(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (Fail(s, s.CheckChannelIndex(c.Suffixes[0]))) return;
  if (TScanner* scanner = CurrentScanner()) scanner->SetTriggerMode(on ? 2 : 0);
}

void InitContinuousQuery(TDeviceFunctions& s, const TScpiCommand& c) {
  if (Fail(s, s.CheckChannelIndex(c.Suffixes[0]))) return;
  TScanner* scanner = CurrentScanner();
  s.ReplyBoolean(scanner && scanner->FTriggerMode == 2);
}

void InitImmediate(TDeviceFunctions& s, const TScpiCommand& c) {
  if (Fail(s, s.CheckChannelIndex(c.Suffixes[0]))) return;
  TScanner* scanner = CurrentScanner();
  if (scanner && scanner->FTriggerMode == 0) scanner->SetTriggerMode(1);
}

void TriggerImmediate(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = CurrentScanner();
  if (!scanner || scanner->GetSweepState() != 1) {
    Fail(s, 211);
    return;
  }
  scanner->Trigger();
}

void TriggerSingle(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = CurrentScanner();
  if (!scanner || scanner->GetSweepState() != 1 || scanner->FTriggerSource == 1) {
    Fail(s, 211);
    return;
  }
  scanner->Trigger();
  // Until the sweep leaves the measuring state (an abort from another
  // client ends it too), an analyzer is lost or the client leaves. A sweep
  // the program's end cut short is no completed sweep.
  if (WaitWhileMeasuring([&s] { return MayWait(s); }) != TSweepWait::Measured && ProgramEnding())
    RaiseEndedWait("the single sweep was stopped before it completed");
}

void TriggerSource(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr const char* kSources[] = {"INT", "EXT", "MAN", "BUS"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  if (index < 0 || index > 3) return;
  // The scanner refuses an unusable source with 205 (queued by the
  // session); the source then stays.
  if (TScanner* scanner = CurrentScanner()) scanner->SetTriggerSourceText(kSources[index]);
}

void TriggerSourceQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = CurrentScanner();
  const std::string text = scanner ? scanner->GetTriggerSourceText() : std::string("INT");
  s.ReplyString(text);
}

void TriggerWait(TDeviceFunctions& s, const TScpiCommand& c) {
  static constexpr uint8_t kTargets[] = {0, 2, 1};  // HOLD, MEASure, WAIT
  static constexpr const char* kNames[] = {"HOLD", "MEAS", "WAIT"};
  int32_t index = 0;
  if (Fail(s, GetChoiceIndex(c.Params[0], index))) return;
  if (index < 0 || index > 2) return;
  s.TargetSweepState = kTargets[index];
  if (s.LastSweepState == s.TargetSweepState) return;
  s.SweepWaitState = 1;
  for (;;) {
    if (s.SweepWaitState == 2) break;
    ovra::platform::PumpEvents(kPumpWaitMs);
    if (!MayWait(s)) break;
  }
  const bool reached = s.SweepWaitState == 2;
  s.SweepWaitState = 0;
  // The state the shutdown leaves (it stops the sweep) is not the one
  // waited for; nor is a wait that the program's end cut short.
  if ((!reached && ProgramEnding()) || RemoteSteps::ShutdownBegun())
    RaiseEndedWait(std::string("the wait for the trigger state ") + kNames[index] + " ended before the state came");
}

void TriggerStatusQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = CurrentScanner();
  s.ReplyString(scanner ? scanner->GetSweepStateText() : std::string("HOLD"));
}

void Output(TDeviceFunctions& s, const TScpiCommand& c) {
  bool on = false;
  if (Fail(s, GetBoolean(c.Params[0], on))) return;
  if (TScanner* scanner = CurrentScanner()) scanner->SetRFOff(!on);
}

void OutputQuery(TDeviceFunctions& s, const TScpiCommand&) {
  TScanner* scanner = CurrentScanner();
  s.ReplyBoolean(!(scanner && scanner->GetRFOff()));
}

}  // namespace ScpiHandlers
