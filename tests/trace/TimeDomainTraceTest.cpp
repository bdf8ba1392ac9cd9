// The time domain of a trace: limits, gating and transform of the channel's
// data through the chain, the chirp-z step in the trace's scratch arrays,
// cable loss, and what a zero span gives.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "timedomain/MemoryTrace.h"
#include "timedomain/TimeDomainTransform.h"
#include "trace/MarkersUnit.h"
#include "trace/MemoryList.h"
#include "trace/TraceTestSupport.h"

using trace_test::TraceTest;

namespace {

constexpr double kPi = std::numbers::pi;

class TimeDomainTrace : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    Device.Model = 5;  // 1 .. 6000 MHz
  }
  // S11 of every point: gamma delayed by tau (two-way), plus an optional
  // second reflection.
  void FillReflection(TComplex gamma, double tau, TComplex gamma2 = {}, double tau2 = 0.0) {
    for (int32_t k = 0; k < Range->Count(); ++k) {
      const double f = Range->Points[static_cast<size_t>(k)].Frequency * 1e6;
      TComplex v = gamma * TComplex(std::cos(-2 * kPi * f * tau), std::sin(-2 * kPi * f * tau));
      v += gamma2 * TComplex(std::cos(-2 * kPi * f * tau2), std::sin(-2 * kPi * f * tau2));
      Range->SetCorrectedData(0, 0, k, v);
    }
  }
  std::vector<double> Frequencies() const {
    std::vector<double> f;
    for (int32_t k = 0; k < Range->Count(); ++k) f.push_back(Range->Points[static_cast<size_t>(k)].Frequency);
    return f;
  }
  TTimeDomainSettings SettingsOf(const TMeasurement& t) const {
    TTimeDomainSettings s;
    s.TransformStart = t.TransformStart;
    s.TransformStop = t.TransformStop;
    s.ResponseType = t.ResponseType;
    s.Beta = t.Beta;
    s.GatingStart = t.GatingStart;
    s.GatingStop = t.GatingStop;
    s.GatingType = t.GatingType;
    s.GatingShape = t.GatingShape;
    return s;
  }
};

TEST_F(TimeDomainTrace, LimitsFollowTheFrequencyStep) {
  MakeChannel(201, 1.0, 201.0);
  EXPECT_DOUBLE_EQ(Trace().GetMaxTime(), 1e-6);
  EXPECT_DOUBLE_EQ(Trace().GetMinTime(), -1e-6);
  MakeChannel(201, 300.0, 300.0);
  EXPECT_EQ(Trace().GetMaxTime(), 1e5);
  EXPECT_EQ(Trace().GetMinTime(), -1e5);
}

// The chain's transform, gating and both together give what the shared
// time-domain functions give for the same settings and data.
TEST_F(TimeDomainTrace, ChainUsesTheSharedTransformAndGating) {
  MakeChannel(201, 300.0, 1300.0);
  FillReflection({0.5, 0.0}, 10e-9, {-0.2, 0.1}, 60e-9);
  TMeasurement& t = Trace();
  t.Recalculate();
  const std::vector<TComplex> acquired = t.AcquiredData;
  const std::vector<double> f = Frequencies();
  const TFrequencyGrid grid{300.0, 1300.0, f.data(), 201};
  TTimeDomainStore store;
  const TTimeDomainWork work = store.Work();

  t.SetGatingStart(5e-9);
  t.SetGatingStop(15e-9);
  struct {
    bool gating, transform;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    t.EnableGating = c.gating;
    t.EnableTransform = c.transform;
    t.Recalculate();
    std::vector<TComplex> want(201);
    if (c.gating) ApplyGating(SettingsOf(t), grid, acquired.data(), want.data(), work);
    if (c.transform) ApplyTransform(SettingsOf(t), grid, c.gating ? want : acquired, want, work);
    SCOPED_TRACE(std::string(c.gating ? "gating " : "") + (c.transform ? "transform" : ""));
    for (int k = 0; k < 201; ++k) {
      ASSERT_NEAR(t.ProcessedData[k].re, want[k].re, 1e-15) << k;
      ASSERT_NEAR(t.ProcessedData[k].im, want[k].im, 1e-15) << k;
    }
  }
}

