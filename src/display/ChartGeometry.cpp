#include "display/ChartGeometry.h"
#include "core/NoData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace chart {

namespace {

constexpr double kPi = std::numbers::pi;

// Squared distance of a point from the chart centre is below rc^2.
bool StrictlyInside(double x, double y, int cx, int cy, int rc) {
  const double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy < static_cast<double>(rc) * rc;
}

// A crossing coordinate as a pixel: truncated, but one that lies on a
// whole pixel (as those at Gamma = 1 do) is taken as that pixel rather
// than truncated from just below it.
int CrossingPixel(long double v) {
  const long double n = std::nearbyint(v);
  return ChartPixel(static_cast<double>(std::fabs(v - n) < 1e-9L ? n : v));
}

TChartShape Circle(TShapeKind kind, int x, int y, int r) {
  TChartShape s;
  s.Kind = kind;
  s.X1 = x;
  s.Y1 = y;
  s.R = r;
  return s;
}

TChartShape Segment(TShapeKind kind, int x1, int y1, int x2, int y2) {
  TChartShape s;
  s.Kind = kind;
  s.X1 = x1;
  s.Y1 = y1;
  s.X2 = x2;
  s.Y2 = y2;
  return s;
}

}  // namespace

int ChartPixel(double v) {
  if (IsNoData(v)) return 0;
  if (v > 2e9) return 2000000000;
  if (v < -2e9) return -2000000000;
  return static_cast<int>(v);
}

TChart ChartOf(int left, int top, int right, int bottom) {
  TChart c;
  const int w = std::max(0, right - left), h = std::max(0, bottom - top);
  c.Rc = std::min(w, h) / 2;
  c.Cx = left + w / 2;
  c.Cy = top + h / 2;
  return c;
}

TClippedCircle ClipCircle(int x, int y, int r, int cx, int cy, int rc) {
  TClippedCircle out;
  // 1. The chart circle itself, or a circle whose box misses the chart's.
  if (x == cx && y == cy && r == rc) return out;
  const long long X = x, Y = y, R = r, CX = cx, CY = cy, RC = rc;
  if (X + R < CX - RC || X - R > CX + RC || Y + R < CY - RC || Y - R > CY + RC) return out;
  // 2. A circle inside the square inscribed in the chart is whole.
  const long long half = static_cast<long long>(rc / std::numbers::sqrt2);
  if (X - R >= CX - half && X + R <= CX + half && Y - R >= CY - half && Y + R <= CY + half) {
    out.Kind = TClipKind::Whole;
    return out;
  }
  // 3. Whether the circles cross: exactly, in integers.
  using Wide = __int128;
  const long long dx = CX - X, dy = CY - Y;
  const Wide d2 = static_cast<Wide>(dx) * dx + static_cast<Wide>(dy) * dy;
  const Wide sum = R + RC, diff = R - RC;
  if (!(d2 > diff * diff && d2 < sum * sum)) {
    // Apart, one inside the other, or touching: the circle is whole when
    // its centre lies in the chart and it is the smaller one.
    if (static_cast<Wide>(RC) * RC >= d2 && r < rc) out.Kind = TClipKind::Whole;
    return out;
  }
  // 4. The two crossings, where the radical line meets the circles: the
  // foot point at a from the circle's centre towards the chart's, and the
  // half chord h across it. r - a and d - r come from exact integer
  // differences, so circles of 1e8 pixels and more (the small scales) keep
  // their pixels.
  const long double d = std::sqrt(static_cast<long double>(d2));
  const long double dMinusR = static_cast<long double>(d2 - static_cast<Wide>(R) * R) / (d + R);
  const long double rMinusA = (static_cast<long double>(RC) * RC - dMinusR * dMinusR) / (2.0L * d);
  const long double a = R - rMinusA;
  const long double h = std::sqrt(std::max(0.0L, rMinusA * (2.0L * R - rMinusA)));
  const long double ex = dx / d, ey = dy / d;
  const long double fx = X + a * ex, fy = Y + a * ey;
  TPixel p[2];
  p[0] = {CrossingPixel(fx - h * ey), CrossingPixel(fy + h * ex)};
  p[1] = {CrossingPixel(fx + h * ey), CrossingPixel(fy - h * ex)};
  if (p[0] == p[1]) {
    // A touch in one pixel: the circle is whole when it lies inside the
    // chart (its centre strictly inside and smaller than the chart), and
    // nothing otherwise: an arc from a pixel to itself would draw the
    // whole circle, outside the chart too.
    if (StrictlyInside(x, y, cx, cy, rc) && r < rc) out.Kind = TClipKind::Whole;
    return out;
  }
  // 5. Order, so that the arc runs counter-clockwise through the inside.
  bool swap;
  if (std::abs(p[0].X - p[1].X) > std::abs(p[0].Y - p[1].Y))
    swap = (y < cy && p[0].X > p[1].X) || (y > cy && p[0].X < p[1].X);
  else
    swap = (x < cx && p[0].Y < p[1].Y) || (x > cx && p[0].Y > p[1].Y);
  if (swap) std::swap(p[0], p[1]);
  out.P1 = p[0];
  out.P2 = p[1];
  // 6. A huge circle is a straight line at the chart's scale.
  out.Kind = r >= 32767 ? TClipKind::Line : TClipKind::Arc;
  return out;
}

