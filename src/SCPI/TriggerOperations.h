#pragma once
// Trigger steps shared by the text commands and the automation objects, and
// how a remote client's wait for a measurement ends: completed, stopped by
// someone else (another client, the bus, the window, a lost analyzer), or
// cut short by the program's end.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/EAbort.h"
#include "platform/Waits.h"

class TScanner;
class TSweepWatch;
class TDeviceFunctions;

// "ABORt": stops the sweep; continuous mode starts it again at the first
// channel, single mode falls to hold.
void AbortSweep(TScanner& scanner);

// How a remote client's wait ended.
enum class TWaitEnd {
  Completed,  // the work completed (the state came)
  Stopped,    // something other than the waiting client stopped the work or
              // made it impossible; the cause says what
  Ended,      // the program's end cut it short
  Left,       // the client is gone (keepWaiting said no)
};
struct TWaitOutcome {
  TWaitEnd End = TWaitEnd::Completed;
  std::string Cause;
};

// The one judge of every remote wait for a sweep or a trigger state:
// waits (ovra::platform::Await, the one owner of the program's waits)
// until the first of these holds, asked in this order before each pass and
// after it:
// - the program's end has begun (ProgramEnding), or the work the wait runs
//   in was abandoned at the end: Ended;
// - done() says the work completed, or the watch completed (or its owner
//   gave its sweep up itself): Completed;
// - the watch was stopped: Stopped, with the watch's cause (who stopped it,
//   or the analyzer lost);
// - an analyzer is not connected: Stopped, naming the first one missing
//   ("the analyzer of port 2 is not connected");
// - keepWaiting() says no: Left.
// watch and done may be null; keepWaiting may be empty (the wait goes on).
//
// A wait that began inside another's pass would return only after it,
// however long after its own work was settled. So a text client's wait
// (mayPark) never begins inside a running wait (a single sweep, a trigger
// state, a standard's acquisition, the bus's single sweep): it raises
// EParkedWait instead, before its first pass, and its session parks the
// command with the rest of its line (TDeviceFunctions::Parked). The session
// runs it again after each pass of the waits running and once they have
// returned: a wait whose work is settled by then returns at once, one
// whose work is not parks again, until none runs and it waits itself. What
// a command does before its wait (the trigger of "TRIG:SING") it does once,
// when it comes. Inside work on a stack of its own (a bus call that came
// inside a running wait, ovra::platform::RunWork) the wait gives way
// between its looks instead.
TWaitOutcome WaitForWork(const TSweepWatch* watch, const std::function<bool()>& done,
                         const std::function<bool()>& keepWaiting, bool mayPark = false);

// The waits running now (ovra::platform::WaitsRunning).
inline int RemoteWaitsRunning() { return ovra::platform::WaitsRunning(); }
// The turns of parked sessions (ovra::platform::OnParkedWaitsTurn): work
// runs after each pass of a running wait and once the last of them has
// returned. An empty work removes the owner's.
inline void OnParkedWaitsTurn(const void* owner, std::function<void()> work) {
  ovra::platform::OnParkedWaitsTurn(owner, std::move(work));
}
using ovra::platform::EParkedWait;

// What a client's work tells its session once it has finished (the
// command's reply or its error).
using TWorkReport = std::function<void(TDeviceFunctions&)>;

// A text command's work that waits and cannot simply be run again (a
// standard's acquisition, a procedure of the calibration module, the
// reference adjustment: its preparation, its sweeps, its filing). It runs
// where no wait nests (ovra::platform::RunWork), acting for the command
// that asked for it: where no wait runs, at once as the running wait; inside
// a running wait it starts at once (its sweep starts, and what it stops
// hears that this client's command did), and where its wait would begin
// it gives way: the command parks (EParkedWait, the session keeps the work
// in TDeviceFunctions::ParkedWork) and its run again goes on with the same
// work (ContinueClientWork), never starting it anew, until it has finished.
// Then the body's report runs in the session, or its exception goes on to
// the session (an EStoppedWait, an EEndedWait).
void RunClientWork(TDeviceFunctions& session, std::function<TWorkReport()> body);
// RunClientWork for a remote step that measures: step(&why) answers 0 or
// an error number with its reason, which the session is told as a
// handler's error (the rest of the line still runs).
void RunMeasuringStep(TDeviceFunctions& session, std::function<int32_t(std::string* why)> step);
// The first thing such a command does: where its session keeps a parked
// work, it goes on with that (as RunClientWork) and answers true; the
// command then does nothing else. False where there is none.
bool ContinueClientWork(TDeviceFunctions& session);

// The client's own trigger ("*TRG", "TRIGger"): when the trigger is taken,
// the session watches the channel it starts (TDeviceFunctions::OwnTrigger)
// until a "TRIGger:WAIT WAIT" waits for it. True when taken.
bool TriggerOwnSweep(TDeviceFunctions& session, TScanner& scanner);

// A single sweep: triggers the sweep that waits for its trigger and pumps
// the event loop until the channel it starts is measured whole (every
// source port of it, with the traces defined when the trigger came). A
// sweep that something else stopped (another client, the bus, the window,
// a lost analyzer) raises EStoppedWait ("Execution error: the single sweep
// was stopped before it completed: " and what stopped it); one the
// program's end cut short raises EEndedWait.
enum class TSingleSweep {
  NotTaken,   // the trigger was not taken (the analyzers in standby, without
              // power or not all connected; nothing to sweep): nothing measured
  Completed,  // the channel was measured whole
  Left,       // keepWaiting (asked after each pass) said no: the client is gone
};
// parked: a text client's wait, which parks while another wait runs
// (WaitForWork): the trigger taken, the watch of its channel goes there and
// EParkedWait is raised; the session's next run of the command waits on
// with it. Null for the bus, whose call cannot be parked.
TSingleSweep RunSingleSweep(TScanner& scanner, const std::function<bool()>& keepWaiting,
                            std::unique_ptr<TSweepWatch>* parked = nullptr);

// The program's end has begun: asked by a signal or the end of the
// desktop session (platform/Clock.h), or a close was asked for or the
// shutdown routine runs (RemoteSteps::ShutdownBegun). A remote client's
// wait for a measurement (a single sweep, a trigger state, a standard's
// acquisition) that ends so has no result.
bool ProgramEnding();

// The refusal of a wait that the program's end cut short.
class EEndedWait : public EAbort {
 public:
  using EAbort::EAbort;
};

// Raises the refusal of a wait that the program's end cut short:
// EEndedWait, number 200, with "The program is ending: " + what. A text
// command's program message ends there (a "*OPC?" behind it in the same
// message is not answered) with the error in its session's queue, where
// lines of the client's that were received already (a "SYST:ERR?") still
// read it before the connection closes; the session remembers it, so that
// no later "*OPC?", "*OPC" or "*WAI" of the client tells that the work
// completed (TDeviceFunctions::EndedWait). A bus call fails with it.
[[noreturn]] void RaiseEndedWait(const std::string& what);

// The refusal of a wait whose work something other than the waiting
// command stopped: another client's command, a call of the bus, an action
// at the window, a lost analyzer.
class EStoppedWait : public EAbort {
 public:
  using EAbort::EAbort;
};

// Raises EStoppedWait, number 200, with "Execution error: " + what (what
// names the work and what stopped it). A text command's program message
// ends there; its session remembers the error once, for the client's next
// "*OPC?", "*OPC" or "*WAI" (TDeviceFunctions::StoppedWait). A bus call
// fails with it.
[[noreturn]] void RaiseStoppedWait(const std::string& what);
