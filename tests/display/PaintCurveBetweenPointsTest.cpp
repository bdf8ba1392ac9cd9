// The curve between two points as a marker reads it there: a phase the
// short way round (to the graph's +-180 degree edge and in from the
// opposite one), a step at the middle beside an infinite value, and a
// measured point between points without data painted as a mark.
#include <QImage>

#include <cmath>
#include <string>

#include "core/NoData.h"
#include "display/GraphTestSupport.h"

namespace {

using display_test::GraphTest;

// 11 points from 100 to 1100 MHz: 100 MHz apart, about 55 pixel columns
// at 640 x 400.
class PaintCurveBetweenPoints : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    view_->GetRange()->SetPointCount(11);
    SetAxis(100.0, 1100.0);
  }
  // Trace 0 in format with the values v, the scale (per division) and the
  // reference value at the middle.
  TMeasurement* Show(int format, const std::vector<double>& v, double perDivision) {
    TMeasurement* t = Trace();
    t->TraceFormat = format;
    t->DisplayData.assign(v.size(), TComplex{});
    for (size_t i = 0; i < v.size(); ++i) t->DisplayData[i] = TComplex{v[i], 0.0};
    t->DisplayChanged();
    TFormat* f = t->FormatList->GetItem(format);
    f->ScaleDiv = perDivision;
    f->RefValue = 0;
    f->RefPosition = 5;
    return t;
  }
  int X(double stimulus) { return Plane()->StimulusToX(Trace(), stimulus); }
  int Y(double value) { return Plane()->ValueToY(Trace(), value); }
  // The rows of column x in the trace's colour, within the graph's rows
  // widened by one pixel each way.
  std::vector<int> CurveRows(const QImage& img, int x) {
    const QRect g = view_->GetSubView(0)->GraphRect;
    const QRgb main = Rgb(vp_->GetMainColor(0));
    std::vector<int> rows;
    for (int y = g.top() - 1; y <= g.top() + g.height() + 1; ++y)
      if (img.pixel(x, y) == main) rows.push_back(y);
    return rows;
  }
  static bool Near(const std::vector<int>& rows, int y, int within = 1) {
    for (int r : rows)
      if (std::abs(r - y) <= within) return true;
    return false;
  }
  static bool Between(const std::vector<int>& rows, int from, int to) {
    for (int r : rows)
      if (r >= from && r <= to) return true;
    return false;
  }
};

// 170 degrees at 500 MHz, -170 at 600 MHz: the curve rises to +180 at the
// top of a scale of 36 degrees a division and comes in from -180 at the
// bottom; it never passes 0 (the middle row) between the two points.
TEST_F(PaintCurveBetweenPoints, APhaseAcrossTheEdgeRunsToItAndComesInFromTheOppositeEdge) {
  std::vector<double> v(11, 0.0);
  v[4] = 170.0;
  v[5] = -170.0;
  TMeasurement* t = Show(TMeasurement::FormatPhase, v, 36.0);
  const QImage& img = Paint(640, 400);
  SaveGrab(img, "phase_across_the_edge.png");
  const QRect g = view_->GetSubView(0)->GraphRect;
  for (double s : {520.0, 530.0, 540.0, 560.0, 570.0, 580.0}) {
    SCOPED_TRACE(s);
    const std::vector<int> rows = CurveRows(img, X(s));
    // Where the marker reads the curve: on it.
    EXPECT_TRUE(Near(rows, Y(t->InterpolateValue(s)))) << t->InterpolateValue(s);
    // Nowhere near 0 degrees (a straight line from 170 to -170 passes it).
    EXPECT_FALSE(Between(rows, Y(60.0), Y(-60.0)));
  }
  // The crossing's column joins no edge to the other: nothing in the
  // middle of the graph.
  EXPECT_FALSE(Between(CurveRows(img, X(550.0)), g.top() + 10, g.top() + g.height() - 10));
  // Phases that do not cross the edge keep the straight line: 0 to 170
  // degrees passes 85 at 450 MHz.
  EXPECT_TRUE(Near(CurveRows(img, X(450.0)), Y(85.0)));
}

