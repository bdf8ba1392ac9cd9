// Statistics, flatness, all peaks and all target crossings of a noisy trace
// against numpy (tools/ref/gen_trace_refs.py, statistics.txt).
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
using trace_test::TRows;

// Compares one trace's analyses with precomputed reference rows. SetUp loads the rows by tag,
// builds a channel on the "P" rows' axis and overwrites the displayed values with the "P" values,
// so the trace and the reference describe the same curve. Each test then takes the rows of its own
// tag, which hold the inputs first and the expected figures after them, and either calls a
// statistics method directly or sets the Function fields, runs ExecuteFunction and reads
// FunctionResult.
class TraceStatisticsReference : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    Data = LoadTagged("statistics.txt");
    const auto points = Rows(Data, "P");
    ASSERT_EQ(points.size(), 201u);
    MakeChannel(201, points.front()[0], points.back()[0]);
    Trace().UpdateRange();
    // The loop below writes by index, so the buffer must already hold one element per reference
    // point. A fatal failure here also keeps the test body from running.
    ASSERT_EQ(Trace().DisplayData.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      // The channel gets only its two end stimuli and a count, so this confirms that each point in
      // between falls on the reference axis. The peak rows name points by index and rely on it.
      ASSERT_NEAR(Trace().GetStimulus(static_cast<int32_t>(i)), points[i][0], 1e-12 * points[i][0]);
      Trace().DisplayData[i] = TComplex{points[i][1], 0.0};
    }
  }
  // The values' largest magnitude: the scale of the absolute tolerance.
  double ValueScale() const {
    double m = 0;
    for (const auto& p : Rows(Data, "P")) m = std::fmax(m, std::fabs(p[1]));
    return m;
  }
  // From column at, r holds mean, deviation, minimum, its stimulus, maximum, its stimulus and
  // peak-to-peak. A "W" row starts with them (at 0); an "S" row puts the two range ends first (at
  // 2).
  void CheckSummary(const TMeasurement::TStatistics& s, const std::vector<double>& r, size_t at,
                    const std::string& what) {
    const double scale = ValueScale();
    ExpectRel(s.Mean, r[at], scale, what + " mean");
    ExpectRel(s.Deviation, r[at + 1], scale, what + " std");
    ExpectRel(s.Minimum, r[at + 2], scale, what + " min");
    ExpectRel(s.MinStimulus, r[at + 3], 600.0, what + " min stimulus");
    ExpectRel(s.Maximum, r[at + 4], scale, what + " max");
    ExpectRel(s.MaxStimulus, r[at + 5], 600.0, what + " max stimulus");
    ExpectRel(s.Maximum - s.Minimum, r[at + 6], scale, what + " ptp");
  }
  TRows Data;
};

TEST_F(TraceStatisticsReference, SummariesAgreeWithNumpy) {
  TMeasurement& t = Trace();
  TMeasurement::TStatistics s;
  t.GetStatistics(true, s);
  CheckSummary(s, Rows(Data, "W").at(0), 0, "whole trace");
  const auto ranges = Rows(Data, "S");
  ASSERT_GE(ranges.size(), 20u);
  for (const auto& r : ranges) {
    const std::string what = "range " + std::to_string(r[0]) + " .. " + std::to_string(r[1]);
    t.GetRangeStatistics(r[0], r[1], true, s);
    CheckSummary(s, r, 2, what);
  }
  // The analysis kinds report the same in remote units (Hz), over the whole
  // trace and over a user range given high end first.
  const std::vector<double> w = Rows(Data, "W").at(0);
  struct Kind {
    const char* Type;
    // Column within the seven summary figures, counted from the mean. MAX is 4, so it reads w[4]
    // for the whole trace and r[2 + 4] in a range row.
    size_t Value;
    long Stimulus;  // column of the stimulus, -1 for none
  };
  for (const Kind& k : {Kind{"PTP", 6, -1}, Kind{"STDEV", 1, -1}, Kind{"MEAN", 0, -1}, Kind{"MAX", 4, 5},
                        Kind{"MIN", 2, 3}}) {
    t.FunctionType = k.Type;
    t.FunctionDomain = false;
    t.ExecuteFunction();
    ASSERT_EQ(t.FunctionResult.size(), 1u);
    ExpectRel(t.FunctionResult[0].re, w[k.Value], ValueScale(), k.Type);
    // The reference stimulus is in MHz and the result in Hz, so the value and the 600.0 scale used
    // in CheckSummary are both multiplied by 1e6.
    if (k.Stimulus >= 0) ExpectRel(t.FunctionResult[0].im, w[static_cast<size_t>(k.Stimulus)] * 1e6, 6e8, k.Type);
    const auto& r = ranges.at(2);  // stored high end first
    ASSERT_GT(r[0], r[1]);
    t.FunctionDomain = true;
    t.FunctionStart = r[0];
    t.FunctionStop = r[1];
    t.ExecuteFunction();
    ExpectRel(t.FunctionResult[0].re, r[2 + k.Value], ValueScale(), std::string(k.Type) + " in range");
  }
}

