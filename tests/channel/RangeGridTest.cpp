// Device limits per model kind, the point grid of every sweep type, and the
// search of a point by frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ChannelFakes.h"

using namespace channel_test;

namespace {

// One row of expected limits: frequencies in MHz, then the lowest, highest and default output
// power the device reports for that model.
struct LimitCase {
  int32_t Model;
  double MinF, MaxF, MinP, MaxP, DefP;
};

// Models 0 to 3 have no adjustable power, so their three power columns are 0. The rows for 10, -1
// and the two int32 extremes pin the fallback: a model outside the known set gets zero for every
// limit instead of an out-of-range lookup.
const LimitCase kLimitCases[] = {
    {0, 85, 5400, 0, 0, 0},        {1, 85, 14000, 0, 0, 0},    {2, 1, 500, 0, 0, 0},
    {3, 85, 16000, 0, 0, 0},       {4, 46.875, 18000, -15, 0, 0}, {5, 1, 6000, -39, -3, -5},
    {6, 1, 6000, -37, 0, 0},       {7, 1, 6000, -40, 0, 0},    {8, 1, 18000, -15, 0, 0},
    {9, 1, 18000, -15, 0, 0},      {10, 0, 0, 0, 0, 0},        {-1, 0, 0, 0, 0, 0},
    {std::numeric_limits<int32_t>::min(), 0, 0, 0, 0, 0},
    {std::numeric_limits<int32_t>::max(), 0, 0, 0, 0, 0},
};

}  // namespace

class DeviceLimitsPerModel : public ChannelTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DeviceLimitsPerModel, FollowTheModelKind) {
  const LimitCase& c = GetParam();
  // The model has to be set before NewRange(), because a new channel takes its range and power
  // from the limits in force when it is made.
  Device.Model = c.Model;
  EXPECT_EQ(GetDeviceMinFrequency(), c.MinF);
  EXPECT_EQ(GetDeviceMaxFrequency(), c.MaxF);
  EXPECT_EQ(GetDeviceMinPower(), c.MinP);
  EXPECT_EQ(GetDeviceMaxPower(), c.MaxP);
  // Model 5 is the one row where the default power (-5) differs from the upper limit (-3), so it
  // alone would expose a mix-up of the two.
  EXPECT_EQ(GetDefaultPower(), c.DefP);

