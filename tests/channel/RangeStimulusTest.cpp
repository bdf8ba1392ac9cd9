// The stimulus setters: clamping, rounding, collapse, span floor, point-count
// cut, IF bandwidth list, power rules, averaging, events and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ChannelFakes.h"
#include "core/EAbort.h"
#include "core/NoData.h"

using namespace channel_test;

namespace {

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Everything a stimulus setter may touch.
struct Snapshot {
  // Plain copies of the range's fields, so a test can take one before a call and compare it with
  // another taken after it. The value of Count() is held apart from NPoints, so a point list
  // resized without its setting, or the reverse, shows up as well.
  int32_t NPoints, CommonIFBW, SweepMode, AverageFactor, AverageCount, Count;
  double MinFrequency, MaxFrequency, CommonDelay, OutputPower, PowerSlope, MinPower, MaxPower, FixedFreq;
  bool SweepReverse, AverageEnabled, FreqCenterPriority, PowerCenterPriority;
  // The stamp reveals a rebuild only if the fake clock has moved since the last one, which is why
  // tests that rely on it call Clock.AdvanceMs first.
  uint32_t RebuildTime;

  explicit Snapshot(const TMultyRange& r)
      : NPoints(r.NPoints), CommonIFBW(r.CommonIFBW), SweepMode(r.SweepMode), AverageFactor(r.AverageFactor),
        AverageCount(r.AverageCount), Count(r.Count()), MinFrequency(r.MinFrequency),
        MaxFrequency(r.MaxFrequency), CommonDelay(r.CommonDelay), OutputPower(r.OutputPower),
        PowerSlope(r.PowerSlope), MinPower(r.MinPower), MaxPower(r.MaxPower), FixedFreq(r.FixedFreq),
        SweepReverse(r.SweepReverse), AverageEnabled(r.AverageEnabled), FreqCenterPriority(r.FreqCenterPriority),
        PowerCenterPriority(r.PowerCenterPriority), RebuildTime(r.RebuildTime) {}
  // Doubles are compared exactly, with no tolerance. A NaN that reached a field would make the
  // snapshots unequal, because NaN never equals itself.
  bool operator==(const Snapshot&) const = default;
};

}  // namespace

// A channel on model kind 0 (85..5400 MHz) with a synthesizer step of
// 0.001 MHz, so that 201 points resolve 0.2 MHz and collapse below 0.1995.
class StimulusTest : public ChannelTest {
 protected:
  // The fields are written directly and the grid is built before Listen, so nothing from the
  // set-up lands in Log and a test can compare the whole of Log with what its own calls caused.
  void SetUp() override {
    // 201 points have 200 intervals, and 200 x 0.001 gives the 0.2 MHz span that the collapse and
    // floor tests count on.
    Synth.StepOverride = 0.001;
    Scanner.Analyzers = 1;
    R = NewRange();
    R->MinFrequency = 1000.0;
    R->MaxFrequency = 2000.0;
    R->Rebuild(false);
    Listen(*R);
  }
  // The order matters: setters that rebuild through this path log "range" before "stim", while
  // output power, slope, IF bandwidth and sweep reverse log "stim" first.
  const std::vector<std::string> kRebuilt{"range", "stim"};
  TMultyRange* R = nullptr;
};

// --- Frequency range -------------------------------------------------------

TEST_F(StimulusTest, StartAboveStopCollapsesAtTheNewStop) {
  // A start above the stop is not refused; it pushes the stop up to itself. The range then has
  // zero span, so the first and the last of the 201 points share one frequency.
  R->SetStartFrequency(3000.0);
  EXPECT_EQ(R->MinFrequency, 3000.0);
  EXPECT_EQ(R->MaxFrequency, 3000.0);
  EXPECT_EQ(Log, kRebuilt);
  EXPECT_EQ(R->Points[0].Frequency, 3000.0);
  EXPECT_EQ(R->Points[200].Frequency, 3000.0);
}

TEST_F(StimulusTest, StartCollapsesBelowTheResolvableSpan) {
  // The start lands on the stop, 2000.0, and not on the requested 1999.81: when the span is too
  // small to resolve, the edge that was not being set wins.
  R->SetStartFrequency(1999.81);  // leaves 0.19 < 0.1995
  EXPECT_EQ(R->MinFrequency, 2000.0);
  EXPECT_EQ(R->MaxFrequency, 2000.0);
  R->SetStopFrequency(2000.0);
  // Written directly to reopen the range without a setter, so the next call starts from a usable
  // span.
  R->MinFrequency = 1000.0;
  R->SetStartFrequency(1999.8);  // leaves 0.2
  EXPECT_EQ(R->MinFrequency, 1999.8);
  EXPECT_EQ(R->MaxFrequency, 2000.0);
}

