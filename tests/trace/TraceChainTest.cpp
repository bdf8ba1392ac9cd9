// The processing chain: acquisition by measured quantity, offset, delay
// and data math; the full recalculation; the grid change; the incremental
// update and its agreement with the full recalculation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "channel/MemoRange.h"
#include "core/EAbort.h"
#include "trace/MemoryList.h"
#include "trace/TraceTestSupport.h"
#include "core/NoData.h"

using trace_test::TraceTest;

namespace {

// The same value bit for bit (no data equals no data).
bool SameBits(const TComplex& a, const TComplex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class TraceChain : public TraceTest {
 protected:
  // Marks point k of pair (i, j) as the one just processed and lets the
  // trace take it.
  void Feed(TMeasurement& t, int32_t k) {
    TSDataRange& path = *Range->SData[static_cast<size_t>(t.RPort)][static_cast<size_t>(t.SPort)];
    path.MeasuredCount = k;
    path.LastUpdatedPoint = k;
    t.UpdatePoint();
  }
  // A memory trace holding a copy of the channel's stimulus and values.
  TMemoryTrace* AddMemory(TMeasurement& t, const std::vector<TComplex>& values) {
    auto* m = TFObject::Create<TMemoryTrace>(t.MemoryList, &t);
    for (size_t k = 0; k < values.size() && k < m->Range->Points.Count(); ++k) m->Range->Points[k].Value = values[k];
    m->Recalculate();
    return m;
  }
};

// Data math and the memory trace shown need a memory: the trace refuses
// them without one and returns its reason, the one every road says (the
// remote commands, the bus, the pickers); with a memory of another sweep
// the math says that. Nothing changes on a refusal.
TEST_F(TraceChain, DataMathAndTheShownMemoryWithoutAMemoryAreRefusedSayingWhy) {
  TMeasurement& t = Trace();
  const std::string noMemory = "the trace has no memory; data math computes with one";
  for (int32_t code : {0, 1, 2, 3}) {
    View.Log.clear();
    EXPECT_EQ(t.SetDataMath(code), noMemory) << code;
    EXPECT_EQ(t.GetDataMath(), 4);
    EXPECT_TRUE(View.Log.empty());
  }
  EXPECT_EQ(t.SetDataMathMnemonic("DIV"), noMemory);
  EXPECT_EQ(t.SetDataMath(4), "") << "none needs nothing";
  EXPECT_EQ(t.SetTraceDisplay(1), "the trace has no memory to show");
  EXPECT_EQ(t.SetTraceDisplay(2), "the trace has no memory to show");
  EXPECT_EQ(t.TraceDisplay, 0);
  EXPECT_EQ(t.SetTraceDisplay(3), "");
  EXPECT_EQ(t.TraceDisplay, 3);

  FillPair(0, 0);
  AddMemory(t, std::vector<TComplex>(static_cast<size_t>(Points), TComplex{0.5, 0.5}));
  ASSERT_TRUE(t.HasMatchingMemory());
  EXPECT_EQ(t.SetDataMath(2), "");
  EXPECT_EQ(t.GetDataMath(), 2);
  EXPECT_EQ(t.SetTraceDisplay(2), "");
  EXPECT_EQ(t.SetDataMath(4), "");
  // The memory of another sweep.
  Range->SetPointCount(Points + 4);
  t.UpdateRange();
  ASSERT_FALSE(t.HasMatchingMemory());
  EXPECT_EQ(t.SetDataMath(0), "the trace's memory is of another sweep; data math needs a memory of this one");
  EXPECT_EQ(t.GetDataMath(), 4);
}

TEST_F(TraceChain, AcquiresTheQuantityOfEachMeasMode) {
  FillPair(1, 0);
  Range->SetReferenceData(1, 4, TComplex{0.25, -0.5});
  Range->SetMeasuredPower(1, 4, -10.0);
  struct Case {
    int32_t Mode;
    bool RFOff;
    TComplex Expected;
  };
  const TComplex corrected = Range->GetCorrectedData(1, 0, 4);
  const TComplex receiver = Range->GetReceiverData(1, 0, 4);
  const std::vector<Case> cases = {
      {0, false, corrected}, {0, true, receiver}, {1, false, receiver}, {1, true, receiver},
      {2, false, TComplex{0.25, -0.5}}, {3, false, TComplex{0.1, 0.0}},
  };
  TMeasurement& t = Trace();
  t.RPort = 1;
  t.SPort = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Mode) + (c.RFOff ? " rf off" : ""));
    Scanner.RFOff = c.RFOff;
    t.MeasMode = c.Mode;
    if (c.Mode >= 2) t.SPort = 1;  // the reference and power read the source port
    t.AcquirePoint(4);
    EXPECT_NEAR(t.AcquiredData[4].re, c.Expected.re, 1e-15);
    EXPECT_NEAR(t.AcquiredData[4].im, c.Expected.im, 1e-15);
  }
  // An index outside the buffer changes nothing (zeros mark the points).
  std::fill(t.AcquiredData.begin(), t.AcquiredData.end(), TComplex{});
  const TComplexBuffer before = t.AcquiredData;
  t.AcquirePoint(Points);
  t.AcquirePoint(-1);
  EXPECT_EQ(t.AcquiredData, before);
}

