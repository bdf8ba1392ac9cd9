#pragma once
// Work on a stack of its own, on the thread that runs it.
//
// A fiber runs its body when it is resumed, until the body finishes or
// yields; the next Resume goes on where it yielded. It runs on the thread
// that resumes it and only while that thread waits for it, so it shares
// everything with that thread as code called from there does: nothing is
// locked, nothing runs at the same time. A fiber may resume another; a
// yield always returns to whoever resumed the fiber.
//
// What belongs to a line of work rather than to the thread (who acts now,
// and the exceptions being handled) is each fiber's own: while a fiber
// runs, the thread's slots (RegisterFiberSlot) hold the fiber's values,
// which start empty; whoever resumed it finds its own again when it yields
// or finishes.
//
// A body's exception ends the fiber; Failure() holds it for whoever runs
// it. A fiber that has begun must finish before it is destroyed (its
// stack goes without unwinding otherwise): its owner runs it to the end.
#include <cstddef>
#include <exception>
#include <functional>

namespace ovra::platform {

class TFiber {
 public:
  explicit TFiber(std::function<void()> body);
  ~TFiber();
  TFiber(const TFiber&) = delete;
  TFiber& operator=(const TFiber&) = delete;

  // Runs the body until it yields or finishes. False (nothing run) when the
  // fiber runs already (it resumed this caller, directly or not) or has
  // finished.
  bool Resume();
  bool Started() const { return FStarted; }
  bool Finished() const { return FFinished; }
  // On the thread's chain of resumes now.
  bool Running() const { return FRunning; }
  // The body's exception, once it has finished (null for none).
  std::exception_ptr Failure() const { return FFailure; }

  // The fiber running now on this thread; null on the thread's own stack.
  static TFiber* Current();
  // Back to whoever resumed the current fiber; returns at its next Resume.
  // Only inside a fiber.
  static void Yield();

  // The usable stack of each fiber.
  static constexpr size_t kStackBytes = size_t(8) << 20;

 private:
  struct TContext;
  static void Entry();
  void SwapSlots();

  std::function<void()> FBody;
  TContext* FContext = nullptr;
  void* FStack = nullptr;  // the mapping, its guard page first
  bool FStarted = false;
  bool FFinished = false;
  bool FRunning = false;
  std::exception_ptr FFailure;
};

// A value of the thread that each fiber keeps apart: get reads the
// thread's value, set writes it. Registered once, for the process; while
// a fiber runs the thread's value is the fiber's (null when it starts).
// KeptInPasses: a pass of a running wait keeps the value (otherwise it
// runs with it null, TFiberSlotsCleared).
struct TFiberSlot {
  void* (*Get)();
  void (*Set)(void*);
  bool KeptInPasses = false;
};
void RegisterFiberSlot(TFiberSlot slot);

// Sets every registered slot (but those KeptInPasses) to null while it
// lives and puts back what was there: work run meanwhile is not the doing
// of the work that ran before.
class TFiberSlotsCleared {
 public:
  TFiberSlotsCleared();
  ~TFiberSlotsCleared();
  TFiberSlotsCleared(const TFiberSlotsCleared&) = delete;
  TFiberSlotsCleared& operator=(const TFiberSlotsCleared&) = delete;

 private:
  static constexpr int kSlots = 4;
  void* FSaved[kSlots] = {};
};

}  // namespace ovra::platform