TEST_F(StimulusTest, StopMirrorsStart) {
  // Two collapses with different winners. A stop too close to the start falls back onto the start
  // (1000.0, not 1000.1), whereas a stop that crosses the start drags it along, as with 500.0
  // below.
  R->SetStopFrequency(1000.1);  // span 0.1: collapses at the start
  EXPECT_EQ(R->MinFrequency, 1000.0);
  EXPECT_EQ(R->MaxFrequency, 1000.0);
  R->SetStopFrequency(2500.0);
  EXPECT_EQ(R->MaxFrequency, 2500.0);
  R->SetStopFrequency(500.0);  // below the start: the start follows down
  EXPECT_EQ(R->MinFrequency, 500.0);
  EXPECT_EQ(R->MaxFrequency, 500.0);
}

TEST_F(StimulusTest, FrequenciesAreClampedToTheDevice) {
  R->SetStopFrequency(1e9);
  EXPECT_EQ(R->MaxFrequency, 5400.0);
  R->SetStartFrequency(-1e9);
  EXPECT_EQ(R->MinFrequency, 85.0);
  // Infinities must take the same path as huge finite values and end on a device limit, never in
  // the stored fields.
  R->SetStopFrequency(kInfinity);
  R->SetStartFrequency(-kInfinity);
  EXPECT_EQ(R->MinFrequency, 85.0);
  EXPECT_EQ(R->MaxFrequency, 5400.0);
  // The request is first limited to 5400, which equals the current stop, so the result is a zero
  // span at the upper limit.
  R->SetStartFrequency(kInfinity);
  EXPECT_EQ(R->MinFrequency, 5400.0);
  EXPECT_EQ(R->MaxFrequency, 5400.0);
}

TEST_F(StimulusTest, SpanZeroAndSpanFloor) {
  // Exactly 0 is a legal span and collapses the range at its center, (1000 + 2000) / 2 = 1500. Any
  // other value below the floor, negative ones included, is raised to 0.2 instead of collapsing,
  // unlike a start or stop set too close.
  R->SetSpan(0.0);
  EXPECT_EQ(R->MinFrequency, 1500.0);
  EXPECT_EQ(R->MaxFrequency, 1500.0);
  EXPECT_TRUE(R->FreqCenterPriority);
  R->SetSpan(0.01);  // below the resolvable span: raised to it
  // The span is recomputed from edges near 1499.9 and 1500.1, so it carries rounding error and
  // needs a tolerance.
  EXPECT_NEAR(R->GetSpan(), 0.2, 1e-9);
  EXPECT_DOUBLE_EQ(R->GetCenterFrequency(), 1500.0);
  R->SetSpan(-50.0);
  EXPECT_NEAR(R->GetSpan(), 0.2, 1e-9);
}

TEST_F(StimulusTest, SpanMovesTheCenterInward) {
  R->SetSpan(10000.0);  // at most the whole device range
  EXPECT_EQ(R->MinFrequency, 85.0);
  EXPECT_EQ(R->MaxFrequency, 5400.0);
  // The center setter keeps the center and cuts the span: 300 lies 215 above the lower limit, so
  // 85..515 is the widest range around it.
  R->SetCenterFrequency(300.0);  // room 2 x 215
  EXPECT_DOUBLE_EQ(R->MinFrequency, 85.0);
  EXPECT_DOUBLE_EQ(R->MaxFrequency, 515.0);
  // The span setter does the opposite and keeps the span while moving the center. Half of 1000
  // does not fit below 300, so the center becomes 585 and the range 85..1085.
  R->SetSpan(1000.0);  // center 300 raised to 85 + 500
  EXPECT_DOUBLE_EQ(R->MinFrequency, 85.0);
  EXPECT_DOUBLE_EQ(R->MaxFrequency, 1085.0);
  R->SetSpan(kInfinity);
  EXPECT_EQ(R->MinFrequency, 85.0);
  EXPECT_EQ(R->MaxFrequency, 5400.0);
  R->SetSpan(-kInfinity);
  EXPECT_NEAR(R->GetSpan(), 0.2, 1e-9);
}

TEST_F(StimulusTest, CenterAtTheDeviceMinimumHasNoRoom) {
  // The room is twice the distance to the nearer limit, here 2 x 0, so whatever span there was is
  // lost.
  R->SetCenterFrequency(85.0);
  EXPECT_EQ(R->MinFrequency, 85.0);
  EXPECT_EQ(R->MaxFrequency, 85.0);
  // Reopens the range directly, so the second call again has a span to lose.
  R->MaxFrequency = 2000.0;
  R->SetCenterFrequency(-kInfinity);
  EXPECT_EQ(R->MinFrequency, 85.0);
  EXPECT_EQ(R->MaxFrequency, 85.0);
}

