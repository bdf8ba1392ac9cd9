/*
 * Pins the start values of the point records and the storage rules of the list that holds them.
 * Readings not yet made start as not a number in both parts, while calibration and fixture terms
 * start as plain ones or zeros. The list tests rely on adding to return the new entry's index.
 */
#include "core/FPoint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// No data: both parts not a number, as a reading no sweep has made.
bool NoData(const TComplex& v) { return std::isnan(v.re) && std::isnan(v.im); }
}  // namespace

TEST(FPoint, FreshRecordsHoldTheirStartValues) {
  TSDataPoint s(100.0);
  for (const TComplex& v : {s.Receiver, s.ErrorCorrected, s.Corrected}) EXPECT_TRUE(NoData(v));
  TPointWords words{};
  // Runs from -100 to 145 with no value twice, so a dropped or swapped word fails the comparison.
  for (int i = 0; i < 36; ++i) words[i] = i * 7 - 100;
  TRawPoint r(250.5, words);
  EXPECT_EQ(r.Frequency, 250.5);
  EXPECT_EQ(r.Settings, words);
  EXPECT_TRUE(NoData(r.Reference));

  TParamPoint p(1000.0, -5.0, 10000);
  EXPECT_EQ(p.Frequency, 1000.0);
  EXPECT_EQ(p.Power, -5.0);
  EXPECT_EQ(p.IFBW, 10000);
  EXPECT_TRUE(std::isnan(p.MeasuredPower));

  TCalPoint c(3.0);
  EXPECT_EQ(c.Term1, TComplex(1.0, 0.0));
  EXPECT_EQ(c.Term2, TComplex(0.0, 0.0));
  EXPECT_EQ(c.Term3, TComplex(0.0, 0.0));

  TFixtPoint f(4.0);
  for (const TComplex& v : {f.S11, f.S21, f.S12, f.S22}) EXPECT_EQ(v, TComplex(0.0, 0.0));

  TMemoPoint m(1234.56789f, TComplex(0.5, -0.25));
  // The argument was rounded to float, so the double 1234.56789 would not compare equal here.
  EXPECT_EQ(m.Frequency, 1234.56789f);
  EXPECT_EQ(m.Value, TComplex(0.5, -0.25));
}

TEST(FPoint, DefaultConstructedRecordsHoldTheSameStartValues) {
  EXPECT_TRUE(NoData(TSDataPoint().Corrected));
  EXPECT_TRUE(NoData(TRawPoint().Reference));
  EXPECT_TRUE(std::isnan(TParamPoint().MeasuredPower));
  EXPECT_EQ(TCalPoint().Term1, TComplex(1.0, 0.0));
}

TEST(FPoint, NthAddedPointIsEntryNOfTheList) {
  TPointList<TParamPoint> grid;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(grid.Add(TParamPoint(100.0 + i, 0.0, 1000)), static_cast<size_t>(i));
  ASSERT_EQ(grid.Count(), 5u);
  for (size_t i = 0; i < grid.Count(); ++i) EXPECT_EQ(grid[i].Frequency, 100.0 + static_cast<double>(i));
  EXPECT_EQ(grid.Emplace(200.0, 1.0, 30), 5u);
  EXPECT_EQ(grid[5].IFBW, 30);
  // Stored contiguously.
  EXPECT_EQ(&grid[1], &grid[0] + 1);
  // Written through one accessor and read through the other: both must reach the stored entry, not
  // a copy.
  grid[2].MeasuredPower = 3.0;
  EXPECT_EQ(grid.Items(2).MeasuredPower, 3.0);
}

TEST(FPoint, DeleteAllEmptiesTheListAndReleasesItsStorage) {
  TPointList<TSDataPoint> list;
  list.Reserve(16001);
  for (int i = 0; i < 16001; ++i) list.Add(TSDataPoint(i));
  list.DeleteAll();
  EXPECT_EQ(list.Count(), 0u);
  // Null shows the buffer itself is gone; a count of zero alone would not.
  EXPECT_EQ(list.Data(), nullptr);
  EXPECT_EQ(list.Add(TSDataPoint(1.0)), 0u);
}
