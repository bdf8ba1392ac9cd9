// The limit and ripple tests of a trace, their tables and their files.
//
// The trace is the fixture's 21-point channel from 100 to 300 MHz (one point
// every 10 MHz) in log-magnitude format; its displayed values are written
// as formatted data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/FastIni.h"
#include "platform/Paths.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "trace/LimitLine.h"
#include "trace/TraceTestSupport.h"
#include "core/NoData.h"

using ovra::test::ReadFileBytes;
using ovra::test::WriteFileBytes;

// Result entries compare and print field by field.
static bool operator==(const FailSegment& a, const FailSegment& b) {
  return a.SegmentIndex == b.SegmentIndex && a.FirstPoint == b.FirstPoint && a.LastPoint == b.LastPoint;
}
static bool operator==(const FailBound& a, const FailBound& b) {
  return a.SegmentIndex == b.SegmentIndex && a.BegFail == b.BegFail && a.EndFail == b.EndFail;
}
static std::ostream& operator<<(std::ostream& o, const FailSegment& f) {
  return o << "{" << f.SegmentIndex << "," << f.FirstPoint << "," << f.LastPoint << "}";
}
static std::ostream& operator<<(std::ostream& o, const FailBound& f) {
  return o << "{" << f.SegmentIndex << "," << f.BegFail << "," << f.EndFail << "}";
}

namespace {


class LimitLineTest : public trace_test::TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    ovra::platform::SetProgramFolder(dir.Path());
    for (int32_t j = 0; j < Points; ++j) ASSERT_EQ(Trace().GetStimulus(j), 100.0 + 10.0 * j);
  }
  void TearDown() override {
    ovra::platform::SetProgramFolder("");
    TraceTest::TearDown();
  }

  TLimitLine& Limit() { return *Trace().LimitLine; }
  TRippleLine& Ripple() { return *Trace().RippleLine; }

  // Displayed values, point by point (the rest of the 21 points: fill).
  void SetValues(const std::vector<double>& y, double fill = 0.0) {
    TComplexBuffer data(static_cast<size_t>(Points), TComplex{fill, 0.0});
    for (size_t j = 0; j < y.size(); ++j) data[j] = TComplex{y[j], 0.0};
    Trace().SetFormattedData(data);
  }
  void AddLimit(double beg, double end, double begValue, double endValue, int32_t type) {
    Limit().Segments.push_back(LimitSegment{beg, end, begValue, endValue, type});
  }
  void AddRipple(double beg, double end, double limit, int32_t type = 1) {
    RippleSegment r;
    r.BegArgument = beg;
    r.EndArgument = end;
    r.RippleLimit = limit;
    r.RippleType = type;
    Ripple().Segments.push_back(r);
  }

  ovra::test::TempDir dir;
};

// --- Limit test -----------------------------------------------------------------

TEST_F(LimitLineTest, RunsStartStrictlyExtendOverEqualValuesAndEndAtNoData) {
  // Lower limit 0 over the whole trace; the same values negated against an
  // upper limit 0 give the same runs. A point without data (NaN) neither
  // fails nor passes: it ends a run and starts none.
  const std::vector<double> y = {1, -1, 0, 0, 1, -1, kNoData, -1, 1, kNoData, 0, 1, -2, 1, 1, 1, 1, 1, 0, -1, 0};
  const std::vector<FailSegment> runs = {{0, 1, 3}, {0, 5, 5}, {0, 7, 7}, {0, 12, 12}, {0, 19, 20}};
  for (int32_t type : {1, 2}) {
    SCOPED_TRACE(type);
    Limit().Segments.clear();
    AddLimit(100, 300, 0, 0, type);
    std::vector<double> v = y;
    if (type == 2)
      for (double& d : v) d = -d;
    SetValues(v);
    Limit().Test();
    EXPECT_EQ(Limit().FailSegments, runs);
    // The ends lie on the first and last point: 1 passes, 0 is on the limit.
    EXPECT_TRUE(Limit().FailBounds.empty());
    EXPECT_TRUE(Limit().Tested);
  }
  // A trace without any data has nothing tested: no run, and the test is
  // neither passed nor failed on it (the sign shows neither word).
  SetValues(std::vector<double>(y.size(), kNoData));
  Limit().Test();
  EXPECT_TRUE(Limit().FailSegments.empty());
  EXPECT_TRUE(Limit().FailBounds.empty());
  EXPECT_FALSE(Limit().Tested);
}

TEST_F(LimitLineTest, RunsEndBeforeThePointBeyondTheSegmentEnd) {
  // Segment 0 covers 120..150 (points 2..5): point 6 would fail too but
  // lies beyond the end. Segment 2 covers every point: its first run ends
  // at the passing point 7, and the NaN at 8 starts none.
  SetValues({-1, -1, -1, -1, -1, -1, -1, 1, kNoData}, -1);
  AddLimit(120, 150, 0, 0, 1);
  AddLimit(400, 500, 0, 0, 1);  // outside the swept range: no run, no bound
  AddLimit(95, 305, 0, 0, 1);   // ends outside: runs only
  AddLimit(0, 0, 0, 0, 0);      // off
  AddLimit(100, 300, 5, 5, 7);  // unknown type: kept, never tested
  Limit().Test();
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 2, 5}, {2, 0, 6}, {2, 9, 20}}));
  EXPECT_EQ(Limit().FailBounds, (std::vector<FailBound>{{0, true, true}}));
  EXPECT_EQ(Limit().GetLimitType(4), 7);
}