TEST_F(StimulusTest, CenterKeepsSpanOrCollapsesIt) {
  // The span of 1000 fits around 3000, so both edges move by the same amount.
  R->SetCenterFrequency(3000.0);
  EXPECT_DOUBLE_EQ(R->MinFrequency, 2500.0);
  EXPECT_DOUBLE_EQ(R->MaxFrequency, 3500.0);
  EXPECT_TRUE(R->FreqCenterPriority);
  // Sets up a span of 0.1, which the setters would not leave behind, to show that moving the
  // center collapses it to zero at the new center and does not raise it to the floor.
  R->MinFrequency = 1000.0;
  R->MaxFrequency = 1000.1;
  R->SetCenterFrequency(2000.0);  // span 0.1 below the resolvable span
  EXPECT_EQ(R->MinFrequency, 2000.0);
  EXPECT_EQ(R->MaxFrequency, 2000.0);
}

TEST_F(StimulusTest, PriorityFlagIsSetEvenWhenNothingChanges) {
  // The flag records which pair of setters was used last, so it has to be updated ahead of the
  // test for a changed value. Start 1000 and span 1000 both equal the current state: the flag
  // flips each time, yet no event is logged.
  R->FreqCenterPriority = true;
  R->SetStartFrequency(1000.0);
  EXPECT_FALSE(R->FreqCenterPriority);
  EXPECT_TRUE(Log.empty());
  R->SetSpan(1000.0);
  EXPECT_TRUE(R->FreqCenterPriority);
  EXPECT_TRUE(Log.empty());
  R->SetFreqCenterPriority(false);
  EXPECT_FALSE(R->FreqCenterPriority);
  EXPECT_TRUE(Log.empty());
}

TEST_F(StimulusTest, EqualWithinToleranceIsNoChange) {
  // A difference of 1e-10 counts as equal, and the stored value stays exactly 1000.0, so repeated
  // near-equal requests cannot make it drift. One synthesizer step, 0.001, is a real change.
  R->SetStartFrequency(1000.0 + 1e-10);
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(R->MinFrequency, 1000.0);
  R->SetStartFrequency(1000.001);
  EXPECT_EQ(Log, kRebuilt);
}

// --- Power range -------------------------------------------------------------

class PowerStimulusTest : public StimulusTest {
 protected:
  void SetUp() override {
    // Must precede the base SetUp, which creates and builds the range, so that this happens with
    // the limits of this model.
    Device.Model = 7;  // -40..0 dBm
    StimulusTest::SetUp();
  }
};

TEST_F(PowerStimulusTest, StartAndStopRoundAndFollow) {
  // Start and stop power round to steps of 0.05 dB: -20.03 / 0.05 = -400.6, which goes to -401 and
  // gives -20.05.
  R->SetStartPower(-20.03);
  EXPECT_DOUBLE_EQ(R->MinPower, -20.05);
  EXPECT_DOUBLE_EQ(R->MaxPower, 0.0);
  EXPECT_EQ(Log, kRebuilt);
  // As with frequency, a stop below the start takes the start down with it.
  R->SetStopPower(-30.0);
  EXPECT_DOUBLE_EQ(R->MinPower, -30.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, -30.0);
  R->SetStartPower(-kInfinity);
  EXPECT_DOUBLE_EQ(R->MinPower, -40.0);
  R->SetStopPower(kInfinity);
  EXPECT_DOUBLE_EQ(R->MaxPower, 0.0);
  // 5 is limited to 0, the model's maximum, which is also the stop.
  R->SetStartPower(5.0);
  EXPECT_DOUBLE_EQ(R->MinPower, 0.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, 0.0);
}

TEST_F(PowerStimulusTest, CenterAndSpan) {
  // The center is 10 dB above the lower limit, so the span shrinks from 40 to 20 around it.
  R->SetCenterPower(-30.0);  // room 2 x 10
  EXPECT_DOUBLE_EQ(R->MinPower, -40.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, -20.0);
  EXPECT_TRUE(R->PowerCenterPriority);
  R->SetPowerSpan(10.04);  // rounded to 0.1
  EXPECT_DOUBLE_EQ(R->MinPower, -35.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, -25.0);
  // A negative span is kept, unlike for frequency: half of -6 is -3, so around -30 the start
  // becomes -30 + 3 = -27 and the stop -33.
  R->SetPowerSpan(-6.0);  // no lower bound: start above stop
  EXPECT_DOUBLE_EQ(R->MinPower, -27.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, -33.0);
  // The span is limited to the 40 dB between the device limits, which moves the center from -30 to
  // -20.
  R->SetPowerSpan(100.0);
  EXPECT_DOUBLE_EQ(R->MinPower, -40.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, 0.0);
  R->SetStartPower(-10.0);
  EXPECT_FALSE(R->PowerCenterPriority);
}

TEST_F(PowerStimulusTest, InfiniteSpansStayInsideTheDevice) {
  // While the update is held open, the checks see what the setters themselves stored. A value
  // outside the device would otherwise be corrected by the build and go unnoticed.
  R->BeginUpdate();  // no grid build to clamp afterwards
  R->SetPowerSpan(-kInfinity);
  EXPECT_DOUBLE_EQ(R->MinPower, 0.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, -40.0);
  R->SetPowerSpan(kInfinity);
  EXPECT_DOUBLE_EQ(R->MinPower, -40.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, 0.0);
  // The center is limited to 0, the upper limit, where no room is left, so both edges meet there.
  R->SetCenterPower(kInfinity);
  EXPECT_DOUBLE_EQ(R->MinPower, 0.0);
  EXPECT_DOUBLE_EQ(R->MaxPower, 0.0);
  R->EndUpdate();
}

