// The limit and ripple tests against numpy's results on random traces and
// tables (tools/ref/gen_limit_refs.py): runs, fail points and bounds
// exactly, means and extremes to 1e-12 relative. Every case runs twice: on
// the ascending axis (each row restricted to its own points) and with the
// scan over every point, which must give the same. Long traces with values
// on and about the limits check the same on the blocks of points the
// ascending test passes over at once, and the points the tests read are
// those GetStimulus and GetValue give in every kind of trace.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "trace/LimitLine.h"
#include "trace/TraceTestSupport.h"

namespace {

struct RefCase {
  std::vector<double> X, Y;
  double RelArg = 0, RelVal = 0;
  std::vector<LimitSegment> Segs;
  std::vector<RippleSegment> Rows;
  std::vector<std::vector<int32_t>> Runs, Bounds, RBounds;
  std::vector<int32_t> RFails;
  std::vector<std::vector<double>> Stats;
};

double Num(const std::string& t) { return t == "nan" ? std::nan("") : std::stod(t); }

std::vector<RefCase> LoadCases() {
  std::vector<RefCase> cases;
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/trace/limit_cases.txt");
  EXPECT_TRUE(in.good());
  std::string line;
  RefCase c;
  auto triples = [](std::istringstream& s, std::vector<std::vector<int32_t>>& out) {
    int n = 0;
    s >> n;
    for (int k = 0; k < n; ++k) {
      std::vector<int32_t> t(3);
      s >> t[0] >> t[1] >> t[2];
      out.push_back(t);
    }
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key, t;
    s >> key;
    if (key == "case") {
      c = RefCase{};
      int n, ns, nr;
      s >> n >> ns >> nr >> t;
      c.RelArg = Num(t);
      s >> t;
      c.RelVal = Num(t);
    } else if (key == "x" || key == "y") {
      while (s >> t) (key == "x" ? c.X : c.Y).push_back(Num(t));
    } else if (key == "seg") {
      LimitSegment g;
      std::string a, b, v, w;
      s >> a >> b >> v >> w >> g.LimitType;
      g.BegArgument = Num(a), g.EndArgument = Num(b), g.BegValue = Num(v), g.EndValue = Num(w);
      c.Segs.push_back(g);
    } else if (key == "row") {
      RippleSegment r;
      std::string a, b, l;
      s >> a >> b >> l >> r.RippleType;
      r.BegArgument = Num(a), r.EndArgument = Num(b), r.RippleLimit = Num(l);
      c.Rows.push_back(r);
    } else if (key == "runs") {
      triples(s, c.Runs);
    } else if (key == "bounds") {
      triples(s, c.Bounds);
    } else if (key == "rbounds") {
      triples(s, c.RBounds);
    } else if (key == "rfails") {
      int n = 0;
      s >> n;
      c.RFails.resize(static_cast<size_t>(n));
      for (int32_t& p : c.RFails) s >> p;
    } else if (key == "rstat") {
      std::vector<double> st;
      while (s >> t) st.push_back(Num(t));
      c.Stats.push_back(st);
    } else if (key == "end") {
      cases.push_back(c);
    }
  }
  return cases;
}

void ExpectSame(double actual, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what;
  } else {
    EXPECT_NEAR(actual, expected, 1e-12 * std::fmax(std::fabs(expected), 1.0)) << what;
  }
}

class LimitReference : public trace_test::TraceTest {};