// A reflection 20 ns away peaks at 20 ns of the transform window; gating it
// out leaves the other one.
TEST_F(TimeDomainTrace, DelayedReflectionPeaksAtItsDelay) {
  MakeChannel(201, 300.0, 1300.0);
  FillReflection({0.0, 0.4}, 20e-9, {0.1, 0.0}, 50e-9);
  TMeasurement& t = Trace();
  t.EnableTransform = true;
  t.SetTransformStart(0.0);
  t.SetTransformStop(40e-9);  // 0.2 ns steps: point 100 is 20 ns
  int peak = 0;
  for (int k = 0; k < 201; ++k)
    if (CAbs(t.ProcessedData[k]) > CAbs(t.ProcessedData[peak])) peak = k;
  EXPECT_EQ(peak, 100);
  EXPECT_NEAR(CAbs(t.ProcessedData[peak]), 0.4, 1e-3);

  t.EnableGating = true;
  t.SetGatingType(1);
  t.SetGatingStart(15e-9);
  t.SetGatingStop(25e-9);
  EXPECT_LT(CAbs(t.ProcessedData[100]), 0.01);
}

// A delay line reads its impulse at its delay: the marker's maximum
// search, the point index, the remote stimulus and a memory of the trace
// all stand where the transform put the impulse, on odd and even grids,
// windows that do and do not hold 0, in ns and in metres, band-pass and
// low-pass. Each delay lies on a point of its window, so the peak's
// stimulus is the delay itself.
TEST_F(TimeDomainTrace, DelayLineReadsItsPeakAtItsDelay) {
  struct Case {
    int32_t Points;
    double StartMHz, StopMHz;
    double From, To, Tau;  // seconds
    int ResponseType;
    int MetricSystem;
  } const cases[] = {
      {21, 100.0, 1100.0, -10e-9, 10e-9, 0.0, 0, 0},  // a constant reflection: point 10
      {21, 100.0, 1100.0, -10e-9, 10e-9, 3e-9, 0, 0},
      {21, 100.0, 1100.0, 0.0, 2.6e-9, 1.3e-9, 0, 0},
      {20, 100.0, 1050.0, -0.5e-9, 3.3e-9, 1.3e-9, 0, 0},  // 0.2 ns steps: point 9
      {201, 300.0, 1300.0, -10e-9, 10e-9, 1.3e-9, 0, 0},   // point 113
      {200, 300.0, 1300.0, 0.0, 3.98e-9, 1.3e-9, 0, 1},    // point 65, in metres
      {200, 300.0, 1300.0, 0.0, 3.98e-9, 1.3e-9, 0, 2},    // and in feet
      {100, 10.0, 1000.0, 0.0, 4.95e-9, 1.3e-9, 1, 0},     // low-pass impulse, point 26
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Points << " points, " << c.From << " .. " << c.To << " s, tau " << c.Tau
                                      << ", type " << c.ResponseType << ", unit " << c.MetricSystem);
    MakeChannel(c.Points, c.StartMHz, c.StopMHz);
    FillReflection({0.5, 0.0}, c.Tau);
    TMeasurement& t = Trace();
    t.SetMetricSystem(c.MetricSystem);
    ASSERT_EQ(t.SetEnableTransform(true), "");
    t.SetResponseType(c.ResponseType);
    t.SetTransformStart(c.From);
    t.SetTransformStop(c.To);
    ASSERT_EQ(t.TransformStart, c.From);
    ASSERT_EQ(t.TransformStop, c.To);
    t.Recalculate();
    const double step = t.TimeInUnits((c.To - c.From) / (c.Points - 1));
    const double tau = t.TimeInUnits(c.Tau);
    const double near = 1e-6 * step;
    ASSERT_TRUE(t.MarkerList->AddMarker());
    TMarker& m = *t.MarkerList->FindMarker(0);
    ASSERT_TRUE(m.SetSearchAndExecute(0));  // the maximum
    EXPECT_NEAR(m.Argument, tau, near);
    // Remotely in seconds, or in the metres or feet shown.
    if (c.MetricSystem == 0) {
      EXPECT_NEAR(m.GetRemoteStimulus(), c.Tau, near * 1e-9);
    } else {
      EXPECT_NEAR(m.GetRemoteStimulus(), tau, near);
    }
    EXPECT_NEAR(m.Value, 20.0 * std::log10(0.5), 0.01);  // the reflection's level
    // A memory of the trace stands on the same axis.
    TMemoryTrace* memory = TFObject::Create<TMemoryTrace>(t.MemoryList, &t);
    for (int32_t k = 0; k < c.Points; ++k) ASSERT_NEAR(memory->GetStimulus(k), t.GetStimulus(k), 1e-9 * step) << k;
    int32_t peak = 0;
    for (int32_t k = 0; k < c.Points; ++k)
      if (CAbs(memory->ProcessedData[static_cast<size_t>(k)]) > CAbs(memory->ProcessedData[static_cast<size_t>(peak)]))
        peak = k;
    EXPECT_NEAR(memory->GetStimulus(peak), tau, near);
  }
}

