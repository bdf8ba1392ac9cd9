#include "platform/qt/KeySend.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ovra::platform {

bool PostKey(int key, const QString& text, Qt::KeyboardModifiers modifiers) {
  QWidget* target = QApplication::focusWidget();
  if (!target) return false;
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
  return true;
}

}  // namespace ovra::platform
