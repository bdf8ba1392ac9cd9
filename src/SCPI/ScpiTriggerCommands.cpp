// The trigger, initiate, abort and output commands: translations onto the
// measurement engine's trigger system. SINGle and WAIT pump the event loop
// until their sweep state comes, blocking while nothing happens; other
// sessions, timers and the sweep itself run meanwhile. Inside another wait
// they park instead of pumping (WaitForWork, platform/Waits.h).
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SCPI/DeviceFunctionsUnit.h"
#include "SCPI/RemoteSystemSteps.h"
#include "SCPI/ScpiChannelSupport.h"
#include "SCPI/ScpiHandlers.h"
#include "SCPI/ScpiParameters.h"
#include "SCPI/TriggerOperations.h"
#include "core/EAbort.h"
#include "engine/ScannerUnit.h"
#include "engine/SweepWatch.h"
#include "hardware/ScannerDM.h"
#include "platform/Clock.h"
#include "platform/Waits.h"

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

// The longest one pass blocks when no event comes; any event ends it
// earlier.
constexpr uint32_t kPumpWaitMs = ovra::platform::kWaitPassMs;

// The wait goes on while the client is still there and the program is not
// ending (by any road: a signal, or a close asked for by a client or a
// person).
bool MayWait(TDeviceFunctions& s) { return !s.Closing() && !ProgramEnding(); }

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

namespace {

constexpr const char* kSingleWork = "the single sweep was stopped before it completed";

// The wait of a single sweep whose trigger was taken, for the channel the
// watch watches. parked: where a text client's wait that would begin inside
// another keeps the watch (EParkedWait); null for the bus.
TSingleSweep WaitForSingle(std::unique_ptr<TSweepWatch> watch, const std::function<bool()>& keepWaiting,
                           std::unique_ptr<TSweepWatch>* parked) {
  TWaitOutcome end;
  try {
    end = WaitForWork(watch.get(), nullptr, keepWaiting, parked != nullptr);
  } catch (const EParkedWait&) {
    *parked = std::move(watch);
    throw;
  }
  switch (end.End) {
    case TWaitEnd::Completed:
      return TSingleSweep::Completed;
    case TWaitEnd::Left:
      return TSingleSweep::Left;
    case TWaitEnd::Ended:
      RaiseEndedWait(kSingleWork);
    case TWaitEnd::Stopped:
      break;
  }
  RaiseStoppedWait(std::string(kSingleWork) + ": " + end.Cause);
}

}  // namespace

TWaitOutcome WaitForWork(const TSweepWatch* watch, const std::function<bool()>& done,
                         const std::function<bool()>& keepWaiting, bool mayPark) {
  TWaitOutcome end;
  const auto settled = [&] {
    // The shutdown stops the sweep (the program's end waits for no sweep):
    // the state it leaves is no measurement.
    if (ProgramEnding()) {
      end = {TWaitEnd::Ended, {}};
    } else if ((done && done()) || (watch && (watch->Outcome() == TSweepWatch::TOutcome::Completed ||
                                              watch->Outcome() == TSweepWatch::TOutcome::Withdrawn))) {
      end = {TWaitEnd::Completed, {}};
    } else if (watch && watch->Stopped()) {
      end = {TWaitEnd::Stopped, watch->Cause()};
    } else if (TScanner* now = CurrentScanner(); !now) {
      end = {TWaitEnd::Stopped, "no analyzer is connected"};
    } else if (!now->AllDevicesConnected()) {
      end = {TWaitEnd::Stopped, MissingAnalyzer(*now)};
    } else if (keepWaiting && !keepWaiting()) {
      end = {TWaitEnd::Left, {}};
    } else {
      return false;
    }
    return true;
  };
  // A wait in work the program's end abandoned has no result either.
  if (ovra::platform::Await(settled, mayPark, kPumpWaitMs) == ovra::platform::TAwaited::Abandoned)
    return {TWaitEnd::Ended, {}};
  return end;
}

struct TClientWork {
  std::shared_ptr<ovra::platform::TWaitWork> Work;
  // Written by the work's body as it finishes (kept apart from the session,
  // which may go first).
  std::shared_ptr<TWorkReport> Report;
};

