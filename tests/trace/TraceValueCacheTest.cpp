// The displayed values a trace keeps for the walks of its searches and
// statistics: after every kind of change of the data or of a setting the
// values depend on, the kept values are those GetValue reads, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "channel/Range.h"
#include "trace/MarkersUnit.h"
#include "trace/MemoryList.h"
#include "trace/TraceTestSupport.h"

using trace_test::TraceTest;

namespace {

class TraceValueCache : public TraceTest {
 public:
  // The table's changes work on the fixture.
  using TraceTest::FillPair;
  using TraceTest::Range;
  using TraceTest::Trace;

 protected:
  void SetUp() override {
    TraceTest::SetUp();
    FillPair(0, 0);
    FillPair(1, 0, false, 2);
    Trace().Recalculate();
  }
  // DisplayedValues against GetValue, every point, bit for bit.
  std::vector<double> CheckKept(const std::string& what) {
    const TMeasurement& t = Trace();
    const double* kept = t.DisplayedValues();
    std::vector<double> live;
    for (int32_t i = 0; i < static_cast<int32_t>(t.DisplayData.size()); ++i) {
      live.push_back(t.GetValue(i));
      const double k = kept[i];
      EXPECT_EQ(std::memcmp(&k, &live.back(), sizeof k), 0) << what << " point " << i << ": kept " << k
                                                               << ", read " << live.back();
    }
    return live;
  }

