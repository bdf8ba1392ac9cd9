// Data a client writes into a trace (SetData) stands until the point is
// measured again: a change of the format, the conversion, the smoothing,
// the data math or the offset formats the written values anew instead of
// bringing back the measurement from before the write. A measured point,
// a new grid or another measured parameter replaces them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/NoData.h"
#include "trace/MemoryList.h"
#include "trace/TraceTestSupport.h"

using trace_test::TraceTest;

namespace {

bool SameBits(const TComplex& a, const TComplex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class TraceWrittenData : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    FillPair(0, 0);  // the measurement beneath the write
    Trace().Recalculate();
  }
  // The written values: 0.1 + 0.01 k at a phase of -20 k degrees.
  static TComplex Written(int32_t k) {
    const double m = 0.1 + 0.01 * k, ph = -0.349 * k;
    return TComplex{m * std::cos(ph), m * std::sin(ph)};
  }
  TComplexBuffer WrittenArray() const {
    TComplexBuffer data(static_cast<size_t>(Points));
    for (int32_t k = 0; k < Points; ++k) data[static_cast<size_t>(k)] = Written(k);
    return data;
  }
  // Lets the trace take point k of its pair as just measured.
  void Feed(TMeasurement& t, int32_t k) {
    TSDataRange& path = *Range->SData[static_cast<size_t>(t.RPort)][static_cast<size_t>(t.SPort)];
    path.MeasuredCount = k;
    path.LastUpdatedPoint = k;
    t.UpdatePoint();
  }
  void ExpectWritten(const TMeasurement& t, const char* what) {
    SCOPED_TRACE(what);
    for (int32_t k = 0; k < Points; ++k) EXPECT_TRUE(SameBits(t.GetDataPoint(k), Written(k))) << "point " << k;
  }
};

TEST_F(TraceWrittenData, StandsThroughEverySettingThatFormatsItAgain) {
  TMeasurement& t = Trace();
  t.SetData(WrittenArray());
  ExpectWritten(t, "written");
  // Each change recalculates the trace; each must format the written
  // values, not the channel's.
  t.SetTraceFormat(TMeasurement::FormatLinMag);
  ExpectWritten(t, "linear magnitude");
  for (int32_t k = 0; k < Points; ++k) EXPECT_NEAR(t.GetFormattedPoint(k).re, 0.1 + 0.01 * k, 1e-12) << k;
  t.SetTraceFormat(TMeasurement::FormatLogMag);
  ExpectWritten(t, "log magnitude");
  EXPECT_NEAR(t.GetFormattedPoint(5).re, 20.0 * std::log10(0.15), 1e-9);
  t.SetConversionOn(true);
  t.SetConversionOn(false);
  ExpectWritten(t, "conversion on and off");
  t.SetSmoothing(true);
  t.SetSmoothing(false);
  ExpectWritten(t, "smoothing on and off");
  t.SetPhaseOffset(30.0);
  ExpectWritten(t, "phase offset: the written values stand after it");
  t.SetElectricalDelay(1e-9);
  ExpectWritten(t, "electrical delay");
  // Data math against a memory of the written trace keeps the written
  // values too.
  ASSERT_TRUE(t.MemoryList->AddMemory());
  t.SetDataMath(0);
  ExpectWritten(t, "data math");
  t.SetDataMath(4);
  t.MemoryList->Clear();
  ExpectWritten(t, "memory deleted");
}

