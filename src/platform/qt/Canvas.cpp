#include "platform/qt/Canvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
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

// Widths and pixels of texts, per font, kept across paints: the graphs
// write the same labels at every paint, and measuring or shaping a text
// costs far more than looking it up. Each table is emptied when it grows
// past a bound (read-outs of changing values come and go). The painted
// surfaces paint on the GUI thread only, and so use the tables.
struct TCanvas::TTextCache {
  static constexpr size_t Bound = 4096;
  // The pixels a text sets, relative to the top-left point given to
  // TextOut; Usable is false where the font does not draw in whole pixels,
  // and until the text comes a second time (a text written once, such as
  // a read-out of a value that changes, is only drawn).
  struct TPixels {
    bool Built = false;
    bool Usable = false;
    QPainter::RenderHints Hints;
    std::vector<QPoint> Offsets;
  };
  QFont Font;
  QFontMetrics Metrics{QFont()};
  std::unordered_map<std::string, int> Widths;
  std::unordered_map<std::string, TPixels> Pixels;

  int Width(const std::string& text, const QString* s) {
    auto it = Widths.find(text);
    if (it != Widths.end()) return it->second;
    if (Widths.size() >= Bound) Widths.clear();
    const int w = Metrics.horizontalAdvance(s ? *s : QString::fromStdString(text));
    Widths.emplace(text, w);
    return w;
  }

  // At the second request for a text: the text drawn as TextOut draws it
  // onto two scratch images, light on dark and dark on light; the pixels
  // are usable when both agree and every pixel is either the pen's or the
  // background's.
  const TPixels& PixelsOf(const std::string& text, const QString& s, QPainter::RenderHints hints) {
    auto it = Pixels.find(text);
    if (it == Pixels.end() || it->second.Hints != hints) {
      if (Pixels.size() >= Bound) Pixels.clear();
      TPixels first;
      first.Hints = hints;
      return Pixels.insert_or_assign(text, std::move(first)).first->second;
    }
    if (it->second.Built) return it->second;
    const int h = Metrics.height(), w = Metrics.horizontalAdvance(s);
    const QPoint origin(2 * h + 8, h + 4);
    const QSize size(w + 4 * h + 16, 3 * h + 8);
    TPixels p;
    p.Built = true;
    p.Usable = true;
    p.Hints = hints;
    std::vector<QPoint> seen[2];
    const QRgb pens[2] = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
    for (int k = 0; k < 2 && p.Usable; ++k) {
      QImage img(size, QImage::Format_RGB32);
      img.fill(pens[1 - k]);
      {
        QPainter painter(&img);
        painter.setRenderHints(hints);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setFont(Font);
        painter.setPen(QColor(pens[k]));
        painter.drawText(QPoint(origin.x(), origin.y() + Metrics.ascent()), s);
      }
      for (int y = 0; y < size.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
          if (line[x] == pens[k]) {
            seen[k].emplace_back(x - origin.x(), y - origin.y());
            if (x == 0 || y == 0 || x == size.width() - 1 || y == size.height() - 1) p.Usable = false;
          } else if (line[x] != pens[1 - k]) {
            p.Usable = false;
          }
        }
      }
    }
    if (p.Usable && seen[0] == seen[1]) p.Offsets = std::move(seen[0]);
    else p.Usable = false;
    return Pixels.insert_or_assign(text, std::move(p)).first->second;
  }
};

namespace {

// The text tables of the fonts in use, by the font's key.
TCanvas::TTextCache& TextCacheOf(const QFont& font) {
  static std::unordered_map<std::string, std::unique_ptr<TCanvas::TTextCache>> caches;
  auto& c = caches[font.key().toStdString()];
  if (!c || c->Font != font) {
    c = std::make_unique<TCanvas::TTextCache>();
    c->Font = font;
    c->Metrics = QFontMetrics(font);
  }
  return *c;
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
  FTextCache = &TextCacheOf(FFont);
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
  if (FBrushStyle == TBrushStyle::Solid) {
    const int w = FTextCache ? FTextCache->Width(text, &s) : fm.horizontalAdvance(s);
    FPainter.fillRect(QRect(x, y, w, fm.height()), ToQColor(FBrushColor));
  }
  if (TextOutDirect(x, y, text, s)) return;
  const QPen pen = FPainter.pen();
  FPainter.setPen(ToQColor(FFontColor));
  FPainter.drawText(QPoint(x, y + fm.ascent()), s);
  FPainter.setPen(pen);
}

bool TCanvas::TextOutDirect(int x, int y, const std::string& text, const QString& s) {
  // Only onto a 32-bit image the painter draws on untransformed, unclipped,
  // in the copy composition, with the hints the canvas set: there a text
  // sets the same pixels wherever it is written.
  QPaintDevice* device = FPainter.device();
  const QPaintEngine* engine = FPainter.paintEngine();
  if (!FTextCache || !device || device->devType() != QInternal::Image || !engine ||
      engine->type() != QPaintEngine::Raster || FPainter.hasClipping() || !FPainter.deviceTransform().isIdentity() ||
      FPainter.compositionMode() != QPainter::CompositionMode_Source ||
      (FPainter.renderHints() & (QPainter::Antialiasing | QPainter::TextAntialiasing)) != 0 ||
      FPainter.font() != FTextCache->Font)
    return false;
  QImage& img = *static_cast<QImage*>(device);
  // The scratch images have the resolution of a new image.
  static const QImage plain(1, 1, QImage::Format_RGB32);
  if (img.format() != QImage::Format_RGB32 || img.dotsPerMeterX() != plain.dotsPerMeterX() ||
      img.dotsPerMeterY() != plain.dotsPerMeterY())
    return false;
  const TTextCache::TPixels& p = FTextCache->PixelsOf(text, s, FPainter.renderHints());
  if (!p.Usable) return false;
  const QRgb colour = ToQColor(FFontColor).rgb();
  const int w = img.width(), h = img.height();
  const qsizetype stride = img.bytesPerLine();
  uchar* bits = img.bits();
  for (const QPoint& o : p.Offsets) {
    const int px = x + o.x(), py = y + o.y();
    if (px >= 0 && py >= 0 && px < w && py < h) reinterpret_cast<QRgb*>(bits + py * stride)[px] = colour;
  }
  return true;
}

int TCanvas::TextWidth(const std::string& text) const {
  return FTextCache ? FTextCache->Width(text, nullptr) : FMetrics.horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const std::string&) const { return FMetrics.height(); }

int TCanvas::TextAscent() const { return FMetrics.ascent(); }

}  // namespace ovra::platform
