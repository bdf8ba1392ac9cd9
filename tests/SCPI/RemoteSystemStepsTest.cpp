// The instrument-wide steps both remote roads share, on their own: colours
// from three numbers, the trace display table, layout numbers, the
// reference adjustment period rule, the Touchstone port checks, and the
// local date and time on a fake clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include "SCPI/RemoteSystemSteps.h"
#include "platform/LocalClock.h"
#include "core/NoData.h"

using namespace RemoteSteps;

namespace {


}  // namespace

TEST(RemoteSystemSteps, ColorFromThreeNumbersKeepsTheLowEightBitsAfterSaturation) {
  struct {
    std::vector<double> Values;
    int32_t Status;
    uint32_t Color;
  } const kCases[] = {
      {{255, 0, 0}, 0, 0x0000FF},
      {{0, 255, 0}, 0, 0x00FF00},
      {{1, 2, 3}, 0, 0x030201},
      {{300, 0, 0}, 0, 44},                 // 300 & 0xFF
      {{-1, 0, 0}, 0, 255},                 // two's complement
      {{12.9, -0.9, 0}, 0, 12},             // toward zero
      {{kNoData, 0, 0}, 0, 0},
      {{1e300, 0, 0}, 0, 255},              // saturated to 2^31 - 1 first
      {{-kInfinity, 0, 0}, 0, 0},                 // to -2^31, low byte 0
      {{1, 2}, 220, 0xABCDEF},
      {{1, 2, 3, 4}, 220, 0xABCDEF},
      {{}, 220, 0xABCDEF},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(testing::PrintToString(k.Values));
    uint32_t color = 0xABCDEF;
    EXPECT_EQ(ColorFromRemote(k.Values, color), k.Status);
    EXPECT_EQ(color, k.Color);
  }
  const auto rgb = ColorToRemote(0x030201);
  EXPECT_EQ(rgb[0], 1);
  EXPECT_EQ(rgb[1], 2);
  EXPECT_EQ(rgb[2], 3);
}

TEST(RemoteSystemSteps, TraceAndMemoryStatesAreTwoHalvesOfOneDisplayMode) {
  // Before: 0 data, 1 memory, 2 both, 3 off; columns: data on, data off,
  // memory on, memory off.
  const int32_t kTable[4][4] = {{0, 3, 2, 0}, {2, 1, 1, 3}, {2, 1, 2, 0}, {0, 3, 1, 3}};
  for (int32_t before = 0; before < 4; ++before) {
    SCOPED_TRACE(before);
    EXPECT_EQ(TraceDisplayAfter(before, false, true), kTable[before][0]);
    EXPECT_EQ(TraceDisplayAfter(before, false, false), kTable[before][1]);
    EXPECT_EQ(TraceDisplayAfter(before, true, true), kTable[before][2]);
    EXPECT_EQ(TraceDisplayAfter(before, true, false), kTable[before][3]);
  }
}

TEST(RemoteSystemSteps, LayoutNumbersAreComputedSignedForTheModelToClamp) {
  EXPECT_EQ(LayoutFromRemote(1), 0);
  EXPECT_EQ(LayoutFromRemote(12), 11);
  EXPECT_EQ(LayoutFromRemote(0), -1);
  EXPECT_EQ(LayoutFromRemote(4294967295LL), INT32_MAX);
  EXPECT_EQ(LayoutFromRemote(INT64_MIN), INT32_MIN);
}

TEST(RemoteSystemSteps, ReferenceAdjustPeriodTakesTheNearestEntry) {
  struct {
    double Seconds;
    int32_t Code;
    uint32_t Answer;
  } const kCases[] = {
      {0, -1, 0},    {3, 0, 3},      {10, 1, 10},  {20, 1, 10},   // 10 and 30 tie: the first wins
      {21, 2, 30},   {64, 2, 30},    {66, 3, 100}, {299, 4, 300}, {500, 4, 300},
      {599, 4, 300}, {600, -1, 0},   {650, -1, 0}, {-5, -1, 0},   {-1000, -1, 0},
      {1.4, -1, 0},  {1.6, 0, 3},    {kNoData, -1, 0}, {kInfinity, -1, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Seconds);
    EXPECT_EQ(ReferenceAdjustCode(k.Seconds), k.Code);
    EXPECT_EQ(ReferenceAdjustSeconds(ReferenceAdjustCode(k.Seconds)), k.Answer);
  }
  EXPECT_EQ(ReferenceAdjustSeconds(7), 0u);
}

