#include "core/NoData.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>

// A value kept as a float in a record: no data stays no data with the same
// bytes however it arose, a magnitude beyond the float range is infinite,
// and every value within the range rounds to the nearest float.
TEST(NoData, AValueKeptAsAFloatStaysWhatItIs) {
  const uint32_t quiet = std::bit_cast<uint32_t>(static_cast<float>(kNoData));
  struct Case {
    const char* What;
    double Value;
    float Kept;
  } const cases[] = {
      {"plus infinity", kInfinity, static_cast<float>(kInfinity)},
      {"minus infinity", -kInfinity, -static_cast<float>(kInfinity)},
      {"beyond the float range", 3.5e38, static_cast<float>(kInfinity)},
      {"below the float range", -1e300, -static_cast<float>(kInfinity)},
      {"the largest float", FLT_MAX, FLT_MAX},
      {"less than half an ulp above the largest float", 3.4028235e38, FLT_MAX},
      {"a level", -42.25, -42.25f},
      {"zero", 0.0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(std::bit_cast<uint32_t>(ToSingleValue(c.Value)), std::bit_cast<uint32_t>(c.Kept));
  }
  for (const double none : {kNoData, -kNoData, kInfinity - kInfinity, std::bit_cast<double>(0x7ff8000000000123ull)}) {
    EXPECT_TRUE(IsNoData(ToSingleValue(none)));
    EXPECT_EQ(std::bit_cast<uint32_t>(ToSingleValue(none)), quiet) << "the same bytes however no data arose";
  }
}
