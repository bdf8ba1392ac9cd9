// Time-domain settings of a trace: the window's Beta and shapes, keywords,
// the transform and gate windows with their clamps and centre priorities,
// impulse widths, display units, the low-pass grid, the gate refused where
// the transform is, and which part of the chain each setter reruns.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/EAbort.h"
#include "trace/TraceTestSupport.h"
#include "core/NoData.h"

using trace_test::TraceTest;

namespace {


// Each test changes settings of one trace on a shared recording view. Tests clear the view's log,
// call a setter, then compare the stored fields and the number of logged events, so an event
// missing or doubled fails as surely as a wrong value. Many tables run their cases on the same
// trace, each starting from what the previous case left, so reordering rows can change what a row
// proves.
class TimeDomainSettings : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    Device.Model = 5;  // 1 .. 6000 MHz
    // 200 steps over 200 MHz make 1 MHz a step, and the time limit is the inverse of the step: 1 /
    // 1 MHz = 1 us on either side of zero. The clamp tests below depend on these limits.
    MakeChannel(201, 1.0, 201.0);  // limits +/- 1 us
  }
  // Both counters run from the last clearing of the log, so a test that wants the effect of one
  // call must clear the log just before it.
  int Changes() const { return View.Count("change:trace0"); }
  int Repaints() const { return View.Count("repaint"); }
};

// Rounding and clamping come before the comparison with the stored value: 6.0004 rounds to the
// 6.000 already there and logs nothing, while 20.0 becomes 13.0 and logs one change. The NaN row
// comes last so that the 7.235 of the row before it shows that nothing was stored.
TEST_F(TimeDomainSettings, BetaIsClampedAndRoundedToThousandths) {
  TMeasurement& t = Trace();
  ASSERT_EQ(t.Beta, 6.0);
  struct {
    double in, stored;
    int changes;
  } cases[] = {{6.0004, 6.0, 0}, {-1.0, 0.0, 1}, {20.0, 13.0, 1}, {7.2346, 7.235, 1}, {kNoData, 7.235, 0}};
  for (const auto& c : cases) {
    View.Log.clear();
    t.SetBeta(c.in);
    EXPECT_DOUBLE_EQ(t.Beta, c.stored) << c.in;
    EXPECT_EQ(Changes(), c.changes) << c.in;
    EXPECT_EQ(Repaints(), c.changes) << c.in;  // the whole chain reruns
  }
}

// The shape is derived from Beta rather than stored: 0, 6 and 13 have names, and a value between
// them reads as shape 3 with an empty keyword. The match at 6 is not symmetrical: 5.999 still
// reads NORM, 6.001 does not.
TEST_F(TimeDomainSettings, WindowShapeFollowsBeta) {
  TMeasurement& t = Trace();
  struct {
    double beta;
    int shape;
    const char* text;
  } cases[] = {{0.0, 0, "MIN"}, {6.0, 1, "NORM"}, {13.0, 2, "MAX"}, {6.5, 3, ""}, {5.999, 1, "NORM"}, {6.001, 3, ""}};
  for (const auto& c : cases) {
    t.SetBeta(c.beta);
    EXPECT_EQ(t.GetWindowShape(), c.shape) << c.beta;
    EXPECT_EQ(t.GetWindowShapeMnemonic(), c.text) << c.beta;
  }
  // Setting a shape writes its Beta, and a number without a Beta of its own leaves the old one.
  t.SetWindowShape(2);
  EXPECT_EQ(t.Beta, 13.0);
  t.SetWindowShape(0);
  EXPECT_EQ(t.Beta, 0.0);
  t.SetWindowShape(7);  // ignored
  EXPECT_EQ(t.Beta, 0.0);
  // Beta stands at 0 here, so an accepted keyword would show as 6. An unknown window keyword is
  // dropped silently, unlike the gating keywords, which throw.
  t.SetWindowShapeMnemonic("nor");  // not a prefix of "NORM"
  EXPECT_EQ(t.Beta, 0.0);
  t.SetWindowShapeMnemonic("normal");
  EXPECT_EQ(t.Beta, 6.0);
  t.SetWindowShapeMnemonic("Max");
  EXPECT_EQ(t.Beta, 13.0);
}

