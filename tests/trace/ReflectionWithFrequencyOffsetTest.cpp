// While a channel's frequency offset is on, the channel keeps a reflection
// as the receiver's uncorrected magnitude without phase. A trace of it
// reads that magnitude in the magnitude formats and no data wherever a
// phase is needed: it never reads as a corrected S-parameter or as an
// impedance, on the trace, in its markers or in its memory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/NoData.h"
#include "trace/MarkersUnit.h"
#include "trace/MemoryList.h"
#include "trace/TraceTestSupport.h"

using trace_test::TraceTest;

namespace {

class ReflectionWithFrequencyOffset : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    // What the channel stores for S11 in the mode: a magnitude, no phase;
    // S21 as ever.
    for (int32_t k = 0; k < Points; ++k) {
      Range->SetCorrectedData(0, 0, k, TComplex{Magnitude(k), 0.0});
      Range->SetCorrectedData(1, 0, k, TComplex{0.5, 0.0});
    }
    Range->FOMState = true;
    Trace().Recalculate();
  }
  static double Magnitude(int32_t k) { return 0.05 + 0.01 * k; }
  // Point 4 of trace t in format f with the conversion given.
  TComplex Read(TMeasurement& t, int32_t format, bool conversion = false, int32_t type = 0) {
    t.ConversionOn = conversion;
    t.ConversionType = type;
    t.TraceFormat = format;
    t.Recalculate();
    return t.GetFormattedPoint(4);
  }
};

TEST_F(ReflectionWithFrequencyOffset, OnlyTheMagnitudeFormatsReadAValue) {
  TMeasurement& t = Trace();
  const double m = Magnitude(4);
  const struct {
    int32_t Format;
    bool Conversion;
    int32_t Type;
    double Expected;  // NaN: no data
  } kCases[] = {
      {0, false, 0, 20.0 * std::log10(m)},
      {7, false, 0, m},
      {17, false, 0, 10.0 * std::log10(m)},
      {0, true, 2, -20.0 * std::log10(m)},  // the inverse of a magnitude is one
      {0, true, 3, 20.0 * std::log10(m)},   // so is its conjugate
      {1, false, 0, kNoData},               // phase
      {2, false, 0, kNoData},               // expanded phase
      {3, false, 0, kNoData},               // group delay
      {4, false, 0, kNoData},               // SWR: of no corrected reflection
      {5, false, 0, kNoData},               // real
      {6, false, 0, kNoData},               // imaginary
      {0, true, 0, kNoData},                // an impedance needs the phase
      {7, true, 1, kNoData},                // an admittance as well
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("format " + std::to_string(c.Format) + " conversion " + std::to_string(c.Conversion) + "/" +
                 std::to_string(c.Type));
    const TComplex v = Read(t, c.Format, c.Conversion, c.Type);
    if (IsNoData(c.Expected)) {
      EXPECT_TRUE(IsNoData(v.re)) << v.re;
      EXPECT_TRUE(IsNoData(t.GetValue(4))) << "the value the markers, limits and searches read";
    } else {
      EXPECT_NEAR(v.re, c.Expected, 1e-9 * std::fabs(c.Expected));
    }
  }
  for (int32_t format = 8; format <= 15; ++format) {
    SCOPED_TRACE("chart format " + std::to_string(format));
    const TComplex v = Read(t, format);
    EXPECT_TRUE(IsNoData(v.re) && IsNoData(v.im)) << "no point on the chart";
  }
  // The unformatted value has no complex value to give.
  EXPECT_TRUE(IsNoData(t.GetDataPoint(4)));

  // Only a reflection in the mode: a transmission keeps what it reads, and
  // with the mode off the reflection reads its phase again.
  t.SetRPort(1);
  EXPECT_FALSE(IsNoData(Read(t, 5).re));
  t.SetRPort(0);
  Range->FOMState = false;
  EXPECT_EQ(Read(t, 1).re, 0.0);
  EXPECT_FALSE(IsNoData(t.GetDataPoint(4)));
}

TEST_F(ReflectionWithFrequencyOffset, TheMarkerReadsNoImpedance) {
  TMeasurement& t = Trace();
  t.SetTraceFormat(11);  // Smith (R+jX)
  ASSERT_TRUE(t.MarkerList->AddMarker());
  TMarker& m = *t.MarkerList->GetActive();
  m.SetStimulus(t.GetStimulus(4));
  EXPECT_EQ(m.GetValueText(), "no data");
  t.SetTraceFormat(0);
  EXPECT_NEAR(m.Value, 20.0 * std::log10(Magnitude(4)), 1e-9);
}

TEST_F(ReflectionWithFrequencyOffset, AMemoryStoredInTheModeReadsAsItsTrace) {
  TMeasurement& t = Trace();
  ASSERT_TRUE(t.MemoryList->AddMemory());
  const TMemoryTrace& mem = *t.MemoryList->GetActive();
  // Kept with the mode it was stored in, whatever the channel does later.
  Range->FOMState = false;
  Read(t, 0);
  EXPECT_NEAR(mem.GetFormattedPoint(4).re, 20.0 * std::log10(Magnitude(4)), 1e-9);
  Read(t, 1);
  EXPECT_TRUE(IsNoData(mem.GetFormattedPoint(4).re));
  Read(t, 11);
  EXPECT_TRUE(IsNoData(mem.GetFormattedPoint(4).re) && IsNoData(mem.GetFormattedPoint(4).im));
  EXPECT_TRUE(IsNoData(mem.GetDataPoint(4)));
}

}  // namespace