// A group delay is the delay of the frequency data at its frequencies
// whatever the transform: a quadratic-phase device whose delay grows in
// proportion to the frequency (19.8 ns at 347.5 MHz) reads the same curve,
// marker value, search, memory and data with the transform on as off, where
// it is switched on before or after the format is chosen, with the
// conversion and the cable loss correction on too; the gate, which shapes
// frequency data, still applies.
TEST_F(TimeDomainTrace, GroupDelayReadsTheFrequencyDataWhateverTheTransform) {
  MakeChannel(201, 300.0, 800.0);  // 2.5 MHz steps: 347.5 MHz is point 19
  const double slope = 19.8e-9 / 347.5e6;  // s of delay per Hz
  for (int32_t k = 0; k < Range->Count(); ++k) {
    const double f = Range->Points[static_cast<size_t>(k)].Frequency * 1e6;
    const double phase = -kPi * slope * f * f;  // its delay is slope * f
    Range->SetCorrectedData(0, 0, k, TComplex(0.8 * std::cos(phase), 0.8 * std::sin(phase)));
  }
  TMeasurement& t = Trace();
  View.LossPerMetre = 0.3;
  View.LossFrequency = 1000.0;
  View.Velocity = 0.7;
  ASSERT_TRUE(t.MarkerList->AddMarker());
  TMarker& m = *t.MarkerList->FindMarker(0);
  ASSERT_TRUE(t.MemoryList->AddMemory());
  const TMemoryTrace& memory = *t.MemoryList->GetActive();
  struct {
    const char* Name;
    bool FormatFirst, Conversion, CableLoss, Gate, Reverse;
  } const cases[] = {
      {"format, then transform", true, false, false, false, false},
      {"transform in log magnitude, then format", false, false, false, false, false},
      {"with the impedance conversion and the cable loss", true, true, true, false, false},
      {"the same on a reversed sweep", true, true, true, false, true},
      {"with the gate", true, false, false, true, false},
  };
  TComplexBuffer plain;  // the delays without conversion and gate
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Range->SweepReverse = c.Reverse;
    t.SetEnableTransform(false);
    t.SetTraceFormat(TMeasurement::FormatLogMag);
    t.SetConversionOn(c.Conversion);
    View.CableLossOn = c.CableLoss;
    ASSERT_EQ(t.SetEnableGating(c.Gate), "");
    if (c.Gate) {
      t.SetGatingStart(0.0);
      t.SetGatingStop(30e-9);
    }
    t.SetTraceFormat(TMeasurement::FormatGroupDelay);
    m.SetStimulus(347.5);
    const TComplexBuffer off = t.DisplayData;
    if (plain.empty()) plain = off;
    const double atMarker = m.Value;
    const TComplex data = t.GetDataPoint(19);
    EXPECT_EQ(m.ApplyToSetting(TMarkerSetting::Delay), "");
    const double delay = t.ElectricalDelay;
    t.SetElectricalDelay(0.0);
    ASSERT_TRUE(m.SetSearchAndExecute(0));  // the largest delay
    const double largest = m.Argument;
    m.SetStimulus(347.5);
    if (!c.Gate && !c.Conversion) {
      EXPECT_NEAR(largest, 798.75, 1e-9);  // the last pair's middle
      EXPECT_NEAR(atMarker, 19.8, 1e-6);  // ns, the device's own delay
      EXPECT_NEAR(off[19].re, slope * 346.25e6 * 1e9, 1e-6);  // at the middle of points 18 and 19
    }
    if (c.FormatFirst) {
      ASSERT_EQ(t.SetEnableTransform(true), "");
    } else {
      t.SetTraceFormat(TMeasurement::FormatLogMag);
      ASSERT_EQ(t.SetEnableTransform(true), "");
      t.SetTraceFormat(TMeasurement::FormatGroupDelay);
    }
    t.Recalculate();
    m.SetStimulus(347.5);
    ASSERT_EQ(t.DisplayData.size(), off.size());
    for (size_t k = 0; k < off.size(); ++k) ASSERT_NEAR(t.DisplayData[k].re, off[k].re, 1e-9) << k;
    EXPECT_NEAR(m.Value, atMarker, 1e-9);
    EXPECT_EQ(t.GetDataPoint(19), data) << "the data a client reads are the frequency data";
    ASSERT_TRUE(m.SetSearchAndExecute(0));
    EXPECT_EQ(m.Argument, largest);
    // The memory (taken without the gate) reads the delays as the trace does.
    if (!c.Gate) {
      for (size_t k = 0; k < off.size(); ++k)
        ASSERT_NEAR(memory.GetValue(static_cast<int32_t>(k)), off[k].re, 1e-9) << k;
    }
    // The marker's delay takes the electrical delay from the same data.
    m.SetStimulus(347.5);
    EXPECT_EQ(m.ApplyToSetting(TMarkerSetting::Delay), "");
    EXPECT_EQ(t.ElectricalDelay, delay);
    t.SetElectricalDelay(0.0);
  }
  // Values a client writes there are the gated frequency data the delays
  // are read from; they stand for no time-domain values once the format
  // takes the transform again.
  const TComplexBuffer written(plain.size(), TComplex(0.5, 0.0));
  t.SetData(written);
  EXPECT_EQ(t.GetDataPoint(7), written[7]);
  t.SetTraceFormat(TMeasurement::FormatLogMag);
  EXPECT_NE(t.ProcessedData, written);
  t.SetTraceFormat(TMeasurement::FormatGroupDelay);
  // The gate switched off with the transform on: the delays without it.
  ASSERT_EQ(t.SetEnableGating(false), "");
  for (size_t k = 0; k < plain.size(); ++k) ASSERT_NEAR(t.DisplayData[k].re, plain[k].re, 1e-9) << k;
}