// Two phases half a turn apart take the straight line between them, as a
// marker reads it, whichever of them rounds a hair past the other: from
// 170 to -10 degrees the curve falls through 80 halfway and never runs to
// an edge; from -10 to 170 it rises the same way.
TEST_F(PaintCurveBetweenPoints, TwoPhasesHalfATurnApartAreJoinedByTheStraightLine) {
  // A rounding of a few 1e-14 degrees either way, as phases computed from
  // reflections have it.
  const double below = -10.0 - 3e-14, above = -10.0 + 3e-14;
  ASSERT_NE(170.0 - below, 180.0);
  ASSERT_NE(170.0 - above, 180.0);
  const struct {
    double From, To;
  } pairs[] = {{170.0, below}, {170.0, above}, {170.0, -10.0}, {below, 170.0}, {above, 170.0}, {90.0, -90.0}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::to_string(p.From) + " to " + std::to_string(p.To));
    std::vector<double> v(11, 0.0);
    v[4] = p.From;
    v[5] = p.To;
    TMeasurement* t = Show(TMeasurement::FormatPhase, v, 36.0);
    const QImage& img = Paint(640, 400);
    const QRect g = view_->GetSubView(0)->GraphRect;
    for (double s : {520.0, 550.0, 580.0}) {
      SCOPED_TRACE(s);
      const double straight = p.From + (s - 500.0) / 100.0 * (p.To - p.From);
      EXPECT_NEAR(t->InterpolateValue(s), straight, 1e-9);
      const std::vector<int> rows = CurveRows(img, X(s));
      EXPECT_TRUE(Near(rows, Y(straight))) << straight;
      // No line to an edge of the graph.
      EXPECT_FALSE(Between(rows, g.top() - 1, g.top() + 3));
      EXPECT_FALSE(Between(rows, g.top() + g.height() - 4, g.top() + g.height() + 1));
    }
  }
}

// A value of 30 at 500 MHz and +infinity at 600 MHz: flat at 30 up to the
// middle, then straight up to the edge, where the marker reads the nearer
// point's value; in other formats the same with minus infinity.
TEST_F(PaintCurveBetweenPoints, BesideAnInfiniteValueTheCurveIsAStepAtTheMiddle) {
  for (double inf : {kInfinity, -kInfinity}) {
    SCOPED_TRACE(inf);
    std::vector<double> v(11, 0.0);
    v[4] = inf > 0 ? 30.0 : -30.0;
    v[5] = inf;
    TMeasurement* t = Show(TMeasurement::FormatLogMag, v, 10.0);
    const QImage& img = Paint(640, 400);
    const QRect g = view_->GetSubView(0)->GraphRect;
    const int finite = Y(v[4]);
    for (double s : {510.0, 530.0, 545.0}) {
      SCOPED_TRACE(s);
      EXPECT_EQ(t->InterpolateValue(s), v[4]);
      const std::vector<int> rows = CurveRows(img, X(s));
      EXPECT_TRUE(Near(rows, finite, 0));
      // Flat: no slanted line above or below the finite value.
      EXPECT_FALSE(Between(rows, g.top() + 1, finite - 2));
      EXPECT_FALSE(Between(rows, finite + 2, g.top() + g.height() - 1));
    }
    for (double s : {555.0, 570.0, 590.0}) {
      SCOPED_TRACE(s);
      EXPECT_EQ(t->InterpolateValue(s), inf);
      // Along the edge only.
      EXPECT_FALSE(Between(CurveRows(img, X(s)), g.top() + 1, g.top() + g.height() - 1));
    }
    // At the middle the step joins the finite value to the edge.
    const std::vector<int> step = CurveRows(img, X(550.0));
    EXPECT_TRUE(Near(step, finite, 0));
    EXPECT_TRUE(Near(step, (finite + (inf > 0 ? g.top() : g.top() + g.height())) / 2, 0));
  }
}

// A point with data whose neighbours have none is a mark of the size the
// curve's line would leave two pixels clear around it, not a pixel.
TEST_F(PaintCurveBetweenPoints, AMeasuredPointBetweenPointsWithoutDataIsPaintedAsAMark) {
  for (int width : {1, 3}) {
    SCOPED_TRACE(width);
    vp_->SetDataWidth(width);
    std::vector<double> v(11, kNoData);
    v[5] = 10.0;
    Show(TMeasurement::FormatLogMag, v, 10.0);
    const QImage& img = Paint(640, 400);
    SaveGrab(img, "lone_point_" + std::to_string(width) + ".png");
    const int x = X(600.0), y = Y(10.0);
    const QRgb main = Rgb(vp_->GetMainColor(0));
    // The pixels the line would set at the point, and two more each way.
    for (int dy = -2; dy <= width + 1; ++dy)
      for (int dx = -2; dx <= width + 1; ++dx) EXPECT_EQ(img.pixel(x + dx, y + dy), main) << dx << ", " << dy;
    // Nothing else of the curve.
    const QRect g = view_->GetSubView(0)->GraphRect;
    int painted = 0;
    for (int yy = g.top(); yy < g.top() + g.height(); ++yy)
      for (int xx = g.left(); xx < g.left() + g.width(); ++xx) painted += img.pixel(xx, yy) == main;
    EXPECT_EQ(painted, (width + 4) * (width + 4));
  }
}

}  // namespace
