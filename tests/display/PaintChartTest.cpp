// The Smith and polar charts as painted: the admittance chart is the
// impedance chart mirrored, the scales below, at and above 1 draw what the
// chart's circles and lines say, and no grid pixel leaves the chart circle.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "display/ChartGeometry.h"
#include "display/GraphTestSupport.h"

namespace {

using display_test::GraphTest;

class PaintChartTest : public GraphTest {
 protected:
  // Grid-coloured pixels of the chart's bounding square, relative to the
  // chart centre.
  std::set<std::pair<int, int>> GridPixels(const QImage& img, const chart::TChart& ch) {
    std::set<std::pair<int, int>> out;
    const QRgb grid = Rgb(vp_->GetGridColor());
    for (int y = ch.Cy - ch.Rc; y <= ch.Cy + ch.Rc; ++y)
      for (int x = ch.Cx - ch.Rc; x <= ch.Cx + ch.Rc; ++x)
        if (img.pixel(x, y) == grid) out.insert({x - ch.Cx, y - ch.Cy});
    return out;
  }
  chart::TChart Chart() {
    const QRect g = view_->GetSubView(0)->GraphRect;
    return chart::ChartOf(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
  }
  // Share of the pixels of a that have a pixel of b within two pixels (a
  // centre truncated toward zero on either side of the mirror axis, and the
  // rasterising of an arc run the other way round).
  static double Matched(const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b) {
    if (a.empty()) return 0.0;
    int hit = 0;
    for (const auto& p : a) {
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx) found = b.count({p.first + dx, p.second + dy}) > 0;
      hit += found;
    }
    return static_cast<double>(hit) / static_cast<double>(a.size());
  }
};

TEST_F(PaintChartTest, AdmittanceChartIsTheImpedanceChartMirrored) {
  TMeasurement* t = Trace();
  // The curve off: only the grid of the (active) trace is drawn.
  t->TraceDisplay = 3;
  for (double scale : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(scale);
    SetFormat(t, 11, scale);
    const QImage z = Paint(640, 440);
    SaveGrab(z, "chart_smith_z_" + std::to_string(static_cast<int>(scale * 10)) + ".png");
    const chart::TChart ch = Chart();
    const auto impedance = GridPixels(z, ch);
    SetFormat(t, 12, scale);
    const QImage y = Paint(640, 440);
    SaveGrab(y, "chart_smith_y_" + std::to_string(static_cast<int>(scale * 10)) + ".png");
    const auto admittance = GridPixels(y, ch);
    std::set<std::pair<int, int>> mirrored;
    for (const auto& p : impedance) mirrored.insert({-p.first, p.second});
    ASSERT_GT(impedance.size(), 1000u);
    EXPECT_NEAR(static_cast<double>(admittance.size()), static_cast<double>(impedance.size()), impedance.size() * 0.03);
    EXPECT_GT(Matched(admittance, mirrored), 0.99);
    EXPECT_GT(Matched(mirrored, admittance), 0.99);
    // Not symmetric in itself: the mirror is no accident.
    EXPECT_LT(Matched(admittance, impedance), 0.8);
  }
}

TEST_F(PaintChartTest, NoGridPixelLeavesTheChartCircle) {
  TMeasurement* t = Trace();
  t->TraceDisplay = 3;
  const QRgb grid = Rgb(vp_->GetGridColor());
  struct Case {
    int Format;
    double Scale;
  } cases[] = {{11, 0.01}, {11, 0.2}, {11, 0.5}, {11, 1.0}, {11, 1.3}, {11, 2.0}, {11, 10.0},
               {12, 0.2},  {12, 2.0}, {13, 0.5}, {14, 1.0}, {15, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + " " + std::to_string(c.Scale));
    SetFormat(t, c.Format, c.Scale);
    const QImage& img = Paint(640, 440);
    SaveGrab(img, "chart_outside_" + std::to_string(c.Format) + "_" + std::to_string(static_cast<int>(c.Scale * 100)) + ".png");
    const chart::TChart ch = Chart();
    const QRect g = view_->GetSubView(0)->GraphRect;
    int inside = 0;
    for (int y = g.top(); y < g.top() + g.height(); ++y)
      for (int x = g.left(); x < g.left() + g.width(); ++x) {
        if (img.pixel(x, y) != grid) continue;
        const double d = std::hypot(x - ch.Cx, y - ch.Cy);
        // A crossing truncated toward zero lies up to 1.4 pixels off the
        // chart circle, and the pen rounds once more.
        EXPECT_LE(d, ch.Rc + 2.5) << x << "," << y;
        ++inside;
      }
    EXPECT_GT(inside, 500);
  }
}

TEST_F(PaintChartTest, ScalesBelowAtAndAboveOne) {
  TMeasurement* t = Trace();
  t->TraceDisplay = 3;
  const QRgb grid = Rgb(vp_->GetGridColor()), bg = Rgb(vp_->GetBackgroundColor());
  auto at = [&](const QImage& img, int x, int y) {
    // A grid pixel at or next to (x, y).
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (img.pixel(x + dx, y + dy) == grid) return true;
    return false;
  };
  // Full scale 1: the unit circle is the chart circle; the line through
  // Gamma = 1 only touches it, no circle lies outside the unit circle:
  // inside, a little left of Gamma = 1 on the real axis the chart is
  // crossed only by the resistance circles.
  SetFormat(t, 11, 1.0);
  QImage img = Paint(640, 440);
  SaveGrab(img, "chart_smith_scale1.png");
  chart::TChart ch = Chart();
  EXPECT_TRUE(at(img, ch.Cx, ch.Cy - ch.Rc));  // chart circle at the top
  EXPECT_TRUE(at(img, ch.Cx - ch.Rc / 3, ch.Cy));  // resistance 0.5 crosses at -1/3
  // Full scale 2: the unit circle at half the radius, and the circle
  // through Gamma = 1 and 3 crossing the chart.
  SetFormat(t, 11, 2.0);
  img = Paint(640, 440);
  SaveGrab(img, "chart_smith_scale2.png");
  ch = Chart();
  const int m = ch.Rc / 2;
  EXPECT_TRUE(at(img, ch.Cx, ch.Cy - m));
  EXPECT_TRUE(at(img, ch.Cx, ch.Cy + m));
  // The vertical line through Gamma = 1, above and below the real axis.
  EXPECT_TRUE(at(img, ch.Cx + m, ch.Cy - ch.Rc / 2 - 7));
  EXPECT_TRUE(at(img, ch.Cx + m, ch.Cy + ch.Rc / 2 + 7));
  // Full scale 0.5: Gamma = 1 lies outside the chart, no vertical line
  // there; the unit circle is not drawn.
  SetFormat(t, 11, 0.5);
  img = Paint(640, 440);
  SaveGrab(img, "chart_smith_scale05.png");
  ch = Chart();
  int column = 0;
  for (int y = ch.Cy - ch.Rc + 3; y < ch.Cy + ch.Rc - 3; ++y) column += img.pixel(ch.Cx + ch.Rc - 2, y) == grid;
  EXPECT_LT(column, 40);
  EXPECT_EQ(img.pixel(ch.Cx + ch.Rc + 3, ch.Cy), bg);
  // Polar at full scale 2: rings at a quarter, a half and three quarters
  // of the radius, and the unit circle at the half.
  SetFormat(t, 13, 2.0);
  img = Paint(640, 440);
  SaveGrab(img, "chart_polar_scale2.png");
  ch = Chart();
  for (int r : {ch.Rc / 4, ch.Rc / 2, 3 * ch.Rc / 4, ch.Rc}) EXPECT_TRUE(at(img, ch.Cx - r, ch.Cy + 3)) << r;
}

TEST_F(PaintChartTest, SmithTraceIsDrawnOnTheChartAtTheScaledReflection) {
  TMeasurement* t = Trace();
  SetFormat(t, 11, 2.0);
  // The points from Gamma = 0.5 + 0.5j to 0.6 + 0.5j: the first on the
  // chart at a quarter of the radius right and up (full scale 2).
  Fill(0, 0.5, 0.5);
  for (int i = 0; i < Count(); ++i) t->DisplayData[static_cast<size_t>(i)] = TComplex{0.5 + 0.1 * i / Count(), 0.5};
  t->DisplayChanged();
  const QImage& img = Paint(640, 440);
  SaveGrab(img, "chart_smith_point.png");
  const chart::TChart ch = Chart();
  const QRgb main = Rgb(vp_->GetMainColor(0));
  const int q = static_cast<int>(0.5 / 2.0 * ch.Rc);
  int hits = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) hits += img.pixel(ch.Cx + q + dx, ch.Cy - q + dy) == main;
  EXPECT_GT(hits, 0);
}

}  // namespace
