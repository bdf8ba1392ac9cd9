#pragma once
// The graph frame of a channel window. It paints the channel's graph into
// its back buffer; the graph pipeline (grids, curves, texts) joins it as it
// is built, today it paints the background in the display colours.
#include <functional>

#include "platform/qt/Panels.h"

class TRangeView;

class TDrawingPlane : public ovra::platform::TPaintBox {
 public:
  explicit TDrawingPlane(TRangeView* view, QWidget* parent = nullptr);
  // Asks for a paint through the event loop; nothing while the main window
  // loads a state.
  void InvalidateGraph();
  // Paints at once.
  void RepaintGraph();

  std::function<void(int button, int shift, int x, int y)> OnMouseDown;
  std::function<void()> OnDblClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void PaintGraph(QPainter& painter, const QSize& size);
  TRangeView* FView;
};