// Keywords match in their short or full form whatever the case of the letters. Anything else, such
// as a longer word with the right beginning or a shorter abbreviation, throws with an error number
// of its own for shape and for type.
TEST_F(TimeDomainSettings, GatingKeywordsAndTheirErrors) {
  TMeasurement& t = Trace();
  struct {
    const char* text;
    int shape;
  } shapes[] = {{"maximum", 3}, {"WIDE", 2}, {"norm", 1}, {"MINimum", 0}, {"NORMal", 1}};
  for (const auto& c : shapes) {
    t.SetGatingShapeMnemonic(c.text);
    EXPECT_EQ(t.GatingShape, c.shape) << c.text;
  }
  // The table above ends on NORMal, so shape 1 after each rejected word shows that the throw came
  // before anything was stored.
  for (const char* bad : {"WIDTH", "", "mi"}) {
    try {
      t.SetGatingShapeMnemonic(bad);
      // Reached only when the setter does not throw. It records the failure and lets the loop go
      // on to the other words.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const EAbort& e) {
      EXPECT_STREQ(e.what(), "Invalid gating shape specifier");
      EXPECT_EQ(e.ErrorNumber, 218);
    }
    EXPECT_EQ(t.GatingShape, 1);
  }
  const char* shapeNames[] = {"MIN", "NORM", "WIDE", "MAX"};
  for (int s = 0; s < 4; ++s) {
    t.SetGatingShape(s);
    EXPECT_EQ(t.GetGatingShapeMnemonic(), shapeNames[s]);
  }
  // The numeric setter has no range check, so readers of the shape must cope with a number outside
  // 0 .. 3; the keyword getter answers it with an empty string.
  t.SetGatingShape(9);
  EXPECT_EQ(t.GatingShape, 9);  // stored as given
  EXPECT_EQ(t.GetGatingShapeMnemonic(), "");

  t.SetGatingTypeMnemonic("notch");
  EXPECT_EQ(t.GatingType, 1);
  EXPECT_EQ(t.GetGatingTypeMnemonic(), "NOTC");
  t.SetGatingTypeMnemonic("bpass");
  EXPECT_EQ(t.GatingType, 0);
  EXPECT_EQ(t.GetGatingTypeMnemonic(), "BPAS");
  // The type is 0 at this point, so taking NOT for the notch would leave a 1 behind.
  try {
    t.SetGatingTypeMnemonic("NOT");
    ADD_FAILURE() << "accepted NOT";
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Invalid gating type specifier");
    EXPECT_EQ(e.ErrorNumber, 219);
  }
  EXPECT_EQ(t.GatingType, 0);
  t.SetGatingType(4);
  EXPECT_EQ(t.GetGatingTypeMnemonic(), "");
}

// Two keywords share one field: 0 is band-pass, 1 the low-pass impulse and 2 the low-pass step.
// Either setter must therefore look at the current value. LPAS turns 0 into 1 but leaves 2 alone,
// and IMP turns 2 into 1 but leaves 0 alone. Unknown words change nothing.
TEST_F(TimeDomainSettings, ResponseKeywordsKeepTheLowPassKind) {
  TMeasurement& t = Trace();
  struct {
    int before;
    const char* call;
    const char* text;
    int after;
  } cases[] = {
      {0, "stim", "IMP", 0},   // band-pass stays band-pass
      {0, "stim", "STEP", 2},  // step also from band-pass
      {2, "stim", "imp", 1},   {1, "stim", "IMP", 1},   {1, "stim", "x", 1},
      {2, "resp", "LPAS", 2},  // a low-pass step stays a step
      {0, "resp", "lpas", 1},  {2, "resp", "BPAS", 0},  {1, "resp", "bpas", 0}, {1, "resp", "what", 1},
  };
  for (const auto& c : cases) {
    // Every row sets its own starting type, so these rows do not depend on their order.
    t.SetResponseType(c.before);
    if (std::string(c.call) == "stim")
      t.SetLowPassStimulusMnemonic(c.text);
    else
      t.SetResponseTypeMnemonic(c.text);
    EXPECT_EQ(t.ResponseType, c.after) << c.before << " " << c.call << " " << c.text;
  }
  // Indexed by response type. Band-pass still reports IMP as its stimulus, so the stimulus keyword
  // alone does not tell types 0 and 1 apart.
  const char* resp[] = {"BPAS", "LPAS", "LPAS"};
  const char* stim[] = {"IMP", "IMP", "STEP"};
  for (int r = 0; r < 3; ++r) {
    t.SetResponseType(r);
    EXPECT_EQ(t.GetResponseTypeMnemonic(), resp[r]);
    EXPECT_EQ(t.GetLowPassStimulusMnemonic(), stim[r]);
  }
}

