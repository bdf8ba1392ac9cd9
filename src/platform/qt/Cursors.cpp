/*
 * Maps cursor names to Qt shapes and applies them to one widget or to the whole application. The
 * screen cursor is remembered here, so that a change can undo the previous override first.
 */
#include "platform/qt/Cursors.h"

#include <QApplication>

namespace ovra::platform {

namespace {
TCursor screenCursor = TCursor::crDefault;
}

Qt::CursorShape ToQtCursor(TCursor cursor) {
  switch (cursor) {
    case TCursor::crHandPoint: return Qt::PointingHandCursor;
    case TCursor::crHourGlass: return Qt::WaitCursor;
    case TCursor::crCross: return Qt::CrossCursor;
    case TCursor::crIBeam: return Qt::IBeamCursor;
    case TCursor::crSizeAll: return Qt::SizeAllCursor;
    case TCursor::crSizeWE: return Qt::SizeHorCursor;
    case TCursor::crSizeNS: return Qt::SizeVerCursor;
    case TCursor::crVSplit: return Qt::SplitVCursor;
    case TCursor::crHSplit: return Qt::SplitHCursor;
    case TCursor::crDefault:
    case TCursor::crArrow: break;
  }
  return Qt::ArrowCursor;
}

void SetWidgetCursor(QWidget* w, TCursor cursor) {
  if (!w) return;
  // Unsetting lets the widget inherit its parent's cursor again, which setting an arrow would
  // prevent.
  if (cursor == TCursor::crDefault)
    w->unsetCursor();
  else
    w->setCursor(ToQtCursor(cursor));
}

void SetScreenCursor(TCursor cursor) {
  if (cursor == screenCursor) return;
  const bool app = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  // Qt stacks override cursors, so the old one is popped before the next is pushed; otherwise
  // going back to crDefault would uncover it.
  if (app && screenCursor != TCursor::crDefault) QApplication::restoreOverrideCursor();
  screenCursor = cursor;
  if (app && cursor != TCursor::crDefault) QApplication::setOverrideCursor(ToQtCursor(cursor));
}

TCursor ScreenCursor() { return screenCursor; }

}  // namespace ovra::platform