TEST_F(PowerStimulusTest, OutputPowerRoundsClampsAndUpdatesPoints) {
  // Written directly, so that the events checked below come from SetOutputPower alone.
  R->PowerSlope = 1.0;
  R->SetOutputPower(-12.344);
  EXPECT_DOUBLE_EQ(R->OutputPower, -12.34);
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "range"}));
  EXPECT_DOUBLE_EQ(R->Points[0].Power, -12.34);
  // The slope is in dB per 1000 MHz counted from the start frequency: the last point lies 1000 MHz
  // up, so it gets -12.34 + 1 = -11.34.
  EXPECT_DOUBLE_EQ(R->Points[200].Power, (2000.0 - 1000.0) * 0.001 - 12.34);
  R->SetOutputPower(5.0);
  EXPECT_DOUBLE_EQ(R->OutputPower, 0.0);
  R->SetOutputPower(-kInfinity);
  EXPECT_DOUBLE_EQ(R->OutputPower, -40.0);
  Log.clear();
  R->SetOutputPower(-40.001);  // rounds to the stored value
  EXPECT_TRUE(Log.empty());
}

TEST_F(PowerStimulusTest, OutputPowerClampsToTheModelsLimits) {
  // The model changes after the range was built, and the new limits still apply, so the setter
  // reads them at the time of the call.
  Device.Model = 5;  // -39..-3
  R->SetOutputPower(10.0);
  EXPECT_DOUBLE_EQ(R->OutputPower, -3.0);
  R->SetOutputPower(-100.0);
  EXPECT_DOUBLE_EQ(R->OutputPower, -39.0);
}

TEST_F(PowerStimulusTest, OutputPowerInSegmentAndListSweeps) {
  R->SetSweepMode(4);
  // A nonzero count shows that a new output power restarts averaging.
  R->AverageCount = 3;
  R->SetOutputPower(-7.0);
  EXPECT_EQ(R->AverageCount, 0);
  for (const TParamPoint& p : R->Points) EXPECT_DOUBLE_EQ(p.Power, -7.0);
  // With this flag the segments carry their own power, so the setter stores -8 but leaves the
  // points at -7.
  R->SegmentListPower = true;
  R->SetOutputPower(-8.0);
  for (const TParamPoint& p : R->Points) EXPECT_DOUBLE_EQ(p.Power, -7.0);
  // Changing the mode rebuilds the points with the level stored by then, -8. The later -9 does not
  // reach them, because a list sweep keeps the power of its points.
  R->SetSweepMode(3);
  R->SetOutputPower(-9.0);
  for (const TParamPoint& p : R->Points) EXPECT_DOUBLE_EQ(p.Power, -8.0);
}

// An analyzer whose power limits meet has one power: each power setter
// (the segments' too) refuses another with the reason, once, and changes
// nothing; its own power, a span or slope of 0, and values within the
// setters' rounding step are taken.
TEST_F(StimulusTest, PowerSettersOfAFixedPowerAnalyzerRefuseWithTheReason) {
  // Here both limits are 0, which makes the setters refuse other values where they would clamp on
  // other models.
  Device.Model = 0;
  ASSERT_EQ(GetDeviceMinPower(), 0.0);
  ASSERT_EQ(GetDeviceMaxPower(), 0.0);
  const std::string fixed = "the analyzer's output power is fixed at 0 dBm";
  R->SetSweepMode(4);
  R->SegmentListPower = true;
  // The accepted nonzero cases sit just inside the rounding: 0.004 rounds to 0 in steps of 0.01,
  // and a slope of 0.02 rounds to 0 in steps of 0.05.
  const struct {
    const char* Name;
    std::function<void()> Set;
    std::string Reason;  // empty: taken
  } kCases[] = {
      {"level -10", [&] { R->SetOutputPower(-10); }, fixed},
      {"level 0.004", [&] { R->SetOutputPower(0.004); }, ""},
      {"start -5", [&] { R->SetStartPower(-5); }, fixed},
      {"stop 2", [&] { R->SetStopPower(2); }, fixed},
      {"centre -1", [&] { R->SetCenterPower(-1); }, fixed},
      {"centre 0", [&] { R->SetCenterPower(0); }, ""},
      {"span 3", [&] { R->SetPowerSpan(3); }, fixed + ": a power span other than 0 cannot be set"},
      {"span 0", [&] { R->SetPowerSpan(0); }, ""},
      {"slope 1", [&] { R->SetPowerSlope(1); }, fixed + ": a power slope other than 0 cannot be set"},
      {"slope 0.02", [&] { R->SetPowerSlope(0.02); }, ""},
      {"segment -10", [&] { R->SetSegmentPower(0, -10); }, fixed},
      {"segment 0", [&] { R->SetSegmentPower(0, 0); }, ""},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Name);
    Log.clear();
    // Both mistakes are caught: a call that should be refused but returns fails the check on an
    // empty reason, and one that should be taken but throws fails the comparison of the text.
    try {
      k.Set();
      EXPECT_TRUE(k.Reason.empty()) << "taken";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.what(), k.Reason);
      EXPECT_EQ(e.ErrorNumber, 200);
      EXPECT_TRUE(Log.empty()) << "nothing changed, nothing rebuilt";
    }
    EXPECT_EQ(R->OutputPower, 0.0);
    EXPECT_EQ(R->MinPower, 0.0);
    EXPECT_EQ(R->MaxPower, 0.0);
    EXPECT_EQ(R->PowerSlope, 0.0);
    EXPECT_EQ(R->GetSegmentPower(0), 0.0);
    // The same rule can be asked without a setter; it returns the reason, or an empty string when
    // the value is allowed.
    EXPECT_EQ(FixedPowerRefusal(TPowerQuantity::SegmentLevel, -10), fixed);
  }
  // An analyzer whose power can be set refuses nothing; its setters clamp.
  Device.Model = 7;
  EXPECT_EQ(FixedPowerRefusal(TPowerQuantity::Level, -100), "");
  R->SetOutputPower(-100);
  EXPECT_EQ(R->OutputPower, -40.0);
}