TEST_F(LimitLineTest, OffsetsShiftRangeAndValuesWhileTheSlopeUsesTheStoredTable) {
  // Stored: 100..200 MHz rising 0..10 (0.1 per MHz). Offsets +50 MHz and +5:
  // tested over 150..250 with the limit 5 + (x - 150) * 0.1.
  std::vector<double> y(21, 100.0);
  y[4] = -100;  // 140 MHz: inside the stored range only
  y[5] = 5;     // 150: exactly on the limit, passes
  y[10] = 9.5;  // 200: limit 10, fails
  y[15] = 15;   // 250: on the limit at the end
  y[16] = -100; // 260: beyond the effective end
  SetValues(y);
  AddLimit(100, 200, 0, 10, 1);
  Limit().RelativeArgument = 50;
  Limit().RelativeValue = 5;
  Limit().Test();
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 10, 10}}));
  EXPECT_TRUE(Limit().FailBounds.empty());
  EXPECT_EQ(Limit().GetBegArgumentOffset(0), 150);
  EXPECT_EQ(Limit().GetEndArgumentOffset(0), 250);
  EXPECT_EQ(Limit().GetBegValueOffset(0), 5);
  EXPECT_EQ(Limit().GetEndValueOffset(0), 15);
  EXPECT_EQ(Limit().GetEndValue(0), 10);

  // The ends are judged against the effective end values by the
  // interpolated trace: 14.9 at 250 fails 15.
  y[15] = 14.9;
  SetValues(y);
  Limit().Test();
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 10, 10}, {0, 15, 15}}));
  EXPECT_EQ(Limit().FailBounds, (std::vector<FailBound>{{0, false, true}}));
}

TEST_F(LimitLineTest, AZeroWidthSegmentComparesItsOnePointWithItsStartValue) {
  std::vector<double> y(21, 10.0);
  y[5] = 2;  // 150 MHz
  SetValues(y);
  AddLimit(150, 150 + 1e-13, 3, 7, 1);
  Limit().Test();
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 5, 5}}));
  // Both ends fail: 2 < 3 at the start, 2 < 7 (the end value) at the end.
  EXPECT_EQ(Limit().FailBounds, (std::vector<FailBound>{{0, true, true}}));
}

TEST_F(LimitLineTest, OverlappingSegmentsAreTestedIndependently) {
  std::vector<double> y(21, -1.5);
  y[3] = -1;
  SetValues(y);
  AddLimit(100, 300, -1.25, -1.25, 2);  // upper: everything but point 3 passes
  AddLimit(100, 300, 0, 0, 1);          // lower: everything fails
  AddLimit(120, 140, -2, -2, 2);        // upper, inside: everything fails
  Limit().Test();
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 3, 3}, {1, 0, 20}, {2, 2, 4}}));
  EXPECT_EQ(Limit().FailBounds, (std::vector<FailBound>{{1, true, true}, {2, true, true}}));
}

// The report names every stimulus where the test failed: the points of its
// failing runs once each (also under two segments) and the failing segment
// ends between points as stimuli of their own, in stimulus order; the
// point table has a row for such an end too, with the limit there and the
// verdict of the value read there.
TEST_F(LimitLineTest, TheReportNamesEveryStimulusWhereTheTestFailed) {
  std::vector<double> y(21, -20.0);
  y[1] = 0.0;        // 110 MHz: the segment's start at 115 reads -10
  y[10] = kInfinity; // 200 MHz: the end at 196 reads the nearer point, +inf
  y[14] = -14.0;     // 240 MHz: fails both segments that cover it
  SetValues(y);
  AddLimit(115, 196, -15, -15, 2);   // upper: fails at its start and its end
  AddLimit(230, 250, -15, -15, 2);   // upper: fails at 240
  AddLimit(240, 240, -15, -15, 2);   // on a point: that point's row
  AddLimit(255, 265, -25, -25, 1);   // lower: its ends between points pass
  Trace().LimitTest = true;
  Limit().Test();
  EXPECT_FALSE(Limit().Passed());
  const std::vector<double> failed = Limit().FailStimuli();
  EXPECT_EQ(failed, (std::vector<double>{115.0, 196.0, 240.0}));

  const std::vector<LimitReportRow> rows = Limit().Report();
  ASSERT_EQ(rows.size(), 21u + 4u);  // 115, 196, 255 and 265 between points
  struct Row {
    double Stimulus, Result, Upper, Lower;
  };
  const std::vector<Row> want = {
      {100, -1, 0, 0},   {110, -1, 0, 0},   {115, 0, -15, 0},  {120, 1, -15, 0},  {130, 1, -15, 0},
      {140, 1, -15, 0},  {150, 1, -15, 0},  {160, 1, -15, 0},  {170, 1, -15, 0},  {180, 1, -15, 0},
      {190, 1, -15, 0},  {196, 0, -15, 0},  {200, -1, 0, 0},   {210, -1, 0, 0},   {220, -1, 0, 0},
      {230, 1, -15, 0},  {240, 0, -15, 0},  {250, 1, -15, 0},  {255, 1, 0, -25},  {260, 1, 0, -25},
      {265, 1, 0, -25},  {270, -1, 0, 0},   {280, -1, 0, 0},   {290, -1, 0, 0},   {300, -1, 0, 0},
  };
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(want[k].Stimulus);
    EXPECT_NEAR(rows[k].Stimulus, want[k].Stimulus, 1e-9);
    EXPECT_EQ(rows[k].Result, want[k].Result);
    EXPECT_EQ(rows[k].Upper, want[k].Upper);
    EXPECT_EQ(rows[k].Lower, want[k].Lower);
  }
  // Every failing row is a stimulus of the report, and nothing else is.
  std::vector<double> failingRows;
  for (const LimitReportRow& r : rows)
    if (r.Result == 0.0) failingRows.push_back(r.Stimulus);
  EXPECT_EQ(failingRows, failed);
  // A passing test reports nothing.
  SetValues(std::vector<double>(21, -20.0));
  Limit().Test();
  EXPECT_TRUE(Limit().Passed());
  EXPECT_TRUE(Limit().FailStimuli().empty());
}

TEST_F(LimitLineTest, PassedFollowsTheResultsOnlyWhileTheTestIsOn) {
  SetValues({}, -1);
  AddLimit(100, 300, 0, 0, 1);
  Limit().Test();
  ASSERT_FALSE(Limit().FailSegments.empty());
  EXPECT_TRUE(Limit().Passed());
  Trace().LimitTest = true;
  EXPECT_FALSE(Limit().Passed());
  SetValues({}, 1);  // data written from outside retests while the test is on
  EXPECT_TRUE(Limit().FailSegments.empty());
  EXPECT_TRUE(Limit().Passed());

  // No points: no failures, and no pass either (nothing was compared).
  SetValues({}, -1);
  Trace().DisplayData.clear();
  Limit().Test();
  EXPECT_TRUE(Limit().FailSegments.empty());
  EXPECT_TRUE(Limit().FailBounds.empty());
  EXPECT_FALSE(Limit().Passed());
  EXPECT_TRUE(Limit().NoVerdict());
}

