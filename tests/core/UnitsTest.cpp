#include "core/UnitsDM.h"
#include "core/NoData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

class UnitsTest : public ::testing::Test {
 protected:
  TUnits units;
};

TEST_F(UnitsTest, FourteenTablesInOrderFromTheLargestFactor) {
  using Table = std::vector<std::pair<double, std::string>>;
  const std::vector<std::pair<const TMeasureUnits*, Table>> expected = {
      {&units.FrequencyUnits, {{1e9, "GHz"}, {1e6, "MHz"}, {1000, "kHz"}, {1, "Hz"}}},
      {&units.TimeUnits, {{1, "s"}, {0.001, "ms"}, {1e-6, "us"}, {1e-9, "ns"}, {1e-12, "ps"}}},
      {&units.MetreUnits, {{1, "m"}, {0.01, "cm"}, {0.001, "mm"}}},
      {&units.FeetUnits, {{5280, "mi"}, {1, "ft"}, {0.083333333, "in"}}},
      {&units.DecibelUnits, {{1, "dB"}}},
      {&units.DecibelPerMetreUnits, {{1, "dB/m"}}},
      {&units.NoUnits, {{1, ""}}},
      {&units.DbmUnits, {{1, "dBm"}}},
      {&units.MilliwattUnits, {{1, "mW"}}},
      {&units.InductanceUnits, {{1, "H"}, {0.001, "mH"}, {1e-6, "uH"}, {1e-9, "nH"}, {1e-12, "pH"}}},
      {&units.CapacitanceUnits, {{1, "F"}, {0.001, "mF"}, {1e-6, "uF"}, {1e-9, "nF"}, {1e-12, "pF"}}},
      {&units.ResistanceUnits, {{1e6, "MOhm"}, {1000, "kOhm"}, {1, "Ohm"}}},
      {&units.ConductanceUnits, {{1000, "kS"}, {1, "S"}, {0.001, "mS"}}},
      {&units.DegreeUnits, {{1, "\xC2\xB0"}}},
  };
  for (size_t t = 0; t < expected.size(); ++t) {
    const TMeasureUnits& table = *expected[t].first;
    const Table& want = expected[t].second;
    ASSERT_EQ(table.Count(), static_cast<int>(want.size())) << "table " << t;
    for (int i = 0; i < table.Count(); ++i) {
      EXPECT_EQ(table[i].factor, want[static_cast<size_t>(i)].first) << "table " << t << " unit " << i;
      EXPECT_EQ(table[i].name, want[static_cast<size_t>(i)].second) << "table " << t << " unit " << i;
    }
  }
  EXPECT_NE(units.FeetUnits[2].factor, 1.0 / 12.0);  // the nine-decimal inch
}

TEST_F(UnitsTest, DestroyEmptiesAndCreateRefillsWithoutDuplicates) {
  units.DataModuleDestroy();
  EXPECT_EQ(units.FrequencyUnits.Count(), 0);
  EXPECT_EQ(units.DegreeUnits.Count(), 0);
  units.DataModuleCreate();
  units.DataModuleCreate();
  EXPECT_EQ(units.FrequencyUnits.Count(), 4);
  EXPECT_EQ(units.DegreeUnits.Count(), 1);
}

TEST(MeasureUnits, LongNamesAreCutToSevenCharacters) {
  TMeasureUnits t;
  t.Add(1, "abcdefghij");
  t.Add(1, "\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0");  // eight degree signs
  t.Add(1, "abcdef\xF0\x9D\x84\x9E");  // a character outside the BMP takes two places
  EXPECT_EQ(t[0].name, "abcdefg");
  EXPECT_EQ(t[1].name, "\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0\xC2\xB0");
  EXPECT_EQ(t[2].name, "abcdef");
}

struct FormatCase {
  double value;
  int table;  // 0 frequency, 1 time, 3 feet, 6 none
  int digits;
  const char* expected;
};

