#pragma once
// What a remote client's wait learns from the engine about the work it
// waits for: whether the engine completed it (the channel a trigger
// started, measured whole) or something stopped it first, and what did.
//
// Everything runs on the GUI thread.
#include <functional>
#include <string>
#include <vector>

class TScanner;

// Who acts now, named for the record of a stop: a remote client's
// command, a call of the automation bus. Actors nest the way the work
// does (a command that waits serves other clients inside its wait): the
// innermost one is the one acting. Where none is set a person at the
// window acts (a key, a dialog), or the program itself.
class TSweepActor {
 public:
  // describe composes the words that name the actor; they are asked for
  // only when a sweep is stopped.
  explicit TSweepActor(std::function<std::string()> describe);
  // Nobody named: set while a wait serves other work, so that what the
  // window does meanwhile is not taken for the waiting command's doing.
  TSweepActor();
  ~TSweepActor();
  TSweepActor(const TSweepActor&) = delete;
  TSweepActor& operator=(const TSweepActor&) = delete;

  // The innermost actor; null when none is set.
  static const TSweepActor* Current();
  // The words for the actor acting now: the innermost actor's, or those
  // for the window where it names nobody.
  static std::string CurrentText();

 private:
  const TSweepActor* FOuter;
  std::function<std::string()> FDescribe;
};

// The words that name an action at the window (or of the program itself).
inline constexpr const char* kWindowActor = "an action at the window";

// A watch of the scanner's sweep on behalf of a waiting command. It begins
// running; the first of these settles it:
// - a stop of a sweep that measures or waits for its trigger
//   (TScanner::StopSweep), unless the actor that owns the watch stops it
//   itself: Stopped, with the words naming the actor that did;
// - an analyzer lost: Stopped, naming its port;
// - for a watch of a trigger, the end of the channel the trigger started
//   (every source port of it measured): Completed.
// The scanner going away stops it too.
class TSweepWatch {
 public:
  enum class TOutcome { Running, Completed, Stopped };

  // owner: the actor whose own stops do not stop the watch (the command
  // that waits and the work it does itself); null: every stop counts.
  TSweepWatch(TScanner& scanner, bool trigger, const TSweepActor* owner);
  ~TSweepWatch();
  TSweepWatch(const TSweepWatch&) = delete;
  TSweepWatch& operator=(const TSweepWatch&) = delete;

  TOutcome Outcome() const { return FOutcome; }
  bool Running() const { return FOutcome == TOutcome::Running; }
  bool Stopped() const { return FOutcome == TOutcome::Stopped; }
  // What stopped it; empty unless stopped.
  const std::string& Cause() const { return FCause; }

 private:
  friend class TScanner;
  TScanner* FScanner;
  const bool FTrigger;
  const TSweepActor* const FOwner;
  TOutcome FOutcome = TOutcome::Running;
  std::string FCause;
};

using TSweepWatches = std::vector<TSweepWatch*>;