TClippedLine ClipLine(int x1, int y1, int x2, int y2, int cx, int cy, int rc) {
  TClippedLine out;
  const bool in1 = StrictlyInside(x1, y1, cx, cy, rc), in2 = StrictlyInside(x2, y2, cx, cy, rc);
  if (in1 && in2) {
    out.Visible = true;
    out.P1 = {x1, y1};
    out.P2 = {x2, y2};
    return out;
  }
  // The crossings of P(t) = P1 + t (P2 - P1) with the circle.
  const double ex = static_cast<double>(x2) - x1, ey = static_cast<double>(y2) - y1;
  const double fx = static_cast<double>(x1) - cx, fy = static_cast<double>(y1) - cy;
  const double qa = ex * ex + ey * ey;
  const double qb = 2.0 * (fx * ex + fy * ey);
  const double qc = fx * fx + fy * fy - static_cast<double>(rc) * rc;
  const double disc = qb * qb - 4.0 * qa * qc;
  if (qa == 0.0 || !(disc > 0.0)) return out;
  const double sq = std::sqrt(disc);
  const double t1 = (-qb - sq) / (2.0 * qa), t2 = (-qb + sq) / (2.0 * qa);
  auto at = [&](double t) { return TPixel{CrossingPixel(x1 + t * ex), CrossingPixel(y1 + t * ey)}; };
  auto onSegment = [](double t) { return t >= 0.0 && t <= 1.0; };
  if (in1 || in2) {
    const double t = onSegment(t2) ? t2 : t1;
    if (!onSegment(t)) return out;
    out.Visible = true;
    out.P1 = in1 ? TPixel{x1, y1} : at(t);
    out.P2 = in2 ? TPixel{x2, y2} : at(t);
    return out;
  }
  if (!onSegment(t1) || !onSegment(t2)) return out;
  out.Visible = true;
  out.P1 = at(t1);
  out.P2 = at(t2);
  return out;
}

