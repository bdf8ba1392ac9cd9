#include "display/DrawingPlane.h"

#include <QMouseEvent>
#include <QPainter>

#include "display/DisplayServices.h"
#include "display/ViewPropertiesDM.h"
#include "platform/qt/MessageBoxes.h"

TDrawingPlane::TDrawingPlane(TRangeView* view, QWidget* parent) : TPaintBox(parent), FView(view) {
  OnPaint = [this](QPainter& p, const QSize& s) { PaintGraph(p, s); };
}

void TDrawingPlane::InvalidateGraph() {
  if (DisplayServices.Shell && DisplayServices.Shell->LoadingState()) return;
  Invalidate();
}

void TDrawingPlane::RepaintGraph() {
  if (DisplayServices.Shell && DisplayServices.Shell->LoadingState()) return;
  RepaintNow();
}

void TDrawingPlane::PaintGraph(QPainter& p, const QSize& s) {
  const TColor bg = ViewProperties ? ViewProperties->GetBackgroundColor() : 0;
  p.fillRect(QRect(QPoint(0, 0), s), ovra::platform::ToQColor(bg));
}

namespace {
int ShiftState(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::AltModifier ? 2 : 0) | (m & Qt::ControlModifier ? 4 : 0);
}
int ButtonNumber(Qt::MouseButton b) { return b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : 0; }
}  // namespace

void TDrawingPlane::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) {
    const QPoint pt = e->position().toPoint();
    ovra::platform::RunGuarded([&] { OnMouseDown(ButtonNumber(e->button()), ShiftState(e->modifiers()), pt.x(), pt.y()); });
  }
}

void TDrawingPlane::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnDblClick) ovra::platform::RunGuarded([&] { OnDblClick(); });
}