// A test that compared no measured point with a limit has no verdict: it
// neither passes nor fails (NoVerdict while the test is on). A test over
// some measured points tests those points only, and has one.
TEST_F(LimitLineTest, ATestOverNoMeasuredPointHasNoVerdict) {
  struct Case {
    const char* Name;
    std::vector<double> Values;  // 21 points, 100..300 MHz; the rest 0
    std::vector<LimitSegment> Segments;
    bool Tested;
    size_t Runs;  // failing runs
  };
  const std::vector<double> none(21, kNoData);
  std::vector<double> early(21, kNoData);  // data at 100..140 MHz only
  for (size_t j = 0; j < 5; ++j) early[j] = 2.0;
  const std::vector<Case> cases = {
      {"no data", none, {{100, 300, 0, 0, 2}}, false, 0},
      {"data outside every segment", {}, {{400, 500, 0, 0, 2}}, false, 0},
      {"only segments switched off", {}, {{100, 300, 0, 0, 0}, {100, 300, 0, 0, 7}}, false, 0},
      {"an empty table", {}, {}, false, 0},
      {"a segment over unmeasured points", early, {{200, 300, 0, 0, 2}}, false, 0},
      {"a segment over measured points", early, {{100, 300, 0, 0, 2}}, true, 1},
      {"a segment end between measured points", {}, {{105, 105, 0, 0, 1}}, true, 0},
  };
  Trace().LimitTest = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetValues(c.Values);
    Limit().Segments = c.Segments;
    Limit().Test();
    EXPECT_EQ(Limit().Tested, c.Tested);
    EXPECT_EQ(Limit().NoVerdict(), !c.Tested);
    EXPECT_EQ(Limit().FailSegments.size(), c.Runs);
  }
  // Switched off, a test has no verdict to miss.
  Trace().LimitTest = false;
  EXPECT_FALSE(Limit().NoVerdict());
  // Clearing the table, or deleting a segment while the test is off,
  // leaves nothing tested.
  Trace().LimitTest = true;
  SetValues({});
  Limit().Segments = {{100, 300, 0, 0, 2}, {100, 300, 0, 0, 2}};
  Limit().Test();
  ASSERT_TRUE(Limit().Tested);
  Limit().Clear();
  EXPECT_TRUE(Limit().NoVerdict());
  Limit().Segments = {{100, 300, 0, 0, 2}, {100, 300, 0, 0, 2}};
  Limit().Test();
  Trace().LimitTest = false;
  Limit().DeleteSegment(0);
  Trace().LimitTest = true;
  EXPECT_TRUE(Limit().NoVerdict());

  // The ripple test: a tested row with a measured value has a verdict.
  const struct {
    const char* Name;
    std::vector<double> Values;
    double Beg, End;
    int32_t Type;
    bool Tested;
  } rows[] = {
      {"no data", none, 100, 300, 1, false},
      {"a row over unmeasured points", early, 200, 300, 1, false},
      {"a row not tested", {}, 100, 300, 0, false},
      {"a row over measured points", early, 100, 300, 1, true},
      {"a row between two measured points", {}, 101, 109, 1, true},
  };
  Trace().RippleTest = true;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    SetValues(r.Values);
    Ripple().Segments.clear();
    AddRipple(r.Beg, r.End, 1, r.Type);
    Ripple().Test();
    EXPECT_EQ(Ripple().Tested, r.Tested);
    EXPECT_EQ(Ripple().NoVerdict(), !r.Tested);
  }
  Ripple().Clear();
  EXPECT_TRUE(Ripple().NoVerdict());
}

TEST_F(LimitLineTest, SettersTestAtOnceAndFireTheChange) {
  SetValues({}, -1);
  AddLimit(150, 200, 0, 0, 0);
  const double max = Trace().GetMax(), min = Trace().GetMin();
  struct Case {
    const char* name;
    std::function<void(TLimitLine&)> set;
    std::vector<double> expect;  // beg, end, begValue, endValue, type
  };
  const std::vector<Case> cases = {
      {"type", [](TLimitLine& l) { l.SetLimitType(0, 1); }, {150, 200, 0, 0, 1}},
      {"beg above end", [](TLimitLine& l) { l.SetBegArgument(0, 250); }, {250, 250, 0, 0, 1}},
      {"end below beg", [](TLimitLine& l) { l.SetEndArgument(0, 120); }, {120, 120, 0, 0, 1}},
      {"end", [](TLimitLine& l) { l.SetEndArgument(0, 160); }, {120, 160, 0, 0, 1}},
      {"beg", [](TLimitLine& l) { l.SetBegArgument(0, 110); }, {110, 160, 0, 0, 1}},
      {"beg value above max", [](TLimitLine& l) { l.SetBegValue(0, 1e9); }, {110, 160, max, 0, 1}},
      {"end value NaN", [](TLimitLine& l) { l.SetEndValue(0, kNoData); }, {110, 160, max, min, 1}},
      {"end value below min", [](TLimitLine& l) { l.SetEndValue(0, -1e9); }, {110, 160, max, min, 1}},
      {"values", [](TLimitLine& l) { l.SetBegValue(0, 0.5); l.SetEndValue(0, 0.5); }, {110, 160, 0.5, 0.5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limit().FailSegments.clear();
    View.Log.clear();
    c.set(Limit());
    EXPECT_EQ(Limit().GetBegArgument(0), c.expect[0]);
    EXPECT_EQ(Limit().GetEndArgument(0), c.expect[1]);
    EXPECT_EQ(Limit().GetBegValue(0), c.expect[2]);
    EXPECT_EQ(Limit().GetEndValue(0), c.expect[3]);
    EXPECT_EQ(Limit().GetLimitType(0), c.expect[4]);
    // Tested with the new table while the test is off.
    EXPECT_FALSE(Limit().FailSegments.empty());
    ASSERT_GE(View.Log.size(), 2u);
    EXPECT_EQ(View.Log[View.Log.size() - 2], "repaint");
    EXPECT_EQ(View.Log.back(), "change:?");
  }
  // Points 1..6 fail 0.5 from 110 to 160.
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 1, 6}}));

  // An offset equal within 1e-12 relative changes nothing and fires nothing.
  Limit().SetRelativeArgument(30);
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 4, 9}}));
  View.Log.clear();
  Limit().FailSegments.clear();
  Limit().SetRelativeArgument(30 * (1 + 5e-13));
  Limit().SetRelativeValue(1e-13);
  EXPECT_TRUE(View.Log.empty());
  EXPECT_TRUE(Limit().FailSegments.empty());
  EXPECT_EQ(Limit().RelativeArgument, 30);
  Limit().SetRelativeValue(-2);
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{}));
  EXPECT_EQ(View.Log, (std::vector<std::string>{"repaint", "change:?"}));
  // Indexes outside the table change nothing.
  View.Log.clear();
  Limit().SetBegArgument(1, 5);
  Limit().SetLimitType(-1, 2);
  EXPECT_TRUE(View.Log.empty());
  EXPECT_EQ(Limit().GetBegArgument(5), 0.0);
}

