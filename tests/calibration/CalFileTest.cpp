// Calibration files: header, size table and block order; loading into a
// store that keeps what the file does not hold; damaged files refused whole
// (every cut, every flipped bit); odd files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "channel/ChannelFakes.h"
#include "support/TempDir.h"
#include "CalTestSupport.h"

using namespace cal_test;
using ovra::test::ReadFileBytes;
using ovra::test::WriteFileBytes;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

class CalFile : public CalibratorTest {
 protected:
  CalFile() { ChannelServices.Scanner = &Scanner; }

  // A store with every pair of the n x n square calibrated on `points`.
  void CalibrateSquare(TCalibr& c, int32_t n, size_t points) {
    c.Frequencies = Grid(points);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) Calibrate(c, i, j, i == j ? kCalSOLT1 : kCalF2ST);
  }
  // That store saved with n analyzers in use as the file name: its bytes.
  std::string SavedSquare(TCalibr& c, int32_t n, size_t points, const std::string& name) {
    Scanner.Analyzers = n;
    CalibrateSquare(c, n, points);
    EXPECT_TRUE(c.SaveToFile(name).Saved);
    return ReadFileBytes(name);
  }

  channel_test::FakeScanner Scanner;
  ovra::test::TempDir Dir;
  TCalibr Store;
};

TEST_F(CalFile, OnePortFileLength) {
  Scanner.Analyzers = 1;
  CalibrateSquare(Store, 3, 11);  // pairs beyond the square are not saved
  const std::string name = Dir.File("one.cal");
  const TCalSaveResult r = Store.SaveToFile(name);
  EXPECT_TRUE(r.Saved);
  EXPECT_EQ(r.Blocks, 1);
  EXPECT_EQ(r.Ports, 1);
  const std::vector<uint8_t> f = Bytes(ReadFileBytes(name));
  ASSERT_EQ(f.size(), 1032u + 86 + 56 * 11);
  EXPECT_EQ(I32(f, 0), 2);
  EXPECT_EQ(I32(f, 4), 1);
  EXPECT_EQ(I32(f, 8), 86 + 56 * 11);
  for (size_t at = 12; at < 1032; at += 4) EXPECT_EQ(I32(f, at), 0) << at;
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1032, f.end()), Block(Store, 0, 0));
}

TEST_F(CalFile, TwoPortsTableAndBlockOrder) {
  Scanner.Analyzers = 2;
  Store.Frequencies = Grid(3);
  // Different point counts per pair make every block length distinct.
  const int32_t pairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t p = 0; p < 4; ++p) {
    Store.Frequencies = Grid(3 + p);
    Calibrate(Store, pairs[p][0], pairs[p][1], pairs[p][0] == pairs[p][1] ? 4 : 9);
  }
  for (const auto& p : pairs) blocks.push_back(Block(Store, p[0], p[1]));
  const std::string name = Dir.File("two.cal");
  EXPECT_EQ(Store.SaveToFile(name).Blocks, 4);
  const std::vector<uint8_t> f = Bytes(ReadFileBytes(name));
  EXPECT_EQ(I32(f, 4), 2);
  // Table row by row in i: (0,0) at 8, (0,1) at 12, (1,0) at 72, (1,1) at 76.
  EXPECT_EQ(I32(f, 8), static_cast<int32_t>(blocks[0].size()));
  EXPECT_EQ(I32(f, 72), static_cast<int32_t>(blocks[1].size()));
  EXPECT_EQ(I32(f, 12), static_cast<int32_t>(blocks[2].size()));
  EXPECT_EQ(I32(f, 76), static_cast<int32_t>(blocks[3].size()));
  // Blocks with j outer: (0,0), (1,0), (0,1), (1,1).
  std::vector<uint8_t> expected(f.begin(), f.begin() + 1032);
  for (const auto& b : blocks) expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(f, expected);
  // The store's header is that of the last pair written.
  EXPECT_EQ(I32(std::vector<uint8_t>(Store.Header.begin(), Store.Header.end()), 72), 101);
}