TEST_F(PowerStimulusTest, SlopeRoundsClampsAndIsCapped) {
  R->OutputPower = -10.0;
  R->MinFrequency = 100.0;
  R->MaxFrequency = 1100.0;
  R->Rebuild(false);
  Log.clear();
  // Steps of 0.05 again: 1.03 / 0.05 = 20.6, which goes to 21 and gives 1.05. The result is then
  // held within 0..2.
  R->SetPowerSlope(1.03);
  EXPECT_DOUBLE_EQ(R->PowerSlope, 1.05);
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "range"}));
  EXPECT_DOUBLE_EQ(R->Points[200].Power, -10.0 + 1000.0 * 1.05 * 0.001);
  R->SetPowerSlope(-1.0);
  EXPECT_DOUBLE_EQ(R->PowerSlope, 0.0);
  R->SetPowerSlope(kInfinity);
  EXPECT_DOUBLE_EQ(R->PowerSlope, 2.0);

  // The cap keeps the power at the stop frequency at or below 3 dBm. From -10 that allows a rise
  // of 13 dB over 5000 MHz, and 2.6 exceeds the fixed maximum of 2, so 2 still decides.
  R->MaxFrequency = 5100.0;  // span 5000: cap (3 + 10) x 1000 / 5000 = 2.6
  R->SetPowerSlope(1.0);
  R->SetPowerSlope(2.0);
  EXPECT_DOUBLE_EQ(R->PowerSlope, 2.0);

  // Now the cap decides. It is applied after the rounding, so the stored slope may lie between two
  // 0.05 steps, here about 0.59999.
  R->OutputPower = 0.0;  // cap 3 x 1000 / 5000 = 0.6, not rounded again
  R->MaxFrequency = 5100.0 + 0.1;
  R->SetPowerSlope(2.0);
  EXPECT_DOUBLE_EQ(R->PowerSlope, 3000.0 / 5000.1);

  // Dividing by the span is impossible here, so this case has to be handled separately.
  R->MaxFrequency = R->MinFrequency;  // zero span: cap 0
  R->SetPowerSlope(1.0);
  EXPECT_DOUBLE_EQ(R->PowerSlope, 0.0);
}

TEST_F(PowerStimulusTest, SlopeLeavesSegmentPointsAlone) {
  R->SetSweepMode(4);
  R->SetOutputPower(-5.0);
  R->Segments[0].Stop = R->Segments[0].Start;
  R->SetPowerSlope(1.0);
  for (const TParamPoint& p : R->Points) EXPECT_DOUBLE_EQ(p.Power, -5.0);
}

// --- Points and sweep type ----------------------------------------------------

TEST_F(StimulusTest, PointCountClampsAndIsCutToTheResolvableSpan) {
  // Counts are held within 2..16001, also at the ends of the integer range.
  R->SetPointCount(1);
  EXPECT_EQ(R->NPoints, 2);
  EXPECT_EQ(R->Count(), 2);
  R->SetPointCount(20000);
  EXPECT_EQ(R->NPoints, 16001);
  R->SetPointCount(kIntMin);
  EXPECT_EQ(R->NPoints, 2);
  R->SetPointCount(kIntMax);
  EXPECT_EQ(R->NPoints, 16001);

  // 0.05 MHz holds 50 steps of 0.001, hence 51 points. With 0.0005 not even one step fits, and the
  // minimum of 2 takes over.
  R->MinFrequency = 1000.0;
  R->MaxFrequency = 1000.05;
  R->SetPointCount(201);
  EXPECT_EQ(R->NPoints, 51);
  EXPECT_EQ(R->Count(), 51);
  R->MaxFrequency = 1000.0005;
  R->SetPointCount(201);
  EXPECT_EQ(R->NPoints, 2) << "at least 2";

  // With no span all points share one frequency, so there is nothing to resolve and the count
  // stays as requested.
  R->MaxFrequency = 1000.0;  // zero span: no cut
  R->SetPointCount(16001);
  EXPECT_EQ(R->NPoints, 16001);
}