// An entry beyond a limit is clamped so that 1 ns stays free for the other end, which is then
// pushed along. A start of 5 us becomes 0.999 us and drives the stop to 1 us; a stop of -5 us does
// the mirror image.
TEST_F(TimeDomainSettings, TransformStartAndStopKeepTheirGapInsideTheLimits) {
  TMeasurement& t = Trace();
  ASSERT_DOUBLE_EQ(t.GetMaxTime(), 1e-6);
  ASSERT_DOUBLE_EQ(t.GetMinTime(), -1e-6);
  t.SetTransformStart(5e-6);
  EXPECT_DOUBLE_EQ(t.TransformStart, 1e-6 - 1e-9);
  EXPECT_DOUBLE_EQ(t.TransformStop, 1e-6);
  t.SetTransformStop(-5e-6);
  EXPECT_DOUBLE_EQ(t.TransformStop, -1e-6 + 1e-9);
  EXPECT_DOUBLE_EQ(t.TransformStart, -1e-6);
  // Inside the limits each moves alone.
  t.SetTransformStop(2e-8);
  t.SetTransformStart(-3e-8);
  EXPECT_DOUBLE_EQ(t.TransformStart, -3e-8);
  EXPECT_DOUBLE_EQ(t.TransformStop, 2e-8);
  // (-30 ns + 20 ns) / 2 = -5 ns, and 20 ns - (-30 ns) = 50 ns: centre and span are worked out
  // from the two ends.
  EXPECT_DOUBLE_EQ(t.GetTransformCenter(), -0.5e-8);
  EXPECT_DOUBLE_EQ(t.GetTransformSpan(), 5e-8);
}

