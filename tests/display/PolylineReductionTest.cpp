// The reduced curve sets the same pixels as the curve with all its points:
// random curves of the shapes the graph draws (log magnitude with noise,
// phase with its wraps, Smith and polar spirals, values clamped to the
// graph's edges, NaN points at the left edge), drawn through the canvas
// with and without the reduction and compared pixel by pixel.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "channel/MemoRange.h"
#include "display/GraphTestSupport.h"
#include "display/PolylineReduction.h"
#include "trace/MemoryList.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/Panels.h"

namespace {

using drawing_plane::ReducePolyline;
using ovra::platform::TCanvas;

class PolylineReductionTest : public ovra::test::GuiTest {
 protected:
  // The polyline drawn by the canvas with a one-pixel pen over a dark
  // background.
  static QImage Draw(const std::vector<QPoint>& points, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    QPainter painter(&img);
    TCanvas c(painter);
    c.SetBrushColor(0x0F0F0F);
    c.SetPenColor(0x0F0F0F);
    c.Rectangle(0, 0, size.width(), size.height());
    c.SetPenColor(0x00FFFF);
    c.SetPenWidth(1);
    c.Polyline(points);
    return img;
  }

  // Draws points plainly and reduced; describes the first difference.
  static std::string Compare(const std::vector<QPoint>& points, QSize size) {
    std::vector<QPoint> reduced;
    QRect bounds;
    if (!ReducePolyline(points.data(), static_cast<int>(points.size()), reduced, bounds)) return "not reduced";
    QRect all;
    for (const QPoint& p : points) all |= QRect(p, QSize(1, 1));
    if (bounds != all) return "bounds differ";
    if (reduced.size() > points.size()) return "more points than before";
    const QImage plain = Draw(points, size), fewer = Draw(reduced, size);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        if (plain.pixel(x, y) != fewer.pixel(x, y))
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
    return "";
  }
};

// Points of a Cartesian curve: n points over the columns left..right
// (rounded as the stimulus mapping rounds), values from value(i) clamped
// one pixel outside top..bottom.
template <typename F>
std::vector<QPoint> Cartesian(int n, int left, int right, int top, int bottom, F value) {
  std::vector<QPoint> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x = left + static_cast<int>((right - left) * static_cast<double>(i) / (n - 1) + 0.5);
    const double v = value(i);
    const int y = std::isnan(v) ? top : static_cast<int>(std::clamp(v, top - 1.0, bottom + 1.0));
    p[static_cast<size_t>(i)] = QPoint(std::isnan(v) ? left : x, y);
  }
  return p;
}

TEST_F(PolylineReductionTest, LogMagnitudeCurvesWithNoiseKeepTheirPixels) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const int n = std::uniform_int_distribution<int>(2, 4000)(rng);
    const int w = std::uniform_int_distribution<int>(3, 180)(rng);
    const int h = std::uniform_int_distribution<int>(4, 100)(rng);
    const double noise = std::uniform_real_distribution<double>(0.0, h * 0.8)(rng);
    const double swing = std::uniform_real_distribution<double>(0.0, h * 1.5)(rng);
    std::normal_distribution<double> jitter(0.0, 1.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      v[static_cast<size_t>(i)] = 5 + h / 2.0 + swing * std::sin(0.01 * i + round) + noise * jitter(rng);
    const auto points = Cartesian(n, 4, 4 + w, 5, 5 + h, [&](int i) { return v[static_cast<size_t>(i)]; });
    EXPECT_EQ(Compare(points, QSize(w + 10, h + 12)), "") << "round " << round << " n " << n << " w " << w;
  }
}

TEST_F(PolylineReductionTest, PhaseWrapsAndClampedValuesKeepTheirPixels) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    const int n = std::uniform_int_distribution<int>(50, 3000)(rng);
    const int w = std::uniform_int_distribution<int>(5, 120)(rng);
    const int h = std::uniform_int_distribution<int>(10, 90)(rng);
    const double slope = std::uniform_real_distribution<double>(-40.0, 40.0)(rng);
    const double scale = std::uniform_real_distribution<double>(0.3, 3.0)(rng);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto points = Cartesian(n, 3, 3 + w, 4, 4 + h, [&](int i) {
      // Phase in degrees wrapped to -180..180, drawn at a scale that may
      // carry part of it past the graph's edges; now and then a NaN or an
      // infinite value.
      const double r = u(rng);
      if (r < 0.01) return std::nan("");
      if (r < 0.02) return r < 0.015 ? HUGE_VAL : -HUGE_VAL;
      const double phase = std::remainder(slope * i + 20.0 * (u(rng) - 0.5), 360.0);
      return 4 + h / 2.0 - phase / 360.0 * h * scale;
    });
    EXPECT_EQ(Compare(points, QSize(w + 8, h + 10)), "") << "round " << round;
  }
}