TEST_F(TraceChain, PhaseOffsetAndDelayRotateAboveTheirThresholds) {
  MakeChannel(3, 200.0, 300.0);  // 200, 250, 300 MHz
  for (int32_t k = 0; k < 3; ++k) Range->SetCorrectedData(0, 0, k, TComplex{1.0, 0.0});
  struct Case {
    double Offset, Delay;
    TComplex Expected;  // at 250 MHz
  };
  const std::vector<Case> cases = {
      {90.0, 0.0, {0.0, 1.0}},
      {1e-13, 0.0, {1.0, 0.0}},
      {0.0, 1e-9, {0.0, 1.0}},      // quarter turn at 250 MHz
      {0.0, 5e-16, {1.0, 0.0}},     // below 1e-15 s: ignored
      {-90.0, 1e-9, {1.0, 0.0}},
  };
  TMeasurement& t = Trace();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + " " + std::to_string(c.Delay));
    t.PhaseOffset = c.Offset;
    t.ElectricalDelay = c.Delay;
    t.AcquirePoint(1);
    EXPECT_NEAR(t.AcquiredData[1].re, c.Expected.re, 1e-12);
    EXPECT_NEAR(t.AcquiredData[1].im, c.Expected.im, 1e-12);
    if (c.Offset == 1e-13 || c.Delay == 5e-16) {
      EXPECT_EQ(t.AcquiredData[1], TComplex(1.0, 0.0));
    }
  }
}

TEST_F(TraceChain, DataMathCombinesWithAMatchingMemoryAndFallsBackWithoutOne) {
  TMeasurement& t = Trace();
  // Without memory: stays at none, no event.
  t.SetDataMath(0);
  EXPECT_EQ(t.DataMath, 4);
  EXPECT_TRUE(View.Log.empty());

  FillPair(0, 0);
  std::vector<TComplex> mem(static_cast<size_t>(Points), TComplex{0.5, 0.5});
  mem[2] = TComplex{0.0, 0.0};
  AddMemory(t, mem);
  ASSERT_TRUE(t.HasMatchingMemory());
  const TComplex d = Range->GetCorrectedData(0, 0, 5);
  struct Case {
    int32_t Code;
    TComplex Expected;
  };
  const TComplex m{0.5, 0.5};
  const std::vector<Case> cases = {{0, d / m}, {1, d * m}, {2, d - m}, {3, d + m}, {4, d}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    View.Log.clear();
    t.SetDataMath(c.Code);
    EXPECT_EQ(t.GetDataMath(), c.Code);
    EXPECT_EQ(t.AcquiredData[5], c.Expected);
  }
  t.SetDataMath(0);
  // A zero divisor: an infinite quotient, never a value of 0.
  EXPECT_EQ(t.AcquiredData[2], TComplex(kInfinity, 0.0));
  EXPECT_EQ(View.Log.back(), "change:trace0");

  // The channel changes to another point count: the next acquisition
  // falls back to none, with one change event.
  Range->SetPointCount(Points + 10);
  View.Log.clear();
  t.UpdateRange();
  EXPECT_EQ(t.DataMath, 4);
  EXPECT_EQ(View.Count("change:trace0"), 1);
  EXPECT_TRUE(SameBits(t.AcquiredData[5], Range->GetCorrectedData(0, 0, 5)));
}