// The centre is held to the limits and the span then shrinks to fit around it, but not below 1 ns
// for the transform. That minimum wins over the limit, which is why a stop may lie slightly
// outside. A gate has no such minimum.
TEST_F(TimeDomainSettings, CentreAndSpanEntries) {
  TMeasurement& t = Trace();
  t.SetTransformCenter(1e-6);  // at the upper limit: the minimum span
  EXPECT_TRUE(t.TimeCenterPriority);
  EXPECT_NEAR(t.GetTransformSpan(), 1e-9, 1e-20);
  EXPECT_NEAR(t.TransformStop, 1e-6 + 0.5e-9, 1e-20);  // half a nanosecond beyond the limit
  t.SetTransformCenter(0.0);
  t.SetTransformSpan(4e-8);
  EXPECT_NEAR(t.TransformStart, -2e-8, 1e-20);
  EXPECT_NEAR(t.TransformStop, 2e-8, 1e-20);
  // Zero is raised to the 1 ns minimum, half of it on either side of the centre at 0.
  t.SetTransformSpan(0.0);
  EXPECT_NEAR(t.TransformStart, -0.5e-9, 1e-20);
  EXPECT_NEAR(t.TransformStop, 0.5e-9, 1e-20);
  t.SetTransformSpan(1.0);  // at most the whole range, the centre moved in
  EXPECT_NEAR(t.TransformStart, -1e-6, 1e-18);
  EXPECT_NEAR(t.TransformStop, 1e-6, 1e-18);
  // From 0.9 us only 0.1 us is left up to the limit, so the span becomes 0.2 us, down from 2 us.
  t.SetTransformCenter(0.9e-6);  // the span shrinks to fit
  EXPECT_NEAR(t.TransformStart, 0.8e-6, 1e-18);
  EXPECT_NEAR(t.TransformStop, 1e-6, 1e-18);

  t.SetGatingCenter(1e-6);  // a gate may have zero span
  EXPECT_TRUE(t.GatingCenterPriority);
  EXPECT_DOUBLE_EQ(t.GatingStart, 1e-6);
  EXPECT_DOUBLE_EQ(t.GatingStop, 1e-6);
  t.SetGatingStart(-1e-8);
  EXPECT_FALSE(t.GatingCenterPriority);
  EXPECT_DOUBLE_EQ(t.GatingStop, 1e-6);
  // The start was at -10 ns, above the new stop, so both ends meet at -20 ns.
  t.SetGatingStop(-2e-8);  // pushes the start down with it
  EXPECT_DOUBLE_EQ(t.GatingStart, -2e-8);
  EXPECT_DOUBLE_EQ(t.GatingStop, -2e-8);
  // The span opens around the centre left by the collapsed gate: -20 ns plus and minus 30 ns.
  t.SetGatingSpan(6e-8);
  EXPECT_NEAR(t.GatingStart, -5e-8, 1e-20);
  EXPECT_NEAR(t.GatingStop, 1e-8, 1e-20);
  t.SetGatingSpan(0.0);
  EXPECT_NEAR(t.GetGatingSpan(), 0.0, 1e-20);
  EXPECT_NEAR(t.GetGatingCenter(), -2e-8, 1e-20);
}

// The priority records which kind of entry came last, so a start or stop entry must clear it
// before the setter returns early on an equal value. Even rounds enter the start, odd rounds the
// stop.
TEST_F(TimeDomainSettings, StartOrStopEntryClearsTheCentrePriorityEvenWhenUnchanged) {
  TMeasurement& t = Trace();
  for (int which = 0; which < 4; ++which) {
    t.SetTransformCenter(1e-9 * which);
    ASSERT_TRUE(t.TimeCenterPriority);
    View.Log.clear();
    if (which % 2)
      t.SetTransformStop(t.TransformStop);
    else
      t.SetTransformStart(t.TransformStart);
    EXPECT_FALSE(t.TimeCenterPriority);
    EXPECT_EQ(Changes(), 0);  // unchanged value: no event

    t.SetGatingCenter(1e-9 * which + 1e-9);
    ASSERT_TRUE(t.GatingCenterPriority);
    if (which % 2)
      t.SetGatingStop(t.GatingStop);
    else
      t.SetGatingStart(t.GatingStart);
    EXPECT_FALSE(t.GatingCenterPriority);
  }
  View.Log.clear();
  // The loop left the priority off, so the first call is a real switch and the second finds
  // nothing to do. The switch repaints without reporting a change of the trace.
  t.SetTimeCenterPriority(true);
  t.SetTimeCenterPriority(true);
  EXPECT_EQ(Repaints(), 1);
  EXPECT_EQ(Changes(), 0);
}

