/*
 * Runs timers on the program's clock, woken by a QTimer or polled by hand. Each timer joins one
 * shared list for its lifetime, and the polling functions walk that list in the order of creation.
 * The constructor and both setters end in Arm, which starts a new period from the present tick.
 */
#include "platform/qt/Timers.h"

#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/Clock.h"
#include "platform/qt/MessageBoxes.h"

namespace ovra::platform {

namespace {

bool g_manual = false;

std::vector<TTimer*>& AllTimers() {
  static std::vector<TTimer*> timers;
  return timers;
}

}  // namespace

void SetManualTimers(bool manual) { g_manual = manual; }
bool ManualTimers() { return g_manual; }

TTimer::TTimer() {
  AllTimers().push_back(this);
  Arm();
}

TTimer::~TTimer() {
  auto& all = AllTimers();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TTimer::SetInterval(uint32_t ms) {
  FInterval = ms;
  Arm();
}

void TTimer::SetEnabled(bool on) {
  FEnabled = on;
  Arm();
}

bool TTimer::Due() const {
  // The signed difference stays right when the 32-bit tick wraps: with now 0xFFFFFFF0 and due 0x10
  // it is -32, so not yet due.
  return FEnabled && static_cast<int32_t>(GetTickMs() - FDue) >= 0;
}

void TTimer::Arm() {
  FDue = GetTickMs() + FInterval;
  if (!FEnabled) {
    if (FQTimer) FQTimer->stop();
    return;
  }
  if (g_manual && !FQTimer) return;
  if (!FQTimer) {
    FQTimer = std::make_unique<QTimer>();
    QObject::connect(FQTimer.get(), &QTimer::timeout, [this] {
      // The real clock and the Qt timer agree closely; a wake-up that
      // comes a little early still counts as the period's end.
      if (FEnabled) Fire();
    });
  }
  FQTimer->start(static_cast<int>(std::min<uint32_t>(FInterval, 0x7fffffff)));
}

void TTimer::Fire() {
  // Set before the handler runs, so a SetInterval made in the handler is not overwritten.
  FDue = GetTickMs() + FInterval;
  if (OnTimer) RunGuarded([&] { OnTimer(this); });
}

int FireDueTimers() {
  // Copy: a handler may make or free timers.
  std::vector<TTimer*> due;
  for (TTimer* t : AllTimers())
    if (t->Due()) due.push_back(t);
  int fired = 0;
  for (TTimer* t : due) {
    auto& all = AllTimers();
    // An earlier handler may have destroyed or restarted this timer.
    if (std::find(all.begin(), all.end(), t) == all.end() || !t->Due()) continue;
    t->Fire();
    ++fired;
  }
  return fired;
}

int DueTimerCount() {
  int n = 0;
  for (TTimer* t : AllTimers()) n += t->Due();
  return n;
}

}  // namespace ovra::platform