TEST_F(TraceStatisticsReference, FlatnessAgreesWithTheNumpyLine) {
  TMeasurement& t = Trace();
  const auto rows = Rows(Data, "F");
  ASSERT_GE(rows.size(), 15u);
  const double scale = ValueScale();
  // Columns: the two bounds, then stimulus, value, line start, line stop, rise, and the deviations
  // above and below.
  for (const auto& r : rows) {
    const std::string what = "flatness " + std::to_string(r[0]) + " .. " + std::to_string(r[1]);
    TMeasurement::TFlatness f;
    t.GetFlatness(r[0], r[1], f);
    ExpectRel(f.Stimulus, r[2], 600.0, what + " stimulus");
    ExpectRel(f.Value, r[3], scale, what + " value");
    ExpectRel(f.LineStart, r[4], scale, what + " line start");
    ExpectRel(f.LineStop, r[5], scale, what + " line stop");
    ExpectRel(f.Rise, r[6], scale, what + " rise");
    ExpectRel(f.DeviationAbove, r[7], scale, what + " above");
    ExpectRel(f.DeviationBelow, r[8], scale, what + " below");
  }
}

TEST_F(TraceStatisticsReference, AllPeaksAndTheHighestAgreeWithThePeakDefinition) {
  TMeasurement& t = Trace();
  const auto rows = Rows(Data, "A");
  ASSERT_EQ(rows.size(), 36u);
  int listed = 0;
  // Columns: polarity, excursion, range flag, start, stop, peak count, then that many point
  // indices from column 6.
  for (const auto& r : rows) {
    const std::string what = "polarity " + std::to_string(r[0]) + " excursion " + std::to_string(r[1]) +
                             " range " + std::to_string(r[3]) + " .. " + std::to_string(r[4]);
    t.FunctionPeakPolarity = static_cast<int32_t>(r[0]);
    t.FunctionPeakExcursion = r[1];
    t.FunctionDomain = r[2] != 0.0;
    t.FunctionStart = r[3];
    t.FunctionStop = r[4];
    t.FunctionType = "APE";
    t.ExecuteFunction();
    const size_t count = static_cast<size_t>(r[5]);
    ASSERT_EQ(t.FunctionResult.size(), count) << what;
    // Exact on the point list: each element is its point's value and stimulus.
    for (size_t k = 0; k < count; ++k) {
      const int32_t i = static_cast<int32_t>(r[6 + k]);
      EXPECT_EQ(t.FunctionResult[k].re, t.DisplayData[static_cast<size_t>(i)].re) << what << " #" << k;
      EXPECT_EQ(t.FunctionResult[k].im, t.GetStimulus(i) * 1e6) << what << " #" << k;
    }
    listed += static_cast<int>(count);
    // The extreme peak: the highest value, the lowest for negative peaks.
    t.FunctionType = "PEAK";
    t.ExecuteFunction();
    // Must come before r[6] is read, since a row without peaks lists no index there.
    if (count == 0) {
      EXPECT_TRUE(t.FunctionResult.empty()) << what;
      continue;
    }
    // Negating the values for polarity 1 turns the search for the lowest into one for the highest:
    // -20 against -5 compares as 20 > 5. The strict comparison keeps the first of equal peaks.
    const double sign = r[0] == 1.0 ? -1.0 : 1.0;
    int32_t best = static_cast<int32_t>(r[6]);
    for (size_t k = 1; k < count; ++k) {
      const int32_t i = static_cast<int32_t>(r[6 + k]);
      if (sign * t.DisplayData[static_cast<size_t>(i)].re > sign * t.DisplayData[static_cast<size_t>(best)].re) {
        best = i;
      }
    }
    ASSERT_EQ(t.FunctionResult.size(), 1u) << what;
    EXPECT_EQ(t.FunctionResult[0].im, t.GetStimulus(best) * 1e6) << what;
  }
  // Rows with a count of 0 pass with hardly a check, so the total shows that the reference really
  // exercised the peak list.
  EXPECT_GT(listed, 500);
}

TEST_F(TraceStatisticsReference, AllTargetsAgreeWithSignChanges) {
  TMeasurement& t = Trace();
  const auto rows = Rows(Data, "T");
  ASSERT_EQ(rows.size(), 36u);
  int listed = 0;
  // Laid out like the peak rows, with transition and level in front, but the columns from 6 on
  // hold crossing stimuli in MHz instead of point indices.
  for (const auto& r : rows) {
    const std::string what = "transition " + std::to_string(r[0]) + " level " + std::to_string(r[1]) + " range " +
                             std::to_string(r[3]) + " .. " + std::to_string(r[4]);
    t.FunctionTargetTransition = static_cast<int32_t>(r[0]);
    t.FunctionTarget = r[1];
    t.FunctionDomain = r[2] != 0.0;
    t.FunctionStart = r[3];
    t.FunctionStop = r[4];
    t.FunctionType = "ATAR";
    t.ExecuteFunction();
    const size_t count = static_cast<size_t>(r[5]);
    ASSERT_EQ(t.FunctionResult.size(), count) << what;
    for (size_t k = 0; k < count; ++k) {
      // The value is the requested level itself, hence the exact comparison; the stimulus may lie
      // between points and is compared with a tolerance.
      EXPECT_EQ(t.FunctionResult[k].re, r[1]) << what;
      ExpectRel(t.FunctionResult[k].im, r[6 + k] * 1e6, 0.0, what + " #" + std::to_string(k));
    }
    listed += static_cast<int>(count);
  }
  EXPECT_GT(listed, 100);
}

}  // namespace