TEST_F(TimeDomainTrace, LowPassOfOpenAndShortShowOppositeSigns) {
  MakeChannel(200, 10.0, 2000.0);  // f_i = (i + 1) * 10 MHz
  TMeasurement& t = Trace();
  t.EnableTransform = true;
  t.SetResponseType(1);
  t.SetTransformStop(9.95e-9);
  t.SetTransformStart(0.0);  // 0.05 ns steps: point 80 is 4 ns
  FillReflection({1.0, 0.0}, 4e-9);
  t.Recalculate();
  const double open = t.ProcessedData[80].re;
  FillReflection({-1.0, 0.0}, 4e-9);
  t.Recalculate();
  EXPECT_GT(open, 0.9);
  EXPECT_NEAR(t.ProcessedData[80].re, -open, 1e-12);
}

TEST_F(TimeDomainTrace, RecalculateTimeDomainRunsOnlyWithTransformOrGating) {
  MakeChannel(101, 100.0, 1100.0);
  FillReflection({0.3, 0.0}, 5e-9);
  TMeasurement& t = Trace();
  t.Recalculate();
  const std::vector<TComplex> formatted = t.FormattedData;
  t.ProcessedData.assign(101, TComplex(9.0, 9.0));
  t.RecalculateTimeDomain();  // both off: nothing
  EXPECT_EQ(t.ProcessedData[5], TComplex(9.0, 9.0));
  EXPECT_EQ(t.FormattedData, formatted);
  View.Log.clear();
  t.EnableTransform = true;
  t.RecalculateTimeDomain();
  EXPECT_NE(t.ProcessedData[5], TComplex(9.0, 9.0));
  EXPECT_NE(t.FormattedData, formatted);
  EXPECT_TRUE(View.Log.empty());  // no repaint, no event
}