  // A new channel spans the model's whole range at its default power.
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  EXPECT_EQ(r->MinFrequency, c.MinF);
  EXPECT_EQ(r->MaxFrequency, c.MaxF);
  EXPECT_EQ(r->OutputPower, c.DefP);
  EXPECT_EQ(r->MinPower, c.MinP);
  EXPECT_EQ(r->MaxPower, c.MaxP);
  // ASSERT rather than EXPECT: with an empty grid the loop below would run zero times and pass
  // without checking anything.
  ASSERT_EQ(r->Count(), 201);
  for (const TParamPoint& p : r->Points) {
    // For an unknown model both bounds are 0, so the two range checks force every point to exactly
    // 0. The NaN check names the cause when a degenerate range spoils the arithmetic.
    EXPECT_FALSE(std::isnan(p.Frequency));
    EXPECT_GE(p.Frequency, c.MinF);
    EXPECT_LE(p.Frequency, c.MaxF);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DeviceLimitsPerModel, ::testing::ValuesIn(kLimitCases));

// The step depends on the frequency as well as the model: for model 1 it is three times larger at
// 5000 MHz than at 1000 MHz. An unknown model yields exactly 0, which a caller must rule out
// before dividing by the step.
TEST_F(ChannelTest, FrequencyStepComesFromTheModelsSynthesizer) {
  Device.Model = 1;
  EXPECT_DOUBLE_EQ(GetFrequencyStep(1000.0), 7.63e-6);
  EXPECT_DOUBLE_EQ(GetFrequencyStep(5000.0), 2.289e-5);
  Device.Model = 9;
  EXPECT_DOUBLE_EQ(GetFrequencyStep(10.0), 2.99e-7);
  EXPECT_DOUBLE_EQ(GetFrequencyStep(9000.0), 5.727e-5);
  Device.Model = 12;
  EXPECT_EQ(GetFrequencyStep(1000.0), 0.0);
}

TEST_F(ChannelTest, UnknownModelClampsEveryGridFrequencyToZero) {
  Device.Model = 11;
  TMultyRange* r = NewRange();
  // Segment mode 4 is left out because its grid takes frequencies from the table without clamping
  // them. Mode 1 is the delicate one here: once both ends are clamped to 0, a stop/start ratio
  // would be 0/0.
  for (int32_t mode : {0, 1, 3, 5}) {
    r->SweepMode = mode;
    // The range is set again in each pass because Rebuild() writes the clamped limits back;
    // otherwise later modes would start from 0 and prove nothing about clamping.
    r->MinFrequency = 100.0;
    r->MaxFrequency = 200.0;
    r->Rebuild(false);
    ASSERT_EQ(r->Count(), 201) << mode;
    EXPECT_EQ(r->MinFrequency, 0.0);
    for (const TParamPoint& p : r->Points) EXPECT_EQ(p.Frequency, 0.0) << "mode " << mode;
  }
}

TEST_F(ChannelTest, LinearAndLogarithmicGrids) {
  Device.Model = 5;  // 1..6000 MHz
  TMultyRange* r = NewRange();
  r->NPoints = 3;
  r->MinFrequency = 100.0;
  r->MaxFrequency = 200.0;
  r->Rebuild(false);
  ASSERT_EQ(r->Count(), 3);
  EXPECT_DOUBLE_EQ(r->Points[0].Frequency, 100.0);
  EXPECT_DOUBLE_EQ(r->Points[1].Frequency, 150.0);
  EXPECT_DOUBLE_EQ(r->Points[2].Frequency, 200.0);

  // Assigning SweepMode only stores the mode; the points change at the following Rebuild(). With
  // three points from 10 to 1000 the logarithmic middle is 10 * (1000 / 10)^(1/2) = 100, where a
  // linear grid would give 505.
  r->SweepMode = 1;
  r->MinFrequency = 10.0;
  r->MaxFrequency = 1000.0;
  r->Rebuild(false);
  EXPECT_DOUBLE_EQ(r->Points[0].Frequency, 10.0);
  EXPECT_DOUBLE_EQ(r->Points[1].Frequency, 100.0);
  EXPECT_DOUBLE_EQ(r->Points[2].Frequency, 1000.0);
  EXPECT_DOUBLE_EQ(r->GetGridFrequency(1), 100.0);
}

// The linear grid is formed in extended precision: with 16001 points every
// point is the correctly rounded value of start + (stop - start) * i / N.
TEST_F(ChannelTest, LinearGridIsComputedInExtendedPrecision) {
  Device.Model = 9;
  TMultyRange* r = NewRange();
  r->NPoints = 16001;
  r->MinFrequency = 1.0;
  r->MaxFrequency = 18000.0;
  r->Rebuild(false);
  ASSERT_EQ(r->Count(), 16001);
  for (int32_t i : {0, 1, 3, 777, 8000, 12345, 16000}) {
    // The product is exact, the division and addition round in long double, and the cast then
    // rounds to double. For i = 8000 this is 17999 * 8000 / 16000 + 1 = 9000.5. EXPECT_EQ allows
    // no tolerance, so reordering the grid formula or doing it in plain double can break this
    // check.
    const long double exact = (17999.0L * i) / 16000.0L + 1.0L;
    EXPECT_EQ(r->Points[i].Frequency, static_cast<double>(exact)) << i;
  }
  EXPECT_EQ(r->Points[16000].Frequency, 18000.0);
}

TEST_F(ChannelTest, StartBelowTheDeviceIsRaisedInTheStoredRange) {
  Device.Model = 0;
  TMultyRange* r = NewRange();
  r->MinFrequency = 10.0;
  r->MaxFrequency = 9000.0;
  r->MinPower = -50.0;
  r->MaxPower = 7.0;
  r->Rebuild(false);
  // Rebuild() corrects the stored fields themselves, not just the points, so later readers of the
  // range see 85 to 5400. Model 0 has both power limits at 0, which collapses -50 to 7 into 0 to
  // 0.
  EXPECT_EQ(r->MinFrequency, 85.0);
  EXPECT_EQ(r->MaxFrequency, 5400.0);
  EXPECT_EQ(r->Points[0].Frequency, 85.0);
  EXPECT_EQ(r->MinPower, 0.0);
  EXPECT_EQ(r->MaxPower, 0.0);

  // A stored value that is not a number takes the lower limit.
  r->MinFrequency = std::nan("");
  r->MaxFrequency = std::nan("");
  r->Rebuild(false);
  EXPECT_EQ(r->MinFrequency, 85.0);
  // The stop also falls to the lower limit, not to 5400, so a range with both ends NaN shrinks to
  // a single frequency.
  EXPECT_EQ(r->MaxFrequency, 85.0);
}

TEST_F(ChannelTest, PowerSlopeRaisesThePointPowers) {
  Device.Model = 7;
  TMultyRange* r = NewRange();
  r->OutputPower = -10.0;
  // The slope is in dB per GHz, counted from the start frequency. The points lie at 100, 1100 and
  // 2100 MHz, so the middle one gets -10 + 1.0 * (1100 - 100) / 1000 = -9.
  r->PowerSlope = 1.0;
  r->MinFrequency = 100.0;
  r->MaxFrequency = 2100.0;
  r->NPoints = 3;
  r->CommonIFBW = 300;
  r->Rebuild(false);
  EXPECT_DOUBLE_EQ(r->Points[0].Power, -10.0);
  EXPECT_DOUBLE_EQ(r->Points[1].Power, -9.0);
  EXPECT_DOUBLE_EQ(r->Points[2].Power, -8.0);
  EXPECT_EQ(r->Points[1].IFBW, 300);
}

TEST_F(ChannelTest, SegmentGridFollowsTheTable) {
  Device.Model = 5;
  Scanner.Analyzers = 1;
  TMultyRange* r = NewRange();
  r->Segments.Clear();
  // The row order is start, stop, point count, IF bandwidth, a value not checked here, and power.
  // The counts 3, 1, 0, -4 and 2 give 3 + 1 + 0 + 0 + 2 = 6 points.
  r->Segments.Add({100.0, 200.0, 3, 30, 0.0, -20.0});
  r->Segments.Add({250.0, 9999.0, 1, 100, 0.0, -21.0});  // one point at its start, not clamped
  r->Segments.Add({300.0, 400.0, 0, 10, 0.0, -22.0});    // no point
  r->Segments.Add({500.0, 600.0, -4, 10, 0.0, -22.0});   // no point
  // Both ends lie above model 5's 6000 MHz maximum, yet they are expected unchanged in the grid.
  r->Segments.Add({7000.0, 8000.0, 2, 1000, 0.0, -23.0});
  r->OutputPower = -5.0;
  r->PowerSlope = 1.0;
  r->CommonIFBW = 3000;
  // SetSweepMode() rebuilds the grid itself, so no Rebuild() call is needed here, unlike after a
  // direct write to SweepMode.
  r->SetSweepMode(4);

  ASSERT_EQ(r->Count(), 6);
  const double f[] = {100, 150, 200, 250, 7000, 8000};
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(r->Points[i].Frequency, f[i]) << i;
    EXPECT_EQ(r->Points[i].IFBW, 3000);
    EXPECT_EQ(r->Points[i].Power, -5.0) << "no slope in a segment sweep";
  }
  EXPECT_EQ(r->Ports[0]->Count(), 6);

