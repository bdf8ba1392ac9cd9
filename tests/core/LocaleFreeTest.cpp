// Numbers shown, stored and read keep '.' as decimal point whatever locale
// the process runs in.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "core/UnitsDM.h"
#include "support/MissingDependency.h"

namespace {

// Switches the process to a locale with a decimal comma for one test.
class CommaLocale {
 public:
  CommaLocale() {
    // setlocale returns null for a name that is not installed and leaves the locale as it was, so
    // the names can be tried in turn until one is accepted.
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
      if (std::setlocale(LC_ALL, n)) {
        active_ = true;
        break;
      }
  }
  // Without this a later test in the same process would start with a decimal comma.
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

TEST(LocaleFree, UnitsIniAndTouchstoneNumbersKeepThePoint) {
  CommaLocale locale;
  if (!locale.Active()) OVRA_MISSING_DEPENDENCY("no locale with a decimal comma installed");

  TUnits units;
  EXPECT_EQ(units.FormatValue(1.5e9, units.FrequencyUnits, 0), "1.5 GHz");
  EXPECT_EQ(FormatValueWithUnit(3, "GHz", 12.345), " 12.3 GHz");
  // With 3 as the digit count 12.345 shows as 12.3 and 0.5 as 0.50: the leading zero counts as a
  // digit.
  EXPECT_EQ(FormatComplexWithUnit(3, "Ohm", 12.345, -0.5), " 12.3 - j0.50 Ohm");
  EXPECT_EQ(FormatFloatWithUnit("0.00", "dB", 1.5), "1.50 dB");

  TFastIni ini("");
  ini.WriteFloat("S", "F", 1234.5);
  EXPECT_EQ(ini.ReadString("S", "F", ""), "1234.5");
  ini.WriteFloat("S", "G", 1.5e-10);
  EXPECT_EQ(ini.ReadString("S", "G", ""), "1.5E-10");
  EXPECT_EQ(ini.ReadFloat("S", "F", 0.0), 1234.5);
  // The reader takes a comma as decimal point too, although the writer puts a point.
  ini.WriteString("S", "C", "2,25");
  EXPECT_EQ(ini.ReadFloat("S", "C", 0.0), 2.25);

  EXPECT_EQ(ParseFloat("1.5"), 1.5);
  EXPECT_EQ(ParseFloat("-2.5e3"), -2500.0);
  std::vector<double> values;
  // Only the blank separates here; the comma belongs to the second number.
  ParseFloatList("1.25 2,5", values);
  EXPECT_EQ(values, (std::vector<double>{1.25, 2.5}));
}

}  // namespace