 public:
  void Feed(int32_t k) {
    TSDataRange& path = *Range->SData[0][0];
    path.MeasuredCount = k;
    path.LastUpdatedPoint = k;
    Trace().UpdatePoint();
  }
};

struct TChange {
  const char* Name;
  int32_t Format;                              // the format before the change
  std::function<void(TraceValueCache&)> Prepare;  // settings before the values are kept (may be empty)
  std::function<void(TraceValueCache&)> Apply;
};

TEST_F(TraceValueCache, KeptValuesFollowEveryChange) {
  auto& self = *this;
  const std::vector<TChange> changes = {
      {"new data, recalculated", 9, nullptr,
       [](TraceValueCache& f) {
         f.FillPair(0, 0, false, 5);
         f.Trace().Recalculate();
       }},
      {"one point of a running sweep", 8, nullptr,
       [](TraceValueCache& f) {
         f.Range->SetCorrectedData(0, 0, 4, TComplex{0.01, 0.02});
         f.Feed(4);
       }},
      {"one point of a smoothed sweep", 8, [](TraceValueCache& f) { f.Trace().SetSmoothing(true); },
       [](TraceValueCache& f) {
         f.Range->SetCorrectedData(0, 0, 9, TComplex{0.9, -0.3});
         f.Feed(9);
       }},
      {"data written directly, then the sweep's end", 13, nullptr,
       [](TraceValueCache& f) {
         for (TComplex& z : f.Trace().DisplayData) z = TComplex{z.im, 0.5 * z.re};
         f.Trace().SweepDone();
       }},
      {"data written directly, then DisplayChanged", 14, nullptr,
       [](TraceValueCache& f) {
         f.Trace().DisplayData[3] = TComplex{0.125, 0.25};
         f.Trace().DisplayChanged();
       }},
      {"SetData", 9, nullptr,
       [](TraceValueCache& f) {
         TComplexBuffer d(f.Trace().DisplayData.size(), TComplex{0.3, 0.1});
         d[2] = TComplex{0.7, 0.2};
         f.Trace().SetData(d);
       }},
      {"SetFormattedData", 11, nullptr,
       [](TraceValueCache& f) {
         TComplexBuffer d(f.Trace().DisplayData.size(), TComplex{0.2, -0.1});
         f.Trace().SetFormattedData(d);
       }},
      {"format", 8, nullptr, [](TraceValueCache& f) { f.Trace().SetTraceFormat(9); }},
      {"format set as a field", 11, nullptr, [](TraceValueCache& f) { f.Trace().TraceFormat = 12; }},
      {"format to a scalar one", 9, nullptr, [](TraceValueCache& f) { f.Trace().SetTraceFormat(1); }},
      {"conversion on", 8, nullptr, [](TraceValueCache& f) { f.Trace().SetConversionOn(true); }},
      {"conversion type", 8, [](TraceValueCache& f) { f.Trace().SetConversionOn(true); },
       [](TraceValueCache& f) { f.Trace().SetConversionType(1); }},
      {"smoothing on", 9, [](TraceValueCache& f) { f.Trace().SetSmoAperture(20.0); },
       [](TraceValueCache& f) { f.Trace().SetSmoothing(true); }},
      {"smoothing aperture", 9, [](TraceValueCache& f) { f.Trace().SetSmoothing(true); },
       [](TraceValueCache& f) { f.Trace().SetSmoAperture(15.0); }},
      {"phase offset", 11, nullptr, [](TraceValueCache& f) { f.Trace().SetPhaseOffset(40.0); }},
      {"electrical delay", 11, nullptr, [](TraceValueCache& f) { f.Trace().SetElectricalDelay(1e-9); }},
      {"data math", 9, [](TraceValueCache& f) { ASSERT_TRUE(f.Trace().MemoryList->AddMemory()); },
       [](TraceValueCache& f) {
         f.FillPair(0, 0, false, 3);
         f.Trace().SetDataMath(0);
       }},
      {"transform", 8, nullptr, [](TraceValueCache& f) { f.Trace().SetEnableTransform(true); }},
      {"gating", 8, [](TraceValueCache& f) { f.Trace().SetEnableTransform(true); },
       [](TraceValueCache& f) { f.Trace().SetEnableGating(true); }},
      {"measured parameter", 9, nullptr, [](TraceValueCache& f) { f.Trace().SetRPort(1); }},
      {"measured quantity", 11, nullptr, [](TraceValueCache& f) { f.Trace().SetMeasMode(1); }},
      {"reference impedance of the port", 11, [](TraceValueCache& f) { f.Range->ZConvEnabled = true; },
       [](TraceValueCache& f) { f.Range->SetPortZ0(0, 75.0); }},
      {"port impedance conversion on", 12, nullptr,
       [](TraceValueCache& f) {
         f.Range->SetPortZ0(0, 25.0);
         f.Range->ZConvEnabled = true;
       }},
      {"hold type", 0,
       [](TraceValueCache& f) {
         for (TComplex& z : f.Trace().HoldData) z = TComplex{z.re + 3.0, 0.0};
       },
       [](TraceValueCache& f) { f.Trace().HoldType = 1; }},
      {"hold of a new sweep", 0,
       [](TraceValueCache& f) {
         f.Trace().SetHoldType(1);
         f.Trace().RestartHold = false;
       },
       [](TraceValueCache& f) {
         for (int32_t k = 0; k < f.Range->Count(); ++k) f.Range->SetCorrectedData(0, 0, k, TComplex{0.99, 0.0});
         f.Trace().Recalculate();
       }},
      {"hold restarted", 0,
       [](TraceValueCache& f) {
         f.Trace().SetHoldType(2);
         for (TComplex& z : f.Trace().HoldData) z = TComplex{-200.0, 0.0};
         f.Trace().DisplayChanged();
       },
       [](TraceValueCache& f) { f.Trace().ResetHold(); }},
      {"point count", 9, nullptr,
       [](TraceValueCache& f) {
         f.Range->SetPointCount(31);
         f.FillPair(0, 0, false, 1);
         f.Trace().UpdateRange();
       }},
  };
  for (const TChange& c : changes) {
    SCOPED_TRACE(c.Name);
    // A fresh channel for each change.
    MakeChannel(21, 100.0, 300.0);
    FillPair(0, 0);
    FillPair(1, 0, false, 2);
    TMeasurement& t = Trace();
    t.SetTraceFormat(c.Format);
    t.Recalculate();
    if (c.Prepare) c.Prepare(self);
    const std::vector<double> before = CheckKept(std::string(c.Name) + " (before)");
    c.Apply(self);
    const std::vector<double> after = CheckKept(c.Name);
    // The change changed what the trace displays (so stale values would
    // have been seen).
    EXPECT_NE(before, after);
  }
}

TEST_F(TraceValueCache, KeptValuesAreGetValueInEveryFormat) {
  // With exact zeros, the point z = 1 of the impedance charts, a missing
  // value, and a hold shorter than the display.
  FillPair(0, 0, true);
  Range->SetCorrectedData(0, 0, 5, TComplex{1.0, 0.0});
  Range->SetCorrectedData(0, 0, 6, TComplex{std::nan(""), 0.0});
  TMeasurement& t = Trace();
  for (int32_t format = 0; format < TMeasurement::FormatCount; ++format) {
    if (format == 16) continue;
    for (const int32_t mode : {0, 1}) {
      for (const int32_t hold : {0, 1}) {
        SCOPED_TRACE(std::to_string(format) + " mode " + std::to_string(mode) + " hold " + std::to_string(hold));
        t.SetTraceFormat(format);
        t.SetMeasMode(mode);
        t.Recalculate();
        t.HoldType = hold;
        if (hold) {
          t.HoldData.resize(t.DisplayData.size() - 4);
          for (TComplex& z : t.HoldData) z = TComplex{z.re + 1.0, z.im};
          t.DisplayChanged();
        }
        CheckKept("format");
        t.HoldType = 0;
        t.HoldData.resize(t.DisplayData.size());
        t.ResetHold();
      }
    }
  }
}

TEST_F(TraceValueCache, SearchesAndStatisticsOfAChartFormatReadTheNewValues) {
  // A Smith chart trace searched, then given other values the same size
  // (same buffers): the next search finds the new maximum.
  TMeasurement& t = Trace();
  t.SetTraceFormat(8);
  const auto fill = [&](int32_t peak) {
    for (int32_t k = 0; k < Range->Count(); ++k) {
      Range->SetCorrectedData(0, 0, k, TComplex{k == peak ? 0.9 : 0.1 + 0.001 * k, 0.0});
    }
    t.Recalculate();
  };
  const double first = t.GetStimulus(0), last = t.GetStimulus(Range->Count() - 1);
  for (const int32_t peak : {5, 15, 2}) {
    SCOPED_TRACE(peak);
    fill(peak);
    double p = 0.0;
    ASSERT_TRUE(t.SearchMaxMin(true, p, first, last));
    EXPECT_DOUBLE_EQ(p, t.PositionOfStimulus(t.GetStimulus(peak)));
    TMeasurement::TStatistics s;
    t.GetStatistics(false, s);
    EXPECT_EQ(s.Maximum, t.GetValue(peak));
    EXPECT_EQ(s.MaxStimulus, t.GetStimulus(peak));
  }
  // Through a marker at the end of a sweep, with the values written
  // directly as the sweep's display.
  ASSERT_TRUE(t.MarkerList->AddMarker());
  TMarker& m = *t.MarkerList->FindMarker(t.MarkerList->GetCount() - 1);
  m.SetMarkerSearch(0);
  m.SetTracking(true);
  for (const int32_t peak : {7, 12}) {
    SCOPED_TRACE(peak);
    for (size_t k = 0; k < t.DisplayData.size(); ++k) {
      t.DisplayData[k] = TComplex{static_cast<int32_t>(k) == peak ? 0.8 : 0.2, 0.0};
    }
    t.SweepDone();
    EXPECT_DOUBLE_EQ(m.Argument, t.GetStimulus(peak));
  }
}

}  // namespace