TEST_F(LimitLineTest, AddDeleteAndClearKeepTheResultsNamingTheirSegments) {
  // Empty table: one segment at the first stimulus.
  Limit().AddSegment(7);
  ASSERT_EQ(Limit().Count(), 1);
  EXPECT_EQ(Limit().GetBegArgument(0), 100);
  EXPECT_EQ(Limit().GetEndArgument(0), 100);
  EXPECT_EQ(View.Log, (std::vector<std::string>{"repaint", "change:?"}));

  SetValues({}, -1);
  Limit().Segments = {{100, 120, 0, 0, 1}, {200, 220, 0, 0, 1}};
  Limit().Test();
  ASSERT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 0, 2}, {1, 10, 12}}));
  // Inserted after segment 0 (arguments copied, values and type 0): the
  // results move with the segments behind it, as a new test gives them.
  Limit().AddSegment(0);
  ASSERT_EQ(Limit().Count(), 3);
  EXPECT_EQ(Limit().GetBegArgument(1), 100);
  EXPECT_EQ(Limit().GetEndArgument(1), 120);
  EXPECT_EQ(Limit().GetLimitType(1), 0);
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 0, 2}, {2, 10, 12}}));
  auto results = Limit().FailSegments;
  Limit().Test();
  EXPECT_EQ(Limit().FailSegments, results);
  // Beyond the last: after the last.
  Limit().AddSegment(99);
  EXPECT_EQ(Limit().Count(), 4);
  EXPECT_EQ(Limit().GetBegArgument(3), 200);

  // Deleting clears the results; while the test is on it reruns.
  Limit().DeleteSegment(0);
  EXPECT_TRUE(Limit().FailSegments.empty());
  Trace().LimitTest = true;
  Limit().Test();
  Limit().DeleteSegment(0);
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{0, 10, 12}}));
  EXPECT_EQ(Limit().FailBounds, (std::vector<FailBound>{{0, true, true}}));
  View.Log.clear();
  Limit().DeleteSegment(5);
  EXPECT_TRUE(View.Log.empty());

  Limit().RelativeValue = 3;
  Limit().Clear();
  EXPECT_EQ(Limit().Count(), 0);
  EXPECT_EQ(Limit().RelativeValue, 0);
  EXPECT_TRUE(Limit().FailSegments.empty() && Limit().FailBounds.empty());
  EXPECT_EQ(View.Log, (std::vector<std::string>{"repaint", "change:?"}));
  View.Log.clear();
  Limit().DeleteSegment(0);
  EXPECT_TRUE(View.Log.empty());
}

// --- Ripple test ----------------------------------------------------------------

TEST_F(LimitLineTest, RippleMeanMinMaxAndFailPoints) {
  // Row 105..145: ends interpolated (2 and 3.5), points 110..140 inside.
  std::vector<double> y = {2, 2, 3, 1, 4, 3, 4, 4};
  SetValues(y, 4);
  AddRipple(105, 145, 2.0);
  Ripple().Test();
  const RippleSegment& r = Ripple().Segments[0];
  const double mean = (2.0 + 3.5 + 2 + 3 + 1 + 4) / 6;
  EXPECT_EQ(r.MeanValue, mean);
  EXPECT_EQ(r.MinValue, 1);
  EXPECT_EQ(r.MaxValue, 4);
  // |y - 2.5833| > 1: points 3 (1) and 4 (4).
  EXPECT_EQ(Ripple().FailPoints, (std::vector<int32_t>{3, 4}));
  EXPECT_TRUE(Ripple().FailBounds.empty());

  struct Case {
    const char* name;
    double beg, end, limit;
    std::vector<int32_t> fails;
    std::vector<FailBound> bounds;
    double mean, min, max;
  };
  // Values 0, 2, 4, ... rising by 2 per point: point j at 100 + 10 j.
  std::vector<double> ramp(21);
  for (size_t j = 0; j < ramp.size(); ++j) ramp[j] = 2.0 * j;
  const std::vector<Case> cases = {
      // Mean 4 over 0, 8 (ends) and 2, 4, 6: exactly half the limit away
      // does not fail, beyond it does.
      {"half away", 100, 140, 8, {}, {}, 4, 0, 8},
      {"just beyond", 100, 140, 7.999, {0, 4}, {{0, true, true}}, 4, 0, 8},
      {"tight", 100, 140, 4, {0, 4}, {{0, true, true}}, 4, 0, 8},
      // No point inside: the mean of the two ends.
      {"no point", 101, 109, 2, {}, {}, 1, 0.2, 1.8},
      // Limit 0 fails every point but one equal to the mean; a negative
      // limit fails them all.
      {"zero", 100, 140, 0, {0, 1, 3, 4}, {{0, true, true}}, 4, 0, 8},
      {"negative", 100, 140, -1, {0, 1, 2, 3, 4}, {{0, true, true}}, 4, 0, 8},
      // An end outside the swept range reads nothing: it neither fails nor
      // enters the mean or the extremes (no value extrapolated to -10); the
      // mean 2.5 of 0, 2, 4 and the end's 4 leaves 0 and 4 off the band.
      {"outside", 50, 120, 1, {0, 2}, {{0, false, true}}, 2.5, 0, 4},
  };
  SetValues(ramp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ripple().Segments.clear();
    AddRipple(c.beg, c.end, c.limit);
    Ripple().Test();
    EXPECT_EQ(Ripple().FailPoints, c.fails);
    EXPECT_EQ(Ripple().FailBounds, c.bounds);
    EXPECT_NEAR(Ripple().GetMeanValue(0), c.mean, 1e-12);
    EXPECT_NEAR(Ripple().GetMinValue(0), c.min, 1e-12);
    EXPECT_NEAR(Ripple().GetMaxValue(0), c.max, 1e-12);
  }
}