TEST_F(CalFile, NothingToSaveWritesNoFile) {
  Scanner.Analyzers = 2;
  Store.Frequencies = Grid(4);
  Calibrate(Store, 2, 2, kCalSOLT1);  // outside the 2 x 2 square
  const std::string name = Dir.File("keep.cal");
  WriteFileBytes(name, "old content");
  const TCalSaveResult r = Store.SaveToFile(name);
  EXPECT_FALSE(r.Saved);
  EXPECT_EQ(r.Blocks, 0);
  EXPECT_EQ(ReadFileBytes(name), "old content");
  EXPECT_FALSE(Store.SaveToFile(Dir.File("none.cal")).Saved);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("none.cal")));
}

// A computation that lacked a standard leaves its pairs with correction
// objects of kind 0 and neutral terms: no calibration, so nothing to save
// while no other pair of the square has one.
TEST_F(CalFile, PairsLeftWithoutACalibrationAreNothingToSave) {
  Scanner.Analyzers = 2;
  const struct {
    const char* What;
    std::function<void(TCalibr&)> Make;
    bool Saved;
    int32_t Blocks, Calibrated;
  } kCases[] = {
      {"SOLT1 without a standard", [](TCalibr& c) { c.ComputeCorrection(0, 0, kCalSOLT1); }, false, 0, 0},
      {"F2ST without a standard", [](TCalibr& c) { c.ComputeCorrection(1, 0, kCalF2ST); }, false, 0, 0},
      {"RESST without its THRU", [](TCalibr& c) { c.ComputeCorrection(0, 1, kCalRespThru); }, false, 0, 0},
      {"beside a calibrated pair",
       [](TCalibr& c) {
         Calibrate(c, 1, 1, kCalSOLT1);
         c.ComputeCorrection(0, 0, kCalSOLT1);
       },
       true, 2, 1},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.What);
    TCalibr store;
    store.Frequencies = Grid(4);
    k.Make(store);
    ASSERT_NE(store.GetCalRange(0, 0) ? store.GetCalRange(0, 0) : store.GetCalRange(0, 1), nullptr)
        << "the computation leaves a correction object";
    const std::string name = Dir.File("failed.cal");
    WriteFileBytes(name, "old content");
    const TCalSaveResult r = store.SaveToFile(name);
    EXPECT_EQ(r.Saved, k.Saved);
    EXPECT_EQ(r.Calibrated, k.Calibrated);
    if (!k.Saved) {
      EXPECT_EQ(ReadFileBytes(name), "old content");
      continue;
    }
    EXPECT_EQ(r.Blocks, k.Blocks);
    // The pair without a calibration is written as it is (kind 0).
    const std::vector<uint8_t> f = Bytes(ReadFileBytes(name));
    EXPECT_EQ(I32(f, 1032 + 68), kCalNone);
  }
}

TEST_F(CalFile, PortCountComesFromTheScannerAndIsAtLeastOne) {
  CalibrateSquare(Store, 16, 2);
  for (int32_t analyzers : {0, 1, 5, 16, 40}) {
    Scanner.Analyzers = analyzers;
    const int32_t n = std::clamp(analyzers, 1, 16);
    const std::string name = Dir.File("n.cal");
    const TCalSaveResult r = Store.SaveToFile(name);
    EXPECT_EQ(r.Ports, n);
    EXPECT_EQ(r.Blocks, n * n);
    EXPECT_EQ(I32(Bytes(ReadFileBytes(name)), 4), n);
  }
  ChannelServices.Scanner = nullptr;
  EXPECT_EQ(Store.SaveToFile(Dir.File("n.cal")).Ports, 1);
}

TEST_F(CalFile, SaveFailureRaisesAndKeepsTheOldFile) {
  Scanner.Analyzers = 1;
  CalibrateSquare(Store, 1, 5);
  EXPECT_THROW(Store.SaveToFile(Dir.File("missing/folder/x.cal")), std::runtime_error);
  // The target is a folder: the rename fails, the folder stays.
  std::filesystem::create_directory(Dir.File("taken.cal"));
  WriteFileBytes(Dir.File("taken.cal/inside"), "x");
  EXPECT_THROW(Store.SaveToFile(Dir.File("taken.cal")), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(Dir.File("taken.cal/inside")), "x");
  // Nothing in the store changed.
  EXPECT_NE(Store.GetCalRange(0, 0), nullptr);
}