TEST(RemoteSystemSteps, TouchstonePortsAndFormats) {
  // Without analyzers in the settings the program has port 1 only. Each
  // refusal says why: a port outside 1..16 first (the first port first),
  // then one port twice, then a port the program lacks.
  struct {
    double A, B;  // B NaN: a one-port file of port A
    const char* Why;
  } const kCases[] = {
      {0, kNoData, "a Touchstone port is one of 1 to 16 (0 given)"},
      {17, kNoData, "a Touchstone port is one of 1 to 16 (17 given)"},
      {kNoData, kNoData, "a Touchstone port is one of 1 to 16 (nan given)"},
      {16, kNoData, "the program has no port 16 (it has port 1 only)"},
      {1, kNoData, ""},
      {1, 17, "a Touchstone port is one of 1 to 16 (17 given)"},
      {0.5, 2, "a Touchstone port is one of 1 to 16 (0.5 given)"},
      {17, 0, "a Touchstone port is one of 1 to 16 (17 given)"},
      {3, 3.5, "the two ports of a two-port Touchstone file must differ (port 3 given twice)"},
      {2.9, 1, "the program has no port 2 (it has port 1 only)"},
      {1, 2, "the program has no port 2 (it has port 1 only)"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Why);
    std::string why;
    const int32_t status = std::isnan(k.B) ? SetTouchstoneOnePort(k.A, &why) : SetTouchstoneTwoPort(k.A, k.B, &why);
    EXPECT_EQ(status, *k.Why ? 222 : 0);
    EXPECT_EQ(why, *k.Why ? std::string("Data out of range: ") + k.Why : std::string());
  }
  EXPECT_STREQ(TouchstoneFormatText(0), "RI");
  EXPECT_STREQ(TouchstoneFormatText(1), "MA");
  EXPECT_STREQ(TouchstoneFormatText(2), "DB");
  EXPECT_STREQ(TouchstoneFormatText(7), "RI");
  EXPECT_EQ(TouchstoneFormatCode("db"), 2);
  EXPECT_EQ(TouchstoneFormatCode("Ma"), 1);
  EXPECT_EQ(TouchstoneFormatCode("XX"), -1);
}

TEST(RemoteSystemSteps, DateAndTimeAreCheckedAndSetWholeOnTheLocalClock) {
  ovra::platform::FakeLocalClock clock({2024, 3, 15, 13, 5, 7});
  ovra::platform::ScopedLocalClock scope(&clock);
  EXPECT_EQ(LocalDate(), (std::array<int32_t, 3>{2024, 3, 15}));
  EXPECT_EQ(LocalTime(), (std::array<int32_t, 3>{13, 5, 7}));

  // The date keeps the time of day, the time keeps the date.
  EXPECT_EQ(SetLocalDate(std::vector<double>{2026.9, 12, 9.99}), 0);
  EXPECT_EQ(LocalDate(), (std::array<int32_t, 3>{2026, 12, 9}));
  EXPECT_EQ(LocalTime(), (std::array<int32_t, 3>{13, 5, 7}));
  EXPECT_EQ(SetLocalTime(std::vector<double>{23, 59, 59}), 0);
  EXPECT_EQ(LocalDate(), (std::array<int32_t, 3>{2026, 12, 9}));
  EXPECT_EQ(LocalTime(), (std::array<int32_t, 3>{23, 59, 59}));

  struct {
    bool Date;
    std::vector<double> Values;
    int32_t Status;
  } const kRefused[] = {
      {true, {2026, 12}, 220},
      {true, {2026, 12, 9, 1}, 220},
      {false, {}, 220},
      {true, {2025, 2, 29}, 222},  // not a leap year
      {true, {2026, 4, 31}, 222},
      {true, {2026, 13, 1}, 222},
      {true, {2026, 0, 1}, 222},
      {true, {1000, 1, 1}, 222},
      {false, {24, 0, 0}, 222},
      {false, {12, 60, 0}, 222},
      {false, {12, 0, 60}, 222},
      {false, {-1, 0, 0}, 222},
      {false, {kNoData, 0, 0}, 0},  // NaN truncates to 0: midnight
  };
  for (const auto& k : kRefused) {
    SCOPED_TRACE(testing::PrintToString(k.Values));
    clock.Value = {2026, 12, 9, 23, 59, 59};
    const int32_t calls = clock.SetCount;
    EXPECT_EQ(k.Date ? SetLocalDate(k.Values) : SetLocalTime(k.Values), k.Status);
    if (k.Status) {
      EXPECT_EQ(clock.SetCount, calls);
      EXPECT_EQ(LocalTime(), (std::array<int32_t, 3>{23, 59, 59}));
    }
  }
  // The system refuses: 200, the clock stays.
  clock.Value = {2026, 12, 9, 1, 2, 3};
  clock.Refusal = EPERM;
  EXPECT_EQ(SetLocalTime(std::vector<double>{4, 5, 6}), 200);
  EXPECT_EQ(LocalTime(), (std::array<int32_t, 3>{1, 2, 3}));
}