TEST_F(PolylineReductionTest, SmithAndPolarSpiralsKeepTheirPixels) {
  std::mt19937 rng(13);
  for (int round = 0; round < 200; ++round) {
    const int n = std::uniform_int_distribution<int>(10, 3000)(rng);
    const int half = std::uniform_int_distribution<int>(2, 60)(rng);
    const double turns = std::uniform_real_distribution<double>(0.2, 6.0)(rng);
    const double noise = std::uniform_real_distribution<double>(0.0, 0.3)(rng);
    std::normal_distribution<double> jitter(0.0, 1.0);
    const int cx = half + 3, cy = half + 3;
    std::vector<QPoint> points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // A reflection that winds inwards and sometimes past the full scale;
      // held on the square around the chart as the polar mapping holds it.
      const double a = 2.0 * M_PI * turns * i / n, r = 1.2 - 0.9 * i / n + noise * jitter(rng);
      const int dx = std::clamp(static_cast<int>(r * std::cos(a) * half), -half, half);
      const int dy = std::clamp(static_cast<int>(r * std::sin(a) * half), -half, half);
      points[static_cast<size_t>(i)] = QPoint(cx + dx, cy - dy);
    }
    if (points.front() == points.back()) points.back() += QPoint(1, 0);
    EXPECT_EQ(Compare(points, QSize(2 * half + 7, 2 * half + 7)), "") << "round " << round;
  }
}

TEST_F(PolylineReductionTest, RandomStepsInATinyBoxKeepTheirPixels) {
  // Every join the painter knows: steps of -1, 0 or +1 column, mostly 0,
  // and rows anywhere in a few pixels, so that runs turn after one pixel,
  // repeat points and come back to columns already drawn.
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    const int n = std::uniform_int_distribution<int>(2, 60)(rng);
    const int rows = std::uniform_int_distribution<int>(1, 8)(rng);
    std::uniform_int_distribution<int> row(3, 3 + rows - 1), step(0, 9);
    std::vector<QPoint> points;
    int x = 6;
    for (int i = 0; i < n; ++i) {
      const int s = step(rng);
      x = std::clamp(x + (s == 0 ? -1 : s == 1 ? 1 : s == 2 ? 2 : 0), 1, 12);
      points.emplace_back(x, row(rng));
    }
    if (points.front() == points.back()) continue;
    EXPECT_EQ(Compare(points, QSize(14, rows + 7)), "") << "round " << round;
  }
}

TEST_F(PolylineReductionTest, ColumnsOfManyPointsShrinkToAFewAndClosedCurvesStayAsTheyAre) {
  // Sixteen points to a column: at most six of them stay.
  const auto points = Cartesian(1601, 0, 99, 0, 60, [](int i) { return 30 + 25 * std::sin(1.7 * i); });
  std::vector<QPoint> reduced;
  QRect bounds;
  ASSERT_TRUE(ReducePolyline(points.data(), 1601, reduced, bounds));
  EXPECT_LE(reduced.size(), 6u * 100u);
  QRect all;
  for (const QPoint& p : points) all |= QRect(p, QSize(1, 1));
  EXPECT_EQ(bounds, all);
  // Repeated points go.
  const std::vector<QPoint> flat = {{0, 5}, {0, 5}, {1, 5}, {1, 5}, {2, 5}};
  ASSERT_TRUE(ReducePolyline(flat.data(), 5, reduced, bounds));
  EXPECT_EQ(reduced, (std::vector<QPoint>{{0, 5}, {1, 5}, {2, 5}}));
  // A closed curve, and one of a single point, are not reduced.
  const std::vector<QPoint> closed = {{0, 0}, {0, 5}, {0, 9}, {0, 2}, {0, 7}, {0, 1}, {0, 8}, {0, 0}};
  EXPECT_FALSE(ReducePolyline(closed.data(), 8, reduced, bounds));
  EXPECT_TRUE(reduced.empty());
  EXPECT_FALSE(ReducePolyline(closed.data(), 1, reduced, bounds));
}

}  // namespace

