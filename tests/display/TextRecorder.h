#pragma once
// The texts a paint writes, as Qt's painter hands them to its paint
// engine: a paint device of the channel's size whose engine keeps every
// text item (its box from the font's metrics at the baseline given, the
// text, the pen's colour and the font), and every rectangle filled with a
// solid brush (a ground), and draws nothing. A paint handler
// run onto it writes its texts as it writes them onto its back buffer
// (the canvas writes through the painter wherever it cannot set an image's
// pixels itself).
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QFontMetrics>
#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace display_test {

struct TTextWritten {
  QRect Rect;
  std::string Text;
  QRgb Color = 0;  // the pen's, opaque
  QFont Font;
};

// A rectangle filled with a solid brush, and the brush's colour.
struct TFilled {
  QRect Rect;
  QRgb Color = 0;
};

class TTextRecorder : public QPaintDevice {
 public:
  TTextRecorder(int w, int h) : FW(w), FH(h), FEngine(*this) {}
  ~TTextRecorder() override = default;
  QPaintEngine* paintEngine() const override { return &FEngine; }
  // The texts written since the recorder was made, in order, and the
  // rectangles filled.
  const std::vector<TTextWritten>& Texts() const { return FTexts; }
  const std::vector<TFilled>& Fills() const { return FFills; }

  // Runs paint (a paint handler) onto the recorder, as the paint box runs
  // it onto its back buffer.
  void Run(const std::function<void(QPainter&, const QSize&)>& paint) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    paint(painter, QSize(FW, FH));
  }
  // Runs paint onto a new recorder of w x h; the texts it wrote.
  static std::vector<TTextWritten> Record(int w, int h,
                                          const std::function<void(QPainter&, const QSize&)>& paint) {
    TTextRecorder recorder(w, h);
    recorder.Run(paint);
    return recorder.FTexts;
  }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return FW;
      case PdmHeight: return FH;
      case PdmWidthMM: return FW * 254 / 960;
      case PdmHeightMM: return FH * 254 / 960;
      case PdmNumColors: return 0x7fffffff;
      case PdmDepth: return 32;
      // The resolution of a new image, as the back buffer has.
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  class TEngine : public QPaintEngine {
   public:
    explicit TEngine(TTextRecorder& owner) : QPaintEngine(AllFeatures), FOwner(owner) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyPen) FPen = state.pen().color().rgb();
      if (state.state() & DirtyBrush) FBrush = state.brush();
      if (state.state() & DirtyTransform) FTransform = state.transform();
    }
    void drawTextItem(const QPointF& baseline, const QTextItem& item) override {
      const QFontMetrics fm(item.font(), &FOwner);
      const QString text = item.text();
      const QPoint at = FTransform.map(baseline).toPoint();
      FOwner.FTexts.push_back({QRect(at.x(), at.y() - fm.ascent(), fm.horizontalAdvance(text), fm.height()),
                               text.toStdString(), FPen, item.font()});
    }
    // Everything else is drawn nowhere.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF* rects, int n) override {
      for (int i = 0; i < n; ++i) Fill(rects[i].toRect());
    }
    void drawRects(const QRect* rects, int n) override {
      for (int i = 0; i < n; ++i) Fill(rects[i]);
    }
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

   private:
    void Fill(const QRect& r) {
      if (FBrush.style() == Qt::SolidPattern) FOwner.FFills.push_back({FTransform.mapRect(r), FBrush.color().rgb()});
    }
    TTextRecorder& FOwner;
    QRgb FPen = 0;
    QBrush FBrush;
    QTransform FTransform;
  };

  int FW, FH;
  mutable TEngine FEngine;
  std::vector<TTextWritten> FTexts;
  std::vector<TFilled> FFills;
};

// The pixels a text sets on its own: white on black, in a picture of its
// box's size.
inline QImage LetterPixels(const TTextWritten& t) {
  QImage alone(t.Rect.size(), QImage::Format_RGB32);
  alone.fill(Qt::black);
  QPainter painter(&alone);
  painter.setFont(t.Font);
  painter.setPen(Qt::white);
  painter.drawText(QPoint(0, QFontMetrics(t.Font).ascent()), QString::fromStdString(t.Text));
  return alone;
}

// The rows a text's letters take (a number ends at its baseline), as wide
// as its box.
inline QRect Letters(const TTextWritten& t) {
  const QFontMetrics fm(t.Font);
  const QRect tight = fm.tightBoundingRect(QString::fromStdString(t.Text));
  return QRect(t.Rect.left(), t.Rect.top() + fm.ascent() + tight.top(), t.Rect.width(), tight.height());
}

}  // namespace display_test
