#pragma once
// Trigger steps shared by the text commands and the automation objects, and
// how a remote client's wait for a measurement ends: completed, stopped by
// someone else (another client, the bus, the window, a lost analyzer), or
// cut short by the program's end.
#include <functional>
#include <string>

#include "core/EAbort.h"

class TScanner;

// "ABORt": stops the sweep; continuous mode starts it again at the first
// channel, single mode falls to hold.
void AbortSweep(TScanner& scanner);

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
TSingleSweep RunSingleSweep(TScanner& scanner, const std::function<bool()>& keepWaiting);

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