// A change is reported once for every new value, but a repaint follows only where the setter
// reruns the whole chain. Gate times do so only while gating is on. The rows share one trace, so
// each must enter a value that differs from the one in force.
TEST_F(TimeDomainSettings, SettersRerunTheirPartOfTheChain) {
  TMeasurement& t = Trace();
  struct {
    const char* name;
    void (*set)(TMeasurement&);
    int repaints;
  } cases[] = {
      {"response type", [](TMeasurement& m) { m.SetResponseType(1); }, 0},
      {"gating type", [](TMeasurement& m) { m.SetGatingType(1); }, 0},
      {"gating shape", [](TMeasurement& m) { m.SetGatingShape(3); }, 0},
      {"conversion", [](TMeasurement& m) { m.SetConversionType(2); }, 1},
      {"beta", [](TMeasurement& m) { m.SetBeta(3.0); }, 1},
      {"transform start", [](TMeasurement& m) { m.SetTransformStart(-4e-8); }, 1},
      {"transform span", [](TMeasurement& m) { m.SetTransformSpan(3e-8); }, 1},
      {"gate start, gating off", [](TMeasurement& m) { m.SetGatingStart(-4e-8); }, 0},
      {"gate span, gating off", [](TMeasurement& m) { m.SetGatingSpan(3e-8); }, 0},
  };
  for (const auto& c : cases) {
    View.Log.clear();
    c.set(t);
    EXPECT_EQ(Changes(), 1) << c.name;
    EXPECT_EQ(Repaints(), c.repaints) << c.name;
    View.Log.clear();
    c.set(t);  // the same value again: nothing
    EXPECT_TRUE(View.Log.empty()) << c.name;
  }
  // Written to the field directly, so that gating is on without the work and events of its setter.
  // The same kind of gate entry that did not repaint above must now repaint.
  t.EnableGating = true;
  View.Log.clear();
  t.SetGatingStop(5e-8);
  EXPECT_EQ(Changes(), 1);
  EXPECT_EQ(Repaints(), 1);
}

// Both centre priorities are on beforehand, because a NaN start or stop must leave them on,
// whereas an unchanged number clears them. The NaN check therefore has to come before the priority
// is touched.
TEST_F(TimeDomainSettings, NaNChangesNothing) {
  TMeasurement& t = Trace();
  t.SetTransformCenter(2e-8);
  t.SetGatingCenter(-1e-8);
  // The flags are turned into numbers so that one comparison covers everything. A NaN that got
  // stored would fail it too, since NaN equals nothing, itself included.
  auto fields = [&] {
    return std::vector<double>{t.TransformStart, t.TransformStop, t.GatingStart, t.GatingStop, t.Beta,
                               double(t.TimeCenterPriority), double(t.GatingCenterPriority)};
  };
  const std::vector<double> before = fields();
  View.Log.clear();
  using Set = void (TMeasurement::*)(double);
  for (Set set : {&TMeasurement::SetBeta, &TMeasurement::SetImpulseWidth, &TMeasurement::SetTransformStart,
                  &TMeasurement::SetTransformStop, &TMeasurement::SetTransformCenter, &TMeasurement::SetTransformSpan,
                  &TMeasurement::SetGatingStart, &TMeasurement::SetGatingStop, &TMeasurement::SetGatingCenter,
                  &TMeasurement::SetGatingSpan, &TMeasurement::SetTransformStartInUnits,
                  &TMeasurement::SetGatingSpanInUnits}) {
    (t.*set)(kNoData);
  }
  EXPECT_EQ(fields(), before);
  EXPECT_TRUE(View.Log.empty());
}

// The width is interpolated linearly in Beta and scales inversely with the span. At 6.5 it is the
// mean of two table entries, about 2.0193 ns; at 12.25 it lies a quarter of the way between two.
// Type 1 gives half the width of type 0, while type 2 has values of its own.
TEST_F(TimeDomainSettings, ImpulseWidthFromTheTablesBothWays) {
  MakeChannel(201, 100.0, 1099.7);  // span 999.7 MHz
  TMeasurement& u = Trace();
  struct {
    int type;
    double beta, width;
  } cases[] = {{0, 6.0, 1.951707512e-9},
               {1, 6.0, 1.951707512e-9 / 2},
               {2, 6.0, 9.86295889e-10},
               {0, 0.0, 1.203813144e-09},
               {0, 13.0, 2.771617485e-09},
               {0, 6.5, (1.951707512e-9 + 2.086808042e-09) / 2},
               {2, 12.25, 1.404421326e-09 + 0.25 * (1.466439932e-09 - 1.404421326e-09)}};
  for (const auto& c : cases) {
    u.SetResponseType(c.type);
    u.SetBeta(c.beta);
    EXPECT_NEAR(u.GetImpulseWidth(), c.width, 1e-21) << c.type << " " << c.beta;
    // Moves Beta away first, so that the width entry has to find it again by the inverse
    // interpolation.
    u.SetBeta(3.0);
    u.SetImpulseWidth(c.width);
    EXPECT_NEAR(u.Beta, c.beta, 1e-12) << c.type << " " << c.beta;
  }
  // Half the span, twice the width.
  MakeChannel(201, 100.0, 599.85);
  Trace().SetBeta(6.0);
  EXPECT_NEAR(Trace().GetImpulseWidth(), 2 * 1.951707512e-9, 1e-20);
  // Beyond the table ends the width is extrapolated, and the Beta clamped.
  Trace().SetImpulseWidth(1e-12);
  EXPECT_EQ(Trace().Beta, 0.0);
  Trace().SetImpulseWidth(1e-6);
  EXPECT_EQ(Trace().Beta, 13.0);
  // With no span the inverse proportion would divide by zero; the width reads 0 instead.
  MakeChannel(201, 500.0, 500.0);
  EXPECT_EQ(Trace().GetImpulseWidth(), 0.0);
}

