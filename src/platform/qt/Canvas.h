#pragma once
// The canvas the painted forms draw with: a QPainter over a back buffer,
// without antialiasing, counting pixels the way the original's canvas does.
//
// - Pens are cosmetic (Width pixels, 1 by default); lines and polylines
//   leave out their last point, as a move-to/line-to pair does.
// - Rectangle(x1, y1, x2, y2) covers x1..x2-1 and y1..y2-1: the outline in
//   the pen, the inside in the brush (none while the brush is clear).
//   FillRect fills the same pixels with the brush alone.
// - TextOut writes with the top-left corner of the text at (x, y), on a
//   box of the brush colour while the brush is solid.
// - Arc takes the bounding box and a start and an end point and runs
//   counter-clockwise (y down) from the start ray to the end ray; equal
//   rays give the whole ellipse. ArcAngles converts it for QPainter; an
//   ellipse larger than 400 pixels is drawn as a polyline from the exact
//   angles instead (the painter's angle steps would overshoot the rays).
// - Colours are Windows colour values (red + 256 green + 65536 blue).
#include <QFont>
#include <QFontMetrics>
#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace ovra::platform {

enum class TPenStyle { Solid, Dot, Clear };
enum class TBrushStyle { Solid, Clear };

// QPainter's angles (sixteenths of a degree, counter-clockwise from three
// o'clock) of the canvas arc with the bounding box (x1, y1, x2, y2), start
// point (x3, y3) and end point (x4, y4). The span is in (0, 360] degrees.
struct TArcAngles {
  int Start16 = 0;
  int Span16 = 0;
};
TArcAngles ArcAngles(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

class TCanvas {
 public:
  explicit TCanvas(QPainter& painter);

  // --- Pen, brush, font ------------------------------------------------------
  void SetPenColor(uint32_t color);
  uint32_t PenColor() const { return FPenColor; }
  void SetPenWidth(int width);
  int PenWidth() const { return FPenWidth; }
  void SetPenStyle(TPenStyle style);
  TPenStyle PenStyle() const { return FPenStyle; }
  void SetBrushColor(uint32_t color);
  uint32_t BrushColor() const { return FBrushColor; }
  void SetBrushStyle(TBrushStyle style);
  TBrushStyle BrushStyle() const { return FBrushStyle; }
  // A font by its program name and point size (DejaVu stand-ins).
  void SetFont(const std::string& name, int pointSize);
  void SetFont(const QFont& font);
  void SetFontColor(uint32_t color) { FFontColor = color; }
  uint32_t FontColor() const { return FFontColor; }

  // --- Drawing ------------------------------------------------------------------
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void FillRect(int x1, int y1, int x2, int y2);
  // A rectangle with rounded corners (ellipses w x h), outline and inside as
  // Rectangle.
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h);
  void Polyline(const QPoint* points, int count);
  void Polyline(const std::vector<QPoint>& points) { Polyline(points.data(), static_cast<int>(points.size())); }
  // Outline in the pen, inside in the brush.
  void Polygon(const QPoint* points, int count);
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Ellipse(int x1, int y1, int x2, int y2);
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text) const;
  // The height of a text line (ascent plus descent).
  int TextHeight(const std::string& text) const;
  // The rows of a text line above its baseline.
  int TextAscent() const;

  QPainter& Painter() { return FPainter; }

  // What the canvas keeps of one font between paints: the widths of the
  // texts written with it and the pixels each text sets.
  struct TTextCache;

 private:
  void ApplyPen();
  void ApplyBrush();
  // Writes the pixels text sets at (x, y) straight into the image the
  // painter draws on; false where that is not the same as drawing it.
  bool TextOutDirect(int x, int y, const std::string& text, const QString& s);
  QPainter& FPainter;
  uint32_t FPenColor = 0;
  int FPenWidth = 1;
  TPenStyle FPenStyle = TPenStyle::Solid;
  uint32_t FBrushColor = 0xFFFFFF;
  TBrushStyle FBrushStyle = TBrushStyle::Solid;
  uint32_t FFontColor = 0;
  QFont FFont;
  QFontMetrics FMetrics{QFont()};
  TTextCache* FTextCache = nullptr;
  QPoint FPos;
};

}  // namespace ovra::platform