namespace {

void FinishClientWork(TDeviceFunctions& s, std::shared_ptr<TClientWork> w) {
  try {
    ovra::platform::AwaitWork(*w->Work, true);
  } catch (const EParkedWait&) {
    s.ParkedWork = std::move(w);
    throw;
  }
  if (*w->Report) (*w->Report)(s);
}

}  // namespace

void RunClientWork(TDeviceFunctions& s, std::function<TWorkReport()> body) {
  auto report = std::make_shared<TWorkReport>();
  // The work acts for the command, also where it goes on after the
  // command's own turn has ended.
  auto run = [report, body = std::move(body), acting = TSweepActor::CurrentActing()] {
    const TSweepActor actor(acting);
    *report = body();
  };
  auto work = ovra::platform::RunWork(std::move(run));
  if (!work) {
    if (*report) (*report)(s);
    return;
  }
  FinishClientWork(s, std::make_shared<TClientWork>(TClientWork{std::move(work), std::move(report)}));
}

void RunMeasuringStep(TDeviceFunctions& s, std::function<int32_t(std::string*)> step) {
  RunClientWork(s, [step = std::move(step)]() -> TWorkReport {
    std::string why;
    const int32_t code = step(&why);
    return [code, why](TDeviceFunctions& session) { ScpiChannel::FailSaying(session, code, why); };
  });
}

bool ContinueClientWork(TDeviceFunctions& s) {
  if (!s.ParkedWork) return false;
  FinishClientWork(s, std::exchange(s.ParkedWork, nullptr));
  return true;
}

TSingleSweep RunSingleSweep(TScanner& scanner, const std::function<bool()>& keepWaiting,
                            std::unique_ptr<TSweepWatch>* parked) {
  // The watch belongs to the client that waits: its own steps stop
  // nothing of it.
  auto watch = std::make_unique<TSweepWatch>(scanner, TSweepWatch::TWork::Trigger, TSweepActor::CurrentParty());
  if (!scanner.Trigger()) return TSingleSweep::NotTaken;
  return WaitForSingle(std::move(watch), keepWaiting, parked);
}

bool TriggerOwnSweep(TDeviceFunctions& s, TScanner& scanner) {
  auto watch = std::make_unique<TSweepWatch>(scanner, TSweepWatch::TWork::Trigger, &s);
  if (!scanner.Trigger()) return false;
  s.OwnTrigger = std::move(watch);
  return true;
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
  if (!scanner || scanner->FTriggerMode != 0) return;
  scanner->SetTriggerMode(1);
  // The single sweep started (it waits for its trigger or measures): the
  // client's own, watched until a "TRIG:WAIT HOLD" waits for it. Where it
  // could not start (the analyzers in standby, not all connected, nothing
  // to sweep) there is nothing to wait for.
  if (scanner->GetSweepState() != 0 || scanner->FDeferredStart >= 0)
    s.OwnSingle = std::make_unique<TSweepWatch>(*scanner, TSweepWatch::TWork::Single, &s);
  else
    s.OwnSingle.reset();
}

void TriggerImmediate(TDeviceFunctions& s, const TScpiCommand&) {
  // Refused where the engine does not take the trigger: the trigger does
  // not wait, the external source, the analyzers in standby.
  TScanner* scanner = CurrentScanner();
  if (!scanner || !TriggerOwnSweep(s, *scanner)) Fail(s, 211);
}