TEST_F(TimeDomainSettings, DisplayUnitsUseTheVelocityFactor) {
  TMeasurement& t = Trace();
  View.Velocity = 0.659;
  t.SetTransformStop(5e-8);
  t.SetTransformStart(10e-9);
  t.MetricSystem = 0;
  EXPECT_DOUBLE_EQ(t.GetTransformStartInUnits(), 10.0);
  t.MetricSystem = 1;
  EXPECT_NEAR(t.GetTransformStartInUnits(), 0.987816, 5e-7);
  // The time is two-way, hence the factor 0.5: 10 ns * 0.5 * 299792458 m/s * 0.659 = 0.987816 m of
  // one-way distance.
  EXPECT_DOUBLE_EQ(t.GetTransformStartInUnits(), 10e-9 * 0.5 * 299792458.0 * 0.659);
  t.MetricSystem = 2;
  EXPECT_NEAR(t.GetTransformStartInUnits(), 3.24087, 5e-6);
  t.MetricSystem = 1;
  t.SetTransformStartInUnits(0.987816);
  EXPECT_NEAR(t.TransformStart, 10e-9, 1e-15);

  // All sixteen, in each unit: set in units, read the seconds and the units.
  using Set = void (TMeasurement::*)(double);
  using Get = double (TMeasurement::*)() const;
  struct {
    const char* name;
    Set set;
    Get get;
    double seconds;
    // Reads the value in seconds without going through the units, so that matching errors in a
    // setter and its getter cannot cancel out.
    double (*plain)(const TMeasurement&);
  } family[] = {
      {"gate start", &TMeasurement::SetGatingStartInUnits, &TMeasurement::GetGatingStartInUnits, -3e-8,
       [](const TMeasurement& m) { return m.GatingStart; }},
      {"gate stop", &TMeasurement::SetGatingStopInUnits, &TMeasurement::GetGatingStopInUnits, 4e-8,
       [](const TMeasurement& m) { return m.GatingStop; }},
      {"gate centre", &TMeasurement::SetGatingCenterInUnits, &TMeasurement::GetGatingCenterInUnits, 1e-8,
       [](const TMeasurement& m) { return m.GetGatingCenter(); }},
      {"gate span", &TMeasurement::SetGatingSpanInUnits, &TMeasurement::GetGatingSpanInUnits, 2e-8,
       [](const TMeasurement& m) { return m.GetGatingSpan(); }},
      {"transform start", &TMeasurement::SetTransformStartInUnits, &TMeasurement::GetTransformStartInUnits, -6e-8,
       [](const TMeasurement& m) { return m.TransformStart; }},
      {"transform stop", &TMeasurement::SetTransformStopInUnits, &TMeasurement::GetTransformStopInUnits, 7e-8,
       [](const TMeasurement& m) { return m.TransformStop; }},
      {"transform centre", &TMeasurement::SetTransformCenterInUnits, &TMeasurement::GetTransformCenterInUnits, 2e-8,
       [](const TMeasurement& m) { return m.GetTransformCenter(); }},
      {"transform span", &TMeasurement::SetTransformSpanInUnits, &TMeasurement::GetTransformSpanInUnits, 3e-8,
       [](const TMeasurement& m) { return m.GetTransformSpan(); }},
  };
  // Display units per second for nanoseconds, metres and feet, indexed by MetricSystem.
  const double perSecond[3] = {1e9, 0.5 * 299792458.0 * 0.659, 0.5 * 299792458.0 * 0.659 / 0.3048};
  for (int unit = 0; unit < 3; ++unit) {
    t.MetricSystem = unit;
    // The rows act on one another's results. Their times stay well inside 1 us and keep start
    // below stop, so no clamp disturbs the conversion: a gate of -30 .. 40 ns, for example, is
    // then moved to centre 10 ns and cut to a 20 ns span, 0 .. 20 ns.
    for (const auto& f : family) {
      (t.*f.set)(f.seconds * perSecond[unit]);
      EXPECT_NEAR(f.plain(t), f.seconds, 1e-19) << f.name << " unit " << unit;
      EXPECT_NEAR((t.*f.get)(), f.seconds * perSecond[unit], 1e-9 * std::fabs(f.seconds * perSecond[unit]))
          << f.name << " unit " << unit;
    }
  }
}

