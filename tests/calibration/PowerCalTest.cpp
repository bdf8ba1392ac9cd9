// Power tables of the levelled analyzers: the block they travel in, and the
// functions that turn a wanted level into a DAC or attenuator code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CalTestSupport.h"
#include "calibration/PowerCal.h"
#include "core/Crc32.h"
#include "hardware/DeviceDM.h"
#include "hardware/PowerCalCodes.h"
#include "platform/usbsim/SimFactoryImage.h"
#include "core/NoData.h"

using namespace cal_test;

namespace {


// Checks how power tables are read, written and turned into DAC or attenuator codes. The fixture
// puts its own device in the global Device, because the model index set there decides which of the
// four table types Module reads, writes and counts. Tests fill a slot's table either from a block,
// through Read, or by direct assignment, and then ask the code functions for a level at a
// frequency. The code functions keep what they found for the last point, so a table replaced
// directly after a question needs PowerTablesChanged before the next one. Codes are preset to a
// marker, so that a call which must leave them alone can be told from one that writes.
class PowerCal : public CalibratorTest {
 protected:
  // Runs before SetUp, while the destructor runs after TearDown, so the base fixture also sees
  // device_ the whole time. The old pointer must go back before device_ is destroyed, or the
  // global would dangle into the next test.
  PowerCal() : saved_(Device) { Device = &device_; }
  ~PowerCal() override { Device = saved_; }

  void Model(int m) { device_.ModelIndex = m; }
  // Goes through the stream overload; the damaged-block test calls the pointer and size overload
  // directly.
  void Read(int32_t slot, const std::vector<uint8_t>& bytes) {
    TMemoryStream s(bytes);
    Module->ReadPowerCal(slot, s);
  }
  // Counts the rows in the table type that belongs to the current model, so Model must be called
  // first. A model without a table gives 0.
  size_t Rows(int32_t slot) const {
    switch (PowerTableKindOf(device_.ModelIndex)) {
      case TPowerTableKind::Hollin: return Module->HollinPowerCal[slot].size();
      case TPowerTableKind::Gorsa: return Module->GorsaPowerCal[slot].size();
      case TPowerTableKind::Brennv2: return Module->Brennv2PowerCal[slot].size();
      case TPowerTableKind::Estrel: return Module->EstrelPowerCal[slot].size();
      default: return 0;
    }
  }

  TDevice device_;
  TDevice* saved_;
};

// A block of n Gorsa rows with a header and the CRC over both.
std::vector<uint8_t> GorsaBlock(const std::vector<GorsaPowerItem>& rows, int32_t version = 1) {
  // The buffer starts as zeros, so header bytes other than the version at offset 0 and the count
  // at offset 32 stay 0.
  std::vector<uint8_t> b(kPowerHeaderSize + rows.size() * GorsaPowerItem::kSize + kPowerCrcSize, 0);
  PutI32(b, 0, version);
  PutI32(b, 32, static_cast<int32_t>(rows.size()));
  // The stride of 72 bytes has to equal GorsaPowerItem::kSize, which sized the buffer above.
  for (size_t k = 0; k < rows.size(); ++k) EncodePowerItem(rows[k], b.data() + kPowerHeaderSize + k * 72);
  // The CRC covers the header and the items but not its own four bytes, so it is computed last,
  // after everything else is in place.
  const size_t body = b.size() - 4;
  const uint32_t crc = Crc32Update(0, b.data(), body);
  std::memcpy(b.data() + body, &crc, 4);
  return b;
}

// Sections are attenuations in dB, section 0 first; bit s of a combination switches section s in.
GorsaPowerItem GorsaRow(double f, double level, std::array<double, 6> sections) {
  GorsaPowerItem g;
  g.Frequency = f;
  g.Level = level;
  for (int s = 0; s < 6; ++s) g.Attenuation[s] = sections[static_cast<size_t>(s)];
  return g;
}

// Levels of a quadratic (in linear power, as the code functions see it)
// p(u) = a + b u + c u^2 over u = code - 1000.
double QuadLevel(double a, double b, double c, double u) { return 10.0 * std::log10(1.0 + a + b * u + c * u * u); }

}  // namespace

