#pragma once
// Trigger steps shared by the text commands and the automation objects, and
// how a remote client's wait for a measurement ends with the program.
#include <functional>
#include <string>

#include "core/EAbort.h"

class TScanner;

// "ABORt": stops the sweep; continuous mode starts it again at the first
// channel, single mode falls to hold.
void AbortSweep(TScanner& scanner);

// How a wait for the measuring state ended.
enum class TSweepWait {
  Measured,  // the sweep left the measuring state: measured, or aborted by a client
  Stopped,   // keepWaiting said no (an analyzer lost, the client gone) or the scanner went
  Ended,     // the program's end cut the sweep short
};

// Pumps the event loop while the scanner measures (a single sweep after
// its trigger); ends when the sweep leaves the measuring state, the
// scanner goes, the program's end has begun (ProgramEnding: the shutdown
// stops the sweep, which is no measurement) or keepWaiting (asked after
// each pass) says no.
TSweepWait WaitWhileMeasuring(const std::function<bool()>& keepWaiting);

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
