// The actors named in the record of a stop, and the watches of remote
// waits with the scanner's side of them.
#include "engine/SweepWatch.h"

#include <algorithm>

#include "engine/ScannerUnit.h"

namespace {

const TSweepActor* g_actor = nullptr;

}  // namespace

TSweepActor::TSweepActor(std::function<std::string()> describe) : FOuter(g_actor), FDescribe(std::move(describe)) {
  g_actor = this;
}

TSweepActor::TSweepActor() : FOuter(g_actor) { g_actor = this; }

TSweepActor::~TSweepActor() { g_actor = FOuter; }

const TSweepActor* TSweepActor::Current() { return g_actor; }

std::string TSweepActor::CurrentText() {
  std::string text = g_actor && g_actor->FDescribe ? g_actor->FDescribe() : std::string();
  return text.empty() ? std::string(kWindowActor) : text;
}

TSweepWatch::TSweepWatch(TScanner& scanner, bool trigger, const TSweepActor* owner)
    : FScanner(&scanner), FTrigger(trigger), FOwner(owner) {
  scanner.FWatches.push_back(this);
}

TSweepWatch::~TSweepWatch() {
  if (!FScanner) return;
  TSweepWatches& all = FScanner->FWatches;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TScanner::StopWatches(const std::string* cause) {
  const TSweepActor* actor = TSweepActor::Current();
  std::string text;
  for (TSweepWatch* w : FWatches) {
    if (!w->Running()) continue;
    if (!cause && w->FOwner && w->FOwner == actor) continue;
    if (text.empty()) text = cause ? *cause : TSweepActor::CurrentText();
    w->FOutcome = TSweepWatch::TOutcome::Stopped;
    w->FCause = text;
  }
}

void TScanner::CompleteTriggerWatches() {
  for (TSweepWatch* w : FWatches)
    if (w->Running() && w->FTrigger) w->FOutcome = TSweepWatch::TOutcome::Completed;
}

void TScanner::ReleaseWatches() {
  const std::string gone = "the measurement engine was closed";
  StopWatches(&gone);
  for (TSweepWatch* w : FWatches) w->FScanner = nullptr;
  FWatches.clear();
}