TEST_F(UnitsTest, FormatValueChoosesTheUnitBySize) {
  const TMeasureUnits* tables[] = {&units.FrequencyUnits, &units.TimeUnits, &units.MetreUnits,
                                   &units.FeetUnits,      nullptr,          nullptr,
                                   &units.NoUnits};
  const FormatCase cases[] = {
      {1.5e9, 0, 0, "1.5 GHz"},
      {1e9, 0, 0, "1 GHz"},
      {999999999.9999, 0, 0, "1 GHz"},  // within 1e-12 of one GHz
      {999999999.0, 0, 0, "999.999999 MHz"},
      {0, 0, 0, "0 Hz"},
      {0.25, 0, 0, "0.25 Hz"},
      {-2500, 0, 0, "-2.5 kHz"},
      {-1.5e9, 0, 0, "-1.5 GHz"},  // the sign does not change the choice
      {1e4, 0, 0, "10 kHz"},
      {1.23456789e9, 0, 0, "1.234568 GHz"},
      {1e15, 0, 0, "1000000 GHz"},
      {1.5e-10, 1, 0, "150 ps"},
      {1e-15, 1, 0, "0.001 ps"},
      {0.002, 1, 0, "2 ms"},
      {0.05, 2, 0, "5 cm"},
      {6000, 3, 0, "1.136364 mi"},
      {0.5, 3, 0, "6 in"},
      {12.5, 6, 0, "12.5 "},  // the blank stays before the empty name
      {1.23456e9, 0, 4, " 1.235 GHz"},
      {-1.23456e9, 0, 4, "-1.235 GHz"},
      {1.5e-10, 1, 3, " 150 ps"},  // the cut keeps N + 2 characters, but no separator last
      {12.5, 6, 3, " 12.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(units.FormatValue(c.value, *tables[c.table], c.digits), c.expected)
        << c.value << " table " << c.table << " digits " << c.digits;
  }
}

// What no measurement gives reads as what it is: no data without a unit,
// an infinite value as the infinity sign with the table's base unit.
TEST_F(UnitsTest, FormatValueOfNonFiniteValuesSaysWhatTheyAre) {
  const double inf = kInfinity;
  EXPECT_EQ(units.FormatValue(kNoData, units.FrequencyUnits, 0), "no data");
  EXPECT_EQ(units.FormatValue(inf, units.FrequencyUnits, 0), " \xE2\x88\x9E Hz");
  EXPECT_EQ(units.FormatValue(-inf, units.InductanceUnits, 5), "-\xE2\x88\x9E H");
  EXPECT_EQ(units.FormatValue(inf, units.ResistanceUnits, 5), " \xE2\x88\x9E Ohm");
}

TEST(Units, FormatValueWithUnitExamples) {
  struct Case {
    int digits;
    const char* unit;
    double value;
    const char* expected;
  } cases[] = {
      {3, "GHz", 12.345, " 12.3 GHz"},
      {3, "GHz", -12.345, "-12.3 GHz"},
      {3, "GHz", 0.5, " 0.50 GHz"},
      {3, "", 0.5, " 0.50"},
      {3, "GHz", 999.7, " 1000 GHz"},  // the carry adds a digit; the unit stays
      {4, "ms", 0, " 0.000 ms"},
      {5, "MHz", 1234.5678, " 1234.6 MHz"},
      {5, "dB", -0.000123456, "-0.0001 dB"},
      {3, "GHz", 1e-13, " 0.00 GHz"},
      {3, "GHz", 0.0012345, " 0.00 GHz"},
      // Never cut inside the integer digits.
      {3, "Hz", 12345, " 12300 Hz"},
      {3, "Hz", -12345, "-12300 Hz"},
      // A number never ends in its separator: a cut just after it drops it.
      {3, "", 123.4, " 123"},
      {5, "Hz", 1.23456e12, " 1234600000000 Hz"},
      {1, "s", 7.5, " 8 s"},
      // A value that shows as zero has no minus sign.
      {5, "dB", -0.00001, " 0.0000 dB"},
      {5, "dB", -0.000049, " 0.0000 dB"},
      {3, "GHz", -0.0012345, " 0.00 GHz"},
      {3, "x", kNoData, "no data"},
      {3, "dB", -kInfinity, "-\xE2\x88\x9E dB"},
      {3, "", kInfinity, " \xE2\x88\x9E"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatValueWithUnit(c.digits, c.unit, c.value), c.expected) << c.digits << " " << c.value;
  }
}

TEST(Units, FormatComplexWithUnitExamples) {
  struct Case {
    int digits;
    const char* unit;
    double re, im;
    const char* expected;
  } cases[] = {
      {3, "Ohm", 12.345, -0.5, " 12.3 - j0.50 Ohm"},
      {3, "", 0.25, 0.125, " 0.25 + j0.12"},
      {3, "Ohm", -1.5, 2.25, "-1.50 + j2.25 Ohm"},
      {3, "", 0, 0, " 0.00 + j0.00"},
      {3, "", 0, -1e-13, " 0.00 + j0.00"},  // negative, rounded to zero: shows as zero, without a minus
      {5, "Ohm", 69.923, -0.00001, " 69.923 + j0.0000 Ohm"},
      {5, "", -0.00001, -0.5, " 0.0000 - j0.5000"},
      // A short's admittance: integer digits whole, no separator last.
      {5, "S", 906030.4, 90901.2, " 906030 + j90901 S"},
      {5, "S", 906030.4, -90901.2, " 906030 - j90901 S"},
      {2, "", 1, -0.125, " 1.0 - j0.1"},  // -0.125 rounds half up to -0.12
      {3, "Ohm", 12345, -67890, " 12300 - j67900 Ohm"},  // integer digits are never cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatComplexWithUnit(c.digits, c.unit, c.re, c.im), c.expected) << c.re << " " << c.im;
    // In its two parts: the real part, and the imaginary part with its sign.
    const TComplexParts parts = FormatComplexPartsWithUnit(c.digits, c.unit, c.re, c.im);
    EXPECT_EQ(parts.Real + " " + parts.Imaginary, c.expected);
    EXPECT_EQ(parts.Imaginary.substr(1, 2), " j") << parts.Imaginary;
  }
}

// A value with a part that is no number is no data; one with an infinite
// part is an infinite value: one field with the unit, no imaginary part.
TEST(Units, ComplexValuesWithoutAFiniteValueAreOneField) {
  const double inf = kInfinity, nan = kNoData;
  struct Case {
    double re, im;
    const char* expected;
  } cases[] = {{1, nan, "no data"}, {nan, 0, "no data"}, {inf, 0, " \xE2\x88\x9E Ohm"}, {0, -inf, " \xE2\x88\x9E Ohm"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatComplexWithUnit(3, "Ohm", c.re, c.im), c.expected) << c.re << " " << c.im;
    const TComplexParts parts = FormatComplexPartsWithUnit(3, "Ohm", c.re, c.im);
    EXPECT_EQ(parts.Real, c.expected);
    EXPECT_TRUE(parts.Imaginary.empty());
  }
}

TEST(Units, FormatFloatWithUnitUsesThePattern) {
  EXPECT_EQ(FormatFloatWithUnit("####0.0#####", "dB", -12.5), "-12.5 dB");
  EXPECT_EQ(FormatFloatWithUnit("####0.0#####", "", 3), "3.0");
  EXPECT_EQ(FormatFloatWithUnit("###0.###", "GHz", 1.23456), "1.235 GHz");
  EXPECT_EQ(FormatFloatWithUnit("0.00", "V", 0.125), "0.13 V");
}

TEST(Units, RoundToSignificant) {
  EXPECT_NEAR(RoundToSignificant(3, 0.0012345), 0.00123, 1e-18);
  EXPECT_EQ(RoundToSignificant(3, 0.0012345), 0.00123);  // the nearest double
  EXPECT_EQ(RoundToSignificant(5, 1e-13), 0.0);
  EXPECT_EQ(RoundToSignificant(5, -1e-12), 0.0);
  EXPECT_EQ(RoundToSignificant(2, -12.5), -12.0);  // halves towards plus infinity
  EXPECT_EQ(RoundToSignificant(2, 12.5), 13.0);
  EXPECT_EQ(RoundToSignificant(3, 999.7), 1000.0);
  EXPECT_EQ(RoundToSignificant(3, 12345.0), 12300.0);
  EXPECT_EQ(RoundToSignificant(4, 1.23456e9), 1.235e9);
  EXPECT_EQ(RoundToSignificant(3, 1000.0), 1000.0);
  EXPECT_EQ(RoundToSignificant(1, 0.95), 1.0);
  EXPECT_TRUE(std::isnan(RoundToSignificant(3, kNoData)));
  EXPECT_EQ(RoundToSignificant(3, kInfinity), kInfinity);
  EXPECT_EQ(RoundToSignificant(-400, 12.0), 0.0);
  EXPECT_EQ(RoundToSignificant(400, 12.25), 12.25);
}

}  // namespace
