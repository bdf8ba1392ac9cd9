/*
 * Keeps process-wide tallies that scopes and the input filter update without reading a clock. Each
 * watch compares the running count with the one from its own previous look, so several watches can
 * look independently.
 */
#include "app/ProgramUse.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "platform/Clock.h"

namespace {

uint64_t g_uses = 0;
int g_lasting = 0;
bool g_started = false;

}  // namespace

void NoteProgramUse() { ++g_uses; }

uint64_t ProgramUses() { return g_uses; }

TProgramUseScope::TProgramUseScope() {
  ++g_lasting;
  NoteProgramUse();
}

TProgramUseScope::~TProgramUseScope() {
  --g_lasting;
  // Counting the end too makes the next look see a scope that opened and closed between two looks.
  NoteProgramUse();
}

bool ProgramBusy() { return g_lasting > 0; }

void SetProgramStarted(bool started) { g_started = started; }

bool ProgramStarted() { return g_started; }

TProgramUseWatch::TProgramUseWatch() : FUsesSeen(ProgramUses()) {}

bool TProgramUseWatch::UsedWithin(int64_t ms) {
  const int64_t now = ovra::platform::MonotonicNs();
  const uint64_t uses = ProgramUses();
  if (uses != FUsesSeen || ProgramBusy()) FLastUseNs = now;
  FUsesSeen = uses;
  // Milliseconds become nanoseconds: with ms = 2000, a pause of 1.9 s gives true and exactly 2 s
  // gives false.
  return FLastUseNs >= 0 && now - FLastUseNs < ms * 1000000;
}

// An event filter of the application: it sees every event of the
// program's objects before they do, and lets each one through.
class TUserInputWatch::TFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
        // One press may count several times as it passes to parent widgets; watches test only
        // whether the count changed.
        NoteProgramUse();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }
};

TUserInputWatch::TUserInputWatch() : FFilter(std::make_unique<TFilter>()) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(FFilter.get());
}

TUserInputWatch::~TUserInputWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(FFilter.get());
}