// Slot 3 is used rather than 0, so that a reader ignoring its slot argument would show up in the
// check that slot 0 stays empty.
TEST_F(PowerCal, TablesOfEveryTypeReadAsTheFactoryWroteThemAndWriteTheSameItems) {
  const ovra::usbsim::TSimLevelLaw law = ovra::usbsim::TSimLevelLaw::Variant(3);
  for (int model : {4, 6, 7, 8, 9}) {
    SCOPED_TRACE(model);
    Model(model);
    const std::vector<uint8_t> block = ovra::usbsim::SimPowerTableBlock(model, law);
    const std::vector<double> rows = ovra::usbsim::SimPowerTableRows(model);
    ASSERT_FALSE(block.empty());
    Read(3, block);
    ASSERT_EQ(Rows(3), rows.size());
    EXPECT_EQ(Rows(0), 0u);
    // A few fields where the law put them.
    const double f = rows[5];
    // Spot checks compare single fields with the law that generated the block, which catches a
    // wrong field offset that a read and write round trip would hide. For example, Hollin level 7
    // belongs to code 1000 + 60 * 7 = 1420.
    switch (model) {
      case 4:
        EXPECT_EQ(Module->HollinPowerCal[3][5].Frequency, f);
        EXPECT_EQ(Module->HollinPowerCal[3][5].Level[7], law.DacLevel(1000 + 60 * 7, f));
        break;
      case 6:
        EXPECT_EQ(Module->GorsaPowerCal[3][5].Attenuation[5], law.GorsaSection(5, f));
        break;
      case 7:
        EXPECT_EQ(Module->Brennv2PowerCal[3][5].Level, law.OpenLevelDbm + law.Response(f));
        break;
      // Models 8 and 9 share the Estrel table. Index 25 is the last of its 26 points, at code 400
      // + 130 * 25 = 3650, so a short read of either array shows here.
      default:
        EXPECT_EQ(Module->EstrelPowerCal[3][5].Code[25], 400 + 130 * 25);
        EXPECT_EQ(Module->EstrelPowerCal[3][5].Level[25], law.DacLevel(400 + 130 * 25, f));
        break;
    }
    // Written back: the same items, a valid header and CRC.
    TMemoryStream out;
    Module->WritePowerCal(3, out);
    const std::vector<uint8_t>& w = out.Bytes();
    ASSERT_EQ(w.size(), block.size());
    EXPECT_EQ(I32(w, 0), 1);
    EXPECT_EQ(I32(w, 32), static_cast<int32_t>(rows.size()));
    // Only the items are compared byte for byte. In the header just the version and the count are
    // checked, and the CRC is recomputed over the bytes written because it depends on the whole
    // header.
    EXPECT_EQ(0, std::memcmp(w.data() + kPowerHeaderSize, block.data() + kPowerHeaderSize,
                             block.size() - kPowerHeaderSize - kPowerCrcSize));
    EXPECT_EQ(U32(w, w.size() - 4), Crc32Update(0, w.data(), w.size() - 4));
    EXPECT_NE(Module->PowerCalReadTime, 0);
  }
  // Models without a table read and write nothing.
  for (int model : {0, 3, 10}) {
    Model(model);
    // The block is a valid one for model 6, so only the current model can be the reason that
    // nothing is stored.
    Read(0, ovra::usbsim::SimPowerTableBlock(6, law));
    EXPECT_EQ(Module->GorsaPowerCal[0].size(), 0u);
    TMemoryStream out;
    Module->WritePowerCal(0, out);
    EXPECT_EQ(out.Size(), 0u);
  }
}

