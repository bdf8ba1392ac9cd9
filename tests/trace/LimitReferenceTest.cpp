// The limit and ripple tests against numpy's results on random traces and
// tables (tools/ref/gen_limit_refs.py): runs, fail points and bounds
// exactly, means and extremes to 1e-12 relative. Every case runs twice: on
// the ascending axis (each row restricted to its own points) and with the
// scan over every point, which must give the same.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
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

}  // namespace