TEST_F(CalFile, LoadRestoresEveryPairOfTheFileAndKeepsTheRest) {
  Scanner.Analyzers = 4;
  TCalibr source;
  CalibrateSquare(source, 4, 7);
  source.DateText = "2026-12-12 10:00:00";
  source.KitLabel = "Kit";
  const std::string name = Dir.File("four.cal");
  ASSERT_TRUE(source.SaveToFile(name).Saved);

  // Loaded with two analyzers: pairs with ports 2 and 3 come back too.
  Scanner.Analyzers = 2;
  Store.Frequencies = Grid(9, 5000.0);
  Calibrate(Store, 7, 7, kCalSOLT1);
  const TCalRange* outside = Store.GetCalRange(7, 7);
  Module->SetCorrectionOff(true);
  int32_t events = 0;
  Store.OnChange = [&](TCalibr*) { ++events; };
  const TCalLoadResult r = Store.LoadFromFile(name);
  EXPECT_TRUE(r.Found);
  EXPECT_TRUE(r.HeaderValid);
  EXPECT_EQ(r.Version, 2);
  EXPECT_EQ(r.Ports, 4);
  EXPECT_EQ(r.Accepted, 16);
  EXPECT_EQ(r.Rejected, 0);
  EXPECT_EQ(events, 16);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      EXPECT_TRUE(SameTerms(Store.GetCalRange(i, j), source.GetCalRange(i, j))) << i << "," << j;
      EXPECT_EQ(Store.CalType[i][j], source.CalType[i][j]);
    }
  EXPECT_EQ(Store.GetCalRange(7, 7), outside);
  EXPECT_EQ(Store.Frequencies, source.Frequencies);
  EXPECT_EQ(Store.DateText, "2026-12-12 10:00:00");
  EXPECT_TRUE(Module->CorrectionOff()) << "loading leaves the switch alone";
}

TEST_F(CalFile, ADamagedBlockRefusesTheWholeFile) {
  TCalibr source;
  const std::string name = Dir.File("bad.cal");
  std::vector<uint8_t> f = Bytes(SavedSquare(source, 2, 5, name));
  const size_t block = 86 + 56 * 5;
  f[1032 + block + 100] ^= 1;  // second block, pair (1, 0)
  WriteFileBytes(name, Str(f));

  Store.Frequencies = Grid(2);
  Calibrate(Store, 1, 0, kCalRespThru);
  const TCalRange* before = Store.GetCalRange(1, 0);
  int32_t events = 0;
  Store.OnChange = [&](TCalibr*) { ++events; };
  const TCalLoadResult r = Store.LoadFromFile(name);
  EXPECT_TRUE(r.Damaged);
  EXPECT_EQ(r.Accepted, 0);
  EXPECT_EQ(events, 0);
  // The blocks before the damaged one did not load either.
  EXPECT_EQ(Store.GetCalRange(0, 0), nullptr);
  EXPECT_EQ(Store.GetCalRange(1, 0), before);
  EXPECT_EQ(Store.CalType[1][0], kCalRespThru);
  EXPECT_EQ(Store.Frequencies, Grid(2));

  // A zero size entry: that pair keeps its correction, the others still
  // come from the offsets the table gives.
  f[1032 + block + 100] ^= 1;  // repaired
  PutI32(f, 72, 0);            // (1, 0) has no block now
  f.erase(f.begin() + 1032 + block, f.begin() + 1032 + 2 * block);
  WriteFileBytes(name, Str(f));
  TCalibr other;
  const TCalLoadResult r2 = other.LoadFromFile(name);
  EXPECT_FALSE(r2.Damaged);
  EXPECT_EQ(r2.Accepted, 3);
  EXPECT_EQ(other.GetCalRange(1, 0), nullptr);
  EXPECT_TRUE(SameTerms(other.GetCalRange(1, 1), source.GetCalRange(1, 1)));
}