TEST_F(TraceChain, DataMathMnemonicsArePrefixesTriedInOrder) {
  TMeasurement& t = Trace();
  AddMemory(t, std::vector<TComplex>(static_cast<size_t>(Points), TComplex{1.0, 0.0}));
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"mult", 1}, {"MULTIPLY", 1}, {"div", 0}, {"Subtract", 2}, {"ADD", 3}, {"norm", 4}, {"NORMAL", 4}};
  for (const auto& [text, code] : cases) {
    t.SetDataMathMnemonic(text);
    EXPECT_EQ(t.DataMath, code) << text;
  }
  t.SetDataMath(2);
  for (const std::string bad : {"XADD", "", "DI", " DIV"}) {
    try {
      t.SetDataMathMnemonic(bad);
      ADD_FAILURE() << bad;
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, 210);
      EXPECT_STREQ(e.what(), "Invalid data math specifier");
    }
    EXPECT_EQ(t.DataMath, 2);
  }
  const std::vector<std::pair<int32_t, std::pair<std::string, std::string>>> names = {
      {0, {"DIV", "D/M"}}, {1, {"MULT", "D*M"}}, {2, {"SUBT", "D-M"}}, {3, {"ADD", "D+M"}},
      {4, {"NORM", ""}},  {7, {"", ""}}};
  for (const auto& [code, texts] : names) {
    t.DataMath = code;
    EXPECT_EQ(t.GetDataMathMnemonic(), texts.first);
    EXPECT_EQ(t.GetDataMathName(), texts.second);
  }
}

TEST_F(TraceChain, MemoryMatchesBySweepTypeStimulusAndSegments) {
  TMemoRange linear(*Range, 0, 0, 0);
  EXPECT_TRUE(TMeasurement::SweepMatches(linear, *Range));
  Range->SetStopFrequency(Stop + 1.0);
  EXPECT_FALSE(TMeasurement::SweepMatches(linear, *Range));
  Range->SetStopFrequency(Stop);
  Range->SetPointCount(Points + 1);
  EXPECT_FALSE(TMeasurement::SweepMatches(linear, *Range));
  Range->SetSweepMode(1);
  EXPECT_FALSE(TMeasurement::SweepMatches(linear, *Range));  // another sweep type

  Range->SetSegmentStart(0, 100.0);
  Range->SetSegmentStop(0, 200.0);
  Range->SetSegmentPoints(0, 11);
  Range->InsertSegment(0);
  Range->SetSegmentStop(1, 300.0);
  Range->SetSweepMode(4);
  TMemoRange segments(*Range, 0, 0, 0);
  EXPECT_TRUE(TMeasurement::SweepMatches(segments, *Range));
  Range->SetSegmentPoints(1, Range->GetSegmentPoints(1) + 1);
  EXPECT_FALSE(TMeasurement::SweepMatches(segments, *Range));
  Range->SetSegmentPoints(1, Range->GetSegmentPoints(1) - 1);
  Range->SetSegmentStop(1, 310.0);
  EXPECT_FALSE(TMeasurement::SweepMatches(segments, *Range));
  Range->SetSegmentStop(1, 300.0);
  EXPECT_TRUE(TMeasurement::SweepMatches(segments, *Range));
  Range->DeleteSegment(1);
  EXPECT_FALSE(TMeasurement::SweepMatches(segments, *Range));
}

TEST_F(TraceChain, FullRecalculationFillsEveryBufferAndRestartsTheHold) {
  FillPair(0, 0);
  TMeasurement& t = Trace();
  t.HoldType = 1;
  t.HoldData.assign(t.HoldData.size(), TComplex{1e9, 0.0});
  t.Recalculate();
  for (int32_t k = 0; k < Points; ++k) {
    const TComplex v = Range->GetCorrectedData(0, 0, k);
    EXPECT_EQ(t.AcquiredData[static_cast<size_t>(k)], v);
    EXPECT_EQ(t.ProcessedData[static_cast<size_t>(k)], v);
    EXPECT_DOUBLE_EQ(t.FormattedData[static_cast<size_t>(k)].re, 20.0 * std::log10(CAbs(v)));
  }
  EXPECT_EQ(t.DisplayData, t.FormattedData);
  EXPECT_EQ(t.HoldData, t.DisplayData);
  const std::vector<std::string> expected = {"repaint"};
  EXPECT_EQ(View.Log, expected);
}

