#pragma once
// Window shapes and window kinds: a window cut to a rounded rectangle or a
// polygon (the part outside is neither drawn nor hit), and the top-most
// tool window that never takes the activation (hint balloons).
#include <QPolygon>
#include <QRegion>
#include <QWidget>

namespace ovra::platform {

// Cuts the widget to the rounded rectangle (left, top) - (right, bottom)
// (right and bottom outside) with the given corner ellipse.
void SetRoundRectShape(QWidget* w, int left, int top, int right, int bottom, int ellipseW, int ellipseH);
// The region of that rounded rectangle (pixels as the painter fills them).
QRegion RoundRectRegion(int left, int top, int right, int bottom, int ellipseW, int ellipseH);
void SetPolygonShape(QWidget* w, const QPolygon& polygon);
void ClearShape(QWidget* w);
// Makes a widget a top-most tool window that shows without activation.
void MakeNonActivatingToolWindow(QWidget* w);

}  // namespace ovra::platform