// A store with a calibration of its own, and what a load must leave of it
// when it refuses a file.
struct TStoreBefore {
  explicit TStoreBefore(TCalibr& c) : C(c) {
    c.Frequencies = Grid(4, 2000.0);
    c.DateText = "2020-01-01 00:00:00";
    Calibrate(c, 0, 0, kCalSOLT1);
    Calibrate(c, 1, 0, kCalRespThru);
    Pair00 = c.GetCalRange(0, 0);
    Pair10 = c.GetCalRange(1, 0);
    Copy.Frequencies = c.Frequencies;
    Calibrate(Copy, 0, 0, kCalSOLT1);
    Calibrate(Copy, 1, 0, kCalRespThru);
    Header = c.Header;
  }
  ::testing::AssertionResult Unchanged() const {
    if (C.GetCalRange(0, 0) != Pair00 || C.GetCalRange(1, 0) != Pair10)
      return ::testing::AssertionFailure() << "a correction object was replaced";
    if (!SameTerms(Pair00, Copy.GetCalRange(0, 0)) || !SameTerms(Pair10, Copy.GetCalRange(1, 0)))
      return ::testing::AssertionFailure() << "terms changed";
    for (int32_t i = 0; i < kCalPorts; ++i)
      for (int32_t j = 0; j < kCalPorts; ++j)
        if ((i > 1 || j > 0) && C.GetCalRange(i, j)) return ::testing::AssertionFailure() << "pair " << i << "," << j;
    if (C.CalType[1][0] != kCalRespThru || C.Frequencies != Copy.Frequencies || C.Header != Header ||
        C.DateText != "2020-01-01 00:00:00")
      return ::testing::AssertionFailure() << "kind, frequencies or header changed";
    return ::testing::AssertionSuccess();
  }
  TCalibr& C;
  TCalibr Copy;
  const TCalRange* Pair00;
  const TCalRange* Pair10;
  std::array<uint8_t, kCalHeaderSize> Header;
};

// A file cut short anywhere, inside its header, its size table, a block's
// header, items or CRC, is refused and changes nothing.
TEST_F(CalFile, EveryCutIsRefusedAndChangesNothing) {
  TCalibr source;
  source.DateText = "2026-12-12 10:00:00";
  const std::string name = Dir.File("cut.cal");
  const std::string full = SavedSquare(source, 2, 3, name);
  ASSERT_EQ(full.size(), 1032u + 4 * (86 + 56 * 3));
  // One store for every cut: each refusal must leave it as it was.
  TCalibr refusing;
  const TStoreBefore kept(refusing);
  int32_t events = 0;
  refusing.OnChange = [&](TCalibr*) { ++events; };
  for (size_t cut = 0; cut < full.size(); ++cut) {
    // A new file each time: truncating one is slow on some file systems.
    const std::string part = Dir.File("cut" + std::to_string(cut) + ".cal");
    WriteFileBytes(part, full.substr(0, cut));
    const TCalLoadResult r = refusing.LoadFromFile(part);
    ASSERT_TRUE(r.Found) << cut;
    ASSERT_EQ(r.Damaged, cut >= 1032) << cut;  // a shorter file has no header to go by
    ASSERT_EQ(r.Accepted, 0) << cut;
    ASSERT_EQ(events, 0) << cut;
    ASSERT_TRUE(kept.Unchanged()) << cut;
  }
  // Whole, it loads every pair; a byte more is damage too.
  WriteFileBytes(name, full);
  TCalibr store;
  EXPECT_EQ(store.LoadFromFile(name).Accepted, 4);
  EXPECT_TRUE(SameTerms(store.GetCalRange(1, 1), source.GetCalRange(1, 1)));
  WriteFileBytes(name, full + '\0');
  TCalibr longer;
  const TStoreBefore before(longer);
  EXPECT_TRUE(longer.LoadFromFile(name).Damaged);
  EXPECT_TRUE(before.Unchanged());
}

