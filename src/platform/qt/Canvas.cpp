#include "platform/qt/Canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/qt/Fonts.h"
#include "platform/qt/Panels.h"

namespace ovra::platform {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Angle in degrees, counter-clockwise with y up, of the ray from the centre
// of the box through (x, y), measured on the ellipse's own parameter (the
// box scaled to a circle), which is what QPainter's arc angles mean.
double RayAngle(double cx, double cy, double rx, double ry, int x, int y) {
  const double dx = (x - cx) / (rx > 0 ? rx : 1.0);
  const double dy = (cy - y) / (ry > 0 ? ry : 1.0);
  if (dx == 0.0 && dy == 0.0) return 0.0;
  double a = std::atan2(dy, dx) * 180.0 / kPi;
  if (a < 0) a += 360.0;
  return a;
}
}  // namespace

TArcAngles ArcAngles(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
  const double rx = std::abs(x2 - x1) / 2.0, ry = std::abs(y2 - y1) / 2.0;
  const double a0 = RayAngle(cx, cy, rx, ry, x3, y3);
  const double a1 = RayAngle(cx, cy, rx, ry, x4, y4);
  int start = static_cast<int>(std::lround(a0 * 16.0));
  int end = static_cast<int>(std::lround(a1 * 16.0));
  int span = end - start;
  while (span <= 0) span += 360 * 16;
  if (start >= 360 * 16) start -= 360 * 16;
  return {start, span};
}

TCanvas::TCanvas(QPainter& painter) : FPainter(painter) {
  FPainter.setRenderHint(QPainter::Antialiasing, false);
  FPainter.setRenderHint(QPainter::TextAntialiasing, false);
  FPainter.setCompositionMode(QPainter::CompositionMode_Source);
  FFont = FPainter.font();
  FMetrics = QFontMetrics(FFont);
  ApplyPen();
  ApplyBrush();
}

void TCanvas::ApplyPen() {
  if (FPenStyle == TPenStyle::Clear) {
    FPainter.setPen(Qt::NoPen);
    return;
  }
  QPen pen(ToQColor(FPenColor));
  pen.setCosmetic(true);
  pen.setWidth(FPenWidth <= 1 ? 1 : FPenWidth);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  if (FPenStyle == TPenStyle::Dot) pen.setDashPattern({1.0, 1.0});
  FPainter.setPen(pen);
}

void TCanvas::ApplyBrush() {
  if (FBrushStyle == TBrushStyle::Clear)
    FPainter.setBrush(Qt::NoBrush);
  else
    FPainter.setBrush(ToQColor(FBrushColor));
}

void TCanvas::SetPenColor(uint32_t color) {
  if (color == FPenColor) return;
  FPenColor = color;
  ApplyPen();
}

void TCanvas::SetPenWidth(int width) {
  if (width < 1) width = 1;
  if (width == FPenWidth) return;
  FPenWidth = width;
  ApplyPen();
}

void TCanvas::SetPenStyle(TPenStyle style) {
  if (style == FPenStyle) return;
  FPenStyle = style;
  ApplyPen();
}

void TCanvas::SetBrushColor(uint32_t color) {
  FBrushColor = color;
  if (FBrushStyle == TBrushStyle::Solid) ApplyBrush();
}

void TCanvas::SetBrushStyle(TBrushStyle style) {
  FBrushStyle = style;
  ApplyBrush();
}

void TCanvas::SetFont(const std::string& name, int pointSize) { SetFont(SubstituteFont(name, pointSize)); }

void TCanvas::SetFont(const QFont& font) {
  FFont = font;
  FFont.setStyleStrategy(QFont::NoAntialias);
  FPainter.setFont(FFont);
  FMetrics = QFontMetrics(FFont);
}

void TCanvas::MoveTo(int x, int y) { FPos = QPoint(x, y); }

void TCanvas::LineTo(int x, int y) {
  const QPoint to(x, y);
  if (FPenStyle != TPenStyle::Clear && to != FPos) FPainter.drawLine(FPos, to);
  FPos = to;
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (x2 == x1 || y2 == y1) return;
  if (FBrushStyle == TBrushStyle::Solid) FPainter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(FBrushColor));
  if (FPenStyle == TPenStyle::Clear) return;
  FPainter.save();
  FPainter.setBrush(Qt::NoBrush);
  if (x2 - x1 == 1 || y2 - y1 == 1)
    FPainter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(FPenColor));
  else
    FPainter.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
  FPainter.restore();
}

void TCanvas::FillRect(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1 || FBrushStyle == TBrushStyle::Clear) return;
  FPainter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(FBrushColor));
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h) {
  if (x2 - x1 < 2 || y2 - y1 < 2) return;
  FPainter.drawRoundedRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), w / 2.0, h / 2.0);
}

void TCanvas::Polyline(const QPoint* points, int count) {
  if (count < 2 || FPenStyle == TPenStyle::Clear) return;
  FPainter.drawPolyline(points, count);
}

void TCanvas::Polygon(const QPoint* points, int count) {
  if (count < 2) return;
  FPainter.drawPolygon(points, count);
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (x2 - x1 < 2 || y2 - y1 < 2) return;
  const double w = static_cast<double>(x2) - x1 - 1, h = static_cast<double>(y2) - y1 - 1;
  if (std::max(w, h) <= 400.0) {
    const TArcAngles a = ArcAngles(x1, y1, x2, y2, x3, y3, x4, y4);
    FPainter.drawArc(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), a.Start16, a.Span16);
    return;
  }
  // A large ellipse: the painter's sixteenths of a degree would carry the
  // ends of the arc pixels past the rays, so the arc is a polyline from
  // the exact angles, about two pixels a step.
  if (FPenStyle == TPenStyle::Clear) return;
  const double cx = x1 + w / 2.0, cy = y1 + h / 2.0, rx = w / 2.0, ry = h / 2.0;
  const double bx = (x1 + x2) / 2.0, by = (y1 + y2) / 2.0, brx = (x2 - x1) / 2.0, bry = (y2 - y1) / 2.0;
  const double a0 = RayAngle(bx, by, brx, bry, x3, y3) * kPi / 180.0;
  double span = RayAngle(bx, by, brx, bry, x4, y4) * kPi / 180.0 - a0;
  while (span <= 0.0) span += 2.0 * kPi;
  const int steps = static_cast<int>(std::clamp(std::ceil(span * std::max(rx, ry) / 2.0), 8.0, 4096.0));
  std::vector<QPointF> points(static_cast<size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) {
    const double t = a0 + span * i / steps;
    points[static_cast<size_t>(i)] = QPointF(cx + rx * std::cos(t), cy - ry * std::sin(t));
  }
  FPainter.drawPolyline(points.data(), static_cast<int>(points.size()));
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (x2 - x1 < 2 || y2 - y1 < 2) return;
  FPainter.drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (text.empty()) return;
  const QString s = QString::fromStdString(text);
  const QFontMetrics& fm = FMetrics;
  if (FBrushStyle == TBrushStyle::Solid)
    FPainter.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(FBrushColor));
  const QPen pen = FPainter.pen();
  FPainter.setPen(ToQColor(FFontColor));
  FPainter.drawText(QPoint(x, y + fm.ascent()), s);
  FPainter.setPen(pen);
}

int TCanvas::TextWidth(const std::string& text) const {
  return FMetrics.horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const std::string&) const { return FMetrics.height(); }

}  // namespace ovra::platform
