#include "app/ProgramUse.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

uint64_t g_uses = 0;

}  // namespace

void NoteProgramUse() { ++g_uses; }

uint64_t ProgramUses() { return g_uses; }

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
