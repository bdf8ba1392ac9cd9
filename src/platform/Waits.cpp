#include "platform/Waits.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Fibers.h"

namespace ovra::platform {

namespace {

int g_running = 0;
TWaitWork* g_currentWork = nullptr;
std::function<void(bool)> g_ticker;
bool g_ticking = false;

std::vector<std::pair<const void*, std::function<void()>>>& Turns() {
  static std::vector<std::pair<const void*, std::function<void()>>> turns;
  return turns;
}

// The works started and not finished, in the order they began.
std::vector<std::shared_ptr<TWaitWork>>& Works() {
  static std::vector<std::shared_ptr<TWaitWork>> works;
  return works;
}

// The ticker runs while a work is unfinished.
void UpdateTicker() {
  const bool on = !Works().empty();
  if (on == g_ticking || !g_ticker) return;
  g_ticking = on;
  g_ticker(on);
}

void DropFinishedWorks() {
  auto& works = Works();
  works.erase(std::remove_if(works.begin(), works.end(), [](const auto& w) { return w->Finished(); }), works.end());
  UpdateTicker();
}

void GiveParkedTurns() {
  const TFiberSlotsCleared nobody;
  StepWaitWorks();
  // A copy: a turn may add or remove turns.
  const auto turns = Turns();
  for (const auto& t : turns) t.second();
}

}  // namespace

int WaitsRunning() { return g_running; }

TRunningWait::TRunningWait() { ++g_running; }

TRunningWait::~TRunningWait() {
  if (--g_running == 0) GiveParkedTurns();
}

void OnParkedWaitsTurn(const void* owner, std::function<void()> work) {
  auto& turns = Turns();
  auto same = [owner](const auto& t) { return t.first == owner; };
  auto it = std::find_if(turns.begin(), turns.end(), same);
  if (!work) {
    if (it != turns.end()) turns.erase(it);
    return;
  }
  if (it != turns.end())
    it->second = std::move(work);
  else
    turns.emplace_back(owner, std::move(work));
}

void StepWaitWorks() {
  // A copy: a work may start others.
  const auto works = Works();
  for (const auto& w : works) w->Step();
  DropFinishedWorks();
}

void SetWaitWorkTicker(std::function<void(bool)> ticker) {
  if (g_ticker && g_ticking) g_ticker(false);
  g_ticker = std::move(ticker);
  g_ticking = false;
  UpdateTicker();
}

void ServeOtherWork(uint32_t maxWaitMs) {
  if (TWaitWork* w = g_currentWork) {
    w->FPassMs = maxWaitMs;
    TFiber::Yield();
    return;
  }
  for (const auto& w : Works())
    if (!w->Finished()) maxWaitMs = std::min(maxWaitMs, w->PassMs());
  {
    const TFiberSlotsCleared nobody;
    PumpEvents(maxWaitMs);
  }
  GiveParkedTurns();
}

void LetOtherWorkRun() {
  if (g_currentWork) {
    ServeOtherWork(0);
    return;
  }
  const TRunningWait running;
  ServeOtherWork(0);
}

TAwaited Await(const std::function<bool()>& settled, bool mayPark, uint32_t passMs) {
  if (TWaitWork* w = g_currentWork) {
    for (;;) {
      if (settled()) return TAwaited::Settled;
      if (w->FAbandoned) return TAwaited::Abandoned;
      w->FPassMs = passMs;
      TFiber::Yield();
    }
  }
  std::optional<TRunningWait> running;
  for (;;) {
    if (settled()) return TAwaited::Settled;
    if (!running) {
      if (mayPark && g_running > 0) throw EParkedWait();
      running.emplace();
    }
    ServeOtherWork(passMs);
  }
}

TWaitWork::TWaitWork(std::function<void()> body) : FFiber(std::make_unique<TFiber>(std::move(body))) {}

TWaitWork::~TWaitWork() {
  // Never while it has begun and not finished (the owner keeps it till
  // then), but should it be: its waits end, and it runs to its end.
  if (!FFiber->Started()) return;
  FAbandoned = true;
  for (int i = 0; i < 100000 && Step();) ++i;
}

std::shared_ptr<TWaitWork> TWaitWork::Start(std::function<void()> body) {
  std::shared_ptr<TWaitWork> w(new TWaitWork(std::move(body)));
  w->Step();
  if (!w->Finished()) {
    Works().push_back(w);
    UpdateTicker();
  }
  return w;
}

TWaitWork* TWaitWork::Current() { return g_currentWork; }

bool TWaitWork::Finished() const { return FFiber->Finished(); }

void TWaitWork::Rethrow() const {
  if (FFiber->Finished() && FFiber->Failure()) std::rethrow_exception(FFiber->Failure());
}

bool TWaitWork::Step() {
  if (FFiber->Finished() || FFiber->Running()) return false;
  TWaitWork* outer = g_currentWork;
  g_currentWork = this;
  FFiber->Resume();
  g_currentWork = outer;
  return true;
}

std::shared_ptr<TWaitWork> RunWork(std::function<void()> body) {
  if (g_running == 0 && !g_currentWork) {
    body();
    return nullptr;
  }
  return TWaitWork::Start(std::move(body));
}

void AwaitWork(TWaitWork& work, bool mayPark) {
  if (Await([&work] { return work.Finished() || (work.Step(), work.Finished()); }, mayPark) ==
          TAwaited::Abandoned &&
      !work.Finished()) {
    // The work this one waits in is abandoned: so is this one.
    work.Abandon();
    for (int i = 0; i < 100000 && work.Step();) ++i;
  }
  work.Rethrow();
}

size_t UnfinishedWaitWorks() {
  size_t n = 0;
  for (const auto& w : Works()) n += w->Finished() ? 0 : 1;
  return n;
}

void FinishWaitWorks() {
  const auto works = Works();
  for (const auto& w : works) {
    w->Abandon();
    // Each step ends a wait at once; a work ends after as many as it has.
    for (int i = 0; i < 100000 && w->Step();) ++i;
  }
  DropFinishedWorks();
}

}  // namespace ovra::platform
