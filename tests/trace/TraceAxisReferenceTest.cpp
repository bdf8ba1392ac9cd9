// The stimulus axis, the searches and the impedance read-outs against numpy
// and scikit-rf (tools/ref/gen_trace_refs.py).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "trace/TraceReferenceSupport.h"
#include "trace/TraceTestSupport.h"

using trace_test::TraceTest;

namespace {

using trace_test::ExpectRel;
using trace_test::LoadTagged;
using trace_test::Rows;

class TraceAxisReference : public TraceTest {
 protected:
  // The channel of the file's grid, its values in DisplayData.
  void LoadAxis(const std::string& name, int sweep) {
    Data = LoadTagged(name);
    const auto points = Rows(Data, "P");
    const int32_t n = static_cast<int32_t>(points.size());
    if (sweep == 4) {
      MakeChannel(n, points.front()[0], points.back()[0]);
      Range->Segments.Clear();
      Range->Segments.Add({100.0, 200.0, 41, 1000, 0, 0});
      Range->Segments.Add({250.0, 300.0, 26, 1000, 0, 0});
      Range->Segments.Add({450.0, 600.0, 61, 1000, 0, 0});
      Range->SetSweepMode(4);
    } else {
      MakeChannel(n, points.front()[0], points.back()[0]);
      if (sweep != 0) Range->SetSweepMode(sweep);
    }
    Trace().UpdateRange();
    ASSERT_EQ(Trace().DisplayData.size(), points.size());
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_NEAR(Trace().GetStimulus(i), points[i][0], 1e-12 * points[i][0]) << name << " point " << i;
      Trace().DisplayData[static_cast<size_t>(i)] = TComplex{points[i][1], 0.0};
    }
  }
  std::multimap<std::string, std::vector<double>> Data;
};

TEST_F(TraceAxisReference, PointIndexInterpolationAndPositionOnEachSweep) {
  struct Grid {
    const char* File;
    int Sweep;
  };
  for (const Grid& g : {Grid{"axis_lin.txt", 0}, Grid{"axis_log.txt", 1}, Grid{"axis_segm.txt", 4}}) {
    LoadAxis(g.File, g.Sweep);
    const TMeasurement& t = Trace();
    const double first = t.GetStimulus(0);
    const double last = t.GetStimulus(static_cast<int32_t>(t.DisplayData.size()) - 1);
    int checked = 0;
    for (const auto& q : Rows(Data, "Q")) {
      const int32_t k = static_cast<int32_t>(q[4]);
      const double x = k >= 0 ? t.GetStimulus(k) : q[0];  // exact grid points as the channel holds them
      const std::string what = std::string(g.File) + " x=" + std::to_string(q[0]);
      EXPECT_EQ(t.GetPointIndex(x), static_cast<int32_t>(q[1])) << what;
      if (x >= first && x <= last) ExpectRel(t.InterpolateValue(x), q[2], 10.0, what);
      ExpectRel(t.PositionOfStimulus(x), q[3], 1.0, what);
      ++checked;
    }
    EXPECT_GT(checked, 400) << g.File;
  }
}

TEST_F(TraceAxisReference, CrossingsBandwidthAndPeaksOfANoisyResonance) {
  LoadAxis("search.txt", 0);
  const TMeasurement& t = Trace();
  const int32_t n = static_cast<int32_t>(t.DisplayData.size());
  const double first = t.GetStimulus(0);
  const double last = t.GetStimulus(n - 1);
  for (const auto& x : Rows(Data, "X")) {
    double right = first, left = last;
    ASSERT_TRUE(t.FindCrossingRight(2, right, x[0], first, last));
    ASSERT_TRUE(t.FindCrossingLeft(2, left, x[0], first, last));
    ExpectRel(right, x[1], 1.0, "first crossing of " + std::to_string(x[0]));
    ExpectRel(left, x[2], 1.0, "last crossing of " + std::to_string(x[0]));
  }
  const auto b = Rows(Data, "B").at(0);
  TBandwidthSettings s;
  s.BandwidthSearch = true;
  double l = 0, r = 0, ref = 0;
  ASSERT_TRUE(t.SearchBandwidth(s, l, r, ref));
  ExpectRel(ref, b[0], 1.0, "reference");
  ExpectRel(l, b[1], 1.0, "left edge");
  ExpectRel(r, b[2], 1.0, "right edge");

  // Every peak of the definition over the whole trace.
  std::map<std::pair<int, double>, std::vector<int32_t>> expected;
  for (const auto& k : Rows(Data, "K")) expected[{static_cast<int>(k[0]), k[1]}].push_back(static_cast<int32_t>(k[2]));
  ASSERT_EQ(expected.size(), 4u);
  for (const auto& [key, indexes] : expected) {
    const int d = key.first;
    EXPECT_EQ(t.RangePeaks(d, key.second, 0, n - 1), indexes) << "sign " << d << " excursion " << key.second;
    // The peak walk right of the first point finds the first of them after it.
    double p = 0.0;
    ASSERT_TRUE(t.FindPeakRight(d > 0, p, key.second, first, last));
    EXPECT_EQ(t.GetPointIndex(t.StimulusAtPosition(p) + 1e-9), indexes.front() > 0 ? indexes[0] : indexes[1]);
  }
  // The highest peak.
  for (const auto& h : Rows(Data, "H")) {
    TMarkerSearchSettings m;
    m.MarkerSearch = 3;
    m.PeakPolarity = static_cast<int32_t>(h[0]);
    m.PeakExcursion = h[1];
    double p = 0.5;
    ASSERT_TRUE(t.SearchTrace(m, p, first, last));
    EXPECT_NEAR(p, t.PositionOfStimulus(t.GetStimulus(static_cast<int32_t>(h[2]))), 1e-15)
        << "polarity " << h[0] << " excursion " << h[1];
  }
}

TEST_F(TraceAxisReference, ImpedanceAndAdmittanceReadoutsAgreeWithScikitRf) {
  TMeasurement& t = Trace();
  const auto rows = LoadTagged("readout.txt");
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/trace/readout.txt");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    double v[6];
    for (double& x : v) ss >> x;
    t.TraceFormat = 11;
    const TComplex z = t.GetReadout({v[0], v[1]});
    const double zs = std::hypot(v[2], v[3]);
    ExpectRel(z.re, v[2], zs, "R");
    ExpectRel(z.im, v[3], zs, "X");
    t.TraceFormat = 12;
    const TComplex y = t.GetReadout({v[0], v[1]});
    const double ys = std::hypot(v[4], v[5]);
    ExpectRel(y.re, v[4], ys, "G");
    ExpectRel(y.im, v[5], ys, "B");
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