TEST_F(TraceChain, UpdateRangeResizesClampsTheTimeAxisAndRestartsTheHold) {
  TMeasurement& t = Trace();
  t.EnableTransform = true;
  t.EnableGating = true;
  t.TransformStart = -1.0;
  t.TransformStop = 1.0;
  t.GatingStart = std::nan("");
  t.GatingStop = 1e-9;
  t.RestartHold = false;
  Range->SetPointCount(41);
  t.UpdateRange();
  // Linear sweep, S-parameter: kept on, window pulled into the axis.
  EXPECT_TRUE(t.EnableTransform);
  EXPECT_TRUE(t.EnableGating);
  const double tmax = 40.0 / (Range->GetSpan() * 1e6);
  EXPECT_DOUBLE_EQ(t.TransformStart, -tmax);
  EXPECT_DOUBLE_EQ(t.TransformStop, tmax);
  EXPECT_TRUE(std::isnan(t.GatingStart));
  EXPECT_EQ(t.GatingStop, 1e-9);
  EXPECT_TRUE(t.RestartHold);
  for (const TComplexBuffer* b : {&t.AcquiredData, &t.ProcessedData, &t.FormattedData, &t.DisplayData, &t.HoldData}) {
    EXPECT_EQ(b->size(), 41u);
    EXPECT_EQ(b->capacity(), 41u);
  }
  // A logarithmic sweep switches both off (fields only, no event).
  Range->SetSweepMode(1);
  View.Log.clear();
  t.UpdateRange();
  EXPECT_FALSE(t.EnableTransform);
  EXPECT_FALSE(t.EnableGating);
  EXPECT_EQ(View.Count("change:trace0"), 0);
  // So does a non-S-parameter trace on a linear sweep.
  Range->SetSweepMode(0);
  t.EnableTransform = true;
  t.MeasMode = 1;
  t.UpdateRange();
  EXPECT_FALSE(t.EnableTransform);
}

TEST_F(TraceChain, IncrementalUpdateWithTheTimeDomainOnlyAcquires) {
  FillPair(0, 0);
  TMeasurement& t = Trace();
  // Zeros mark what the update leaves untouched.
  for (TComplexBuffer* b : {&t.AcquiredData, &t.FormattedData, &t.DisplayData}) std::fill(b->begin(), b->end(), TComplex{});
  t.EnableTransform = true;
  Feed(t, 3);
  EXPECT_EQ(t.AcquiredData[3], Range->GetCorrectedData(0, 0, 3));
  EXPECT_EQ(t.FormattedData[3], TComplex(0.0, 0.0));
  EXPECT_EQ(t.DisplayData[3], TComplex(0.0, 0.0));
  // No point stored in this sweep: nothing.
  t.EnableTransform = false;
  Range->SData[0][0]->LastUpdatedPoint = -1;
  Range->SData[0][0]->MeasuredCount = 5;
  t.UpdatePoint();
  EXPECT_EQ(t.AcquiredData[5], TComplex(0.0, 0.0));
  // An index past the grid: nothing.
  Feed(t, Points + 3);
  EXPECT_TRUE(View.Log.empty());
}

TEST_F(TraceChain, IncrementalConversionLeavesAcquiredDataAsAcquired) {
  FillPair(0, 0);
  TMeasurement& t = Trace();
  t.ConversionOn = true;
  t.TraceFormat = 5;
  Feed(t, 2);
  EXPECT_EQ(t.AcquiredData[2], Range->GetCorrectedData(0, 0, 2));
  EXPECT_EQ(t.GetDataPoint(2), Range->GetCorrectedData(0, 0, 2));
  t.Recalculate();
  EXPECT_EQ(t.GetDataPoint(2), Range->GetCorrectedData(0, 0, 2));
}

