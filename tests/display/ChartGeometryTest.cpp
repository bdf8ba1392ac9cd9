// The geometry of the circular charts: the Smith grid's circles and lines
// and the clipping of circles and segments to the chart circle, against an
// independent computation (tools/ref/gen_chart_refs.py, output in
// tests/data/display/chart_clip.txt), and the clipping rules by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "display/ChartGeometry.h"
#include "core/NoData.h"

namespace {

using chart::TChartShape;
using chart::TClipKind;
using chart::TShapeKind;

std::string KindName(TShapeKind k) {
  switch (k) {
    case TShapeKind::Circle: return "circle";
    case TShapeKind::ClippedCircle: return "ccircle";
    case TShapeKind::Line: return "line";
    case TShapeKind::ClippedLine: return "cline";
  }
  return "?";
}

std::string ClipName(TClipKind k) {
  switch (k) {
    case TClipKind::None: return "none";
    case TClipKind::Whole: return "whole";
    case TClipKind::Arc: return "arc";
    case TClipKind::Line: return "line";
  }
  return "?";
}

// Pixels equal, or within one pixel per coordinate where the reference
// marks the exact crossing as lying on a pixel boundary (the two formulas
// may truncate it to either side).
void ExpectPixel(const chart::TPixel& got, int x, int y, bool near, const std::string& what) {
  if (near) {
    EXPECT_LE(std::abs(got.X - x), 1) << what;
    EXPECT_LE(std::abs(got.Y - y), 1) << what;
  } else {
    EXPECT_EQ(got.X, x) << what;
    EXPECT_EQ(got.Y, y) << what;
  }
}

TEST(ChartGeometry, SmithGridAndClippingMatchTheIndependentComputation) {
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/display/chart_clip.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  std::vector<TChartShape> shapes;
  size_t next = 0;
  int charts = 0, clips = 0, lines = 0, arcs = 0, nearDiffs = 0;
  std::string chartName;
  auto endChart = [&] { EXPECT_EQ(next, shapes.size()) << chartName << ": the grid has more shapes"; };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "chart") {
      if (charts++) endChart();
      int l, t, r, b, adm;
      double scale;
      s >> l >> t >> r >> b >> scale >> adm;
      shapes = chart::SmithGridShapes(adm != 0, scale, l, t, r, b);
      next = 0;
      chartName = line;
    } else if (key == "shape") {
      std::string kind;
      int x1, y1, x2, y2, rr;
      s >> kind >> x1 >> y1 >> x2 >> y2 >> rr;
      ASSERT_LT(next, shapes.size()) << chartName << ": the grid has fewer shapes";
      const TChartShape& g = shapes[next++];
      const std::string what = chartName + " / " + line;
      EXPECT_EQ(KindName(g.Kind), kind) << what;
      EXPECT_EQ(g.X1, x1) << what;
      EXPECT_EQ(g.Y1, y1) << what;
      if (kind == "line" || kind == "cline") {
        EXPECT_EQ(g.X2, x2) << what;
        EXPECT_EQ(g.Y2, y2) << what;
      } else {
        EXPECT_EQ(g.R, rr) << what;
      }
    } else if (key == "clip") {
      int x, y, r, cx, cy, rc, p1x, p1y, p2x, p2y, near;
      std::string kind;
      s >> x >> y >> r >> cx >> cy >> rc >> kind >> p1x >> p1y >> p2x >> p2y >> near;
      const chart::TClippedCircle c = chart::ClipCircle(x, y, r, cx, cy, rc);
      ++clips;
      const bool refDrawn = kind == "arc" || kind == "line";
      const bool gotDrawn = c.Kind == TClipKind::Arc || c.Kind == TClipKind::Line;
      if (near && refDrawn != gotDrawn) {
        // A touch whose crossings lie on a pixel boundary: one formula puts
        // both into one pixel (nothing or the whole circle), the other into
        // two neighbouring pixels.
        const chart::TPixel a = gotDrawn ? c.P1 : chart::TPixel{p1x, p1y};
        const chart::TPixel b = gotDrawn ? c.P2 : chart::TPixel{p2x, p2y};
        EXPECT_LE(std::abs(a.X - b.X), 1) << line;
        EXPECT_LE(std::abs(a.Y - b.Y), 1) << line;
        ++nearDiffs;
        continue;
      }
      ASSERT_EQ(ClipName(c.Kind), kind) << line;
      if (kind == "arc" || kind == "line") {
        ++arcs;
        ExpectPixel(c.P1, p1x, p1y, near, line + " P1");
        ExpectPixel(c.P2, p2x, p2y, near, line + " P2");
        nearDiffs += near && (c.P1.X != p1x || c.P1.Y != p1y || c.P2.X != p2x || c.P2.Y != p2y);
      }
    } else if (key == "line") {
      int x1, y1, x2, y2, cx, cy, rc, vis, p1x, p1y, p2x, p2y, near;
      s >> x1 >> y1 >> x2 >> y2 >> cx >> cy >> rc >> vis >> p1x >> p1y >> p2x >> p2y >> near;
      const chart::TClippedLine c = chart::ClipLine(x1, y1, x2, y2, cx, cy, rc);
      ++lines;
      ASSERT_EQ(c.Visible, vis != 0) << line;
      if (vis) {
        ExpectPixel(c.P1, p1x, p1y, near, line + " P1");
        ExpectPixel(c.P2, p2x, p2y, near, line + " P2");
      }
    }
  }
  endChart();
  EXPECT_EQ(charts, 80);
  EXPECT_GT(clips, 1000);
  EXPECT_GT(arcs, 800);
  EXPECT_GT(lines, 80);
  // The one-pixel allowance is the exception, not the rule.
  EXPECT_LT(nearDiffs, 5);
}