TEST_F(PowerCal, ABlockThatIsDamagedOrDoesNotFitItsBytesLeavesTheTableEmpty) {
  Model(6);
  const std::vector<uint8_t> good =
      GorsaBlock({GorsaRow(100, 1, {1, 2, 4, 8, 16, 32}), GorsaRow(200, 1, {1, 2, 4, 8, 16, 32})});
  // Makes the CRC match the altered bytes again, so that the version or count check has to reject
  // the block and not the CRC check.
  auto recrc = [](std::vector<uint8_t>& b) {
    const uint32_t crc = Crc32Update(0, b.data(), b.size() - 4);
    std::memcpy(b.data() + b.size() - 4, &crc, 4);
  };
  // The count must account for exactly the bytes present: with two items held, 3 and 1 are both
  // refused. INT32_MAX is there because multiplying it by the item size exceeds 32 bits, so a size
  // check done in 32-bit arithmetic could be fooled.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> mutate;
    size_t rows;
  } cases[] = {
      {"intact", [](std::vector<uint8_t>&) {}, 2},
      {"version 2", [&](std::vector<uint8_t>& b) { PutI32(b, 0, 2), recrc(b); }, 0},
      {"35 bytes", [](std::vector<uint8_t>& b) { b.resize(35); }, 0},
      {"header only", [](std::vector<uint8_t>& b) { b.resize(36); }, 0},
      {"negative count", [&](std::vector<uint8_t>& b) { PutI32(b, 32, -1), recrc(b); }, 0},
      {"huge count", [&](std::vector<uint8_t>& b) { PutI32(b, 32, INT32_MAX), recrc(b); }, 0},
      {"one item more than held", [&](std::vector<uint8_t>& b) { PutI32(b, 32, 3), recrc(b); }, 0},
      {"one item less, CRC over all", [&](std::vector<uint8_t>& b) { PutI32(b, 32, 1), recrc(b); }, 0},
      {"CRC off by one bit", [](std::vector<uint8_t>& b) { b.back() ^= 1; }, 0},
      {"a trailing byte", [](std::vector<uint8_t>& b) { b.push_back(0); }, 0},
      {"an item byte changed", [](std::vector<uint8_t>& b) { b[50] ^= 0x10; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loads two good rows before each case, so a refused block has to empty the table; keeping the
    // old rows would fail as well.
    Read(0, good);
    ASSERT_EQ(Rows(0), 2u);
    std::vector<uint8_t> bad = good;
    c.mutate(bad);
    // An exactly sized copy: a read past its end would show under the
    // address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bad.size()]);
    std::memcpy(exact.get(), bad.data(), bad.size());
    Module->ReadPowerCal(0, exact.get(), bad.size());
    EXPECT_EQ(Rows(0), c.rows);
    // A table counts as missing below two rows, since the codes are taken from a pair of rows.
    EXPECT_EQ(Module->IsPowerCalMissing(), c.rows < 2);
  }
}

// The wanted level is 0 dBm throughout, so the attenuation needed equals the level the rows give
// at f. At 350 MHz rows 1 and 2 extrapolate to 40 + 0.5 * 20 = 50 dB, which is sections 32 + 16 +
// 2, and inverting bit 5 turns 50 into code 18.
TEST_F(PowerCal, RowPairAndFractionFollowTheFrequency) {
  // Binary sections and a level rising with the rows: the code is the
  // interpolated level in whole dB, bit 5 inverted.
  Module->GorsaPowerCal[0] = {GorsaRow(100, 10, {1, 2, 4, 8, 16, 32}), GorsaRow(200, 20, {1, 2, 4, 8, 16, 32}),
                              GorsaRow(300, 40, {1, 2, 4, 8, 16, 32})};
  struct Case {
    double f;
    int level;  // the level the rows give at f
  } cases[] = {
      {150, 15},  // rows 0, 1 halfway
      {200, 20},  // at row 1: rows 1 and 2 with t = 0
      {250, 30},  {300, 40},  // the last row: rows 1, 2 with t = 1
      {50, 5},                // below: rows 0, 1 extrapolated
      {350, 50},              // above: rows 1, 2 extrapolated
  };
  for (const Case& c : cases) {
    // 0xEE lies above the largest six-bit code, 63, so an unwritten code cannot pass for a result.
    uint8_t code = 0xEE;
    Module->GetGorsaAttenuatorCode(0, code, c.f, 0.0);
    EXPECT_EQ(code, c.level ^ 32) << c.f;
  }
}

TEST_F(PowerCal, GorsaTakesTheFirstOfEquallyCloseCombinationsAndNothingBeyondAHundredDb) {
  // Both rows have level 0, so the attenuation needed is simply minus the wanted level. All
  // sections together give 62 dB: for -63 the nearest combination is 1 dB off and is taken, while
  // for -200 it is 138 dB off and the preset stays.
  Module->GorsaPowerCal[1] = {GorsaRow(100, 0, {1, 1, 4, 8, 16, 32}), GorsaRow(200, 0, {1, 1, 4, 8, 16, 32})};
  struct Case {
    double wanted;
    int code;  // -1: left as preset
  } cases[] = {
      {-1.0, 1 ^ 32},        // sections 0 and 1 tie: the smaller j
      {-2.0, 3 ^ 32},        // both
      {-0.4, 0 ^ 32},        // nothing switched in: code 32
      {-63.0, 63 ^ 32},      // everything: section 5 in, so bit 5 clear
      {-200.0, -1},          // no combination within 100 dB
      {kNoData, -1},
  };
  for (const Case& c : cases) {
    uint8_t code = 0xEE;
    Module->GetGorsaAttenuatorCode(1, code, 150.0, c.wanted);
    EXPECT_EQ(code, c.code < 0 ? 0xEE : c.code) << c.wanted;
  }
  // Other slots and a one-row table leave the code alone.
  uint8_t code = 0xEE;
  Module->GetGorsaAttenuatorCode(0, code, 150.0, -1.0);
  Module->GetGorsaAttenuatorCode(16, code, 150.0, -1.0);
  // One row gives no pair to interpolate between, so it is treated like an empty table.
  Module->GorsaPowerCal[2] = {GorsaRow(100, 0, {1, 1, 4, 8, 16, 32})};
  Module->GetGorsaAttenuatorCode(2, code, 150.0, -1.0);
  EXPECT_EQ(code, 0xEE);
}

// Code k stands for (k + 1) * 0.25 dB, and the needed attenuation is rounded to the nearest step:
// 0.37 dB gives index 0, 0.38 dB index 1, and 40 dB the last index, 159. Below the first step the
// result is the fixed code 128, above the last one 127; neither is looked up in the table.
TEST_F(PowerCal, BrennThresholdsMidpointAndClamps) {
  Brennv2PowerItem a, b;
  a.Frequency = 100;
  b.Frequency = 300;
  a.Level = 9.0;
  b.Level = 11.0;  // mean 10 dBm
  for (int k = 0; k < 160; ++k) {
    a.Code[k] = static_cast<uint8_t>(k);
    // The offset of 50 shows which row was used: index 3 gives 3 from the first row and 53 from
    // the second. The largest value, 209, still fits a byte.
    b.Code[k] = static_cast<uint8_t>(k + 50);
  }
  Module->Brennv2PowerCal[0] = {a, b};
  struct Case {
    double f;
    double needed;
    int code;
  } cases[] = {
      {150, 0.2, 128},   {150, 0.25, 0},   {150, 40.0, 159}, {150, 40.1, 127}, {150, 1.0, 3},
      {150, 0.37, 0},    {150, 0.38, 1},   {200, 1.0, 3},    // halfway takes the lower row
      {200.001, 1.0, 53}, {400, 1.0, 53},  {50, 1.0, 3},
  };
  for (const Case& c : cases) {
    uint8_t code = 0xEE;
    // The level is the mean of the rows at every frequency, not that of the nearer row. At 400 MHz
    // the second row's own 11 dBm would make 2 dB needed and give code 57, where 53 is expected.
    Module->GetBrennv2AttenuatorCode(0, code, c.f, 10.0 - c.needed);
    EXPECT_EQ(code, c.code) << c.f << " " << c.needed;
  }
  uint8_t code = 0xEE;
  Module->GetBrennv2AttenuatorCode(0, code, 150, kNoData);
  EXPECT_EQ(code, 0xEE);
}

TEST_F(PowerCal, HollinTakesTheNearestInnerLevelPointAndItsNeighbours) {
  // Levels falling steadily, 0.5 dB per point: the point nearest to
  // -16.4 dBm is the last one (k = 43), which has no neighbour above, so
  // point 42 and its neighbours are used, the same in both rows.
  HollinPowerItem row;
  // Level k belongs to code 1000 + 60 * k, so the levels run from 5 dBm at code 1000 down to -16.5
  // dBm at code 3580.
  for (int k = 0; k < 44; ++k) row.Level[k] = 5.0 - 0.5 * k;
  row.Frequency = 1000;
  HollinPowerItem row2 = row;
  row2.Frequency = 2000;
  Module->HollinPowerCal[0] = {row, row2};
  // The expected code comes from the interpolation itself, so this test is about which three
  // points are chosen; the arithmetic has its own test below.
  const int32_t want = TCalibrator::InterpolateLevelCode(1000 + 60 * 41, 1000 + 60 * 42, 1000 + 60 * 43,
                                                         row.Level[41], row.Level[42], row.Level[43], -16.4);
  EXPECT_GT(want, 1000 + 60 * 42);
  EXPECT_LT(want, 1000 + 60 * 43);
  uint16_t code = 7;
  Module->GetHollinDacCode(0, code, 1500, -16.4);
  EXPECT_EQ(code, want);
  // A level point hit exactly gives its own code.
  Module->GetHollinDacCode(0, code, 1500, row.Level[10]);
  EXPECT_EQ(code, 1000 + 60 * 10);
  // No level point within 100 dB: point 1 and its neighbours.
  Module->GetHollinDacCode(0, code, 1500, -500.0);
  EXPECT_EQ(code, TCalibrator::InterpolateLevelCode(1000, 1060, 1120, row.Level[0], row.Level[1], row.Level[2],
                                                    -500.0));
  code = 7;
  Module->GetHollinDacCode(0, code, 1500, kNoData);
  EXPECT_EQ(code, 7);
}

// Each row is first solved for its own code, and the two codes are then interpolated over
// frequency. With 1000 at 1000 MHz and 2000 at 2000 MHz the unclamped result equals the frequency,
// so each case can be read directly as the value before truncation and clamping to 0..4095.
TEST_F(PowerCal, DacCodesAreInterpolatedBetweenRowsTruncatedAndClamped) {
  // Two Estrel rows whose own codes put the wanted level at code 1000 in
  // the first and 2000 in the second.
  EstrelPowerItem a, b;
  a.Frequency = 1000;
  b.Frequency = 2000;
  for (int k = 0; k < 26; ++k) {
    a.Level[k] = b.Level[k] = 10.0 - k;
    // Point 5 carries the round code. The wanted level is exactly that point's level, 5 dBm, so
    // the quadratic within a row adds nothing to the result.
    a.Code[k] = static_cast<uint16_t>(1000 + 10 * (k - 5));
    b.Code[k] = static_cast<uint16_t>(2000 + 10 * (k - 5));
  }
  Module->EstrelPowerCal[0] = {a, b};
  const double W = a.Level[5];
  struct Case {
    double f;
    int code;
  } cases[] = {
      {1000, 1000}, {2000, 2000}, {1500, 1500},
      {1000.9, 1000},  // 1000.9 truncated toward zero
      {-7, 0},         // -7 from the interpolation gives 0
      {5000, 4095},    // 5000 gives 4095
  };
  for (const Case& c : cases) {
    uint16_t code = 7;
    Module->GetEstrelDacCode(0, code, c.f, W);
    EXPECT_EQ(code, c.code) << c.f;
  }
  // Two rows of one frequency: no finite fraction, the preset stays.
  b.Frequency = 1000;
  Module->EstrelPowerCal[0] = {a, b};
  // The rows were replaced after questions had been asked, so the result kept for the last point
  // must be dropped; otherwise the old pair of rows could still answer.
  Module->PowerTablesChanged();
  uint16_t code = 7;
  Module->GetEstrelDacCode(0, code, 1500, W);
  EXPECT_EQ(code, 7);
}

TEST_F(PowerCal, LevelCodeInterpolationCases) {
  const double a = 10, b = -0.05, c = 0.0001;  // a falling, convex law
  // In linear power the three levels are 11, 7 and 5. Halfway between the last two, at u = 150,
  // the quadratic gives 11 - 7.5 + 2.25 = 5.75, which must lead back to code 1150.
  const double P0 = QuadLevel(a, b, c, 0), P1 = QuadLevel(a, b, c, 100), P2 = QuadLevel(a, b, c, 200);
  // Collinear in linear power: p = 10 - 0.04 u.
  const double L0 = QuadLevel(10, -0.04, 0, 0), L1 = QuadLevel(10, -0.04, 0, 100), L2 = QuadLevel(10, -0.04, 0, 200);
  // The parabola bottoms out at u = 250 with power 4.75, so a wanted power of 3 has no solution on
  // it. The straight line through the first and last points is used instead: (11 - 3) / 0.03 =
  // 266.7, rounded to code 1267. When two of the codes are equal, the first code is returned.
  struct Case {
    const char* name;
    int32_t c0, c1, c2;
    double P0, P1, P2, W;
    int32_t code;
  } cases[] = {
      {"on the quadratic", 1000, 1100, 1200, P0, P1, P2, QuadLevel(a, b, c, 150), 1150},
      {"levels given rising, codes kept", 1000, 1100, 1200, P2, P1, P0, QuadLevel(a, b, c, 150), 1150},
      {"c0 = c1", 1000, 1000, 1200, P0, P1, P2, -3.0, 1000},
      {"c1 = c2", 1000, 1200, 1200, P0, P1, P2, -3.0, 1000},
      {"c0 = c2", 1200, 1100, 1200, P0, P1, P2, -3.0, 1200},
      {"collinear: the straight line", 1000, 1100, 1200, L0, L1, L2, QuadLevel(10, -0.04, 0, 125), 1125},
      {"below the parabola's floor: the straight line", 1000, 1100, 1200, P0, P1, P2, 10 * std::log10(3.0), 1267},
      {"three equal levels: c1", 1000, 1100, 1200, 3.0, 3.0, 3.0, -1.0, 1100},
      {"a level not a number: c1", 1000, 1100, 1200, kNoData, P1, P2, 0.0, 1100},
  };
  for (const Case& k : cases)
    EXPECT_EQ(TCalibrator::InterpolateLevelCode(k.c0, k.c1, k.c2, k.P0, k.P1, k.P2, k.W), k.code) << k.name;
  // Nearly flat levels send the line beyond any code: saturated.
  EXPECT_EQ(TCalibrator::InterpolateLevelCode(0, 1, 2, 0.0, 0.0, -1e-10, 40.0), INT32_MIN);
  // LevelCodeValue passes the not-a-number on, whereas InterpolateLevelCode replaces it with the
  // middle code.
  EXPECT_TRUE(std::isnan(TCalibrator::LevelCodeValue(0, 1, 2, kNoData, 0.0, -1.0, 0.0)));
}

TEST_F(PowerCal, MissingIsAskedOfTheFirstSlotsTableOfTheModel) {
  HollinPowerItem h;
  GorsaPowerItem g;
  Brennv2PowerItem b;
  EstrelPowerItem e;
  // One row is still missing and two are enough, so the limit is tested from both sides for every
  // model.
  for (size_t rows : {0u, 1u, 2u}) {
    Module->HollinPowerCal[0].assign(rows, h);
    Module->GorsaPowerCal[0].assign(rows, g);
    Module->Brennv2PowerCal[0].assign(rows, b);
    Module->EstrelPowerCal[0].assign(rows, e);
    for (int model = 0; model <= 10; ++model) {
      Model(model);
      const bool tabled = model >= 4 && model <= 9;
      EXPECT_EQ(Module->IsPowerCalMissing(), !tabled || rows < 2) << model << " " << rows;
    }
  }
  // Only slot 0 counts.
  Model(7);
  // Slot 1 gets a full table while slot 0 is empty; the answer must still be that the table is
  // missing.
  Module->Brennv2PowerCal[0].clear();
  Module->Brennv2PowerCal[1].assign(3, b);
  EXPECT_TRUE(Module->IsPowerCalMissing());
}

TEST_F(PowerCal, TheEnginesLookUpAnswersFromTheTablesWhileTheModuleExists) {
  Brennv2PowerItem a, b;
  a.Frequency = 100;
  b.Frequency = 300;
  for (int k = 0; k < 160; ++k) a.Code[k] = b.Code[k] = static_cast<uint8_t>(200 - k);
  Module->Brennv2PowerCal[2] = {a, b};
  int32_t code = 128;
  // The arguments here are level and then frequency, the reverse of the module's own functions.
  // Both are doubles, so swapping them would compile.
  PowerCalCodes().GetBrennv2AttenuatorCode(2, code, -1.0, 150.0);
  EXPECT_EQ(code, 197);  // 1 dB: index 3
  code = 128;
  PowerCalCodes().GetBrennv2AttenuatorCode(1, code, -1.0, 150.0);  // a slot without a table
  EXPECT_EQ(code, 128);
  // The look-up outlives the module. After the module is destroyed it must leave the preset code
  // alone instead of reaching into the freed tables.
  Module.reset();
  code = 128;
  PowerCalCodes().GetBrennv2AttenuatorCode(2, code, -1.0, 150.0);
  EXPECT_EQ(code, 128);
}

// --- The numpy transcription's codes -----------------------------------------

TEST_F(PowerCal, CodesOfRandomTablesMatchTheReferenceTranscription) {
  // Each line of the file starts with a tag. A table line names the type and starts empty tables,
  // row lines add to it, query lines ask it for a code, and ilc lines test the three-point
  // interpolation on its own. The order of lines therefore matters.
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/calibration/powercal_codes.txt");
  ASSERT_TRUE(in) << "reference file missing";
  std::string line, kind;
  int tables = 0, queries = 0, direct = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    // Numbers in the file use a decimal point, so parsing must not depend on the global locale.
    s.imbue(std::locale::classic());
    std::string tag;
    s >> tag;
    if (tag == "table") {
      size_t n = 0;
      s >> kind >> n;
      Module->HollinPowerCal[0].clear();
      Module->EstrelPowerCal[0].clear();
      Module->GorsaPowerCal[0].clear();
      Module->Brennv2PowerCal[0].clear();
      ++tables;
    } else if (tag == "row") {
      std::vector<double> v;
      double x;
      while (s >> x) v.push_back(x);
      if (kind == "hollin") {
        // Row lines hold more values than are compared. For Hollin, values 1 and 2 are skipped and
        // the 44 levels start at 3.
        ASSERT_EQ(v.size(), 47u);
        HollinPowerItem it;
        it.Frequency = v[0];
        for (int k = 0; k < 44; ++k) it.Level[k] = v[3 + static_cast<size_t>(k)];
        Module->HollinPowerCal[0].push_back(it);
      } else if (kind == "estrel") {
        // The frequency is followed by 26 levels, 26 values that are skipped, and the 26 codes
        // from 53 on, which makes 79.
        ASSERT_EQ(v.size(), 79u);
        EstrelPowerItem it;
        it.Frequency = v[0];
        for (int k = 0; k < 26; ++k) {
          it.Level[k] = v[1 + static_cast<size_t>(k)];
          it.Code[k] = static_cast<uint16_t>(v[53 + static_cast<size_t>(k)]);
        }
        Module->EstrelPowerCal[0].push_back(it);
      } else if (kind == "gorsa") {
        ASSERT_EQ(v.size(), 9u);
        GorsaPowerItem it;
        it.Frequency = v[0];
        it.Level = v[1];
        for (int k = 0; k < 6; ++k) it.Attenuation[k] = v[3 + static_cast<size_t>(k)];
        Module->GorsaPowerCal[0].push_back(it);
      } else {
        // The frequency, the level, one skipped value and 160 codes.
        ASSERT_EQ(v.size(), 163u);
        Brennv2PowerItem it;
        it.Frequency = v[0];
        it.Level = v[1];
        for (int k = 0; k < 160; ++k) it.Code[k] = static_cast<uint8_t>(v[3 + static_cast<size_t>(k)]);
        Module->Brennv2PowerCal[0].push_back(it);
      }
    } else if (tag == "query") {
      Module->PowerTablesChanged();  // the tables were filled directly
      double f = 0, w = 0;
      int want = 0;
      s >> f >> w >> want;
      // Stays -1 when the function returns false, so the file's -1 means that no code is set.
      int got = -1;
      if (kind == "hollin" || kind == "estrel") {
        uint16_t c = 0;
        if (kind == "hollin" ? Module->HollinDacCode(0, f, w, c) : Module->EstrelDacCode(0, f, w, c)) got = c;
      } else {
        uint8_t c = 0;
        if (kind == "gorsa" ? Module->GorsaAttenuatorCode(0, f, w, c) : Module->Brennv2AttenuatorCode(0, f, w, c))
          got = c;
      }
      EXPECT_EQ(got, want) << kind << " table " << tables << ": " << line;
      ++queries;
    } else if (tag == "ilc") {
      int32_t c0, c1, c2, want;
      double p0, p1, p2, w;
      s >> c0 >> c1 >> c2 >> p0 >> p1 >> p2 >> w >> want;
      EXPECT_EQ(TCalibrator::InterpolateLevelCode(c0, c1, c2, p0, p1, p2, w), want) << line;
      ++direct;
    }
  }
  // The totals keep the test from passing on a shortened file or on one whose tags are not
  // recognized.
  EXPECT_EQ(tables, 24);
  EXPECT_GT(queries, 1000);
  EXPECT_EQ(direct, 200);
}