TEST_F(StimulusTest, PointCountFiresOnlyOnChange) {
  R->SetPointCount(201);
  EXPECT_TRUE(Log.empty());
  R->SetPointCount(11);
  EXPECT_EQ(Log, kRebuilt);
  // The port and S-parameter arrays must follow the new count, or they would no longer match the
  // points by index.
  EXPECT_EQ(R->Ports[0]->Count(), 11);
  EXPECT_EQ(R->SData[0][0]->Count(), 11);
}

TEST_F(StimulusTest, SweepModeStoresAnyCode) {
  R->SetSweepMode(1);
  EXPECT_EQ(Log, kRebuilt);
  R->SetSweepMode(1);
  EXPECT_EQ(Log.size(), 2u);
  // Codes are not checked. An unknown one has no text, and its points all stay at the start
  // frequency.
  R->SetSweepMode(kIntMin);
  EXPECT_EQ(R->SweepMode, kIntMin);
  EXPECT_EQ(R->GetSweepModeText(), "");
  for (const TParamPoint& p : R->Points) EXPECT_EQ(p.Frequency, 1000.0);
}

TEST_F(StimulusTest, SweepModeTextAcceptsPrefixesInAnyCase) {
  // Only the leading LIN, LOG or SEGM decides, in any case; SEGMENTED passes on its first four
  // letters. Reading back gives the short form, and code 3 has none.
  const std::pair<const char*, int32_t> accepted[] = {
      {"LIN", 0}, {"log", 1}, {"SEGMENTED", 4}, {"LINear", 0}, {"Logarithmic", 1}, {"segm", 4}};
  for (const auto& [text, mode] : accepted) {
    R->SetSweepModeText(text);
    EXPECT_EQ(R->SweepMode, mode) << text;
  }
  EXPECT_EQ(R->GetSweepModeText(), "SEGM");
  R->SetSweepMode(3);
  EXPECT_EQ(R->GetSweepModeText(), "");
  R->SetSweepMode(1);
  EXPECT_EQ(R->GetSweepModeText(), "LOG");
}

TEST_F(StimulusTest, BadSweepModeTextRaises206AndChangesNothing) {
  // Starts from mode 1, so a bad text that silently fell back to 0 would be noticed.
  R->SetSweepMode(1);
  Log.clear();
  const Snapshot before(*R);
  // Too short a text fails ("seg" lacks the M), and leading or inner blanks are not skipped.
  for (const char* text : {"seg", "", "LI", " LIN", "POW", "SEG M", "lo"}) {
    try {
      R->SetSweepModeText(text);
      ADD_FAILURE() << "no error for '" << text << "'";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, 206);
      EXPECT_STREQ(e.what(), "Invalid sweep type specifier");
    }
  }
  EXPECT_EQ(Snapshot(*R), before);
  EXPECT_TRUE(Log.empty());
}

TEST_F(StimulusTest, SweepReverseFiresWithoutRebuild) {
  const uint32_t stamp = R->RebuildTime;
  // Moves the clock so that a rebuild would have changed the stamp compared below.
  Clock.AdvanceMs(10);
  R->SetSweepReverse(true);
  EXPECT_TRUE(R->SweepReverse);
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "range"}));
  EXPECT_EQ(R->RebuildTime, stamp);
  R->SetSweepReverse(true);
  EXPECT_EQ(Log.size(), 2u);
}

// --- IF bandwidth ----------------------------------------------------------------

namespace {
// A requested bandwidth with the list entry expected for it. The two results differ only above
// 65000, because the longer list has one more entry, 100000.
struct IFCase {
  int32_t Request;
  int32_t Low;   // model kinds 0..3 and unknown kinds
  int32_t High;  // model kinds 4..9
};
// Nearest means the plain difference, and a tie goes to the lower entry: 65000 is midway between
// 30000 and 100000 and gives 30000, while 65001 gives 100000. kIntMin is included because a
// difference taken from it in 32 bits would overflow.
const IFCase kIFCases[] = {
    {20, 10, 10},          {25, 30, 30},          {70000, 30000, 100000}, {500000, 30000, 100000},
    {0, 0, 0},             {2, 1, 1},             {-5, 0, 0},             {kIntMin, 0, 0},
    {kIntMax, 30000, 100000}, {65000, 30000, 30000}, {65001, 30000, 100000}, {10000, 10000, 10000},
    {6500, 3000, 3000},    {6501, 10000, 10000},
};
}  // namespace