// The clipping rules, by hand on a chart of radius 100 at (200, 150).
TEST(ChartGeometry, ClippingRulesForWholeCirclesTouchesAndHugeRadii) {
  const int cx = 200, cy = 150, rc = 100;
  struct Case {
    const char* Name;
    int X, Y, R;
    TClipKind Kind;
  } cases[] = {
      {"the chart circle itself", 200, 150, 100, TClipKind::None},
      {"boxes apart", 400, 150, 50, TClipKind::None},
      {"inside the inscribed square", 210, 160, 20, TClipKind::Whole},
      {"inside the chart, outside the square", 200, 80, 25, TClipKind::Whole},
      {"containing the chart", 200, 150, 160, TClipKind::None},
      {"touching inside at one pixel", 250, 150, 50, TClipKind::Whole},
      {"touching outside", 350, 150, 50, TClipKind::None},
      // A circle larger than the chart that touches it from the outside of
      // the chart: nothing, never the whole circle.
      {"larger, touching from outside", 150, 150, 150, TClipKind::None},
      {"crossing", 300, 150, 50, TClipKind::Arc},
      {"crossing with a huge radius", 100000, 150, 99850, TClipKind::Line},
  };
  for (const Case& c : cases) {
    const chart::TClippedCircle r = chart::ClipCircle(c.X, c.Y, c.R, cx, cy, rc);
    EXPECT_EQ(ClipName(r.Kind), ClipName(c.Kind)) << c.Name;
  }
  // The crossing points of the arc lie on both circles and the arc runs
  // counter-clockwise through the inside: for a circle right of the
  // centre from the upper to the lower crossing.
  const chart::TClippedCircle arc = chart::ClipCircle(300, 150, 50, cx, cy, rc);
  EXPECT_LT(arc.P1.Y, arc.P2.Y);
  for (const chart::TPixel& p : {arc.P1, arc.P2}) {
    EXPECT_NEAR(std::hypot(p.X - cx, p.Y - cy), rc, 1.5);
    EXPECT_NEAR(std::hypot(p.X - 300, p.Y - 150), 50, 1.5);
  }
  // Its mirror image left of the centre runs from the lower to the upper.
  const chart::TClippedCircle left = chart::ClipCircle(100, 150, 50, cx, cy, rc);
  EXPECT_GT(left.P1.Y, left.P2.Y);
  // The huge circle is drawn as the chord between its crossings.
  const chart::TClippedCircle huge = chart::ClipCircle(100000, 150, 99850, cx, cy, rc);
  EXPECT_EQ(huge.P1.X, huge.P2.X);
  EXPECT_NEAR(huge.P1.X, 150, 1);
}

