// The built-in kit table: 50 kits, every label, description and standard
// value as listed in tests/data/calkit/builtin_*.tsv.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calkit/CalKitFixture.h"
#include "calkit/CalKitsDM.h"

namespace {

using ovra::test::CalKitModuleTest;

// Splits each data line at its tabs. A file that cannot be opened gives no rows and no error, so
// callers assert the row count first; otherwise their loops would pass without checking anything.
std::vector<std::vector<std::string>> ReadTsv(const std::string& name) {
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/calkit/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    // std::getline gives no last cell when the text ends at a delimiter: "7", tab, "Kit", tab
    // splits into two cells. The empty third one is added here so that the cell count matches the
    // columns.
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

class BuiltInKitsTest : public CalKitModuleTest {};

TEST_F(BuiltInKitsTest, FiftyKitsWithKitZeroSelectedAt50Ohm) {
  EXPECT_EQ(Kits().Count(), 50);
  EXPECT_EQ(Kits().ActiveKitIndex, 0);
  EXPECT_EQ(Kits().SavedKitIndex, 0);
  EXPECT_EQ(Kits().ECalKit, nullptr);
  EXPECT_EQ(module_->SystemZ0, 50.0);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(Kit(k).Count(), 4u) << k;
}

TEST_F(BuiltInKitsTest, LabelsAndDescriptions) {
  const auto rows = ReadTsv("builtin_labels.tsv");
  ASSERT_EQ(rows.size(), 31u);
  for (const auto& r : rows) {
    const int k = std::stoi(r[0]);
    EXPECT_EQ(Kit(k).Label, r[1]) << k;
    EXPECT_EQ(Kit(k).DefLabel, r[1]) << k;
    // The description cell may be absent, which counts as an empty description.
    EXPECT_EQ(Kit(k).Description, r.size() > 2 ? r[2] : "") << k;
  }
  // The 31 rows cover kits 0 to 30 if no index repeats; the remaining 19, up to 49, must be blank.
  for (int k = 31; k < 50; ++k) {
    EXPECT_EQ(Kit(k).Label, "") << k;
    EXPECT_EQ(Kit(k).Description, "") << k;
  }
}

TEST_F(BuiltInKitsTest, EveryStandardValueAsCurrentAndDefault) {
  const auto rows = ReadTsv("builtin_kits.tsv");
  // 124 rows are 31 kits times 4 slots.
  ASSERT_EQ(rows.size(), 124u);
  for (const auto& r : rows) {
    // Stops before any cell is indexed: 0 and 1 are kit and slot, 2 the name, 3 to 15 the thirteen
    // numbers, 16 the medium.
    ASSERT_EQ(r.size(), 17u);
    const int k = std::stoi(r[0]);
    const int slot = std::stoi(r[1]);
    SCOPED_TRACE("kit " + r[0] + " slot " + r[1]);
    const TCalStd& s = Kit(k).StdAt(slot);
    // The order here must follow columns 3 to 15, since v[i] is compared with cell 3 + i;
    // OffsetZ0, at index 9, is read from cell 12.
    const double v[] = {s.C0, s.C1, s.C2, s.C3, s.L0, s.L1, s.L2, s.L3, s.OffsetDelay, s.OffsetZ0, s.OffsetLoss,
                        s.Fmin, s.Fmax};
    const double d[] = {s.DefC0, s.DefC1, s.DefC2, s.DefC3, s.DefL0, s.DefL1, s.DefL2, s.DefL3, s.DefOffsetDelay,
                        s.DefOffsetZ0, s.DefOffsetLoss, s.DefFmin, s.DefFmax};
    EXPECT_EQ(s.Name, r[2]);
    EXPECT_EQ(s.DefName, r[2]);
    for (int i = 0; i < 13; ++i) {
      EXPECT_EQ(v[i], std::stod(r[3 + i])) << "column " << 3 + i;
      EXPECT_EQ(d[i], std::stod(r[3 + i])) << "column " << 3 + i;
    }
    EXPECT_EQ(s.StdMedia, std::stoi(r[16]));
    EXPECT_EQ(s.DefStdMedia, std::stoi(r[16]));
    // These values have no column in the table and are the same for every row.
    EXPECT_EQ(s.HWRatio, 0.5);
    EXPECT_EQ(s.DefHWRatio, 0.5);
    EXPECT_EQ(s.OffsetUnit, 0);
    EXPECT_EQ(s.DefOffsetUnit, 0);
    EXPECT_EQ(s.OffsetEpsilon, 1.000649);
    EXPECT_EQ(s.DefOffsetEpsilon, 1.000649);
    EXPECT_FALSE(s.UseDatabaseStd);
    EXPECT_TRUE(s.TouchstoneFile.empty());
  }
}

TEST_F(BuiltInKitsTest, UserKitsAreIdeal50OhmCoaxialKits) {
  // Indexed by slot number, so the order matters.
  const char* names[] = {"Short", "Open", "Load", "Thru"};
  for (int k = 31; k < 50; ++k) {
    for (int slot = 0; slot < 4; ++slot) {
      const TCalStd& s = Kit(k).StdAt(slot);
      EXPECT_EQ(s.Name, names[slot]);
      EXPECT_EQ(s.OffsetZ0, 50.0);
      EXPECT_EQ(s.OffsetDelay, 0.0);
      EXPECT_EQ(s.C0, 0.0);
      EXPECT_EQ(s.L0, 0.0);
      EXPECT_EQ(s.Fmax, 9.99e11);
      EXPECT_EQ(s.StdMedia, 0);
    }
  }
}

TEST_F(BuiltInKitsTest, WaveguideKitsSpanAnOctaveAboveCutOff) {
  for (int k = 16; k <= 20; ++k)
    for (int slot = 0; slot < 4; ++slot) {
      const TCalStd& s = Kit(k).StdAt(slot);
      EXPECT_EQ(s.StdMedia, 1);
      // Doubling a binary floating-point number is exact, so no tolerance is needed.
      EXPECT_EQ(s.Fmax, 2.0 * s.Fmin);
      EXPECT_EQ(s.OffsetZ0, 1.0);
    }
  // The slot gives a standard's place in the kit, not its kind: here the open slot holds an offset
  // short.
  EXPECT_EQ(Kit(16).StdAt(kSlotOpen).Name, "3/8 Offset Short");
}

TEST_F(BuiltInKitsTest, EveryKitStartsAtItsDefaults) {
  for (int k = 0; k < 50; ++k) EXPECT_TRUE(Kit(k).IsDefault()) << k;
}

}  // namespace