TEST_F(LimitLineTest, RippleRowsNotTestedKeepTheirValuesAndNoDataIsLeftOut) {
  std::vector<double> ramp(21), fall(21);
  for (size_t j = 0; j < ramp.size(); ++j) {
    ramp[j] = 2.0 * j;
    fall[j] = -2.0 * j + 40;
  }
  SetValues(ramp);
  AddRipple(105, 135, 1);
  AddRipple(105, 135, 1, 0);
  // A new row reads 0 until tested; type 1 fills it at once.
  EXPECT_EQ(Ripple().GetMeanValue(1), 0);
  Ripple().SetRippleType(1, 1);
  EXPECT_EQ(Ripple().GetMinValue(1), 1);
  EXPECT_EQ(Ripple().GetMaxValue(1), 7);
  // A falling trace: the ends still count for min and max.
  SetValues(fall);
  Ripple().SetRippleType(1, 0);
  EXPECT_EQ(Ripple().GetMinValue(0), 33);
  EXPECT_EQ(Ripple().GetMaxValue(0), 39);
  EXPECT_EQ(Ripple().GetMaxValue(1), 7);  // kept from the last test
  EXPECT_EQ(Ripple().GetMeanValue(1), 4);

  // A point without data (NaN) inside: the figures are those of the other
  // points and ends (38, 34 and the ends 39 and 33), and it is not among
  // the failing points.
  fall[2] = kNoData;
  SetValues(fall);
  Ripple().Test();
  EXPECT_EQ(Ripple().GetMeanValue(0), 36);
  EXPECT_EQ(Ripple().GetMinValue(0), 33);
  EXPECT_EQ(Ripple().GetMaxValue(0), 39);
  EXPECT_EQ(Ripple().FailPoints, (std::vector<int32_t>{1, 3}));

  // No points: no row changes.
  Trace().DisplayData.clear();
  Ripple().Segments = {RippleSegment{100, 200, 5, 5, 5, 0, 1}};
  Ripple().Test();
  EXPECT_EQ(Ripple().GetMeanValue(0), 5);
  EXPECT_TRUE(Ripple().FailPoints.empty());
}

// A row on a fresh line (no failing points kept from an earlier test):
// without any data it has no figures and fails nowhere; with data at a few
// of its points only, those points are its figures and its only candidates.
TEST_F(LimitLineTest, RippleRowsWithoutDataOnAFreshLine) {
  AddRipple(105, 185, 1);
  SetValues(std::vector<double>(21, kNoData));
  Ripple().Test();
  EXPECT_TRUE(std::isnan(Ripple().GetMeanValue(0)));
  EXPECT_TRUE(std::isnan(Ripple().GetMinValue(0)));
  EXPECT_TRUE(std::isnan(Ripple().GetMaxValue(0)));
  EXPECT_TRUE(Ripple().FailPoints.empty());
  EXPECT_TRUE(Ripple().FailBounds.empty());
  EXPECT_FALSE(Ripple().Tested);

  // A new channel: a new trace with a new ripple line.
  MakeChannel(Points, Start, Stop);
  AddRipple(105, 185, 1);
  std::vector<double> few(21, kNoData);
  few[3] = 0;  // 130 MHz
  few[6] = 4;  // 160 MHz
  SetValues(few);
  Ripple().Test();
  EXPECT_EQ(Ripple().GetMeanValue(0), 2);
  EXPECT_EQ(Ripple().GetMinValue(0), 0);
  EXPECT_EQ(Ripple().GetMaxValue(0), 4);
  EXPECT_EQ(Ripple().FailPoints, (std::vector<int32_t>{3, 6}));
  EXPECT_TRUE(Ripple().FailBounds.empty());
  EXPECT_TRUE(Ripple().Tested);
}

