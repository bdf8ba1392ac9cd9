#pragma once
// Uses of the program: an open remote connection, a remote command that
// runs, a person's input at one of its windows, and the events that end a
// use (a connection closed, a command returned). A program that an
// automation client started ends once nobody has used it for a while
// (TLB/AutomationServer): it asks a TProgramUseWatch, which looks at the
// uses now and then and times the pauses on the installed clock.
//
// An open connection counts as use however long its client stays silent
// (an operator may take minutes between two commands); a connection whose
// client vanished is closed by the server's keepalive probes, so it cannot
// hold the program for ever. GUI thread only.
#include <cstdint>
#include <memory>

// Notes a use at this moment.
void NoteProgramUse();
// The uses noted since the program started.
uint64_t ProgramUses();

// A use that lasts as long as the object: a connection that is open, a
// remote command that runs (a sweep wait pumps the event loop meanwhile).
// Its start and its end are uses too.
class TProgramUseScope {
 public:
  TProgramUseScope();
  ~TProgramUseScope();
  TProgramUseScope(const TProgramUseScope&) = delete;
  TProgramUseScope& operator=(const TProgramUseScope&) = delete;
};
// A lasting use is going on.
bool ProgramBusy();

// The main window tells when its delayed start-up has run (the remote
// control is on and the program can be used from now on), and when it
// goes.
void SetProgramStarted(bool started);
bool ProgramStarted();

// The time of the last use, as seen by looks on the installed clock.
// Looks happen when asked (a look now and then, and whenever a decision
// needs one): a use noted since the previous look, or one going on, is
// taken as a use at the time of the look.
class TProgramUseWatch {
 public:
  // Uses noted before the watch was made are not seen.
  TProgramUseWatch();
  // Looks now; true when the program was used less than ms ago.
  bool UsedWithin(int64_t ms);
  // The time (installed clock, ns) of the last look that saw a use; -1
  // before the first.
  int64_t LastUseNs() const { return FLastUseNs; }

 private:
  uint64_t FUsesSeen;
  int64_t FLastUseNs = -1;
};

// While it exists, a person's input at any window of the program (a key,
// a mouse button, the wheel, a touch) is noted as use. Made after the
// application object, destroyed before it.
class TUserInputWatch {
 public:
  TUserInputWatch();
  ~TUserInputWatch();
  TUserInputWatch(const TUserInputWatch&) = delete;
  TUserInputWatch& operator=(const TUserInputWatch&) = delete;

 private:
  class TFilter;
  std::unique_ptr<TFilter> FFilter;
};
