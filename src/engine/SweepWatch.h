#pragma once
// What a remote client's wait learns from the engine about the work it
// waits for: whether the engine completed it (the channel a trigger
// started, the single sweep started from hold, measured whole) or
// something stopped it first, and what did.
//
// Everything runs on the GUI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TScanner;

// Who acts now, named for the record of a stop: a remote client's
// command, a call of the automation bus. Actors nest the way the work
// does (a command that waits serves other clients inside its wait): the
// innermost one is the one acting. Where none is set a person at the
// window acts (a key, a dialog), or the program itself. Work on a stack of
// its own (platform/Fibers.h) has actors of its own, and a pass of a
// running wait none (platform/Waits.h).
//
// An actor acts for a party: the client whose command it is (a text
// session, whose commands follow one another), or the call itself. The
// watches a party owns are its own work, which its own steps do not stop.
class TSweepActor {
 public:
  // describe composes the words that name the actor; they are asked for
  // only when a sweep is stopped. party: the client the actor acts for
  // (null: the actor is a party of its own).
  explicit TSweepActor(std::function<std::string()> describe, const void* party = nullptr);
  // Nobody named: set while a wait serves other work, so that what the
  // window does meanwhile is not taken for the waiting command's doing.
  TSweepActor();
  // The words and the party of an actor, to act alike where the actor's
  // own scope has ended (work that goes on after the command that started
  // it has returned, on a stack of its own).
  struct TActing {
    std::function<std::string()> Describe;
    const void* Party = nullptr;
  };
  // The innermost actor's (empty where none names anybody).
  static TActing CurrentActing();
  explicit TSweepActor(const TActing& acting);
  ~TSweepActor();
  TSweepActor(const TSweepActor&) = delete;
  TSweepActor& operator=(const TSweepActor&) = delete;

  // The innermost actor; null when none is set.
  static const TSweepActor* Current();
  // The party of the innermost actor; null when none is set or it names
  // nobody.
  static const void* CurrentParty();
  // The words for the actor acting now: the innermost actor's, or those
  // for the window where it names nobody.
  static std::string CurrentText();

  const void* Party() const { return FDescribe ? (FParty ? FParty : this) : nullptr; }

 private:
  const TSweepActor* FOuter;
  std::function<std::string()> FDescribe;
  const void* FParty = nullptr;
};

// The words that name an action at the window (or of the program itself).
inline constexpr const char* kWindowActor = "an action at the window";

// A watch of the scanner on behalf of a waiting client. It begins running;
// what settles it depends on the work watched:
// - Sweeps: every sweep from now on, for a measurement that runs sweeps
//   of its own (a standard's acquisition). A stop of a sweep that measures
//   or waits for its trigger (TScanner::StopSweep) by anybody but the
//   owner: Stopped. It never completes by itself.
// - Trigger: the channel a trigger started. Completed once measured whole
//   (every source port of it); a stop by anybody else: Stopped; a stop by
//   the owner: Withdrawn (the owner gave its sweep up).
// - Single: the single sweep started from hold. Completed once its last
//   channel is measured whole; stops as Trigger.
// - TriggerWait: no sweep, the trigger's wait state, which cannot come on
//   the internal source: Stopped when the source becomes internal, naming
//   who changed it. Stops of sweeps leave it running.
// An analyzer lost stops every watch of a sweep, naming its port; the
// scanner going away stops every watch. The first settlement holds.
class TSweepWatch {
 public:
  enum class TWork : uint8_t { Sweeps, Trigger, Single, TriggerWait };
  enum class TOutcome : uint8_t { Running, Completed, Stopped, Withdrawn };

  // owner: the party (TSweepActor::Party) whose own steps do not stop the
  // watch; null: every stop counts.
  TSweepWatch(TScanner& scanner, TWork work, const void* owner);
  ~TSweepWatch();
  TSweepWatch(const TSweepWatch&) = delete;
  TSweepWatch& operator=(const TSweepWatch&) = delete;

  TWork Work() const { return FWork; }
  TOutcome Outcome() const { return FOutcome; }
  bool Running() const { return FOutcome == TOutcome::Running; }
  bool Stopped() const { return FOutcome == TOutcome::Stopped; }
  // What stopped it; empty unless stopped.
  const std::string& Cause() const { return FCause; }

 private:
  friend class TScanner;
  // A watch of sweeps (every kind but TriggerWait).
  bool OfSweeps() const { return FWork != TWork::TriggerWait; }
  TScanner* FScanner;
  const TWork FWork;
  const void* const FOwner;
  TOutcome FOutcome = TOutcome::Running;
  std::string FCause;
};

using TSweepWatches = std::vector<TSweepWatch*>;