  // Until these flags are set, the points use the common bandwidth and the channel's output power.
  // Rows without points take up no index, so point 3 belongs to the second row and points 4 and 5
  // to the last.
  r->SegmentListIFBW = true;
  r->SegmentListPower = true;
  r->Rebuild(false);
  EXPECT_EQ(r->Points[1].IFBW, 30);
  EXPECT_EQ(r->Points[3].IFBW, 100);
  EXPECT_EQ(r->Points[5].Power, -23.0);
}

TEST_F(ChannelTest, PowerSweepAndUnknownModesSitAtTheStartFrequency) {
  Device.Model = 0;
  TMultyRange* r = NewRange();
  r->MinFrequency = 1000.0;
  r->MaxFrequency = 2000.0;
  r->NPoints = 7;
  // Mode 5 is the power sweep and the others are unknown values; all of them keep the requested
  // point count and repeat the start frequency.
  for (int32_t mode : {5, 2, 6, -1, 1000}) {
    r->SweepMode = mode;
    r->Rebuild(false);
    ASSERT_EQ(r->Count(), 7) << mode;
    for (const TParamPoint& p : r->Points) EXPECT_EQ(p.Frequency, 1000.0) << mode;
  }
}

// A point count below 2 can only come from a state file; the grid then
// holds one point and the search stays on it.
TEST_F(ChannelTest, PointCountBelowTwoGivesOnePoint) {
  Device.Model = 0;
  TMultyRange* r = NewRange();
  r->MinFrequency = 1000.0;
  r->MaxFrequency = 2000.0;
  // A step count of n - 1 would be 0 for n = 1 and would overflow for the smallest int32, so the
  // low counts must be handled before that subtraction or division.
  for (int32_t n : {1, 0, -7, std::numeric_limits<int32_t>::min()}) {
    for (int32_t mode : {0, 1, 3}) {
      r->NPoints = n;
      r->SweepMode = mode;
      r->Rebuild(false);
      ASSERT_EQ(r->Count(), 1) << n;
      EXPECT_FALSE(std::isnan(r->Points[0].Frequency));
      EXPECT_EQ(r->FindPointIndex(1500.0), 0);
      EXPECT_EQ(r->FindPointIndex(0.0), 0);
    }
  }
}