namespace {

using display_test::GraphTest;

// Whole channels painted as the screen paints them, against the same paint
// through a painter with a clip: the curves then go to the painter with
// all their points.
class ChannelCurveIdentityTest : public GraphTest {
 protected:
  QImage PlainPaint(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    QPainter painter(&img);
    painter.setClipRect(img.rect());
    Plane()->OnPaint(painter, size);
    return img;
  }

  // Trace k of the channel: format and random values of the shape the
  // format shows (NaN and infinite values now and then), and a memory of
  // the same kind when memories is set.
  void Randomise(TMeasurement* t, int k, std::mt19937& rng, bool memories) {
    const int formats[] = {0, 1, 11, 13, 0, 5};
    t->TraceFormat = formats[k % 6];
    const int n = Count();
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> jitter(0.0, 1.0);
    const double noise = 10.0 * u(rng), slope = 30.0 * (u(rng) - 0.5), span = 40.0 * u(rng) + 5.0;
    auto value = [&](int i) -> TComplex {
      const double r = u(rng);
      if (r < 0.003) return TComplex{std::nan(""), 0.0};
      if (r < 0.006) return TComplex{r < 0.0045 ? HUGE_VAL : -HUGE_VAL, 0.0};
      if (t->IsPolarFormat()) {
        const double a = 0.002 * slope * i + k, m = 1.1 - 0.8 * i / n + 0.02 * noise * jitter(rng);
        return TComplex{m * std::cos(a), m * std::sin(a)};
      }
      if (t->TraceFormat == 1) return TComplex{std::remainder(slope * i + 3.0 * noise * jitter(rng), 360.0), 0.0};
      return TComplex{span * std::sin(0.003 * i + k) - span / 2 + noise * jitter(rng), 0.0};
    };
    t->DisplayData.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) t->DisplayData[static_cast<size_t>(i)] = value(i);
    t->HoldData = t->DisplayData;
    t->HoldType = 0;
    t->DisplayChanged();
    if (t->TraceFormat == 1) t->FormatList->GetItem(1)->ScaleDiv = 20.0 + 40.0 * u(rng);
    if (t->IsPolarFormat()) t->FormatList->GetItem(t->TraceFormat)->ScaleDiv = (0.8 + u(rng)) / view_->Divisions;
    if (!memories) return;
    t->TraceDisplay = 2;
    auto* mem = TFObject::Create<TMemoryTrace>(t->MemoryList, t);
    // The memory owns its grid: the one it copied goes before the new one.
    delete mem->Range;
    mem->Range = new TMemoRange(*view_->GetRange(), 0, 0, 0);
    mem->AcquiredData.assign(static_cast<size_t>(mem->Range->Count()), TComplex{});
    mem->DisplayData.resize(static_cast<size_t>(mem->Range->Count()));
    for (int i = 0; i < mem->Range->Count(); ++i) mem->DisplayData[static_cast<size_t>(i)] = value(i);
  }
};

TEST_F(ChannelCurveIdentityTest, ChannelsPaintAsWithAllTheirPoints) {
  struct Case {
    int Points, Traces, Layout, Width, Height;
    double DataWidth, MemoryWidth;
    bool Memories;
  } cases[] = {
      {1601, 16, 11, 480, 270, 1, 1, false}, {16001, 6, 0, 1200, 700, 1, 1, true},
      {1601, 6, 4, 640, 400, 2, 3, true},    {4001, 4, 1, 300, 260, 4, 2, true},
      {201, 6, 0, 900, 500, 3, 1, false},    {3001, 3, 2, 150, 120, 1, 4, true},
  };
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    view_->GetRange()->SetPointCount(c.Points);
    SetAxis(100.0, 1100.0);
    vp_->SetDataWidth(c.DataWidth);
    vp_->SetMemoryWidth(c.MemoryWidth);
    while (List()->Count() < c.Traces) AddTrace();
    for (int k = 0; k < List()->Count(); ++k) Randomise(Trace(k), k, rng, c.Memories);
    view_->SetTraceLayout(c.Layout);
    const QImage screen = Paint(c.Width, c.Height);
    const QImage plain = PlainPaint(screen.size());
    int differing = 0;
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) differing += screen.pixel(x, y) != plain.pixel(x, y);
    EXPECT_EQ(differing, 0) << c.Points << " points, " << c.Traces << " traces, " << c.Width << " x " << c.Height;
  }
}

}  // namespace