// One changed bit anywhere in the file: the file is refused and nothing
// changes, or the bit lies where it makes no difference (a size entry
// outside the square, a port count that adds only empty pairs) and the load
// gives what the whole file gives.
TEST_F(CalFile, EveryFlippedBitIsRefusedOrHarmless) {
  TCalibr source;
  const std::string full = SavedSquare(source, 2, 2, Dir.File("flip.cal"));
  int refused = 0;
  // One bit of every byte, each bit position in turn; every bit of the
  // version and the port count.
  std::vector<std::pair<size_t, int>> flips;
  for (size_t at = 0; at < full.size(); ++at) flips.emplace_back(at, static_cast<int>(at % 8));
  for (size_t at = 0; at < 8; ++at)
    for (int bit = 0; bit < 8; ++bit) flips.emplace_back(at, bit);
  // A store kept across refusals, made anew after a load that took the file.
  auto store = std::make_unique<TCalibr>();
  auto before = std::make_unique<TStoreBefore>(*store);
  for (const auto& [at, bit] : flips) {
    std::string b = full;
    b[at] = static_cast<char>(b[at] ^ (1 << bit));
    const std::string flipped = Dir.File("flip" + std::to_string(at) + "_" + std::to_string(bit) + ".cal");
    WriteFileBytes(flipped, b);
    const TCalLoadResult r = store->LoadFromFile(flipped);
    if (r.Damaged || !r.HeaderValid) {
      ++refused;
      ASSERT_EQ(r.Accepted, 0) << at << ":" << bit;
      ASSERT_TRUE(before->Unchanged()) << at << ":" << bit;
      continue;
    }
    ASSERT_EQ(r.Accepted, 4) << at << ":" << bit;
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t j = 0; j < 2; ++j) ASSERT_TRUE(SameTerms(store->GetCalRange(i, j), source.GetCalRange(i, j)));
    before.reset();
    store = std::make_unique<TCalibr>();
    before = std::make_unique<TStoreBefore>(*store);
  }
  // Every flip inside a block is caught.
  EXPECT_GE(refused, static_cast<int>(full.size() - 1032));
}

// The block a correction without points gives is whole: the file still
// loads, that pair keeps what it had.
TEST_F(CalFile, ABlockWithoutPointsIsNoDamage) {
  Scanner.Analyzers = 2;
  TCalibr source;
  CalibrateSquare(source, 2, 3);
  source.DeleteCorrection(1, 0);
  source.Frequencies.clear();
  ASSERT_EQ(source.NewCorrection(1, 0, kCalF2ST)->Count(), 0);
  const std::string name = Dir.File("empty.cal");
  ASSERT_TRUE(source.SaveToFile(name).Saved);
  ASSERT_EQ(I32(Bytes(ReadFileBytes(name)), 72), 86);
  Store.Frequencies = Grid(2);
  const TCalRange* kept = Calibrate(Store, 1, 0, kCalRespThru);
  const TCalLoadResult r = Store.LoadFromFile(name);
  EXPECT_FALSE(r.Damaged);
  EXPECT_EQ(r.Accepted, 3);
  EXPECT_EQ(r.Rejected, 1);
  EXPECT_EQ(Store.GetCalRange(1, 0), kept);
  EXPECT_TRUE(SameTerms(Store.GetCalRange(1, 1), source.GetCalRange(1, 1)));
}