namespace {

// Index is the zero-based list entry, and Frequency is its value in MHz after the cut at the
// device maximum. Model 0 therefore expects 5400 at both 892 and 900.
struct ListCase {
  int32_t Model;
  int32_t Index;
  double Frequency;
};

// Entries of the fixed lists, one or more per row of every table, including
// the row boundaries and entries cut by the device maximum.
const ListCase kListCases[] = {
    {0, 0, 85},           {0, 83, 168},         {0, 84, 168.56772},   {0, 87, 168.75001},
    {0, 88, 169},         {0, 172, 337},        {0, 176, 337.50001},  {0, 177, 339},
    {0, 200, 396.5},      {0, 311, 674},        {0, 315, 675.00001},  {0, 316, 676.5},
    {0, 365, 799},        {0, 369, 800.00001},  {0, 370, 804},        {0, 479, 1349},
    {0, 483, 1350.00001}, {0, 484, 1355},       {0, 618, 2695},       {0, 619, 2699.81772},
    {0, 622, 2700.00001}, {0, 623, 2710},       {0, 892, 5400},       {0, 900, 5400},
    {1, 0, 85},           {1, 42, 169},         {1, 43, 168.50923},   {1, 46, 168.75002},
    {1, 47, 172},         {1, 80, 337},         {1, 84, 337.50002},   {1, 85, 342},
    {1, 126, 670},        {1, 127, 674.75923},  {1, 131, 682},        {1, 145, 794},
    {1, 146, 799.75923},  {1, 150, 808},        {1, 195, 1348},       {1, 196, 1349.75923},
    {1, 200, 1360},       {1, 266, 2680},       {1, 267, 2699.75922}, {1, 268, 2699.75924},
    {1, 271, 2720},       {1, 374, 4780},       {1, 375, 4799.75923}, {1, 379, 4820},
    {1, 407, 5380},       {1, 408, 5399.75887}, {1, 412, 5420},       {1, 544, 8060},
    {1, 545, 8099.75887}, {1, 549, 8120},       {1, 622, 9580},       {1, 625, 9599.99999},
    {1, 626, 9600.00002}, {1, 627, 9620},       {1, 846, 14000},      {1, 847, 14000},
    {3, 847, 14040},      {3, 848, 14080},      {3, 896, 16000},      {3, 1000, 16000},
    {2, 0, 1},            {2, 1, 1.1},          {2, 40, 5},           {2, 41, 6},
    {2, 200, 165},        {2, 535, 500},        {2, 600, 500},
    {4, 0, 46.875},       {4, 62, 1500},        {4, 63, 1500.00001832}, {4, 64, 1523.4375},
    {4, 127, 3000},       {4, 128, 3000.00001832}, {4, 129, 3023.4375}, {4, 256, 6000},
    {4, 257, 6000.00001832}, {4, 258, 6023.4375}, {4, 385, 9000},   {4, 386, 9000.00005494},
    {4, 387, 9023.4375},  {4, 770, 18000},      {4, 771, 18000},    {4, 5000, 18000},
    {5, 0, 1},            {5, 15, 4.75},        {5, 16, 5},           {5, 57, 46},
    {5, 58, 46.87498},    {5, 59, 46.875},      {5, 60, 50},          {5, 435, 3800},
    {5, 436, 3805},       {5, 437, 3820},       {5, 542, 4870},       {5, 543, 4885},
    {5, 544, 4890},       {5, 655, 6000},       {5, 656, 6000},       {6, 100, 450},
    {7, 436, 3805},
    {8, 0, 1},            {8, 57, 46},          {8, 59, 46.875},      {8, 354, 2990},
    {8, 355, 2999.99998}, {8, 356, 3000},       {8, 436, 3800},       {8, 437, 3805},
    {8, 438, 3820},       {8, 455, 3990},       {8, 456, 3999.99998}, {8, 457, 4000},
    {8, 545, 4880},       {8, 546, 4885},       {8, 547, 4890},       {8, 557, 4990},
    {8, 558, 4999.99998}, {8, 559, 5000},       {8, 659, 6000},       {8, 660, 6000.000058},
    {8, 661, 6023.4375},  {8, 788, 9000},       {8, 789, 9000.000058}, {8, 790, 9023.4375},
    {8, 1173, 18000},     {8, 1174, 18000},     {9, 2000, 18000},
};

}  // namespace