TEST_F(ChannelTest, IFBandwidthListPerModel) {
  // Runs one past the known kinds on both sides; -1 and 10 must behave like the short list.
  for (int32_t model = -1; model <= 10; ++model) {
    Device.Model = model;
    const bool high = model >= 4 && model <= 9;
    EXPECT_EQ(GetIFBandwidthCount(), high ? 12 : 11) << model;
    for (const IFCase& c : kIFCases)
      EXPECT_EQ(NearestIFBandwidth(c.Request), high ? c.High : c.Low) << "model " << model << " request " << c.Request;
  }
  Device.Model = 0;
  EXPECT_EQ(GetIFBandwidth(10), 30000);
  EXPECT_EQ(GetIFBandwidth(11), 30000) << "index bounded to the model's list";
  // A negative index is bounded to the first entry, which is 0.
  EXPECT_EQ(GetIFBandwidth(-4), 0);
}

TEST_F(StimulusTest, IFBandwidthRebuildsWithNewPointBandwidth) {
  // A new bandwidth restarts averaging, so the count must drop to 0.
  R->AverageCount = 2;
  R->SetIFBandwidth(25);
  EXPECT_EQ(R->CommonIFBW, 30);
  EXPECT_EQ(R->AverageCount, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "range"}));
  for (const TParamPoint& p : R->Points) EXPECT_EQ(p.IFBW, 30);
  R->SetIFBandwidth(31);  // snaps to the stored value
  EXPECT_EQ(Log.size(), 2u);
}

TEST_F(StimulusTest, IFBandwidthUnderBypassRippleKeepsThePoints) {
  Scanner.Ripple = true;
  // A marker in the port settings: a rebuild would be expected to overwrite it, so its survival
  // shows that only the bandwidths of the points were written in place.
  R->Ports[0]->Points[3].Settings[0] = 9;
  const uint32_t stamp = R->RebuildTime;
  Clock.AdvanceMs(10);
  R->SetIFBandwidth(1000);
  EXPECT_EQ(Log, (std::vector<std::string>{"stim", "range"}));
  EXPECT_EQ(R->RebuildTime, stamp) << "no rebuild";
  EXPECT_EQ(R->Ports[0]->Points[3].Settings[0], 9);
  for (const TParamPoint& p : R->Points) EXPECT_EQ(p.IFBW, 1000);

  // The list sweep and a segment sweep with per-segment bandwidths keep the
  // bandwidths of their points.
  R->SetSweepMode(3);
  R->SetIFBandwidth(300);
  for (const TParamPoint& p : R->Points) EXPECT_EQ(p.IFBW, 1000);
  R->SegmentListIFBW = true;
  R->SetSweepMode(4);
  // Read after the mode change has rebuilt the points, since the test only needs the value to stay
  // the same.
  const int32_t segmentBandwidth = R->Points[0].IFBW;
  R->SetIFBandwidth(100);
  EXPECT_EQ(R->Points[0].IFBW, segmentBandwidth);
  // Cleared without a rebuild; the next setter call alone brings the points back to the common
  // bandwidth.
  R->SegmentListIFBW = false;
  R->SetIFBandwidth(10);
  EXPECT_EQ(R->Points[0].IFBW, 10);
}

// --- Delay, fixed frequency -------------------------------------------------------

TEST_F(StimulusTest, CommonDelayRoundsAndClamps) {
  // Steps of 0.005: 1.0031 / 0.005 = 200.62, which goes to 201 and gives 1.005. 1.0049 reaches the
  // same step, so it is no change. The limits are 0 and 320.
  R->SetCommonDelay(1.0031);
  EXPECT_DOUBLE_EQ(R->CommonDelay, 1.005);
  EXPECT_EQ(Log, kRebuilt);
  R->SetCommonDelay(1.0049);
  EXPECT_EQ(Log.size(), 2u) << "rounds to the stored value";
  R->SetCommonDelay(-5.0);
  EXPECT_EQ(R->CommonDelay, 0.0);
  R->SetCommonDelay(500.0);
  EXPECT_EQ(R->CommonDelay, 320.0);
  R->SetCommonDelay(-kInfinity);
  EXPECT_EQ(R->CommonDelay, 0.0);
  R->SetCommonDelay(kInfinity);
  EXPECT_EQ(R->CommonDelay, 320.0);
}

TEST_F(StimulusTest, FixedFrequencyClampsToTheDevice) {
  // The frequency is limited to 85..5400 but not rounded, and it is stored apart from the sweep
  // range.
  R->SetFixedFrequency(1234.5);
  EXPECT_EQ(R->FixedFreq, 1234.5);
  EXPECT_EQ(Log, kRebuilt);
  R->SetFixedFrequency(1234.5);
  EXPECT_EQ(Log.size(), 2u);
  R->SetFixedFrequency(1.0);
  EXPECT_EQ(R->FixedFreq, 85.0);
  R->SetFixedFrequency(kInfinity);
  EXPECT_EQ(R->FixedFreq, 5400.0);
}

// --- Averaging ----------------------------------------------------------------------

