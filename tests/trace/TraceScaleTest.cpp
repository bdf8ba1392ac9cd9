// The vertical scale of a trace: clamps, the full-height scale of the
// Smith and polar charts, the keypad closures and the automatic scale.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "trace/TraceTestSupport.h"
#include "core/NoData.h"

using trace_test::TraceTest;

namespace {

const std::vector<std::string> kEvents{"repaint", "change:trace0"};

class TraceScale : public TraceTest {
 protected:
  void SetValues(const std::vector<double>& v) {
    Trace().DisplayData.assign(v.size(), TComplex{});
    for (size_t k = 0; k < v.size(); ++k) Trace().DisplayData[k] = TComplex{v[k], 0.0};
  }
  // The graph's top and bottom values.
  double Top() { return Trace().GetTopValue(); }
  double Bottom() { return Trace().GetTopValue() - Trace().GetScaleSpan(); }
};

TEST_F(TraceScale, ScalePerDivisionClampsAfterTheChangeTest) {
  TMeasurement& t = Trace();  // log magnitude: -1000..1000, 10 dB per division
  struct Case {
    double Request;
    double Stored;
    bool Events;
  };
  for (const Case& c : std::vector<Case>{{10.0, 10.0, false},
                                         {10.0 + 1e-12, 10.0, false},
                                         {0.0, 0.001, true},
                                         {0.0, 0.001, true},  // the request differs from the stored 0.001
                                         {-5.0, 0.001, true},
                                         {kNoData, 0.001, true},
                                         {1e6, 200.0, true},
                                         {kInfinity, 200.0, true},
                                         {200.0, 200.0, false},
                                         {2.5, 2.5, true}}) {
    View.Log.clear();
    t.SetScaleDiv(c.Request);
    EXPECT_EQ(t.GetScaleDiv(), c.Stored) << c.Request;
    EXPECT_EQ(View.Log, c.Events ? kEvents : std::vector<std::string>{}) << c.Request;
  }
  // The upper limit follows the channel's divisions.
  View.DivisionCount = 20;
  t.SetScaleDiv(1e6);
  EXPECT_EQ(t.GetScaleDiv(), 100.0);
}

TEST_F(TraceScale, ReferenceValueAndPositionClamp) {
  TMeasurement& t = Trace();
  struct Case {
    double Request;
    double Stored;
  };
  for (const Case& c : std::vector<Case>{{-20.0, -20.0}, {5000.0, 1000.0}, {-5000.0, -1000.0},
                                         {kNoData, -1000.0}, {kInfinity, 1000.0}, {-kInfinity, -1000.0}}) {
    t.SetRefValue(c.Request);
    EXPECT_EQ(t.GetRefValue(), c.Stored) << c.Request;
  }
  // A request that clamps to the stored value still notifies.
  View.Log.clear();
  t.SetRefValue(-7000.0);
  EXPECT_EQ(View.Log, kEvents);
  View.Log.clear();
  t.SetRefValue(-1000.0);
  EXPECT_TRUE(View.Log.empty());

  struct Pos {
    int32_t Request, Stored;
  };
  for (const Pos& p : std::vector<Pos>{{3, 3}, {-3, 0}, {12, 10}, {10, 10}, {0, 0}}) {
    t.SetRefPosition(p.Request);
    EXPECT_EQ(t.GetRefPosition(), p.Stored) << p.Request;
  }
  View.Log.clear();
  t.SetRefPosition(-1);  // differs from the stored 0, clamps to it
  EXPECT_EQ(View.Log, kEvents);
}

TEST_F(TraceScale, EachFormatKeepsItsOwnScale) {
  TMeasurement& t = Trace();
  t.SetScaleDiv(3.0);
  t.SetRefValue(-12.0);
  t.SetTraceFormat(1);
  EXPECT_EQ(t.GetScaleDiv(), 45.0);
  t.SetRefValue(-400.0);  // phase bounds -360..360
  EXPECT_EQ(t.GetRefValue(), -360.0);
  t.SetTraceFormat(0);
  EXPECT_EQ(t.GetScaleDiv(), 3.0);
  EXPECT_EQ(t.GetRefValue(), -12.0);
  EXPECT_EQ(t.GetTopValue(), -12.0 + 3.0 * 5);
}

TEST_F(TraceScale, SmithAndPolarChartsEditTheFullHeightThroughTheKeypadClosures) {
  TMeasurement& t = Trace();
  const std::function<double()> getScale = [&t] { return t.GetScaleValue(); };
  const std::function<void(double)> setScale = [&t](double v) { t.SetScaleValue(v); };
  const std::function<double()> getRef = [&t] { return t.GetRefValueForEdit(); };
  const std::function<void(double)> setRef = [&t](double v) { t.SetRefValueForEdit(v); };
  t.TraceFormat = 8;
  setScale(10.0);
  EXPECT_EQ(t.GetScaleDiv(), 1.0);
  EXPECT_EQ(getScale(), 10.0);
  EXPECT_EQ(t.GetScaleSpan(), 10.0);
  setRef(0.25);
  EXPECT_EQ(getRef(), 0.25);
  setRef(-1.0);  // linear formats start at 0
  EXPECT_EQ(getRef(), 0.0);
  t.TraceFormat = 0;
  setScale(4.0);
  EXPECT_EQ(getScale(), 4.0);
  EXPECT_EQ(t.GetScaleSpan(), 40.0);
}

TEST_F(TraceScale, AutoScaleReproducesTheWorkedCases) {
  TMeasurement& t = Trace();
  std::vector<double> v(21);
  for (size_t k = 0; k < v.size(); ++k) v[k] = 7.3 * k / 20.0;
  SetValues(v);
  t.AutoScale();
  EXPECT_DOUBLE_EQ(t.GetScaleDiv(), 1.0);
  EXPECT_DOUBLE_EQ(t.GetRefValue(), 4.0);
  EXPECT_DOUBLE_EQ(Top(), 9.0);
  EXPECT_DOUBLE_EQ(Bottom(), -1.0);

  for (size_t k = 0; k < v.size(); ++k) v[k] = -43.2 + (40.1 * k) / 20.0;
  SetValues(v);
  t.AutoScale();
  EXPECT_DOUBLE_EQ(t.GetScaleDiv(), 5.0);
  EXPECT_DOUBLE_EQ(t.GetRefValue(), -25.0);
  EXPECT_DOUBLE_EQ(Top(), 0.0);
  EXPECT_DOUBLE_EQ(Bottom(), -50.0);
  t.SetRefPosition(10);
  t.AutoScale();
  EXPECT_DOUBLE_EQ(t.GetRefValue(), -50.0);
  EXPECT_DOUBLE_EQ(Top(), 0.0);
  EXPECT_DOUBLE_EQ(Bottom(), -50.0);
}

TEST_F(TraceScale, FlatTraceKeepsTheScaleButTheReferenceStillCentres) {
  TMeasurement& t = Trace();
  SetValues(std::vector<double>(21, 12.0));
  View.Log.clear();
  t.AutoScale();
  EXPECT_TRUE(View.Log.empty());
  EXPECT_EQ(t.GetScaleDiv(), 10.0);
  EXPECT_EQ(t.GetRefValue(), 0.0);
  t.AutoRefValue();
  EXPECT_EQ(t.GetRefValue(), 10.0);  // 12 rounds to one division of 10
  // An empty trace: nothing to fit.
  t.DisplayData.clear();
  t.AutoScale();
  EXPECT_EQ(t.GetScaleDiv(), 10.0);
  // NaN values are skipped by the extremes.
  SetValues({kNoData, 1.0, kNoData, 3.0});
  t.AutoScale();
  EXPECT_DOUBLE_EQ(t.GetScaleDiv(), 0.5);
  EXPECT_FALSE(std::isnan(t.GetRefValue()));
}

TEST_F(TraceScale, AutoScaleReadsTheReadoutOfSmithFormatsAndTheHold) {
  TMeasurement& t = Trace();
  t.TraceFormat = 9;  // Smith (Log): 20 log10 |z|
  t.DisplayData.assign(21, TComplex{0.1, 0.0});
  t.DisplayData[5] = TComplex{0.0, 1.0};
  t.AutoScale();
  // -20 .. 0 dB: span 22, p 10, m 5, full height 50.
  EXPECT_DOUBLE_EQ(t.GetScaleDiv(), 5.0);
  t.TraceFormat = 0;
  SetValues(std::vector<double>(21, 1.0));
  t.HoldData.assign(21, TComplex{1.0, 0.0});
  t.HoldData[3] = TComplex{101.0, 0.0};
  t.HoldType = 1;
  t.AutoScale();
  EXPECT_DOUBLE_EQ(t.GetScaleDiv(), 20.0);
}

}  // namespace