class FixedListPerModel : public ChannelTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FixedListPerModel, EntryFollowsTheModelsTable) {
  const ListCase& c = GetParam();
  Device.Model = c.Model;
  TMultyRange* r = NewRange();
  r->SweepMode = 3;
  // The grid is made just long enough for the wanted entry to be its last point: index 88 needs 89
  // points.
  r->NPoints = c.Index + 1;
  r->Rebuild(false);
  ASSERT_EQ(r->Count(), c.Index + 1);
  // EXPECT_DOUBLE_EQ tolerates a few units in the last place, far less than the 0.00001 MHz that
  // separates some neighbouring entries.
  EXPECT_DOUBLE_EQ(r->Points[c.Index].Frequency, c.Frequency);
  EXPECT_DOUBLE_EQ(r->GetGridFrequency(c.Index), c.Frequency);
}

INSTANTIATE_TEST_SUITE_P(Lists, FixedListPerModel, ::testing::ValuesIn(kListCases));

TEST_F(ChannelTest, DefaultListSweepOfModelZeroCoversItsFirst201Entries) {
  Device.Model = 0;
  TMultyRange* r = NewRange();
  r->SetSweepMode(3);
  ASSERT_EQ(r->Count(), 201);
  for (int i = 0; i <= 83; ++i) EXPECT_DOUBLE_EQ(r->Points[i].Frequency, 85.0 + i);
  EXPECT_DOUBLE_EQ(r->Points[84].Frequency, 168.56772);
  EXPECT_DOUBLE_EQ(r->Points[85].Frequency, 168.56773);
  EXPECT_DOUBLE_EQ(r->Points[86].Frequency, 168.75);
  EXPECT_DOUBLE_EQ(r->Points[87].Frequency, 168.75001);
  // This row advances by 2 MHz and ends at entry 172: 169 + 2 * (172 - 88) = 337. From 339 at
  // entry 177 the step is 2.5, which gives 339 + 23 * 2.5 = 396.5 at entry 200.
  for (int i = 88; i <= 172; ++i) EXPECT_DOUBLE_EQ(r->Points[i].Frequency, 169.0 + 2.0 * (i - 88));
  // The list's own rows continue past 337 MHz: entry 200 is 396.5 MHz.
  EXPECT_DOUBLE_EQ(r->Points[200].Frequency, 396.5);
}