TEST_F(LimitReference, LimitAndRippleTestsAgreeWithNumpy) {
  const std::vector<RefCase> cases = LoadCases();
  ASSERT_GE(cases.size(), 40u);
  size_t runs = 0, fails = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const RefCase& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k));
    const auto n = static_cast<int32_t>(c.X.size());
    MakeChannel(n, c.X.front(), c.X.back());
    ASSERT_EQ(Range->Count(), n);
    for (int32_t j = 0; j < n; ++j) Range->Points[static_cast<size_t>(j)].Frequency = c.X[j];
    TMeasurement& t = Trace();
    TComplexBuffer data(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) data[j] = TComplex{c.Y[j], 0.0};
    t.SetFormattedData(data);
    for (int32_t j = 0; j < n; ++j) ASSERT_EQ(t.GetStimulus(j), c.X[j]);

    TLimitLine& l = *t.LimitLine;
    TRippleLine& r = *t.RippleLine;
    l.RelativeArgument = c.RelArg;
    l.RelativeValue = c.RelVal;
    l.Segments = c.Segs;
    r.Segments = c.Rows;
    for (bool fullScan : {false, true}) {
      SCOPED_TRACE(fullScan ? "every point" : "own points");
      TLimitTestPoints p;
      p.Read(t);
      ASSERT_TRUE(p.Ascending);
      p.Ascending = !fullScan;
      for (RippleSegment& row : r.Segments) row.MeanValue = row.MinValue = row.MaxValue = 0.0;
      l.TestPoints(p);
      r.TestPoints(p);

      ASSERT_EQ(l.FailSegments.size(), c.Runs.size());
      for (size_t i = 0; i < c.Runs.size(); ++i) {
        EXPECT_EQ(l.FailSegments[i].SegmentIndex, c.Runs[i][0]) << i;
        EXPECT_EQ(l.FailSegments[i].FirstPoint, c.Runs[i][1]) << i;
        EXPECT_EQ(l.FailSegments[i].LastPoint, c.Runs[i][2]) << i;
      }
      ASSERT_EQ(l.FailBounds.size(), c.Bounds.size());
      for (size_t i = 0; i < c.Bounds.size(); ++i) {
        EXPECT_EQ(l.FailBounds[i].SegmentIndex, c.Bounds[i][0]) << i;
        EXPECT_EQ(l.FailBounds[i].BegFail, c.Bounds[i][1] != 0) << i;
        EXPECT_EQ(l.FailBounds[i].EndFail, c.Bounds[i][2] != 0) << i;
      }
      EXPECT_EQ(r.FailPoints, c.RFails);
      ASSERT_EQ(r.FailBounds.size(), c.RBounds.size());
      for (size_t i = 0; i < c.RBounds.size(); ++i) {
        EXPECT_EQ(r.FailBounds[i].SegmentIndex, c.RBounds[i][0]) << i;
        EXPECT_EQ(r.FailBounds[i].BegFail, c.RBounds[i][1] != 0) << i;
        EXPECT_EQ(r.FailBounds[i].EndFail, c.RBounds[i][2] != 0) << i;
      }
      ASSERT_EQ(c.Stats.size(), c.Rows.size());
      for (size_t i = 0; i < c.Rows.size(); ++i) {
        ExpectSame(r.Segments[i].MeanValue, c.Stats[i][0], "mean " + std::to_string(i));
        ExpectSame(r.Segments[i].MinValue, c.Stats[i][1], "min " + std::to_string(i));
        ExpectSame(r.Segments[i].MaxValue, c.Stats[i][2], "max " + std::to_string(i));
      }
    }
    // Test() itself reads the trace through its getters.
    l.Test();
    EXPECT_EQ(l.FailSegments.size(), c.Runs.size());
    runs += c.Runs.size();
    fails += c.RFails.size();
  }
  // The file exercises both tests.
  EXPECT_GT(runs, 50u);
  EXPECT_GT(fails, 10u);
}

