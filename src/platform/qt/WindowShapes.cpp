/*
 * Cuts widgets to shapes through their masks and sets up windows that take no focus. The rounded
 * shape is painted into a bitmap, turned into a region and moved to its place.
 */
#include "platform/qt/WindowShapes.h"

#include <QBitmap>
#include <QPainter>
#include <QRegion>

namespace ovra::platform {

QRegion RoundRectRegion(int left, int top, int right, int bottom, int ellipseW, int ellipseH) {
  const int width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0) return QRegion();
  // Drawn without antialiasing into a bitmap, so the region holds exactly
  // the painted pixels.
  QBitmap bits(width, height);
  bits.fill(Qt::color0);
  {
    QPainter p(&bits);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    // The ellipse sizes are full diameters and Qt wants radii: 20 gives 10.
    p.drawRoundedRect(QRect(0, 0, width, height), ellipseW / 2.0, ellipseH / 2.0);
  }
  // The painter has ended by here, so its work is in the bitmap.
  QRegion region(bits);
  region.translate(left, top);
  return region;
}

void SetRoundRectShape(QWidget* w, int left, int top, int right, int bottom, int ellipseW, int ellipseH) {
  if (!w) return;
  QRegion region = RoundRectRegion(left, top, right, bottom, ellipseW, ellipseH);
  if (region.isEmpty()) region = QRegion(0, 0, 1, 1) - QRegion(0, 0, 1, 1);
  if (region != w->mask()) w->setMask(region);
}

void SetPolygonShape(QWidget* w, const QPolygon& polygon) {
  if (!w) return;
  w->setMask(QRegion(polygon));
}

void ClearShape(QWidget* w) {
  if (w) w->clearMask();
}

void MakeNonActivatingToolWindow(QWidget* w) {
  if (!w) return;
  // Changing the flags of a visible widget hides it in Qt, so it must be shown again afterwards.
  w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setFocusPolicy(Qt::NoFocus);
}

}  // namespace ovra::platform