// A whole file in which no block the reader would take carries a
// calibration kind (a header without blocks, blocks of pairs left without
// a calibration) recalls nothing: it is refused as such and the store keeps
// what it had. One such block beside a calibrated one loads as saved.
TEST_F(CalFile, AFileWithoutACalibrationIsRefusedAndChangesNothing) {
  TCalibr source;
  source.Frequencies = Grid(3);
  source.NewCorrection(0, 0, kCalNone);
  source.NewCorrection(1, 1, kCalNone);
  Calibrate(source, 1, 0, kCalRespThru);
  // N = 2 and the blocks of the pairs given, in file order.
  auto file = [&](std::vector<std::array<int32_t, 2>> pairs) {
    std::vector<uint8_t> f(1032, 0);
    PutI32(f, 0, 2);
    PutI32(f, 4, 2);
    for (int32_t j = 0; j < 2; ++j)
      for (int32_t i = 0; i < 2; ++i) {
        if (std::find(pairs.begin(), pairs.end(), std::array<int32_t, 2>{i, j}) == pairs.end()) continue;
        const std::vector<uint8_t> b = Block(source, i, j);
        PutI32(f, 8 + 64 * i + 4 * j, static_cast<int32_t>(b.size()));
        f.insert(f.end(), b.begin(), b.end());
      }
    return Str(f);
  };
  const struct {
    const char* What;
    std::string Bytes;
  } kRefused[] = {
      {"no block", file({})},
      {"one pair without a calibration", file({{0, 0}})},
      {"two pairs without a calibration", file({{0, 0}, {1, 1}})},
  };
  TCalibr store;
  const TStoreBefore before(store);
  int32_t events = 0;
  store.OnChange = [&](TCalibr*) { ++events; };
  for (const auto& k : kRefused) {
    SCOPED_TRACE(k.What);
    const std::string name = Dir.File("nocal.cal");
    WriteFileBytes(name, k.Bytes);
    const TCalLoadResult r = store.LoadFromFile(name);
    EXPECT_TRUE(r.Found);
    EXPECT_TRUE(r.HeaderValid);
    EXPECT_FALSE(r.Damaged);
    EXPECT_TRUE(r.NoCalibration);
    EXPECT_EQ(r.Accepted, 0);
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(before.Unchanged());
  }
  const std::string mixed = Dir.File("mixed.cal");
  WriteFileBytes(mixed, file({{0, 0}, {1, 0}}));
  const TCalLoadResult r = store.LoadFromFile(mixed);
  EXPECT_FALSE(r.NoCalibration);
  EXPECT_EQ(r.Accepted, 2);
  EXPECT_EQ(store.CalType[0][0], kCalNone);
  EXPECT_EQ(store.CalType[1][0], kCalRespThru);
  EXPECT_TRUE(SameTerms(store.GetCalRange(1, 0), source.GetCalRange(1, 0)));
}

TEST_F(CalFile, OddHeadersLoadNothing) {
  Scanner.Analyzers = 1;
  TCalibr source;
  CalibrateSquare(source, 1, 3);
  const std::string good = Dir.File("good.cal");
  ASSERT_TRUE(source.SaveToFile(good).Saved);
  const std::vector<uint8_t> f = Bytes(ReadFileBytes(good));

  struct Case {
    const char* what;
    int32_t version, n;
    bool valid;
  } cases[] = {{"version 0", 0, 1, false},  {"version -1", -1, 1, false}, {"N 17", 2, 17, false},
               {"N -1", 2, -1, false},      {"N 0", 2, 0, true},          {"N huge", 2, INT32_MAX, false},
               {"version 3", 3, 1, true},   {"version huge", INT32_MAX, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = f;
    PutI32(b, 0, c.version);
    PutI32(b, 4, c.n);
    const std::string name = Dir.File("odd.cal");
    WriteFileBytes(name, Str(b));
    TCalibr store;
    const TCalLoadResult r = store.LoadFromFile(name);
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.HeaderValid, c.valid);
    EXPECT_EQ(r.Accepted, 0);
    EXPECT_EQ(store.GetCalRange(0, 0), nullptr);
    EXPECT_TRUE(store.Frequencies.empty());
  }
  // Shorter than the header: nothing, whatever the first bytes say.
  for (size_t len : {0u, 4u, 8u, 1031u}) {
    const std::string name = Dir.File("short.cal");
    WriteFileBytes(name, Str(std::vector<uint8_t>(f.begin(), f.begin() + len)));
    TCalibr store;
    const TCalLoadResult r = store.LoadFromFile(name);
    EXPECT_TRUE(r.Found);
    EXPECT_FALSE(r.HeaderValid);
    EXPECT_EQ(store.GetCalRange(0, 0), nullptr);
  }
  // Missing: nothing, no error. A folder exists but cannot be read: raises.
  TCalibr store;
  EXPECT_FALSE(store.LoadFromFile(Dir.File("absent.cal")).Found);
  std::filesystem::create_directory(Dir.File("folder.cal"));
  EXPECT_THROW(store.LoadFromFile(Dir.File("folder.cal")), std::runtime_error);
}