// The gate needs what the transform needs, and where the channel or the
// trace lacks it the gate is refused by the transform's rule, naming the
// gate: it stays off, and the sweep (a segment table, a zero span) stays
// the user's. Off again, the gate leaves the sweep as it is.
TEST_F(TimeDomainSettings, GatingIsRefusedWhereTheTransformIs) {
  struct Case {
    const char* Name;
    std::function<void(TMeasurement&)> Make;
    // The end of the refusal text, shared by the gate and the transform, whose messages differ
    // only in their beginning.
    const char* Lacks;
  };
  const std::vector<Case> cases = {
      {"segment sweep",
       [&](TMeasurement&) {
         Range->Segments.Clear();
         Range->Segments.Add({100.0, 500.0, 5, 1000, 0, 0});
         Range->Segments.Add({1200.0, 1300.0, 11, 1000, 0, 0});
         Range->Segments.Add({2500.0, 3000.0, 3, 1000, 0, 0});
         Range->SetSweepMode(4);
       },
       "a linear frequency sweep"},
      {"logarithmic sweep", [&](TMeasurement&) { Range->SetSweepMode(1); }, "a linear frequency sweep"},
      {"zero span", [&](TMeasurement&) { Range->SetSpan(0.0); }, "a span"},
      {"receiver trace", [](TMeasurement& t) { t.SetMeasMode(1); }, "a trace that measures an S-parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeChannel(201, 1.0, 201.0);
    TMeasurement& t = Trace();
    c.Make(t);
    t.UpdateRange();
    // Taken after the case has changed the channel, so the checks below compare with the user's
    // sweep and not with the linear one it replaced.
    const int32_t mode = Range->SweepMode;
    const int32_t points = Range->Count();
    const double start = Range->MinFrequency, stop = Range->MaxFrequency;
    View.Log.clear();
    // The setter returns the reason for a refusal, and an empty string when it has switched.
    // GatingRefusal gives the same text without trying to switch.
    const std::string gate = t.SetEnableGating(true);
    EXPECT_EQ(gate, std::string("the time gate needs ") + c.Lacks);
    EXPECT_EQ(t.SetEnableTransform(true), std::string("the time-domain transform needs ") + c.Lacks);
    EXPECT_EQ(t.GatingRefusal(), gate);
    EXPECT_FALSE(t.EnableGating);
    EXPECT_FALSE(t.EnableTransform);
    EXPECT_EQ(Range->SweepMode, mode);
    EXPECT_EQ(Range->Count(), points);
    EXPECT_EQ(Range->MinFrequency, start);
    EXPECT_EQ(Range->MaxFrequency, stop);
    EXPECT_EQ(Changes(), 0);
  }
  // A linear sweep with a span takes the gate; off again, the sweep stays.
  MakeChannel(201, 100.0, 200.0);
  TMeasurement& t = Trace();
  EXPECT_EQ(t.GatingRefusal(), "");
  EXPECT_EQ(t.SetEnableGating(true), "");
  EXPECT_TRUE(t.EnableGating);
  EXPECT_EQ(Changes(), 1);
  // Moves the start while the gate is on: a gate that put back an earlier sweep on going off would
  // return it to 100 MHz.
  Range->SetStartFrequency(150.0);
  EXPECT_EQ(t.SetEnableGating(false), "");
  EXPECT_FALSE(t.EnableGating);
  EXPECT_EQ(Range->SweepMode, 0);
  EXPECT_DOUBLE_EQ(Range->MinFrequency, 150.0);
  // The count runs on from the check above: one change for switching on, one for switching off,
  // and none from moving the start frequency.
  EXPECT_EQ(Changes(), 2);
}

// A held trace (no sweep comes) shows its ungated values again as soon as
// the gate or the transform goes off.
TEST_F(TimeDomainSettings, SwitchingTheTimeDomainOffShowsTheAcquiredDataAtOnce) {
  FillPair(0, 0);
  TMeasurement& t = Trace();
  t.UpdateRange();
  std::vector<TComplex> ungated;
  for (int32_t i = 0; i < 201; ++i) ungated.push_back(t.GetFormattedPoint(i));
  const std::function<void(bool)> switches[] = {[&](bool on) { t.SetEnableGating(on); },
                                                [&](bool on) { t.SetEnableTransform(on); }};
  for (const auto& onOff : switches) {
    onOff(true);
    int32_t changed = 0;
    // Counts the points that differ while the switch is on. Without this check a switch that did
    // nothing, or was refused, would pass the comparison after switching off.
    for (int32_t i = 0; i < 201; ++i) changed += t.GetFormattedPoint(i).re != ungated[i].re;
    EXPECT_GT(changed, 100) << "the time domain changes what the trace shows";
    onOff(false);
    for (int32_t i = 0; i < 201; ++i) {
      // Exact equality is meant: the values must be formatted afresh from the acquired data, as an
      // inverse calculation would leave rounding errors.
      EXPECT_EQ(t.GetFormattedPoint(i).re, ungated[i].re) << i;
      // One differing point is enough; stopping here avoids up to 201 reports of the same failure.
      if (t.GetFormattedPoint(i).re != ungated[i].re) break;
    }
  }
}

// On a harmonic grid every frequency is a multiple of the first, f(i) = (i + 1) * stop / N. The
// stop is kept and the start becomes 3000 / 201 = 14.925 MHz, so point 200 falls on 3000 MHz
// again.
TEST_F(TimeDomainSettings, LowPassFrequencyMakesTheHarmonicGrid) {
  MakeChannel(201, 1.0, 3000.0);
  Trace().SetLowPassFrequency();
  EXPECT_DOUBLE_EQ(Range->MaxFrequency, 3000.0);
  EXPECT_DOUBLE_EQ(Range->MinFrequency, 3000.0 / 201);
  ASSERT_EQ(Range->Count(), 201);
  for (int i = 0; i < 201; i += 50) EXPECT_NEAR(Range->Points[i].Frequency, (i + 1) * 3000.0 / 201, 1e-9) << i;

  // Keeping the stop would put the start at 150 / 201 = 0.746 MHz, below the model's 1 MHz. The
  // start is therefore held at 1 MHz and the stop raised to 201 * 1 MHz.
  MakeChannel(201, 100.0, 150.0);  // 201 * 100 > 150
  // Starts from the logarithmic mode to show that the call also brings back the linear sweep,
  // whose equal steps the grid needs.
  Range->SweepMode = 1;
  Trace().SetLowPassFrequency();
  EXPECT_DOUBLE_EQ(Range->MinFrequency, 1.0);
  EXPECT_DOUBLE_EQ(Range->MaxFrequency, 201.0);
  EXPECT_EQ(Range->SweepMode, 0);
  EXPECT_EQ(Range->Count(), 201);
}

}  // namespace