TEST(ChartGeometry, DegenerateChartsAndScalesGiveFiniteShapes) {
  // A zero-size graph, a full scale of 0, below 0.001, NaN and infinite:
  // every coordinate a plain pixel, and the scales below 0.001 draw as
  // 0.001.
  const double nan = kNoData, inf = kInfinity;
  const auto ref = chart::SmithGridShapes(false, 0.001, 0, 0, 300, 200);
  for (double s : {0.0, 0.0005, -3.0, nan}) {
    const auto got = chart::SmithGridShapes(false, s, 0, 0, 300, 200);
    ASSERT_EQ(got.size(), ref.size()) << s;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].X1, ref[i].X1) << s;
      EXPECT_EQ(got[i].Y1, ref[i].Y1) << s;
      EXPECT_EQ(got[i].R, ref[i].R) << s;
    }
  }
  for (double s : {0.0, 1.0, inf, nan})
    for (bool adm : {false, true}) {
      for (const TChartShape& sh : chart::SmithGridShapes(adm, s, 5, 5, 5, 5)) {
        EXPECT_EQ(sh.R, 0);
        const chart::TClippedCircle c = chart::ClipCircle(sh.X1, sh.Y1, sh.R, 5, 5, 0);
        EXPECT_NE(c.Kind, TClipKind::Arc);
      }
      for (const TChartShape& sh : chart::PolarGridShapes(s, 5, 5, 5, 5)) EXPECT_EQ(sh.R, 0);
    }
}

TEST(ChartGeometry, PolarRingsStayAndOnlyTheUnitCircleMoves) {
  // Graph 400 x 300: chart radius 150 at (200, 150).
  struct Case {
    double Scale;
    int Unit;  // radius of the unit circle, 0 when not drawn
  } cases[] = {{0.5, 0}, {1.0, 0}, {2.0, 75}, {3.0, 50}};
  for (const Case& c : cases) {
    const auto shapes = chart::PolarGridShapes(c.Scale, 0, 0, 400, 300);
    std::vector<int> circles;
    int spokes = 0;
    for (const TChartShape& s : shapes) {
      if (s.Kind == TShapeKind::Circle) circles.push_back(s.R);
      if (s.Kind == TShapeKind::Line) ++spokes;
    }
    std::vector<int> want{37, 75, 112};
    if (c.Unit) want.push_back(c.Unit);
    want.push_back(150);
    EXPECT_EQ(circles, want) << c.Scale;
    EXPECT_EQ(spokes, 4 + 8 + 16 + 2) << c.Scale;
  }
  // The first spoke of the inner ring at 45 degrees, from the ring out.
  const auto shapes = chart::PolarGridShapes(1.0, 0, 0, 400, 300);
  const TChartShape& spoke = shapes[1];
  EXPECT_EQ(spoke.X1, static_cast<int>(std::cos(M_PI / 4) * 37 + 200));
  EXPECT_EQ(spoke.Y1, static_cast<int>(std::sin(M_PI / 4) * 37 + 150));
  EXPECT_EQ(spoke.X2, static_cast<int>(150 * std::cos(M_PI / 4) + 200));
}

TEST(ChartGeometry, SmithAdjustmentsForLargeAndSmallScales) {
  // Count of reactance circles (pairs) and the outer circles by scale, on a
  // 400 x 300 graph (chart radius 150).
  struct Case {
    double Scale;
    int ReactancePairs;
    bool Outer;  // circles outside the unit circle and the unit circle
  } cases[] = {{0.2, 3, false}, {0.5, 4, false}, {1.0, 5, false}, {1.5, 5, true}, {3.0, 5, true}};
  for (const Case& c : cases) {
    const auto shapes = chart::SmithGridShapes(false, c.Scale, 0, 0, 400, 300);
    const double m = 150 / std::max(c.Scale, 0.001);
    const int x1 = static_cast<int>(200 + m);
    int reactance = 0, circles = 0;
    for (const TChartShape& s : shapes) {
      if (s.Kind == TShapeKind::ClippedCircle && s.X1 == x1 && s.Y1 != 150) ++reactance;
      if (s.Kind == TShapeKind::Circle) ++circles;
    }
    EXPECT_EQ(reactance, 2 * c.ReactancePairs) << c.Scale;
    EXPECT_EQ(circles, c.Outer ? 2 : 1) << c.Scale;
  }
  // At the scale 3 the fourth and fifth arcs take the adjusted radii.
  const auto big = chart::SmithGridShapes(false, 3.0, 0, 0, 400, 300);
  std::vector<int> radii;
  for (const TChartShape& s : big)
    if (s.Kind == TShapeKind::ClippedCircle && s.X1 == 250 && s.Y1 < 150) radii.push_back(s.R);
  ASSERT_EQ(radii.size(), 5u);
  EXPECT_EQ(radii[3], static_cast<int>((7.0 / ((3.0 - 2.92) * (3.0 - 2.92) + 7.0) + 3.0) * (150 * 0.1111111)));
  EXPECT_EQ(radii[4], static_cast<int>((0.228866 / ((3.0 - 1.45) * (3.0 - 1.45) + 2.0) + 0.1666666) * 150));
}

}  // namespace