void TriggerSingle(TDeviceFunctions& s, const TScpiCommand&) {
  // Its trigger taken, its wait parked: the wait goes on.
  if (s.ParkedSingle) {
    WaitForSingle(std::move(s.ParkedSingle), [&s] { return MayWait(s); }, &s.ParkedSingle);
    return;
  }
  TScanner* scanner = CurrentScanner();
  if (!scanner || scanner->GetSweepState() != 1 || scanner->FTriggerSource == 1) {
    Fail(s, 211);
    return;
  }
  // Until the channel is measured whole, or something stops it; a client
  // that leaves ends the wait with nobody to tell. It settles its trigger
  // itself: no later "TRIG:WAIT WAIT" waits for an earlier one.
  s.OwnTrigger.reset();
  if (RunSingleSweep(*scanner, [&s] { return MayWait(s); }, &s.ParkedSingle) == TSingleSweep::NotTaken) Fail(s, 211);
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
  const uint8_t target = kTargets[index];
  // A wait parked while another ran (WaitForWork) counts the state that
  // came meanwhile (and the session marked).
  const bool cameWhileParked = s.SweepWaitState == 2 && s.TargetSweepState == target;
  s.SweepWaitState = 0;
  s.TargetSweepState = target;
  const std::string waited = std::string("the wait for the trigger state ") + kNames[index];
  const std::string notCome = waited + " ended before the state came";
  const auto keepWaiting = [&s] { return MayWait(s); };

  // The state the completion of the client's own sweep brings (WAIT after
  // its trigger, HOLD after its INIT from hold) is waited for as that
  // sweep: it comes when the sweep is measured whole, and not when
  // something else stopped the sweep and left the instrument in that state
  // (an abort, a hold, a new setting that starts the sweep again). The
  // wait settles the sweep: a later one waits for the state alone.
  // The sweep stays the session's until the wait has begun: a wait parked
  // finds it again.
  std::unique_ptr<TSweepWatch>* slot = target == 1 ? &s.OwnTrigger : target == 0 ? &s.OwnSingle : nullptr;
  if (slot && *slot && (*slot)->Outcome() == TSweepWatch::TOutcome::Withdrawn) slot->reset();
  if (slot && *slot) {
    const TWaitOutcome end = WaitForWork(slot->get(), nullptr, keepWaiting, true);
    slot->reset();
    if (end.End == TWaitEnd::Ended) RaiseEndedWait(notCome);
    if (end.End == TWaitEnd::Stopped)
      RaiseStoppedWait(waited + " ended: the sweep it waited for was stopped before it completed: " + end.Cause);
    return;
  }

  // A wait parked while another ran goes on with the watch it began with:
  // the state that came meanwhile counts, unless the source turned
  // internal first (UpdateSweepWait), and then the wait ended, naming who
  // turned it, whatever the source is now.
  const std::string becameInternal =
      notCome + ": the trigger source became INT, on which the sweep never waits for a trigger: ";
  std::unique_ptr<TSweepWatch> kept = std::move(s.StateWaitWatch);
  if (cameWhileParked) return;
  if (kept && kept->Stopped()) RaiseStoppedWait(becameInternal + kept->Cause());
  if (s.LastSweepState == target) return;
  // On the internal source the sweep never waits for a trigger: WAIT can
  // come only after someone changes the source, and goes for good when
  // someone changes it back.
  constexpr const char* kInternal = "the trigger source is INT, on which the sweep never waits for a trigger";
  TScanner* scanner = CurrentScanner();
  if (target == 1 && scanner && scanner->FTriggerSource == 0) OVRA_ABORT("Execution error: " + notCome + ": " + kInternal, 200);
  if (target == 1 && scanner && !kept)
    kept = std::make_unique<TSweepWatch>(*scanner, TSweepWatch::TWork::TriggerWait, nullptr);
  // The session holds the watch while the wait runs and while it is
  // parked, and goes on marking the state when it comes.
  s.StateWaitWatch = std::move(kept);
  s.SweepWaitState = 1;
  const TWaitOutcome end =
      WaitForWork(s.StateWaitWatch.get(), [&s] { return s.SweepWaitState == 2; }, keepWaiting, true);
  s.SweepWaitState = 0;
  const bool internal = s.StateWaitWatch && s.StateWaitWatch->Stopped();
  s.StateWaitWatch.reset();
  switch (end.End) {
    case TWaitEnd::Completed:
    case TWaitEnd::Left:
      return;
    case TWaitEnd::Ended:
      RaiseEndedWait(notCome);
    case TWaitEnd::Stopped:
      break;
  }
  if (internal) RaiseStoppedWait(becameInternal + end.Cause);
  RaiseStoppedWait(notCome + ": " + end.Cause);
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