TEST_F(TimeDomainTrace, CableLossCorrectsTheTimePoints) {
  MakeChannel(101, 500.0, 1500.0);
  FillReflection({0.5, 0.0}, 10e-9);
  TMeasurement& t = Trace();
  View.LossPerMetre = 0.157;
  View.LossFrequency = 1000.0;
  View.Velocity = 0.7;
  View.CableLossOn = true;
  t.EnableTransform = true;
  t.SetTransformStart(-20e-9);
  t.SetTransformStop(20e-9);
  double want = 0.0;
  for (double f : Frequencies()) want += std::pow(f / 1000.0, 0.6);
  want *= 0.157 / 101;
  EXPECT_NEAR(t.GetCableLoss(), want, 1e-15);
  EXPECT_NEAR(t.CableLoss, want, 1e-15);  // the mean of the last recalculation
  // The factor of time point i is the loss at the time the transform gives
  // that point (and the axis shows it at): start + span * i / (N - 1).
  const double ti = -20e-9 + 40e-9 * 30 / 100;
  EXPECT_NEAR(t.GetStimulus(30), ti * 0.5 * 299792458.0 * 0.7, 1e-12);
  EXPECT_NEAR(t.GetCableLossFactor(30), std::pow(10.0, std::fabs(ti) * 0.5 * 299792458.0 * 0.7 * want / 20), 1e-14);
  // The time points themselves carry the loss, so everything that reads
  // them (formats, markers, remote data) sees the corrected values.
  const TComplexBuffer lossy = t.ProcessedData;
  std::vector<double> factors;
  for (int32_t i = 0; i < 101; ++i) factors.push_back(t.GetCableLossFactor(i));
  View.CableLossOn = false;
  t.Recalculate();
  for (size_t i = 0; i < 101; ++i) {
    ASSERT_EQ(lossy[i], TComplex(t.ProcessedData[i].re * factors[i], t.ProcessedData[i].im * factors[i])) << i;
  }
  EXPECT_NE(lossy[30], t.ProcessedData[30]);
  View.CableLossOn = true;
  t.Recalculate();
  View.LossFrequency = 0.0;
  EXPECT_EQ(t.GetCableLoss(), 0.157);
  View.CableLossOn = false;
  t.Recalculate();
  EXPECT_EQ(t.CableLoss, 0.0);
}

TEST_F(TimeDomainTrace, ChirpZInTheTraceScratchIsTheDft) {
  MakeChannel(21, 100.0, 300.0);
  TMeasurement& t = Trace();
  std::vector<TComplex> in(37);
  for (size_t n = 0; n < in.size(); ++n) in[n] = TComplex(std::sin(0.3 * n), std::cos(1.1 * n));
  std::vector<TComplex> out(37);
  const double a = 2 * kPi / 37;
  t.ChirpZ(in, out, TComplex(std::cos(a), std::sin(a)), TComplex(1.0, 0.0), 0.0);
  for (int k = 0; k < 37; ++k) {
    TComplex want;
    for (int n = 0; n < 37; ++n) want += in[n] * TComplex(std::cos(-a * n * k), std::sin(-a * n * k));
    EXPECT_NEAR(out[k].re, want.re, 1e-12) << k;
    EXPECT_NEAR(out[k].im, want.im, 1e-12) << k;
  }
  EXPECT_GE(t.WorkData[1].size(), 73u);
}

TEST_F(TimeDomainTrace, ZeroSpanGivesFiniteValues) {
  MakeChannel(51, 300.0, 1300.0);
  FillReflection({0.5, 0.0}, 10e-9);
  TMeasurement& t = Trace();
  t.EnableTransform = true;
  t.EnableGating = true;
  t.Recalculate();
  Range->SetStopFrequency(300.0);  // the span becomes zero under the trace
  ASSERT_EQ(Range->GetSpan(), 0.0);
  FillReflection({0.5, 0.0}, 10e-9);  // the new grid's points measured
  t.Recalculate();
  for (const TComplex& z : t.ProcessedData) ASSERT_TRUE(std::isfinite(z.re) && std::isfinite(z.im));
  // Formatted, a time response of nothing is minus infinity dB; never no
  // value.
  for (const auto* b : {&t.FormattedData, &t.DisplayData}) {
    for (const TComplex& z : *b) ASSERT_FALSE(std::isnan(z.re) || std::isnan(z.im));
  }
}

}  // namespace