TEST_F(CalFile, SizesThatDoNotAddUpToTheFileRefuseIt) {
  TCalibr source;
  const std::string name = Dir.File("sizes.cal");
  const std::vector<uint8_t> f = Bytes(SavedSquare(source, 2, 4, name));
  const int32_t block = 86 + 56 * 4;

  struct Case {
    const char* what;
    int32_t s00, s10, s01, s11;
    size_t cut;  // bytes dropped from the end
    bool damaged;
    int32_t accepted;
  } cases[] = {
      {"last block cut short", block, block, block, block, 10, true, 0},
      {"huge first size", INT32_MAX, block, block, block, 0, true, 0},
      // No bytes for a pair: the blocks would go to the wrong pairs, and
      // the file is longer than the table says.
      {"negative size takes no bytes", -5, block, block, block, 0, true, 0},
      {"most negative size", INT32_MIN, block, block, block, 0, true, 0},
      {"file ends inside the first block", block, block, block, block, static_cast<size_t>(3 * block + 1), true, 0},
      {"sizes moved between blocks", block + 8, block - 8, block, block, 0, true, 0},
      // The table and the file agree: the pair without bytes keeps what it
      // had, the others load.
      {"negative size, its block left out", -5, block, block, block, static_cast<size_t>(block), false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b(f.begin(), f.end() - static_cast<std::ptrdiff_t>(c.cut));
    PutI32(b, 8, c.s00);
    PutI32(b, 72, c.s10);
    PutI32(b, 12, c.s01);
    PutI32(b, 76, c.s11);
    WriteFileBytes(name, Str(b));
    TCalibr store;
    const TCalLoadResult r = store.LoadFromFile(name);
    EXPECT_EQ(r.Damaged, c.damaged);
    EXPECT_EQ(r.Accepted, c.accepted);
    if (c.damaged) {
      EXPECT_EQ(store.GetCalRange(0, 1), nullptr);
    }
  }
}

TEST_F(CalFile, VersionOneFileReadsVersionOneBlocks) {
  // Hand-made version 1 file: N = 2, pair (0, 0) and (1, 0) only.
  std::vector<uint8_t> f(1032, 0);
  PutI32(f, 0, 1);
  PutI32(f, 4, 2);
  TCalibr source;
  source.Frequencies = Grid(3);
  Calibrate(source, 0, 0, 4);
  Calibrate(source, 1, 0, 7);
  for (const auto& p : {std::pair{0, 0}, std::pair{1, 0}}) {
    // Version 1 item: the pair's terms in the set that fits it, the other
    // set filled with something else.
    const TCalRange* r = source.GetCalRange(p.first, p.second);
    std::vector<uint8_t> b(82, 0);
    PutI32(b, 68, source.CalType[p.first][p.second]);
    PutI32(b, 72, 100 * p.first + p.second);
    PutI32(b, 78, 3);
    for (const TCalPoint& pt : r->Points) {
      std::vector<uint8_t> item(104, 0);
      PutF64(item, 0, pt.Frequency);
      const size_t base = p.first == p.second ? 8 : 56;
      const size_t other = p.first == p.second ? 56 : 8;
      const TComplex t[3] = {pt.Term1, pt.Term2, pt.Term3};
      for (size_t k = 0; k < 3; ++k) {
        PutF64(item, base + 16 * k, t[k].re);
        PutF64(item, base + 16 * k + 8, t[k].im);
        PutF64(item, other + 16 * k, 99.0);
      }
      b.insert(b.end(), item.begin(), item.end());
    }
    const uint32_t crc = static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
    b.resize(b.size() + 4);
    std::memcpy(b.data() + b.size() - 4, &crc, 4);
    PutI32(f, 8 + 64 * p.first + 4 * p.second, static_cast<int32_t>(b.size()));
    f.insert(f.end(), b.begin(), b.end());
  }
  const std::string name = Dir.File("v1.cal");
  WriteFileBytes(name, Str(f));
  const TCalLoadResult r = Store.LoadFromFile(name);
  EXPECT_EQ(r.Version, 1);
  EXPECT_EQ(r.Accepted, 2);
  EXPECT_TRUE(SameTerms(Store.GetCalRange(0, 0), source.GetCalRange(0, 0)));
  EXPECT_TRUE(SameTerms(Store.GetCalRange(1, 0), source.GetCalRange(1, 0)));
}
