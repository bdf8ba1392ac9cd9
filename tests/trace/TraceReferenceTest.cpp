// Formats, rotations, group delay, conversions and smoothing against the
// values of scikit-rf and numpy (tools/ref/gen_trace_refs.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trace/TraceTestSupport.h"

using trace_test::TraceTest;

namespace {

struct RefFile {
  std::vector<std::string> Comments;
  std::vector<std::vector<double>> Rows;
};

RefFile Load(const std::string& name) {
  RefFile r;
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/trace/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      r.Comments.push_back(line.substr(2));
      continue;
    }
    std::istringstream ss(line);
    std::vector<double> row;
    std::string tok;
    while (ss >> tok) row.push_back(std::stod(tok));
    r.Rows.push_back(row);
  }
  return r;
}

// Agreement to 1e-12 relative, absolute near zero (scale: the column's
// largest magnitude).
void ExpectClose(double actual, double expected, double scale, const std::string& what) {
  // No value for no value, the same infinity for an infinite one.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    return;
  }
  if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected) << what;
    return;
  }
  const double tol = 1e-12 * std::fmax(std::fabs(expected), std::fmax(scale, 1e-300) * 1e-3);
  EXPECT_NEAR(actual, expected, tol) << what;
}

class TraceReference : public TraceTest {
 protected:
  // The channel of the reference files: 51 points, 100..600 MHz, with the
  // values of column pair (re, im) in S11.
  void LoadChannel(const RefFile& f, size_t re, size_t im) {
    MakeChannel(static_cast<int32_t>(f.Rows.size()), f.Rows.front()[0], f.Rows.back()[0]);
    for (size_t k = 0; k < f.Rows.size(); ++k) {
      ASSERT_NEAR(Range->Points[k].Frequency, f.Rows[k][0], 1e-12 * f.Rows[k][0]);
      Range->SetCorrectedData(0, 0, static_cast<int32_t>(k), TComplex{f.Rows[k][re], f.Rows[k][im]});
    }
  }
  static double Scale(const RefFile& f, size_t col) {
    double m = 0;
    for (const auto& r : f.Rows)
      if (std::isfinite(r[col])) m = std::fmax(m, std::fabs(r[col]));
    return m;
  }
};

TEST_F(TraceReference, ScalarFormatsAgreeWithScikitRf) {
  const RefFile f = Load("formats.txt");
  ASSERT_EQ(f.Rows.size(), 51u);
  LoadChannel(f, 1, 2);
  struct Column {
    int32_t Format;
    size_t Col;
    bool Reverse;
  };
  const std::vector<Column> columns = {{0, 3, false}, {1, 4, false}, {2, 5, false}, {2, 6, true},
                                       {4, 7, false}, {5, 8, false}, {6, 9, false}, {7, 10, false},
                                       {3, 11, false}, {3, 11, true}};
  TMeasurement& t = Trace();
  for (const Column& c : columns) {
    SCOPED_TRACE("format " + std::to_string(c.Format) + (c.Reverse ? " reverse" : ""));
    Range->SetSweepReverse(c.Reverse);
    t.TraceFormat = c.Format;
    t.Recalculate();
    const double scale = Scale(f, c.Col);
    for (size_t k = 0; k < f.Rows.size(); ++k) {
      ExpectClose(t.GetFormattedPoint(static_cast<int32_t>(k)).re,
                  c.Format == 3 ? f.Rows[k][c.Col] * 1e-9 : f.Rows[k][c.Col], c.Format == 3 ? scale * 1e-9 : scale,
                  "point " + std::to_string(k));
    }
  }
}