TEST_F(PowerCal, CodesAskedPointByPointInSweepOrderAreThoseOfSingleQuestions) {
  // The functions keep what they found for the last point; a sweep up, a
  // sweep down and a jump must still give every code a fresh question
  // gives.
  const ovra::usbsim::TSimLevelLaw law = ovra::usbsim::TSimLevelLaw::Variant(5);
  for (int model : {4, 6, 7, 9}) {
    SCOPED_TRACE(model);
    Model(model);
    Read(2, ovra::usbsim::SimPowerTableBlock(model, law));
    // Goes 50 MHz past both band edges, so that frequencies outside the table's rows are included
    // in the sweeps.
    const double a = ovra::usbsim::SimBandStartMHz(model) - 50.0, b = ovra::usbsim::SimBandStopMHz(model) + 50.0;
    std::vector<double> sweep;
    for (int k = 0; k <= 4000; ++k) sweep.push_back(a + (b - a) * k / 4000.0);
    // Going down in steps of three visits the points in the other direction and with a different
    // spacing, so kept row pairs have to be left from above as well. The two points after it jump
    // to the top and then across the whole span.
    for (int k = 4000; k >= 0; k -= 3) sweep.push_back(a + (b - a) * k / 4000.0);
    sweep.push_back(b);
    sweep.push_back(a);
    auto code = [&](double f, double w) {
      uint16_t dac = 0;
      uint8_t att = 0;
      bool written = false;
      switch (model) {
        case 4: written = Module->HollinDacCode(2, f, w, dac); break;
        case 6: written = Module->GorsaAttenuatorCode(2, f, w, att); break;
        case 7: written = Module->Brennv2AttenuatorCode(2, f, w, att); break;
        default: written = Module->EstrelDacCode(2, f, w, dac); break;
      }
      // Only one of the two codes is ever written for a model, so the sum is that code; -1 marks a
      // level that gives none.
      return written ? dac + att : -1;
    };
    int differences = 0;
    for (const double w : {0.0, -7.3, -14.9}) {
      std::vector<int> inSweep;
      // The whole sweep is asked first, without resetting anything. The comparison below then
      // drops the kept results before every single question, so each answer there owes nothing to
      // the point before it.
      for (const double f : sweep) inSweep.push_back(code(f, w));
      for (size_t k = 0; k < sweep.size(); ++k) {
        Module->PowerTablesChanged();
        differences += inSweep[k] != code(sweep[k], w);
      }
    }
    EXPECT_EQ(differences, 0);
  }
}