std::vector<TChartShape> SmithGridShapes(bool admittance, double fullScale, int left, int top, int right,
                                         int bottom) {
  std::vector<TChartShape> out;
  const TChart ch = ChartOf(left, top, right, bottom);
  const int cx = ch.Cx, cy = ch.Cy, Rc = ch.Rc;
  // 1. Full scale, the unit circle's radius, and the column of Gamma = 1.
  const double q = fullScale >= 0.001 ? fullScale : 0.001;
  const double m = Rc / q;
  const double sg = admittance ? -1.0 : 1.0;
  const double x1 = cx + sg * m;
  const int ix1 = ChartPixel(x1);
  // 2. The vertical line through Gamma = 1.
  out.push_back(Segment(TShapeKind::ClippedLine, ix1, cy - Rc, ix1, cy + Rc));
  // 3. Circles through Gamma = 1 crossing the real axis 2 v Rc from the
  // centre; outside them, when the unit circle is inside the chart, their
  // twins touching Gamma = 1 from the outside.
  static constexpr double kResistance[] = {1.0, 0.5, 1.0 / 3.0, 1.0 / 6.0, 0.0, -1.0 / 6.0, -1.0 / 3.0};
  for (double v : kResistance) {
    const double a = Rc * v + m * 0.5;
    if (a < Rc / 6) continue;
    out.push_back(Circle(TShapeKind::ClippedCircle, ChartPixel(sg * a + cx - 2.0 * v * Rc * sg), cy, ChartPixel(a)));
    if (q > 1.0) out.push_back(Circle(TShapeKind::ClippedCircle, ChartPixel(sg * a + x1), cy, ChartPixel(a)));
  }
  // 4. Reactance arcs tangent to the real axis at Gamma = 1, at 60, 30,
  // 0, -30 and -60 degrees of the chart circle, with two adjustments that
  // keep the outer arcs apart at large scales.
  for (int j = 1; j <= 5; ++j) {
    const double th = kPi / 2.0 - j * kPi / 6.0;
    const double c = std::sin(th) + 1.0 / q;
    double r = (c * c / (2.0 * std::cos(th)) + 0.5 * std::cos(th)) * Rc;
    if (j == 4) {
      if (q < 0.3) continue;
      if (q > 2.0) r = (7.0 / ((q - 2.92) * (q - 2.92) + 7.0) + 3.0) * (Rc * 0.1111111);
    } else if (j == 5) {
      if (q < 0.6) continue;
      if (q > 1.45) r = (0.228866 / ((q - 1.45) * (q - 1.45) + 2.0) + 0.1666666) * Rc;
    }
    out.push_back(Circle(TShapeKind::ClippedCircle, ix1, ChartPixel(cy - r), ChartPixel(r)));
    out.push_back(Circle(TShapeKind::ClippedCircle, ix1, ChartPixel(cy + r), ChartPixel(r)));
  }
  // 5. With the unit circle inside the chart: the circle through
  // Gamma = 1 and 3, and the unit circle.
  if (q > 1.0) {
    out.push_back(Circle(TShapeKind::ClippedCircle, ChartPixel(cx + sg * 2.0 * m), cy, ChartPixel(m)));
    out.push_back(Circle(TShapeKind::Circle, cx, cy, ChartPixel(m)));
  }
  // 6. The real axis and the chart circle.
  out.push_back(Segment(TShapeKind::Line, cx - Rc, cy, cx + Rc, cy));
  out.push_back(Circle(TShapeKind::Circle, cx, cy, Rc));
  return out;
}

std::vector<TChartShape> PolarGridShapes(double fullScale, int left, int top, int right, int bottom) {
  std::vector<TChartShape> out;
  const TChart ch = ChartOf(left, top, right, bottom);
  const int cx = ch.Cx, cy = ch.Cy, Rc = ch.Rc;
  // Rings at a quarter, a half and three quarters of the radius, each with
  // its spokes out to the chart circle (4, 8, 16, the first half a step
  // round).
  for (int i = 1; i <= 3; ++i) {
    const int ri = i * Rc / 4;
    out.push_back(Circle(TShapeKind::Circle, cx, cy, ri));
    const int ns = 2 << i;
    const double step = 2.0 * kPi / ns;
    for (int k = 0; k < ns; ++k) {
      const double al = step * 0.5 + k * step;
      out.push_back(Segment(TShapeKind::Line, ChartPixel(std::cos(al) * ri + cx), ChartPixel(std::sin(al) * ri + cy),
                            ChartPixel(Rc * std::cos(al) + cx), ChartPixel(Rc * std::sin(al) + cy)));
    }
  }
  out.push_back(Segment(TShapeKind::Line, cx, cy - Rc, cx, cy + Rc));
  out.push_back(Segment(TShapeKind::Line, cx - Rc, cy, cx + Rc, cy));
  const int unit = fullScale > 0.0 ? ChartPixel(Rc / fullScale) : Rc;
  if (unit < Rc) out.push_back(Circle(TShapeKind::Circle, cx, cy, unit));
  out.push_back(Circle(TShapeKind::Circle, cx, cy, Rc));
  return out;
}

}  // namespace chart