TEST_F(StimulusTest, AveragingSetters) {
  // Setting the factor restarts the count even with averaging off; only the event depends on
  // averaging being on. The factor is held within 1..999.
  R->AverageCount = 4;
  R->SetAverageFactor(0);
  EXPECT_EQ(R->AverageFactor, 1);
  EXPECT_EQ(R->AverageCount, 0);
  EXPECT_TRUE(Log.empty()) << "averaging off: no event";
  R->SetAverageFactor(1000);
  EXPECT_EQ(R->AverageFactor, 999);
  R->SetAverageFactor(kIntMin);
  EXPECT_EQ(R->AverageFactor, 1);

  R->SetAverageEnabled(true);
  EXPECT_EQ(Log, (std::vector<std::string>{"range"}));
  R->SetAverageEnabled(true);
  EXPECT_EQ(Log.size(), 1u);
  R->SetAverageFactor(3);
  EXPECT_EQ(Log.size(), 2u);
  R->SetAverageFactor(3);
  EXPECT_EQ(Log.size(), 2u);

  // The count is held within 0..factor, here 3. Each call fires while averaging is on, so this one
  // and the two below raise the log from 2 to 5.
  R->SetAverageCount(5);
  EXPECT_EQ(R->AverageCount, 3);
  R->SetAverageCount(2);
  R->SetAverageCount(2);  // fires again: no change test
  EXPECT_EQ(Log.size(), 5u);
  R->SetAverageCount(-1);
  EXPECT_EQ(R->AverageCount, 0);
  R->SetAverageCount(kIntMax);
  EXPECT_EQ(R->AverageCount, 3);

  // With averaging off the count is still stored, but no event follows.
  R->SetAverageEnabled(false);
  Log.clear();
  R->SetAverageCount(1);
  EXPECT_EQ(R->AverageCount, 1);
  EXPECT_TRUE(Log.empty());
}

TEST_F(StimulusTest, AverageCountStaysNonNegativeWithABadFactor) {
  // The bounds become 0..-3, an empty interval, and the lower one has to win: 2 is cut to -3 and
  // then raised to 0.
  R->AverageFactor = -3;  // only a state file holds one
  R->SetAverageCount(2);
  EXPECT_EQ(R->AverageCount, 0);
}

// --- Bad input --------------------------------------------------------------------------

TEST_F(StimulusTest, NotANumberChangesNothing) {
  const double nan = kNoData;
  // Member functions wrapped to take the range as first argument, so one loop can run them all.
  const std::pair<const char*, std::function<void(TMultyRange&, double)>> setters[] = {
      {"SetStartFrequency", &TMultyRange::SetStartFrequency},
      {"SetStopFrequency", &TMultyRange::SetStopFrequency},
      {"SetCenterFrequency", &TMultyRange::SetCenterFrequency},
      {"SetSpan", &TMultyRange::SetSpan},
      {"SetStartPower", &TMultyRange::SetStartPower},
      {"SetStopPower", &TMultyRange::SetStopPower},
      {"SetCenterPower", &TMultyRange::SetCenterPower},
      {"SetPowerSpan", &TMultyRange::SetPowerSpan},
      {"SetCommonDelay", &TMultyRange::SetCommonDelay},
      {"SetOutputPower", &TMultyRange::SetOutputPower},
      {"SetPowerSlope", &TMultyRange::SetPowerSlope},
      {"SetFixedFrequency", &TMultyRange::SetFixedFrequency},
  };
  // These values are the opposite of what the start and stop frequency setters and the power
  // center and span setters would leave, so a flag written before the NaN test would show. This is
  // the exception to the rule that the flag is set even when nothing changes.
  R->FreqCenterPriority = true;
  R->PowerCenterPriority = false;
  // Lets an unwanted rebuild show in RebuildTime.
  Clock.AdvanceMs(5);
  const Snapshot before(*R);
  for (const auto& [name, set] : setters) {
    set(*R, nan);
    set(*R, -nan);
    EXPECT_EQ(Snapshot(*R), before) << name;
  }
  EXPECT_TRUE(Log.empty());
}

TEST_F(StimulusTest, SettersOnAnUnknownModelStayAtZero) {
  // Both limits of an unknown model are 0, so each value is clamped to 0. The output power is not
  // refused here as on the fixed-power model; an exception would fail the test.
  Device.Model = 42;
  R->SetStartFrequency(100.0);
  EXPECT_EQ(R->MinFrequency, 0.0);
  EXPECT_EQ(R->MaxFrequency, 0.0);
  R->SetSpan(100.0);
  EXPECT_EQ(R->GetSpan(), 0.0);
  R->SetOutputPower(-10.0);
  EXPECT_EQ(R->OutputPower, 0.0);
  // The count does not depend on the device limits, and with zero span it is not cut, so all 101
  // points are built at frequency 0.
  R->SetPointCount(101);
  EXPECT_EQ(R->NPoints, 101);
  for (const TParamPoint& p : R->Points) EXPECT_EQ(p.Frequency, 0.0);
}