TEST_F(TraceWrittenData, OnlyAMeasurementANewGridOrAnotherParameterReplacesIt) {
  TMeasurement& t = Trace();
  t.SetData(WrittenArray());
  Feed(t, 7);
  EXPECT_TRUE(SameBits(t.GetDataPoint(7), Range->GetCorrectedData(0, 0, 7)));
  EXPECT_TRUE(SameBits(t.GetDataPoint(6), Written(6)));
  // A full recalculation keeps the others written and point 7 measured.
  t.Recalculate();
  EXPECT_TRUE(SameBits(t.GetDataPoint(6), Written(6)));
  EXPECT_TRUE(SameBits(t.GetDataPoint(7), Range->GetCorrectedData(0, 0, 7)));

  t.UpdateRange();
  EXPECT_TRUE(SameBits(t.GetDataPoint(5), Range->GetCorrectedData(0, 0, 5))) << "a new grid";
  t.SetData(WrittenArray());
  FillPair(1, 0, false, 2);
  t.SetRPort(1);
  EXPECT_TRUE(SameBits(t.GetDataPoint(5), Range->GetCorrectedData(1, 0, 5))) << "S21 shows S21";
  t.SetRPort(0);
  EXPECT_TRUE(SameBits(t.GetDataPoint(5), Range->GetCorrectedData(0, 0, 5))) << "and S11 its measurement again";
}

TEST_F(TraceWrittenData, APairWithoutDataInEitherPartIsAPointWithoutData) {
  TMeasurement& t = Trace();
  TComplexBuffer data = WrittenArray();
  data[3] = TComplex{kNoData, 0.0};
  data[4] = TComplex{0.5, kNoData};
  t.SetData(data);
  t.SetTraceFormat(TMeasurement::FormatImag);
  for (int32_t k : {3, 4}) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(IsNoData(t.GetDataPoint(k).re) && IsNoData(t.GetDataPoint(k).im));
    EXPECT_TRUE(IsNoData(t.GetValue(k))) << "no part of it reads as a value";
  }
}

TEST_F(TraceWrittenData, AMemoryOfTheTraceHoldsTheWrittenValues) {
  TMeasurement& t = Trace();
  t.SetPhaseOffset(45.0);  // the memory keeps the offset and turns it back
  t.SetData(WrittenArray());
  ASSERT_TRUE(t.MemoryList->AddMemory());
  const TMemoryTrace& m = *t.MemoryList->GetActive();
  for (int32_t k = 0; k < Points; ++k) {
    const TComplex v = m.GetDataPoint(k);
    EXPECT_NEAR(v.re, Written(k).re, 1e-15) << k;
    EXPECT_NEAR(v.im, Written(k).im, 1e-15) << k;
  }
}

TEST_F(TraceWrittenData, MemoryDataWrittenReadsBackThroughItsOffset) {
  TMeasurement& t = Trace();
  t.SetPhaseOffset(60.0);
  t.SetElectricalDelay(2e-9);
  ASSERT_TRUE(t.MemoryList->AddMemory());
  TMemoryTrace& m = *t.MemoryList->GetActive();
  m.SetData(WrittenArray());
  t.SetTraceFormat(TMeasurement::FormatPhase);  // recalculates the memory
  for (int32_t k = 0; k < Points; ++k) {
    const TComplex v = m.GetDataPoint(k);
    EXPECT_NEAR(v.re, Written(k).re, 1e-14) << k;
    EXPECT_NEAR(v.im, Written(k).im, 1e-14) << k;
  }
}

// Written time-domain values stand for the transform through a format
// change; other time-domain settings or a measured point give the
// transform of the data again.
TEST_F(TraceWrittenData, TimeDomainValuesStandWhileTheirSettingsHold) {
  TMeasurement& t = Trace();
  t.SetEnableTransform(true);
  ASSERT_TRUE(t.EnableTransform);
  const TComplex transformed = t.GetDataPoint(5);
  t.SetData(WrittenArray());
  t.SetTraceFormat(TMeasurement::FormatLinMag);
  ExpectWritten(t, "format change");
  t.SetTransformStop(t.TransformStop * 0.5);
  EXPECT_FALSE(SameBits(t.GetDataPoint(5), Written(5))) << "another time window";
  t.SetTransformStop(t.TransformStop * 2.0);
  t.SetData(WrittenArray());
  Feed(t, 3);
  t.SweepDone();
  EXPECT_TRUE(SameBits(t.GetDataPoint(5), transformed)) << "a measured point";
}

}  // namespace
