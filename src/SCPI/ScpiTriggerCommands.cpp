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
#include "engine/SweepWatch.h"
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

// The wait goes on while the client is still there and the program is not
// ending (by any road: a signal, or a close asked for by a client or a
// person).
bool MayWait(TDeviceFunctions& s) { return !s.Closing() && !ProgramEnding(); }

// Serves other work for one pass of the event loop, blocking while nothing
// comes. What runs there is not the waiting command's doing.
void ServeOtherWork() {
  const TSweepActor nobody;
  ovra::platform::PumpEvents(kPumpWaitMs);
}

// Which analyzer a wait misses: the first of the instrument's that is not
// connected.
std::string MissingAnalyzer(TScanner& scanner) {
  for (int32_t p = 0; p < scanner.FSlotCount && p < kScannerSlots; ++p)
    if (!scanner.IsDeviceConnected(p)) return "the analyzer of port " + std::to_string(p + 1) + " is not connected";
  return "not every analyzer is connected";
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

TSingleSweep RunSingleSweep(TScanner& scanner, const std::function<bool()>& keepWaiting) {
  // The watch belongs to the command that waits: its own steps stop
  // nothing of it.
  TSweepWatch watch(scanner, true, TSweepActor::Current());
  if (!scanner.Trigger()) return TSingleSweep::NotTaken;
  std::string cause;
  for (;;) {
    if (watch.Outcome() == TSweepWatch::TOutcome::Completed) return TSingleSweep::Completed;
    if (watch.Stopped()) {
      cause = watch.Cause();
      break;
    }
    if (TScanner* now = CurrentScanner(); now && !now->AllDevicesConnected()) {
      cause = MissingAnalyzer(*now);
      break;
    }
    ServeOtherWork();
    // The shutdown stops the sweep (the program's end waits for no sweep):
    // the state it leaves is no measurement.
    if (ProgramEnding()) break;
    if (keepWaiting && !keepWaiting()) return TSingleSweep::Left;
  }
  if (ProgramEnding()) RaiseEndedWait("the single sweep was stopped before it completed");
  RaiseStoppedWait("the single sweep was stopped before it completed: " + cause);
}

bool ProgramEnding() { return ovra::platform::WaitsEnded() || RemoteSteps::ShutdownBegun(); }

void RaiseEndedWait(const std::string& what) {
  throw EEndedWait("The program is ending: " + what, 200, __FILE__, __LINE__);
}

void RaiseStoppedWait(const std::string& what) {
  throw EStoppedWait("Execution error: " + what, 200, __FILE__, __LINE__);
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
  // Until the channel is measured whole, or something stops it; a client
  // that leaves ends the wait with nobody to tell.
  if (RunSingleSweep(*scanner, [&s] { return MayWait(s); }) == TSingleSweep::NotTaken) Fail(s, 211);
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
  const std::string waited = std::string("the wait for the trigger state ") + kNames[index] + " ended before the state came";
  // On the internal source the sweep never waits for a trigger: WAIT can
  // come only after someone changes the source.
  const auto cannotCome = [&] {
    const TScanner* scanner = CurrentScanner();
    return s.TargetSweepState == 1 && scanner && scanner->FTriggerSource == 0;
  };
  constexpr const char* kInternal = "the trigger source is INT, on which the sweep never waits for a trigger";
  if (cannotCome()) OVRA_ABORT("Execution error: " + waited + ": " + kInternal, 200);
  std::string cause;
  s.SweepWaitState = 1;
  for (;;) {
    if (s.SweepWaitState == 2) break;
    if (cannotCome()) {
      cause = kInternal;
      break;
    }
    ServeOtherWork();
    if (!MayWait(s)) break;
    TScanner* scanner = CurrentScanner();
    if (!scanner || !scanner->AllDevicesConnected()) {
      cause = scanner ? MissingAnalyzer(*scanner) : "no analyzer is connected";
      break;
    }
  }
  const bool reached = s.SweepWaitState == 2;
  s.SweepWaitState = 0;
  // The state the shutdown leaves (it stops the sweep) is not the one
  // waited for; nor is a wait that the program's end cut short.
  if ((!reached && ProgramEnding()) || RemoteSteps::ShutdownBegun()) RaiseEndedWait(waited);
  if (!reached && !cause.empty()) RaiseStoppedWait(waited + ": " + cause);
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