TEST_F(TraceChain, NeighbourIsResmoothedInTheSweepDirection) {
  FillPair(0, 0);
  TMeasurement& t = Trace();
  t.TraceFormat = 3;  // group delay writes the neighbour
  // Forward: point 1 also completes point 0.
  Feed(t, 0);
  Feed(t, 1);
  EXPECT_EQ(t.DisplayData[0], t.FormattedData[1]);
  EXPECT_EQ(t.DisplayData[1], t.FormattedData[1]);
  // Reverse: point i also re-smooths point i + 1; the last point none.
  Range->SetSweepReverse(true);
  t.DisplayData.assign(t.DisplayData.size(), TComplex{});
  Feed(t, Points - 1);
  EXPECT_TRUE(SameBits(t.DisplayData[static_cast<size_t>(Points - 1)], t.FormattedData[static_cast<size_t>(Points - 1)]));
  Feed(t, 8);
  t.DisplayData[8] = TComplex{};
  Feed(t, 7);
  EXPECT_EQ(t.DisplayData[8], t.FormattedData[8]);
  EXPECT_NE(t.DisplayData[8], TComplex(0.0, 0.0));
}

TEST_F(TraceChain, TracesOfOneParameterFedTogetherEqualTheirRecalculation) {
  FillPair(0, 0);
  // Three traces of S11 fed in turn for every point: two with the same
  // rotation, one with another delay; each ends as its own recalculation.
  List->AddMeasurement(0, 0, 0, 1);
  List->AddMeasurement(0, 0, 0, 10);
  for (int32_t k = 0; k < 3; ++k) {
    Trace(k).PhaseOffset = 10.0;
    Trace(k).ElectricalDelay = k == 2 ? 3e-9 : 1e-9;
  }
  for (int32_t p = 0; p < Points; ++p) {
    Range->SData[0][0]->MeasuredCount = p;
    Range->SData[0][0]->LastUpdatedPoint = p;
    for (int32_t k = 0; k < 3; ++k) Trace(k).UpdatePoint();
  }
  for (int32_t k = 0; k < 3; ++k) {
    const TComplexBuffer acquired = Trace(k).AcquiredData, display = Trace(k).DisplayData;
    Trace(k).Recalculate();
    EXPECT_EQ(acquired, Trace(k).AcquiredData) << k;
    EXPECT_EQ(display, Trace(k).DisplayData) << k;
  }
  EXPECT_NE(Trace(0).AcquiredData, Trace(2).AcquiredData);
  EXPECT_EQ(Trace(0).AcquiredData, Trace(1).AcquiredData);
  // New data at the same point is taken, not the value shared before.
  Range->SetCorrectedData(0, 0, Points - 1, TComplex{0.25, 0.5});
  for (int32_t k = 0; k < 3; ++k) Trace(k).UpdatePoint();
  const TComplexBuffer last = Trace(1).AcquiredData;
  Trace(1).Recalculate();
  EXPECT_EQ(last, Trace(1).AcquiredData);
}

TEST_F(TraceChain, TracesOfSeveralParametersFedInTurnEqualTheirRecalculation) {
  // S11 and S21 traces with equal and different delays and offsets, fed in
  // turn for every point: the point's rotation is worked out once and
  // taken by the others only where it is theirs. Then the grid moves under
  // the same data and a second sweep must take the new frequencies' turns.
  FillPair(0, 0);
  FillPair(1, 0, false, 3);
  struct Setup {
    int32_t RPort;
    double Offset, Delay;
  };
  // The last trace's turn is worked out again at each point, after another
  // delay's, and the first trace of the next point has its delay.
  const Setup setups[] = {{0, 10.0, 1e-9}, {1, 10.0, 1e-9}, {1, 0.0, 1e-9}, {0, 10.0, 2e-9}, {0, 0.0, 1e-9}};
  for (size_t k = 1; k < std::size(setups); ++k) List->AddMeasurement(0, setups[k].RPort, 0, 1);
  for (size_t k = 0; k < std::size(setups); ++k) {
    TMeasurement& t = Trace(static_cast<int32_t>(k));
    t.RPort = setups[k].RPort;
    t.PhaseOffset = setups[k].Offset;
    t.ElectricalDelay = setups[k].Delay;
  }
  auto sweepAndCompare = [&](const char* what) {
    for (int32_t p = 0; p < Points; ++p) {
      for (int32_t r : {0, 1}) {
        Range->SData[static_cast<size_t>(r)][0]->MeasuredCount = p;
        Range->SData[static_cast<size_t>(r)][0]->LastUpdatedPoint = p;
      }
      for (int32_t k = 0; k < List->Count(); ++k) Trace(k).UpdatePoint();
    }
    for (int32_t k = 0; k < List->Count(); ++k) {
      const TComplexBuffer acquired = Trace(k).AcquiredData, display = Trace(k).DisplayData;
      Trace(k).Recalculate();
      EXPECT_EQ(acquired, Trace(k).AcquiredData) << what << ", trace " << k;
      EXPECT_EQ(display, Trace(k).DisplayData) << what << ", trace " << k;
    }
  };
  sweepAndCompare("first sweep");
  EXPECT_NE(Trace(0).AcquiredData, Trace(3).AcquiredData);
  EXPECT_NE(Trace(1).AcquiredData, Trace(2).AcquiredData);

  Range->BeginUpdate();
  Range->SetStartFrequency(Range->MinFrequency + 37.0);
  Range->EndUpdate();
  FillPair(0, 0);
  FillPair(1, 0, false, 3);
  for (int32_t k = 0; k < List->Count(); ++k) Trace(k).UpdateRange();
  sweepAndCompare("moved grid");
}