TEST_F(LimitLineTest, RippleSettersAddDeleteAndPassed) {
  SetValues({0, 5, 0, 5, 0, 5});
  Ripple().AddSegment(3);
  EXPECT_EQ(Ripple().GetBegArgument(0), 100);
  Ripple().SetEndArgument(0, 150);
  Ripple().SetRippleLimit(0, 1e9);
  EXPECT_EQ(Ripple().GetRippleLimit(0), Trace().GetMax());
  Ripple().SetRippleLimit(0, kNoData);
  EXPECT_EQ(Ripple().GetRippleLimit(0), Trace().GetMin());
  Ripple().SetRippleLimit(0, 1);
  Ripple().SetBegArgument(0, 160);
  EXPECT_EQ(Ripple().GetEndArgument(0), 160);
  Ripple().SetBegArgument(0, 100);
  Ripple().SetEndArgument(0, 50);
  EXPECT_EQ(Ripple().GetBegArgument(0), 50);
  Ripple().SetEndArgument(0, 150);
  View.Log.clear();
  Ripple().SetRippleType(0, 1);
  EXPECT_EQ(View.Log, (std::vector<std::string>{"repaint", "change:?"}));
  EXPECT_EQ(Ripple().FailPoints, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(Ripple().Passed());
  Trace().RippleTest = true;
  EXPECT_FALSE(Ripple().Passed());

  // A copy after row 0 (not tested), then deleting row 0 retests.
  Ripple().Segments[0].MeanValue = 99;
  Ripple().AddSegment(0);
  EXPECT_EQ(Ripple().GetBegArgument(1), 50);
  EXPECT_EQ(Ripple().GetMeanValue(1), 0);
  EXPECT_EQ(Ripple().GetRippleType(1), 0);
  Ripple().SetRippleType(1, 1);
  Ripple().SetRippleLimit(1, 100);
  Ripple().DeleteSegment(0);
  EXPECT_TRUE(Ripple().FailPoints.empty());
  EXPECT_TRUE(Ripple().Passed());
  Ripple().Clear();
  EXPECT_EQ(Ripple().Count(), 0);
  View.Log.clear();
  Ripple().DeleteSegment(0);
  EXPECT_TRUE(View.Log.empty());
}

// --- Files ------------------------------------------------------------------------

TEST_F(LimitLineTest, LimitFileKeysInOrderInTheLimitFolder) {
  Trace().LimitTest = true;
  Trace().ShowFailSign = true;
  Limit().RelativeArgument = 0.5;
  Limit().RelativeValue = -1e-5;
  Limit().Segments = {{100, 200.25, -3, 4, 1}, {150, 150, 0.1, 0.2, 9}};
  Trace().SaveLimitFile("abc");
  const std::string path = dir.File("Limit/abc.lim");
  EXPECT_EQ(ReadFileBytes(path),
            "[LimitLineData]\r\nLimitTest=1\r\nShowLimit=0\r\nShowFailSign=1\r\nRelativeArgument=0.5\r\n"
            "RelativeValue=-1E-5\r\nSegmentCount=2\r\n"
            "BegArgument0=100\r\nEndArgument0=200.25\r\nBegValue0=-3\r\nEndValue0=4\r\nLimitType0=1\r\n"
            "BegArgument1=150\r\nEndArgument1=150\r\nBegValue1=0.1\r\nEndValue1=0.2\r\nLimitType1=9\r\n\r\n");
  // Another trace of the list loads it: flags, offsets and table, then a
  // repaint and the change with the trace as sender.
  List->AddMeasurement(0, 0, 0, 0);
  TMeasurement& other = *List->GetItem(1);
  View.Log.clear();
  ASSERT_TRUE(other.LoadLimitFile(path));
  EXPECT_TRUE(other.LimitTest);
  EXPECT_FALSE(other.ShowLimit);
  EXPECT_TRUE(other.ShowFailSign);
  EXPECT_EQ(other.LimitLine->RelativeValue, -1e-5);
  ASSERT_EQ(other.LimitLine->Count(), 2);
  EXPECT_EQ(other.LimitLine->GetEndArgument(0), 200.25);
  EXPECT_EQ(other.LimitLine->GetLimitType(1), 9);
  EXPECT_EQ(View.Log, (std::vector<std::string>{"repaint", "change:trace1"}));

  // The extension of a bare name is kept; '\' separates folders too.
  Trace().SaveLimitFile("abc.txt");
  EXPECT_TRUE(ovra::platform::FileExists(dir.File("Limit/abc.txt")));
  ::mkdir(dir.File("sub").c_str(), 0755);
  Trace().SaveLimitFile(dir.Path() + "sub\\x");
  EXPECT_EQ(ReadFileBytes(dir.File("sub/x.lim")), ReadFileBytes(path));
  EXPECT_TRUE(other.LoadLimitFile(dir.Path() + "sub\\x.lim"));
}

TEST_F(LimitLineTest, RippleFileKeysInOrderAndComputedFieldsNotStored) {
  Trace().RippleTest = true;
  Trace().ShowRippleLimit = true;
  SetValues({}, 1);
  AddRipple(100, 150.5, 0.25);
  AddRipple(120, 110, 3, 4);
  Ripple().Test();
  Trace().SaveRippleFile("r1");
  const std::string path = dir.File("Limit/r1.rlm");
  EXPECT_EQ(ReadFileBytes(path),
            "[RippleLineData]\r\nRippleTest=1\r\nShowRippleLimit=1\r\nShowRippleFailSign=0\r\n"
            "RippleSegmentCount=2\r\n"
            "RippleBegArgument0=100\r\nRippleEndArgument0=150.5\r\nRippleLimit0=0.25\r\nRippleType0=1\r\n"
            "RippleBegArgument1=120\r\nRippleEndArgument1=110\r\nRippleLimit1=3\r\nRippleType1=4\r\n\r\n");
  // Reloaded into a trace whose test is off: computed fields 0.
  Trace().RippleTest = false;
  Ripple().Clear();
  WriteFileBytes(dir.File("r2.rlm"), ReadFileBytes(path));
  ASSERT_TRUE(Trace().LoadRippleFile(dir.File("r2.rlm")));
  ASSERT_EQ(Ripple().Count(), 2);
  EXPECT_EQ(Ripple().GetEndArgument(0), 150.5);
  EXPECT_EQ(Ripple().GetBegArgument(1), 120);  // reversed, taken unchanged
  EXPECT_EQ(Ripple().GetRippleType(1), 4);
  // The test was switched on by the file and ran on the loaded table.
  EXPECT_TRUE(Trace().RippleTest);
  EXPECT_EQ(Ripple().GetMeanValue(0), 1);
  EXPECT_EQ(Ripple().GetMeanValue(1), 0);
}

TEST_F(LimitLineTest, StateSectionHoldsBothTablesApart) {
  Limit().Segments = {{1, 2, 3, 4, 2}};
  AddRipple(5, 6, 7, 1);
  TFastIni ini(std::string{});
  ini.WriteBool("Ch1Measurement0", "LimitTest", false);
  Limit().SaveToIni(ini, "Ch1Measurement0");
  Ripple().SaveToIni(ini, "Ch1Measurement0");
  EXPECT_EQ(ini.RenderFile(),
            "[Ch1Measurement0]\r\nLimitTest=0\r\nRelativeArgument=0\r\nRelativeValue=0\r\nSegmentCount=1\r\n"
            "BegArgument0=1\r\nEndArgument0=2\r\nBegValue0=3\r\nEndValue0=4\r\nLimitType0=2\r\n"
            "RippleSegmentCount=1\r\nRippleBegArgument0=5\r\nRippleEndArgument0=6\r\nRippleLimit0=7\r\n"
            "RippleType0=1\r\n\r\n");
  Limit().Clear();
  Ripple().Clear();
  View.Log.clear();
  Limit().LoadFromIni(ini, "Ch1Measurement0");
  Ripple().LoadFromIni(ini, "Ch1Measurement0");
  EXPECT_TRUE(View.Log.empty());
  ASSERT_EQ(Limit().Count(), 1);
  ASSERT_EQ(Ripple().Count(), 1);
  EXPECT_EQ(Limit().GetEndValue(0), 4);
  EXPECT_EQ(Ripple().GetRippleLimit(0), 7);
}

// Each axis keeps its own tables, the time axis's as times: shown in
// metres, they follow the velocity factor and the unit; a table file holds
// and loads the table of the axis shown alone; a trace's state keeps both,
// each in its own unit (MHz, seconds), and brings each back with its axis.
TEST_F(LimitLineTest, EachAxisKeepsItsOwnTablesAsTimes) {
  TMeasurement& t = Trace();
  Limit().Segments = {{150, 250, -3, -3, 2}};
  Limit().RelativeArgument = 5;
  AddRipple(120, 180, 1);
  ASSERT_EQ(t.SetEnableTransform(true), "");
  EXPECT_EQ(Limit().Count(), 0) << "the time axis has no table of its own";
  EXPECT_EQ(Limit().RelativeArgument, 0);
  EXPECT_EQ(Ripple().Count(), 0);
  ASSERT_EQ(t.MetricSystem, 1);
  const double perNs = t.TimeInUnits(1e-9);  // metres
  Limit().Segments = {{1 * perNs, 2 * perNs, -20, -20, 2}};
  Limit().RelativeArgument = 0.5 * perNs;
  AddRipple(3 * perNs, 4 * perNs, 2);
  // Half the velocity: the same times read as half the metres.
  View.Velocity = 0.5;
  t.Recalculate();
  EXPECT_NEAR(Limit().GetBegArgument(0), 0.5 * perNs, 1e-9);
  EXPECT_NEAR(Limit().RelativeArgument, 0.25 * perNs, 1e-9);
  EXPECT_NEAR(Ripple().GetEndArgument(0), 2 * perNs, 1e-9);
  t.SetMetricSystem(0);
  EXPECT_NEAR(Limit().GetEndArgument(0), 2, 1e-9);
  EXPECT_NEAR(Ripple().GetBegArgument(0), 3, 1e-9);

  // A table file: the table shown, in the unit shown; loaded on the
  // frequency axis it is that axis's table, and the time axis keeps its own.
  t.SaveLimitFile("time");
  ASSERT_EQ(t.SetEnableTransform(false), "");
  ASSERT_EQ(Limit().Count(), 1);
  EXPECT_EQ(Limit().GetBegArgument(0), 150);
  EXPECT_EQ(Limit().RelativeArgument, 5);
  EXPECT_EQ(Ripple().GetEndArgument(0), 180);
  TFastIni state(std::string{});
  t.SaveToIni(state, "T");
  ASSERT_TRUE(t.LoadLimitFile(dir.File("Limit/time.lim")));
  EXPECT_NEAR(Limit().GetEndArgument(0), 2, 1e-9);
  ASSERT_EQ(t.SetEnableTransform(true), "");
  EXPECT_NEAR(Limit().GetEndArgument(0), 2, 1e-9);
  EXPECT_EQ(Limit().GetBegValue(0), -20);

  // The state saved on the frequency axis: both tables in their own units.
  EXPECT_EQ(state.ReadFloat("T", "BegArgument0", 0), 150) << "the table shown, as before";
  EXPECT_EQ(state.ReadFloat("T", "FrequencyBegArgument0", 0), 150);
  EXPECT_EQ(state.ReadFloat("T", "FrequencyRelativeArgument", 0), 5);
  EXPECT_NEAR(state.ReadFloat("T", "TimeEndArgument0", 0), 2e-9, 1e-18);
  EXPECT_NEAR(state.ReadFloat("T", "TimeRelativeArgument", 0), 0.5e-9, 1e-18);
  EXPECT_EQ(state.ReadFloat("T", "TimeBegValue0", 0), -20);
  EXPECT_NEAR(state.ReadFloat("T", "TimeRippleBegArgument0", 0), 3e-9, 1e-18);
  EXPECT_EQ(state.ReadFloat("T", "FrequencyRippleEndArgument0", 0), 180);
  List->AddMeasurement(0, 0, 0, 0);
  TMeasurement& other = *List->GetItem(1);
  other.LoadFromIni(state, "T");
  ASSERT_FALSE(other.EnableTransform);
  ASSERT_EQ(other.LimitLine->Count(), 1);
  EXPECT_EQ(other.LimitLine->GetEndArgument(0), 250);
  EXPECT_EQ(other.RippleLine->GetBegArgument(0), 120);
  ASSERT_EQ(other.SetEnableTransform(true), "");
  EXPECT_EQ(other.MetricSystem, 0);
  ASSERT_EQ(other.LimitLine->Count(), 1);
  EXPECT_NEAR(other.LimitLine->GetBegArgument(0), 1, 1e-9);
  EXPECT_NEAR(other.LimitLine->RelativeArgument, 0.5, 1e-9);
  EXPECT_NEAR(other.RippleLine->GetEndArgument(0), 4, 1e-9);
}

TEST_F(LimitLineTest, LoadingTakesDefaultsForMissingKeysAndCapsTheCount) {
  struct Case {
    const char* name;
    std::string text;
    int32_t count;
    bool test;
  };
  const std::vector<Case> cases = {
      {"short count", "[LimitLineData]\r\nSegmentCount=1\r\nBegArgument0=5\r\nBegArgument1=6\r\n", 1, false},
      {"long count", "[LimitLineData]\r\nLimitTest=1\r\nSegmentCount=3\r\nLimitType1=2\r\n", 3, true},
      {"negative count", "[LimitLineData]\r\nSegmentCount=-4\r\nBegArgument0=5\r\n", 0, false},
      {"damaged count", "[LimitLineData]\r\nLimitTest=1\r\nSegmentCount=10001\r\nBegArgument0=5\r\n", 0, true},
      {"largest count", "[LimitLineData]\r\nSegmentCount=10000\r\n", 10000, false},
      {"other section", "[Other]\r\nLimitTest=1\r\nSegmentCount=2\r\n", 0, false},
      {"garbage values", "[LimitLineData]\r\nSegmentCount=1\r\nBegArgument0=x\r\nLimitType0=1.5\r\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Limit().Segments = {{1, 2, 3, 4, 1}};
    Trace().ShowLimit = true;
    WriteFileBytes(dir.File("t.lim"), c.text);
    ASSERT_TRUE(Trace().LoadLimitFile(dir.File("t.lim")));
    EXPECT_EQ(Limit().Count(), c.count);
    EXPECT_EQ(Trace().LimitTest, c.test);
    EXPECT_FALSE(Trace().ShowLimit);
    if (c.count > 0) {
      EXPECT_EQ(Limit().GetLimitType(0), 0);
      EXPECT_EQ(Limit().GetEndValue(c.count - 1), 0);
    }
  }
  // Ripple: a section without "ShowRippleFailSign" loads with it off; rows
  // beyond the stored ones read as zeros of type 0.
  Trace().ShowRippleFailSign = true;
  WriteFileBytes(dir.File("t.rlm"),
                 "[RippleLineData]\r\nRippleTest=0\r\nShowRippleLimit=1\r\nRippleSegmentCount=2\r\n"
                 "RippleBegArgument0=7\r\nRippleType0=1\r\n");
  ASSERT_TRUE(Trace().LoadRippleFile(dir.File("t.rlm")));
  EXPECT_FALSE(Trace().ShowRippleFailSign);
  EXPECT_TRUE(Trace().ShowRippleLimit);
  ASSERT_EQ(Ripple().Count(), 2);
  EXPECT_EQ(Ripple().GetBegArgument(0), 7);
  EXPECT_EQ(Ripple().GetRippleType(1), 0);
  WriteFileBytes(dir.File("t.rlm"), "[RippleLineData]\r\nRippleSegmentCount=99999\r\n");
  ASSERT_TRUE(Trace().LoadRippleFile(dir.File("t.rlm")));
  EXPECT_EQ(Ripple().Count(), 0);
}

TEST_F(LimitLineTest, ATableLoadReplacesTheOldResults) {
  SetValues({}, -1);
  Limit().Segments = {{100, 300, 0, 0, 1}, {100, 300, 0, 0, 1}, {100, 300, 0, 0, 1}};
  Limit().Test();
  ASSERT_EQ(Limit().FailSegments.size(), 3u);
  // One segment in the file: no result may name segment 1 or 2. Off: none.
  WriteFileBytes(dir.File("one.lim"), "[LimitLineData]\r\nSegmentCount=1\r\nLimitType0=1\r\nEndArgument0=150\r\n");
  ASSERT_TRUE(Trace().LoadLimitFile(dir.File("one.lim")));
  EXPECT_TRUE(Limit().FailSegments.empty());
  // On: the loaded table is tested. A reversed segment covers no point.
  WriteFileBytes(dir.File("on.lim"),
                 "[LimitLineData]\r\nLimitTest=1\r\nSegmentCount=2\r\nBegArgument0=200\r\nEndArgument0=110\r\n"
                 "LimitType0=1\r\nBegArgument1=110\r\nEndArgument1=200\r\nLimitType1=1\r\n");
  ASSERT_TRUE(Trace().LoadLimitFile(dir.File("on.lim")));
  EXPECT_EQ(Limit().FailSegments, (std::vector<FailSegment>{{1, 1, 10}}));
  EXPECT_EQ(Limit().FailBounds, (std::vector<FailBound>{{0, true, true}, {1, true, true}}));
  EXPECT_FALSE(Limit().Passed());
}

TEST_F(LimitLineTest, LoadingAMissingFileChangesNothing) {
  Trace().LimitTest = Trace().ShowLimit = Trace().RippleTest = true;
  Limit().Segments = {{1, 2, 3, 4, 1}};
  AddRipple(1, 2, 3);
  Trace().SaveLimitFile("kept");
  View.Log.clear();
  // Not found: a missing file, a bare name (not looked up in the Limit
  // folder), an empty name, a folder.
  for (const std::string& name : {dir.File("missing.lim"), std::string("kept"), std::string("kept.lim"),
                                  std::string(), dir.Path(), dir.File("Limit")}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Trace().LoadLimitFile(name));
    EXPECT_FALSE(Trace().LoadRippleFile(name));
  }
  EXPECT_TRUE(View.Log.empty());
  EXPECT_TRUE(Trace().LimitTest && Trace().ShowLimit && Trace().RippleTest);
  EXPECT_EQ(Limit().Count(), 1);
  EXPECT_EQ(Ripple().Count(), 1);
}

TEST_F(LimitLineTest, AFailedSaveRaisesAndKeepsTheOldFile) {
  Limit().Segments = {{1, 2, 3, 4, 1}};
  Trace().SaveLimitFile("keep");
  const std::string path = dir.File("Limit/keep.lim");
  const std::string old = ReadFileBytes(path);
  Limit().Segments.clear();
  ::chmod(dir.File("Limit").c_str(), 0555);
  if (::geteuid() != 0) {
    EXPECT_THROW(Trace().SaveLimitFile("keep"), EFileError);
    EXPECT_THROW(Trace().SaveRippleFile("keep.lim"), EFileError);
    EXPECT_EQ(ReadFileBytes(path), old);
  }
  ::chmod(dir.File("Limit").c_str(), 0755);
  {
    // A write that fails for root too: beyond the process's file size limit.
    ovra::test::FileSizeLimit limit(4);
    EXPECT_THROW(Trace().SaveLimitFile("keep"), EFileError);
    EXPECT_THROW(Trace().SaveRippleFile("keep.lim"), EFileError);
  }
  EXPECT_EQ(ReadFileBytes(path), old);
  ::mkdir(dir.File("Limit/dir.rlm").c_str(), 0755);
  EXPECT_THROW(Trace().SaveRippleFile("dir"), EFileError);
  EXPECT_THROW(Trace().SaveLimitFile(""), EFileError);
  EXPECT_THROW(Trace().SaveLimitFile("sub/"), EFileError);
  EXPECT_THROW(Trace().SaveRippleFile(".."), EFileError);
  EXPECT_EQ(ReadFileBytes(path), old);
}

}  // namespace
