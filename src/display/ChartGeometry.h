#pragma once
// The geometry of the circular charts, apart from the painting: the lines
// and circles of the Smith and polar grids of a graph rectangle, and the
// clipping of a circle or a segment to the chart circle. All in paint-box
// pixels; every conversion to a pixel truncates toward zero (NaN gives 0,
// huge values saturate), so no undefined value reaches an integer.
// Coordinates are compared and offset in 64 bits: a circle of the smallest
// scale has a radius of up to 2e9 pixels.
#include <vector>

namespace chart {

struct TPixel {
  int X = 0;
  int Y = 0;
  bool operator==(const TPixel&) const = default;
};

// How much of a circle lies inside the chart circle.
enum class TClipKind {
  None,   // nothing
  Whole,  // the whole circle
  Arc,    // the arc from P1 counter-clockwise (on screen) to P2
  Line,   // the straight line P1-P2 (a circle too large for an arc)
};

struct TClippedCircle {
  TClipKind Kind = TClipKind::None;
  TPixel P1, P2;
};

// The part of the circle (x, y, r) inside the chart circle (cx, cy, rc):
// nothing for the chart circle itself and for a circle whose box misses the
// chart's; the whole circle when its box lies in the square inscribed in
// the chart, or when it does not cross the chart but lies in it; otherwise
// the arc between the two crossing pixels, ordered so that it runs
// counter-clockwise on the screen through the inside (a straight line for
// a radius of 32767 and more). Crossings that fall into one pixel count as
// a touch.
TClippedCircle ClipCircle(int x, int y, int r, int cx, int cy, int rc);

struct TClippedLine {
  bool Visible = false;
  TPixel P1, P2;
};

// The part of the segment (x1, y1)-(x2, y2) inside the chart circle.
TClippedLine ClipLine(int x1, int y1, int x2, int y2, int cx, int cy, int rc);

// One element of a chart grid.
enum class TShapeKind {
  Circle,         // the whole circle (X1, Y1, R)
  ClippedCircle,  // the circle (X1, Y1, R) clipped to the chart circle
  Line,           // the segment (X1, Y1)-(X2, Y2)
  ClippedLine,    // the segment clipped to the chart circle
};

struct TChartShape {
  TShapeKind Kind = TShapeKind::Circle;
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  int R = 0;
};

// The chart of a graph rectangle (left, top, right, bottom; right and
// bottom exclusive): the largest circle that fits, centred.
struct TChart {
  int Cx = 0, Cy = 0, Rc = 0;
};
TChart ChartOf(int left, int top, int right, int bottom);

// The Smith chart grid in drawing order, for the full scale S that the
// chart radius stands for (below 0.001 drawn as 0.001); the admittance
// chart is the impedance chart mirrored left to right.
std::vector<TChartShape> SmithGridShapes(bool admittance, double fullScale, int left, int top, int right,
                                         int bottom);
// The polar chart grid in drawing order: three rings with their spokes,
// the axes, the unit circle of the full scale (when inside the chart) and
// the chart circle.
std::vector<TChartShape> PolarGridShapes(double fullScale, int left, int top, int right, int bottom);

// A double as a pixel: truncated toward zero, NaN as 0, saturated at
// +-2e9 (the reactance circles of the smallest scale reach 1e9 on a large
// graph).
int ChartPixel(double v);

}  // namespace chart