// Long sloped, flat and steep segments over a trace whose values lie on,
// just beside and far from the limits, with NaN values and stimuli that
// repeat: the ascending test gives exactly the runs and results of the
// scan over every point.
TEST_F(LimitReference, OwnPointsGiveTheFullScanOnLongTraces) {
  std::mt19937_64 rng(66);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int32_t n = 3001;
    TLimitTestPoints p;
    p.X.resize(n);
    p.Y.resize(n);
    double x = 100.0;
    for (int32_t j = 0; j < n; ++j) {
      if (unit(rng) > 0.05) x += unit(rng) < 0.5 ? 0.1 : 0.37 * unit(rng);  // some stimuli repeat
      p.X[j] = x;
    }
    TLimitLine& l = *Trace().LimitLine;
    TRippleLine& r = *Trace().RippleLine;
    l.RelativeArgument = round % 3 == 0 ? 0.0 : 0.75;
    l.RelativeValue = round % 2 ? -0.5 : 0.0;
    l.Segments.clear();
    for (double beg = 100.0; beg < x;) {
      const double width = round % 4 == 3 ? 1e-13 : 3.0 + 40.0 * unit(rng);
      const double kind = unit(rng);
      const double v0 = 10.0 * unit(rng) - 5.0;
      const double v1 = kind < 0.3 ? v0 : kind < 0.6 ? v0 + 8.0 * unit(rng) : v0 - 1e6 * unit(rng);
      l.Segments.push_back(LimitSegment{beg, beg + width, v0, v1, unit(rng) < 0.5 ? 1 : 2});
      beg += (width < 1.0 ? 1.0 : width) * (0.5 + unit(rng));  // some overlap
    }
    // Values on the limit of the segment a point falls in, a hair beside
    // it, or anywhere; a few NaN.
    for (int32_t j = 0; j < n; ++j) {
      const double at = p.X[j] - l.RelativeArgument;
      double v = 20.0 * unit(rng) - 10.0;
      for (const LimitSegment& s : l.Segments) {
        if (at < s.BegArgument || at > s.EndArgument || unit(rng) < 0.3) continue;
        const double w = s.EndArgument - s.BegArgument;
        const double lim = l.RelativeValue + s.BegValue +
                           (std::fabs(w) <= 1e-12 ? 0.0 : (p.X[j] - l.RelativeArgument - s.BegArgument) / w *
                                                               (s.EndValue - s.BegValue));
        const double pick = unit(rng);
        v = pick < 0.4 ? lim : pick < 0.7 ? std::nextafter(lim, pick < 0.55 ? 1e300 : -1e300) : lim + unit(rng) - 0.5;
        break;
      }
      p.Y[j] = unit(rng) < 0.003 ? std::nan("") : v;
    }
    r.Segments.clear();
    for (int k = 0; k < 6; ++k) {
      RippleSegment row;
      row.BegArgument = 100.0 + (x - 100.0) * unit(rng);
      row.EndArgument = row.BegArgument + 30.0 * unit(rng);
      row.RippleLimit = 12.0 * unit(rng);
      row.RippleType = 1;
      r.Segments.push_back(row);
    }
    std::vector<FailSegment> runs[2];
    std::vector<FailBound> bounds[2];
    std::vector<int32_t> fails[2];
    std::vector<RippleSegment> rows[2];
    for (int fullScan = 0; fullScan < 2; ++fullScan) {
      p.Ascending = fullScan == 0;
      l.TestPoints(p);
      r.TestPoints(p);
      runs[fullScan] = l.FailSegments;
      bounds[fullScan] = l.FailBounds;
      fails[fullScan] = r.FailPoints;
      rows[fullScan] = r.Segments;
    }
    if (round % 4 != 3) {
      ASSERT_GT(runs[1].size(), 20u);  // (the short segments hold a point or none)
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[1].size(); ++i) {
      EXPECT_EQ(runs[0][i].SegmentIndex, runs[1][i].SegmentIndex) << i;
      EXPECT_EQ(runs[0][i].FirstPoint, runs[1][i].FirstPoint) << i;
      EXPECT_EQ(runs[0][i].LastPoint, runs[1][i].LastPoint) << i;
    }
    ASSERT_EQ(bounds[0].size(), bounds[1].size());
    EXPECT_EQ(fails[0], fails[1]);
    for (size_t i = 0; i < rows[1].size(); ++i) {
      EXPECT_TRUE(std::memcmp(&rows[0][i].MeanValue, &rows[1][i].MeanValue, sizeof(double)) == 0) << i;
      EXPECT_TRUE(std::memcmp(&rows[0][i].MinValue, &rows[1][i].MinValue, sizeof(double)) == 0) << i;
      EXPECT_TRUE(std::memcmp(&rows[0][i].MaxValue, &rows[1][i].MaxValue, sizeof(double)) == 0) << i;
    }
  }
}

// The points read for the tests are GetStimulus and GetValue of every
// point: on the frequency axis, in group delay, on the time axis, in a
// polar format, and under a hold shorter than the trace.
TEST_F(LimitReference, TheTestsReadWhatTheGettersGive) {
  MakeChannel(257, 100.0, 900.0);
  FillPair(0, 0, true);
  TMeasurement& t = Trace();
  t.Recalculate();
  const auto same = [&](const char* what) {
    SCOPED_TRACE(what);
    TLimitTestPoints p;
    p.Read(t);
    ASSERT_EQ(p.Count(), static_cast<int32_t>(t.DisplayData.size()));
    for (int32_t j = 0; j < p.Count(); ++j) {
      ASSERT_EQ(std::bit_cast<uint64_t>(p.X[j]), std::bit_cast<uint64_t>(t.GetStimulus(j))) << j;
      ASSERT_EQ(std::bit_cast<uint64_t>(p.Y[j]), std::bit_cast<uint64_t>(t.GetValue(j))) << j;
    }
  };
  same("log magnitude");
  t.SetTraceFormat(TMeasurement::FormatGroupDelay);
  same("group delay");
  t.SetTraceFormat(TMeasurement::FormatPhase);
  t.SetHoldType(1);
  ASSERT_EQ(t.HoldType, 1);
  t.HoldData.assign(100, TComplex{7.0, 1.0});
  t.DisplayChanged();
  same("phase under a short hold");
  t.SetHoldType(0);
  for (int32_t format : {8, 9, 11, 12, 13}) {
    t.SetTraceFormat(format);
    same(("polar format " + std::to_string(format)).c_str());
  }
  t.SetTraceFormat(TMeasurement::FormatLogMag);
  t.SetEnableTransform(true);
  ASSERT_TRUE(t.EnableTransform);
  same("time axis");
}

}  // namespace
