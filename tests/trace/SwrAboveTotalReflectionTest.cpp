// A standing wave ratio exists only below total reflection: a reflection
// of magnitude 1 or more reads an infinite SWR, never the SWR of 1 / |G|
// that would pass for a good match. Every reader of the SWR format takes it
// as infinite: the marker, the searches, the statistics, the limit test
// and the auto scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/NoData.h"
#include "trace/LimitLine.h"
#include "trace/MarkersUnit.h"
#include "trace/TraceMath.h"
#include "trace/TraceTestSupport.h"

namespace {


TEST(SwrOfMagnitude, IsInfiniteFromTotalReflectionUp) {
  const struct {
    double Magnitude;
    double Swr;
  } kCases[] = {
      {0.0, 1.0},
      {0.5, 3.0},
      {0.77, 1.77 / 0.23},
      {0.9999, 1.9999 / (1.0 - 0.9999)},
      // Below total reflection the ratio, however large: a corrected short
      // (0.0000 dB) has a finite SWR.
      {0.99999995, 1.99999995 / (1.0 - 0.99999995)},
      {1.0 - 4.4e-8, (2.0 - 4.4e-8) / (1.0 - (1.0 - 4.4e-8))},
      {std::nextafter(1.0, 0.0), (1.0 + std::nextafter(1.0, 0.0)) / (1.0 - std::nextafter(1.0, 0.0))},
      {1.0, kInfinity},
      {std::nextafter(1.0, 2.0), kInfinity},
      {1.0000001, kInfinity},
      {1.298, kInfinity},  // not 7.7, the SWR of 0.77
      {2.0, kInfinity},    // not 3, the SWR of 0.5
      {kInfinity, kInfinity},   // an infinite reflection, not a perfect match
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Magnitude);
    const double swr = trace_math::SwrOfMagnitude(c.Magnitude);
    if (IsInfinite(c.Swr)) {
      EXPECT_EQ(swr, kInfinity);
    } else {
      EXPECT_NEAR(swr, c.Swr, 1e-9 * c.Swr);
    }
  }
  EXPECT_TRUE(IsNoData(trace_math::SwrOfMagnitude(kNoData)));
}

// A 21-point S11 trace in SWR whose reflections are 0.85 .. 0.9 (SWR 12.3
// .. 19) except point 10, which reflects more than it receives
// (|G| = 1.298).
class SwrAboveTotalReflection : public trace_test::TraceTest {
 protected:
  static constexpr int32_t kAbove = 10;
  void SetUp() override {
    TraceTest::SetUp();
    for (int32_t k = 0; k < Points; ++k) Range->SetCorrectedData(0, 0, k, TComplex{0.0, k == kAbove ? 1.298 : G(k)});
    Trace().SetTraceFormat(TMeasurement::FormatSWR);
  }
  static double G(int32_t k) { return 0.85 + 0.0025 * k; }
  static double Swr(int32_t k) { return (1.0 + G(k)) / (1.0 - G(k)); }
};

TEST_F(SwrAboveTotalReflection, TheFormatAndTheMarkerReadInfinity) {
  TMeasurement& t = Trace();
  EXPECT_EQ(t.GetValue(kAbove), kInfinity);
  EXPECT_NEAR(t.GetValue(kAbove - 1), Swr(kAbove - 1), 1e-9);
  ASSERT_TRUE(t.MarkerList->AddMarker());
  TMarker& m = *t.MarkerList->GetActive();
  m.SetStimulus(t.GetStimulus(kAbove));
  EXPECT_EQ(m.Value, kInfinity);
  EXPECT_NE(m.GetValueText().find("\xE2\x88\x9E"), std::string::npos) << m.GetValueText();
}

TEST_F(SwrAboveTotalReflection, IsNeverTheMinimumAndIsTheMaximum) {
  TMeasurement& t = Trace();
  const double first = t.GetStimulus(0), last = t.GetStimulus(Points - 1);
  double position = 0.5;
  ASSERT_TRUE(t.SearchMaxMin(false, position, first, last));
  EXPECT_EQ(t.GetPointIndex(t.StimulusAtPosition(position)), 0) << "the smallest SWR, at the first point";
  position = 0.0;
  ASSERT_TRUE(t.SearchMaxMin(true, position, first, last));
  EXPECT_EQ(t.GetPointIndex(t.StimulusAtPosition(position)), kAbove);

  TMeasurement::TStatistics s;
  t.GetStatistics(false, s);
  EXPECT_NEAR(s.Minimum, Swr(0), 1e-9);
  EXPECT_EQ(s.MinStimulus, first);
  EXPECT_EQ(s.Maximum, kInfinity);
  EXPECT_EQ(s.MaxStimulus, t.GetStimulus(kAbove));
}

TEST_F(SwrAboveTotalReflection, FailsEveryUpperLimit) {
  TMeasurement& t = Trace();
  // An upper limit of 20 over the whole trace: every point but the one
  // above total reflection stays below it.
  t.LimitLine->Segments.push_back(LimitSegment{t.GetStimulus(0), t.GetStimulus(Points - 1), 20.0, 20.0, 2});
  t.LimitLine->Test();
  ASSERT_EQ(t.LimitLine->FailSegments.size(), 1u);
  EXPECT_EQ(t.LimitLine->FailSegments[0].FirstPoint, kAbove);
  EXPECT_EQ(t.LimitLine->FailSegments[0].LastPoint, kAbove);
}

TEST_F(SwrAboveTotalReflection, AutoScaleShowsTheFiniteValues) {
  TMeasurement& t = Trace();
  t.AutoScale();
  const double div = t.GetScaleDiv(), top = t.GetTopValue();
  // The same scale as for the trace whose point 10 reads like its
  // neighbours: the infinite SWR takes no part, and nothing pulls the
  // scale down to where a ratio of 1 / |G| would lie.
  Range->SetCorrectedData(0, 0, kAbove, TComplex{0.0, G(kAbove)});
  t.Recalculate();
  t.AutoScale();
  EXPECT_EQ(div, t.GetScaleDiv());
  EXPECT_EQ(top, t.GetTopValue());
}

}  // namespace
