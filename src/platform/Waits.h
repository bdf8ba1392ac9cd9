#pragma once
// The one owner of the program's waits.
//
// The model lives on one thread with one stack: a wait that serves other
// work while it waits (it pumps events) runs that work inside itself, and
// a wait that begins there can return only after that work has returned,
// however long after its own work was settled. So no wait of the program
// begins inside another's; every wait asks Await here:
// - On the thread's own stack the first wait serves other work itself: it
//   is a running wait (WaitsRunning counts it) until it returns. A wait
//   that would begin inside a running wait parks instead where its road
//   can run it again later (mayPark: a text client's command, which its
//   session keeps and runs again; EParkedWait); elsewhere it serves other
//   work inside the running one, as before (a person's dialog, say).
// - Work that cannot be run again (an acquisition with its preparation and
//   its filing, a call of the automation bus whose answer goes when it
//   returns) runs through RunWork: where no wait runs, on the thread's own
//   stack, where each of its waits is a running wait in turn; inside a
//   running wait, as a TWaitWork on a stack of its own, where each of its
//   waits gives way
//   (yields) instead of serving other work. It starts at once (what it
//   does before its first wait is done when it is asked for) and goes on at
//   the turns the running waits give after each of their passes, and, while
//   none runs, at the ticks of the GUI thread's loop (SetWaitWorkTicker):
//   each turn looks once whether its wait is settled, so that it never
//   holds whatever loop gives the turn.
// The running waits give the parked ones their turns after each pass
// (OnParkedWaitsTurn), and once the last of them has returned.
//
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace ovra::platform {

class TFiber;

// A wait that would begin inside a running wait, asked for with mayPark:
// it has not begun. Its road parks the command; it is no error.
class EParkedWait : public std::exception {
 public:
  const char* what() const noexcept override { return "the wait begins once the waits running have returned"; }
};

// The waits serving other work now on the thread's own stack, one inside
// another.
int WaitsRunning();

// Counts as a running wait while it lives; the last one to go gives the
// parked ones their turn.
class TRunningWait {
 public:
  TRunningWait();
  ~TRunningWait();
  TRunningWait(const TRunningWait&) = delete;
  TRunningWait& operator=(const TRunningWait&) = delete;
};

// The turns of what is parked: work runs after each pass of a running
// wait (WaitsRunning above 0) and once the last of them has returned (0).
// An empty work removes the owner's. Works run in the order their owners
// first asked; the unfinished TWaitWorks go on before any of them.
void OnParkedWaitsTurn(const void* owner, std::function<void()> work);

// The longest one pass blocks while nothing comes (any event ends it
// earlier).
inline constexpr uint32_t kWaitPassMs = 1000;

// One pass of a running wait: serves other work (events) for up to
// maxWaitMs, blocking while nothing comes, then gives the parked their
// turns. What runs in the pass is not the waiting work's doing (the
// registered fiber slots are empty meanwhile). Inside a TWaitWork it gives
// way instead.
void ServeOtherWork(uint32_t maxWaitMs = kWaitPassMs);

// Lets what is pending run once, without blocking: a pass of a running
// wait (the caller counts as one meanwhile); inside a TWaitWork it gives
// way once. For work that lets messages through between its steps.
void LetOtherWorkRun();

// How a wait ended.
enum class TAwaited {
  Settled,    // settled() said so
  Abandoned,  // the work it waits in was abandoned (the program ends)
};

// The one wait of the program: until settled() holds, asked before each
// pass. Inside a TWaitWork it gives way between the looks; on the thread's
// own stack it serves other work, passes of up to passMs, and where a wait
// runs already and mayPark is set it raises EParkedWait before its first
// pass instead.
TAwaited Await(const std::function<bool()>& settled, bool mayPark = false, uint32_t passMs = kWaitPassMs);

// Work run where no wait nests (see above). The body's exception is the
// work's result (TWaitWork::Rethrow).
class TWaitWork {
 public:
  ~TWaitWork();
  TWaitWork(const TWaitWork&) = delete;
  TWaitWork& operator=(const TWaitWork&) = delete;

  // Starts body on a stack of its own and runs it until its first wait
  // gives way or it finishes. The owner keeps it until it finishes.
  static std::shared_ptr<TWaitWork> Start(std::function<void()> body);
  // The work running now (null on the thread's own stack).
  static TWaitWork* Current();

  bool Finished() const;
  // Raises the body's exception, once finished.
  void Rethrow() const;
  // Gives it a turn: runs it until its wait gives way again or it finishes.
  // False when it cannot run now (it runs already, or finished).
  bool Step();
  // Its waits end at once from now on (Await answers Abandoned).
  void Abandon() { FAbandoned = true; }
  bool Abandoned() const { return FAbandoned; }
  // The longest pass its wait asked for (the running waits' passes are no
  // longer, so that a wait for a time is looked at in time).
  uint32_t PassMs() const { return FPassMs; }

 private:
  friend TAwaited Await(const std::function<bool()>&, bool, uint32_t);
  friend void ServeOtherWork(uint32_t);
  explicit TWaitWork(std::function<void()> body);
  std::unique_ptr<TFiber> FFiber;
  bool FAbandoned = false;
  uint32_t FPassMs = kWaitPassMs;
};

// Runs body where no wait nests: at once on the thread's own stack where
// no wait runs (null; the body's exception goes on to the caller), else as
// a TWaitWork started now (its result then comes with the work).
std::shared_ptr<TWaitWork> RunWork(std::function<void()> body);

// Drives a work to its end as a wait of the caller's: Await(its end,
// mayPark), giving it a turn before each look. Raises the body's exception
// once it has finished; EParkedWait where Await parks (the work goes on).
void AwaitWork(TWaitWork& work, bool mayPark);

// TWaitWorks started and not finished.
size_t UnfinishedWaitWorks();
// Gives every unfinished work a turn (one that runs now, below the caller,
// is left alone).
void StepWaitWorks();
// The GUI thread's loop installs the ticker: ticker(true) asks it to call
// StepWaitWorks every few milliseconds, ticker(false) to stop. It runs
// while a work is unfinished. Empty: nothing ticks (the running waits'
// passes still give turns).
void SetWaitWorkTicker(std::function<void(bool on)> ticker);

// The program's end: every unfinished work is abandoned and run to its end
// where it can run now (one that runs already, below the caller, ends when
// it is resumed).
void FinishWaitWorks();

}  // namespace ovra::platform