struct PropertyCase {
  bool Reverse;
  bool Smoothing;
  double Aperture;
};

class PointByPointEqualsRecalculation : public TraceChain, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PointByPointEqualsRecalculation, ForEveryFormatAndConversion) {
  const PropertyCase c = GetParam();
  MakeChannel(101, 100.0, 600.0);
  Range->SetSweepReverse(c.Reverse);
  FillPair(0, 0, true, 1);
  FillPair(1, 0, true, 2);
  // Two NaN values flow through as well.
  Range->SetCorrectedData(0, 0, 40, TComplex{std::nan(""), 0.0});
  Range->SetCorrectedData(1, 0, 60, TComplex{0.3, std::nan("")});
  for (int32_t format = 0; format < 18; ++format) {
    for (int32_t conversion = -1; conversion < 4; ++conversion) {
      for (const int32_t rport : {0, 1}) {
        SCOPED_TRACE("format " + std::to_string(format) + " conversion " + std::to_string(conversion) + " S" +
                     std::to_string(rport + 1) + "1");
        TMeasurement& t = Trace();
        t.TraceFormat = format;
        t.RPort = rport;
        t.ConversionOn = conversion >= 0;
        t.ConversionType = conversion < 0 ? 0 : conversion;
        t.Smoothing = c.Smoothing;
        t.SmoAperture = c.Aperture;
        t.PhaseOffset = 30.0;
        t.ElectricalDelay = 1.5e-9;
        t.HoldType = format % 3;
        t.Recalculate();
        const TComplexBuffer display = t.DisplayData;
        const TComplexBuffer acquired = t.AcquiredData;
        const TComplexBuffer processed = t.ProcessedData;
        // Scramble what a sweep overwrites, then feed the sweep.
        for (auto* b : {&t.AcquiredData, &t.FormattedData, &t.DisplayData}) {
          for (auto& v : *b) v = TComplex{123.0, -7.0};
        }
        for (int32_t k = 0; k < 101; ++k) Feed(t, c.Reverse ? 100 - k : k);
        for (size_t k = 0; k < display.size(); ++k) {
          const bool same = (display[k] == t.DisplayData[k]) ||
                            (std::isnan(display[k].re) && std::isnan(t.DisplayData[k].re)) ||
                            (std::isnan(display[k].im) && std::isnan(t.DisplayData[k].im));
          ASSERT_TRUE(same) << "point " << k << ": " << display[k].re << "," << display[k].im << " vs "
                            << t.DisplayData[k].re << "," << t.DisplayData[k].im;
          const bool sameAcquired = acquired[k] == t.AcquiredData[k] || std::isnan(acquired[k].re) ||
                                    std::isnan(acquired[k].im);
          ASSERT_TRUE(sameAcquired) << "point " << k;
        }
        (void)processed;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, PointByPointEqualsRecalculation,
                         ::testing::Values(PropertyCase{false, false, 1.0}, PropertyCase{true, false, 1.0},
                                           PropertyCase{false, true, 5.0}, PropertyCase{true, true, 5.0},
                                           PropertyCase{false, true, 20.0}, PropertyCase{true, true, 20.0}));

}  // namespace