TEST_F(ChannelTest, ListEntriesAreClampedToAChangedSynthesizerLimit) {
  Device.Model = 0;
  TMultyRange* r = NewRange();
  r->SweepMode = 3;
  r->NPoints = 201;
  // Only the maximum is overridden, and it ignores the model. Swapping the service after
  // NewRange() shows that Rebuild() asks for the limit anew instead of keeping the one from
  // creation.
  struct LowMax : FakeSynthesizers {
    double MaxFrequency(int32_t) const override { return 300.0; }
  } low;
  ChannelServices.Synthesizers = &low;
  r->Rebuild(false);
  // Entry 150 is 169 + 2 * (150 - 88) = 293, below the new limit and so untouched, while entry 200
  // drops from 396.5 to 300.
  EXPECT_DOUBLE_EQ(r->Points[150].Frequency, 293.0);
  EXPECT_DOUBLE_EQ(r->Points[200].Frequency, 300.0);
  // The substitute lives on this test's stack, so the pointer must be put back before the function
  // returns. The checks above are EXPECTs, which do not return early on failure and so cannot skip
  // this line.
  ChannelServices.Synthesizers = &Synth;
}

// The points are 100, 200, 300 and 400. A frequency equal to a point belongs to the interval that
// ends there, so 300 gives 1 and 301 gives 2. Results stay within 0 and Count() - 2, which keeps
// index + 1 valid for a grid of two or more points; NaN gives 0.
TEST_F(ChannelTest, FindPointIndexReturnsTheIntervalStart) {
  Device.Model = 0;
  TMultyRange* r = NewRange();
  r->NPoints = 4;
  r->MinFrequency = 100.0;
  r->MaxFrequency = 400.0;
  r->Rebuild(false);
  const std::pair<double, int32_t> cases[] = {{50, 0},  {100, 0}, {150, 0}, {200, 0}, {250, 1},
                                              {300, 1}, {301, 2}, {400, 2}, {450, 2}, {std::nan(""), 0}};
  for (const auto& [f, k] : cases) EXPECT_EQ(r->FindPointIndex(f), k) << f;
}

TEST_F(ChannelTest, FindPointIndexOnALargeGrid) {
  Device.Model = 9;
  TMultyRange* r = NewRange();
  r->NPoints = 16001;
  r->MinFrequency = 1.0;
  r->MaxFrequency = 16001.0;
  r->Rebuild(false);  // points at 1, 2, ..., 16001
  EXPECT_EQ(r->FindPointIndex(1.5), 0);
  EXPECT_EQ(r->FindPointIndex(5000.5), 4999);
  // Point 4999 is exactly 5000, so the interval that ends there, starting at 4998, is returned.
  EXPECT_EQ(r->FindPointIndex(5000.0), 4998);
  EXPECT_EQ(r->FindPointIndex(16001.0), 15999);
}

TEST_F(ChannelTest, EmptySegmentGridKeepsPortsEmptyAndSearchAtZero) {
  Device.Model = 0;
  Scanner.Analyzers = 2;
  TMultyRange* r = NewRange();
  r->Segments.Clear();
  r->Segments.Add({100.0, 200.0, 0, 10, 0.0, 0.0});
  r->SetSweepMode(4);
  EXPECT_EQ(r->Count(), 0);
  EXPECT_EQ(r->Ports[0]->Count(), 0);
  EXPECT_EQ(r->SData[1][1]->Count(), 0);
  // The result 0 does not mean that a point exists: on an empty grid the caller must check Count()
  // before using the index.
  EXPECT_EQ(r->FindPointIndex(150.0), 0);
}