TEST_F(TraceReference, OffsetAndDelayRotationAgreeWithNumpy) {
  const RefFile f = Load("rotation.txt");
  LoadChannel(f, 1, 2);
  std::istringstream params(f.Comments.at(1));
  double offset = 0, delay = 0;
  params >> offset >> delay;
  TMeasurement& t = Trace();
  t.PhaseOffset = offset;
  t.ElectricalDelay = delay;
  t.TraceFormat = 10;
  t.Recalculate();
  for (size_t k = 0; k < f.Rows.size(); ++k) {
    ExpectClose(t.AcquiredData[k].re, f.Rows[k][3], 1.0, "re " + std::to_string(k));
    ExpectClose(t.AcquiredData[k].im, f.Rows[k][4], 1.0, "im " + std::to_string(k));
  }
}

TEST_F(TraceReference, GroupDelayOfADelayLineAgreesWithScikitRf) {
  const RefFile f = Load("gd_line.txt");
  LoadChannel(f, 1, 2);
  TMeasurement& t = Trace();
  t.TraceFormat = 3;
  for (const bool reverse : {false, true}) {
    Range->SetSweepReverse(reverse);
    t.Recalculate();
    for (size_t k = 0; k < f.Rows.size(); ++k) {
      ExpectClose(t.GetFormattedPoint(static_cast<int32_t>(k)).re, f.Rows[k][3], 0.0, "point " + std::to_string(k));
    }
  }
}

TEST_F(TraceReference, ImpedanceAndAdmittanceAgreeWithScikitRf) {
  const RefFile f = Load("impedance.txt");
  ASSERT_FALSE(f.Rows.empty());
  TMeasurement& t = Trace();
  t.ConversionOn = true;
  t.TraceFormat = 10;
  Range->ZConvEnabled = true;
  for (size_t r = 0; r < f.Rows.size(); ++r) {
    const auto& row = f.Rows[r];
    const bool transmission = row[0] == 1.0;
    t.RPort = transmission ? 1 : 0;
    t.SPort = 0;
    Range->SetPortZ0(0, row[2]);
    Range->SetPortZ0(1, row[1]);
    for (const int32_t type : {0, 1}) {
      t.ConversionType = type;
      TComplexBuffer src(static_cast<size_t>(Points), TComplex{});
      src[3] = TComplex{row[3], row[4]};
      t.ConvertAndFormatPoint(3, src);
      const double er = row[type == 0 ? 5 : 7], ei = row[type == 0 ? 6 : 8];
      const double scale = std::hypot(er, ei);
      const std::string what = "row " + std::to_string(r) + " type " + std::to_string(type);
      ExpectClose(t.FormattedData[3].re, er, scale * 1e3, what);
      ExpectClose(t.FormattedData[3].im, ei, scale * 1e3, what);
    }
  }
}

TEST_F(TraceReference, SmoothingAgreesWithNumpyConvolution) {
  for (const char* name : {"smooth_0.txt", "smooth_1.txt", "smooth_2.txt"}) {
    SCOPED_TRACE(name);
    const RefFile f = Load(name);
    std::istringstream params(f.Comments.at(1));
    int32_t n = 0;
    double aperture = 0;
    params >> n >> aperture;
    ASSERT_EQ(static_cast<size_t>(n), f.Rows.size());
    MakeChannel(n, 100.0, 100.0 + n);
    TMeasurement& t = Trace();
    t.Smoothing = true;
    t.SmoAperture = aperture;
    TComplexBuffer data(static_cast<size_t>(n));
    for (size_t k = 0; k < data.size(); ++k) data[k] = TComplex{f.Rows[k][0], f.Rows[k][1]};
    const double scale = std::fmax(Scale(f, 2), Scale(f, 3));
    for (const bool reverse : {false, true}) {
      Range->SetSweepReverse(reverse);
      // Through the whole chain: a Smith format keeps the values as given.
      t.TraceFormat = 10;
      t.SetData(data);
      for (size_t k = 0; k < data.size(); ++k) {
        ExpectClose(t.DisplayData[k].re, f.Rows[k][2], scale, "re " + std::to_string(k));
        ExpectClose(t.DisplayData[k].im, f.Rows[k][3], scale, "im " + std::to_string(k));
      }
    }
  }
}

}  // namespace
