// The actors named in the record of a stop, and the watches of remote
// waits with the scanner's side of them.
#include "engine/SweepWatch.h"

#include <algorithm>

#include "engine/ScannerUnit.h"
#include "platform/Fibers.h"

namespace {

// Innermost link of a chain that runs outward through FOuter. The actors are not owned here, and
// null ends the chain.
const TSweepActor* g_actor = nullptr;

// Each line of work keeps its own actors.
[[maybe_unused]] const bool g_actorSlot = [] {
  ovra::platform::RegisterFiberSlot({[]() -> void* { return const_cast<TSweepActor*>(g_actor); },
                                     [](void* actor) { g_actor = static_cast<const TSweepActor*>(actor); }});
  return true;
}();

}  // namespace

// FOuter takes the old g_actor in the initializer list, before the body replaces it; the
// destructor needs that value to restore the outer actor.
TSweepActor::TSweepActor(std::function<std::string()> describe, const void* party)
    : FOuter(g_actor), FDescribe(std::move(describe)), FParty(party) {
  g_actor = this;
}

TSweepActor::TSweepActor() : FOuter(g_actor) { g_actor = this; }

// Without words the party is dropped too, so the new actor names nobody and owns no watch.
TSweepActor::TSweepActor(const TActing& acting)
    : FOuter(g_actor), FDescribe(acting.Describe), FParty(acting.Describe ? acting.Party : nullptr) {
  g_actor = this;
}

TSweepActor::TActing TSweepActor::CurrentActing() {
  if (!g_actor || !g_actor->FDescribe) return {};
  // Party() is stored already resolved: an actor without a party of its own passes on its address,
  // so an actor made from this copy still matches the watches owned under that address. The
  // address is only compared, never followed.
  return {g_actor->FDescribe, g_actor->Party()};
}

// Actors must end in the reverse order of their construction, or g_actor would point to one
// already destroyed.
TSweepActor::~TSweepActor() { g_actor = FOuter; }

const TSweepActor* TSweepActor::Current() { return g_actor; }

const void* TSweepActor::CurrentParty() { return g_actor ? g_actor->Party() : nullptr; }

std::string TSweepActor::CurrentText() {
  std::string text = g_actor && g_actor->FDescribe ? g_actor->FDescribe() : std::string();
  return text.empty() ? std::string(kWindowActor) : text;
}

TSweepWatch::TSweepWatch(TScanner& scanner, TWork work, const void* owner)
    : FScanner(&scanner), FWork(work), FOwner(owner) {
  scanner.FWatches.push_back(this);
}

TSweepWatch::~TSweepWatch() {
  // Null once ReleaseWatches has run; the watch may outlive the scanner and must not touch its
  // list then.
  if (!FScanner) return;
  TSweepWatches& all = FScanner->FWatches;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TScanner::StopWatches(const std::string* cause) {
  const void* party = TSweepActor::CurrentParty();
  std::string text;
  for (TSweepWatch* w : FWatches) {
    if (!w->Running() || !w->OfSweeps()) continue;
    // A watch without an owner fails this test even when the current party is null as well, so it
    // is stopped below.
    if (!cause && w->FOwner && w->FOwner == party) {
      // The owner's own step: a measurement's own sweeps go on being
      // watched; a sweep the owner started and stopped itself is given up.
      if (w->FWork != TSweepWatch::TWork::Sweeps) w->FOutcome = TSweepWatch::TOutcome::Withdrawn;
      continue;
    }
    if (text.empty()) text = cause ? *cause : TSweepActor::CurrentText();
    w->FOutcome = TSweepWatch::TOutcome::Stopped;
    w->FCause = text;
  }
}

void TScanner::StopTriggerWaits() {
  std::string text;
  for (TSweepWatch* w : FWatches) {
    // The owner is not compared here: a change of source by the owner's own command ends its wait
    // too.
    if (!w->Running() || w->FWork != TSweepWatch::TWork::TriggerWait) continue;
    if (text.empty()) text = TSweepActor::CurrentText();
    w->FOutcome = TSweepWatch::TOutcome::Stopped;
    w->FCause = text;
  }
}

void TScanner::CompleteWatches(TSweepWatch::TWork work) {
  for (TSweepWatch* w : FWatches)
    if (w->Running() && w->FWork == work) w->FOutcome = TSweepWatch::TOutcome::Completed;
}

void TScanner::ReleaseWatches() {
  const std::string gone = "the measurement engine was closed";
  for (TSweepWatch* w : FWatches) {
    if (w->Running()) {
      w->FOutcome = TSweepWatch::TOutcome::Stopped;
      w->FCause = gone;
    }
    // Settled watches are detached as well, because their destructors would otherwise still reach
    // for FWatches.
    w->FScanner = nullptr;
  }
  FWatches.clear();
}
