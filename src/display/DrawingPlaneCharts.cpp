// The Smith and polar chart grids, drawn from the shapes of
// ChartGeometry with the grid pen.
#include "display/ChartGeometry.h"
#include "display/DrawingPlane.h"
#include "display/DrawingPlaneTraceData.h"
#include "display/ViewPropertiesDM.h"
#include "trace/Measurement.h"

using namespace drawing_plane;
using ovra::platform::TBrushStyle;
using ovra::platform::TPenStyle;

void TDrawingPlane::DrawCircle(int x, int y, int r) {
  DrawWideArc(GridLineWidth, x - r, y - r, x + r + 1, y + r + 1, x - r, y, x - r, y);
}

void TDrawingPlane::DrawClippedCircle(int x, int y, int r, int cx, int cy, int rc) {
  const chart::TClippedCircle c = chart::ClipCircle(x, y, r, cx, cy, rc);
  switch (c.Kind) {
    case chart::TClipKind::None: break;
    case chart::TClipKind::Whole: DrawCircle(x, y, r); break;
    case chart::TClipKind::Line: DrawWideLine(GridLineWidth, c.P1.X, c.P1.Y, c.P2.X, c.P2.Y); break;
    case chart::TClipKind::Arc:
      DrawWideArc(GridLineWidth, x - r, y - r, x + r + 1, y + r + 1, c.P1.X, c.P1.Y, c.P2.X, c.P2.Y);
      break;
  }
}

void TDrawingPlane::DrawClippedLine(int x1, int y1, int x2, int y2, int cx, int cy, int rc) {
  const chart::TClippedLine l = chart::ClipLine(x1, y1, x2, y2, cx, cy, rc);
  if (l.Visible) DrawWideLine(GridLineWidth, l.P1.X, l.P1.Y, l.P2.X, l.P2.Y);
}

void TDrawingPlane::DrawChartShapes(const TMeasurement* trace, const std::vector<chart::TChartShape>& shapes) {
  const QRect g = GraphRectOf(trace);
  const chart::TChart ch = chart::ChartOf(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
  auto& c = *FCanvas;
  c.SetPenColor(ViewProperties->GetGridColor());
  c.SetPenStyle(TPenStyle::Solid);
  c.SetPenWidth(GridLineWidth);
  c.SetBrushStyle(TBrushStyle::Clear);
  for (const chart::TChartShape& s : shapes) {
    switch (s.Kind) {
      case chart::TShapeKind::Circle: DrawCircle(s.X1, s.Y1, s.R); break;
      case chart::TShapeKind::ClippedCircle: DrawClippedCircle(s.X1, s.Y1, s.R, ch.Cx, ch.Cy, ch.Rc); break;
      case chart::TShapeKind::Line: DrawWideLine(GridLineWidth, s.X1, s.Y1, s.X2, s.Y2); break;
      case chart::TShapeKind::ClippedLine: DrawClippedLine(s.X1, s.Y1, s.X2, s.Y2, ch.Cx, ch.Cy, ch.Rc); break;
    }
  }
}

bool TDrawingPlane::DrawSmithGrid(const TMeasurement* trace) {
  if (trace->TraceFormat < 8 || trace->TraceFormat > 12) return false;
  const QRect g = GraphRectOf(trace);
  DrawChartShapes(trace, chart::SmithGridShapes(trace->TraceFormat == 12, ScaleSpan(trace, Divisions), g.left(),
                                                g.top(), g.left() + g.width(), g.top() + g.height()));
  return true;
}

bool TDrawingPlane::DrawPolarGrid(const TMeasurement* trace) {
  if (trace->TraceFormat < 13 || trace->TraceFormat > 15) return false;
  const QRect g = GraphRectOf(trace);
  DrawChartShapes(trace, chart::PolarGridShapes(ScaleSpan(trace, Divisions), g.left(), g.top(),
                                                g.left() + g.width(), g.top() + g.height()));
  return true;
}
