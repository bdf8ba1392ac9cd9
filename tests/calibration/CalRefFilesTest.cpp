// Cross-check with an independent reader and writer (tools/ref/
// gen_calfile_refs.py): files it wrote load bit for bit, and a file we
// write parses there with every field and CRC as we meant them.
//
// The file of ours (ours_v2_n3.cal) is rewritten by running this test with
// OVRA_WRITE_CAL_REFS=1; its dump then comes from
//   tools/ref/gen_calfile_refs.py --check tests/data/calibration/ours_v2_n3.cal
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "channel/ChannelFakes.h"
#include "support/TempDir.h"
#include "CalTestSupport.h"
#include "core/NoData.h"

using namespace cal_test;

namespace {

const std::string kDataDir = std::string(OVRA_TEST_DATA_DIR) + "/calibration/";

struct TDumpBlock {
  int32_t I = 0, J = 0, Size = 0, Kind = 0, Code = 0, Count = 0;
  std::string Date, Kit;  // 20 bytes each
  uint64_t Start = 0, Stop = 0;
  int32_t IFBW = 0, Mode = 0;
  uint32_t Crc = 0;
  std::vector<std::array<uint64_t, 7>> Points;  // f, T1re, T1im, T2re, T2im, T3re, T3im
};

struct TDump {
  int32_t Version = 0, Ports = 0;
  std::vector<TDumpBlock> Blocks;
};

std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t k = 0; k + 1 < h.size(); k += 2) out.push_back(static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16)));
  return out;
}

TDump ReadDump(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  TDump d;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "F") {
      s >> d.Version >> d.Ports;
    } else if (tag == "B") {
      TDumpBlock b;
      std::string date, kit, start, stop, crc;
      s >> b.I >> b.J >> b.Size >> b.Kind >> b.Code >> b.Count >> date >> kit >> start >> stop >> b.IFBW >> b.Mode >>
          crc;
      b.Date = Unhex(date);
      b.Kit = Unhex(kit);
      b.Start = std::stoull(start, nullptr, 16);
      b.Stop = std::stoull(stop, nullptr, 16);
      b.Crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
      d.Blocks.push_back(b);
    } else if (tag == "P") {
      std::array<uint64_t, 7> p{};
      for (auto& v : p) {
        std::string h;
        s >> h;
        v = std::stoull(h, nullptr, 16);
      }
      d.Blocks.back().Points.push_back(p);
    }
  }
  return d;
}

uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }

std::string TextOf(const std::string& field) { return field.substr(0, field.find('\0')); }

// The store holds exactly what the dump says, bit for bit.
void ExpectStoreMatches(const TCalibr& c, const TDump& d) {
  bool seen[16][16] = {};
  for (const TDumpBlock& b : d.Blocks) {
    SCOPED_TRACE(testing::Message() << "pair " << b.I << "," << b.J);
    seen[b.I][b.J] = true;
    EXPECT_EQ(c.CalType[b.I][b.J], b.Kind);
    const TCalRange* r = c.GetCalRange(b.I, b.J);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->CalKind, b.Kind);
    ASSERT_EQ(static_cast<size_t>(r->Count()), b.Points.size());
    for (size_t k = 0; k < b.Points.size(); ++k) {
      const TCalPoint& p = r->Points[k];
      const std::array<uint64_t, 7> got = {Bits(p.Frequency), Bits(p.Term1.re), Bits(p.Term1.im), Bits(p.Term2.re),
                                           Bits(p.Term2.im),  Bits(p.Term3.re), Bits(p.Term3.im)};
      EXPECT_EQ(got, b.Points[k]) << "point " << k;
    }
  }
  for (int32_t i = 0; i < 16; ++i)
    for (int32_t j = 0; j < 16; ++j)
      if (!seen[i][j]) {
        EXPECT_EQ(c.GetCalRange(i, j), nullptr) << i << "," << j;
      }
  // The shared fields are those of the last block.
  ASSERT_FALSE(d.Blocks.empty());
  const TDumpBlock& last = d.Blocks.back();
  EXPECT_EQ(c.DateText, TextOf(last.Date));
  EXPECT_EQ(c.KitLabel, TextOf(last.Kit));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.Header.data()), 20), last.Date);
  std::vector<uint8_t> h(c.Header.begin(), c.Header.end());
  EXPECT_EQ(Bits(F64(h, 40)), last.Start);
  EXPECT_EQ(Bits(F64(h, 48)), last.Stop);
  EXPECT_EQ(I32(h, 56), last.IFBW);
  EXPECT_EQ(I32(h, 64), last.Mode);
  ASSERT_EQ(c.Frequencies.size(), last.Points.size());
  for (size_t k = 0; k < last.Points.size(); ++k) EXPECT_EQ(Bits(c.Frequencies[k]), last.Points[k][0]);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string s = ovra::test::ReadFileBytes(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The store of ours_v2_n3.cal: every pair of a 3-port square but (1, 2),
// each on its own grid, with awkward doubles among the terms.
void BuildOurs(TCalibr& c) {
  const int32_t kinds[3][3] = {{4, 9, 7}, {9, 2, 0}, {8, 10, 3}};
  c.DateText = "2026-12-12 08:30:00";
  c.KitLabel = "A kit label longer than its header field";
  std::vector<uint8_t> h(82, 0);
  PutF64(h, 40, 300.0e-3);
  PutF64(h, 48, 8500.0);
  PutI32(h, 56, 3000);
  PutI32(h, 64, 1);
  std::memcpy(c.Header.data(), h.data(), 82);
  const double nanPayload = std::bit_cast<double>(uint64_t{0x7FF80000DEADBEEFull});
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 3; ++i) {
      if (i == 1 && j == 2) continue;
      c.Frequencies = Grid(static_cast<size_t>(2 + i + j), 10.0 * (i + 1) + j, 0.5 + i);
      TCalRange* r = Calibrate(c, i, j, kinds[i][j]);
      TCalPoint& p = r->Points[0];
      p.Term2.re = -0.0;
      p.Term3.im = i == j ? kInfinity : nanPayload;
      p.Term1.im = std::numeric_limits<double>::denorm_min();
    }
}

}  // namespace

class CalRefFiles : public CalibratorTest {
 protected:
  CalRefFiles() { ChannelServices.Scanner = &Scanner; }
  channel_test::FakeScanner Scanner;
  ovra::test::TempDir Dir;
};

TEST_F(CalRefFiles, FilesOfTheIndependentWriterLoadBitForBit) {
  for (const char* name : {"py_v2_n1", "py_v2_n3", "py_v2_n16", "py_v1_n2", "py_v1_n5"}) {
    SCOPED_TRACE(name);
    const TDump dump = ReadDump(kDataDir + name + ".txt");
    TCalibr store;
    const TCalLoadResult r = store.LoadFromFile(kDataDir + name + ".cal");
    EXPECT_EQ(r.Version, dump.Version);
    EXPECT_EQ(r.Ports, dump.Ports);
    EXPECT_EQ(r.Accepted, static_cast<int32_t>(dump.Blocks.size()));
    EXPECT_EQ(r.Rejected, 0);
    ExpectStoreMatches(store, dump);

    // Saved again with the same number of ports: a version 2 file comes
    // back byte for byte; a version 1 file as version 2 with the same
    // terms.
    Scanner.Analyzers = dump.Ports;
    const std::string again = Dir.File(std::string(name) + ".cal");
    ASSERT_TRUE(store.SaveToFile(again).Saved);
    if (dump.Version == 2) {
      EXPECT_EQ(FileBytes(again), FileBytes(kDataDir + name + ".cal"));
    } else {
      TCalibr back;
      EXPECT_EQ(back.LoadFromFile(again).Version, 2);
      for (const TDumpBlock& b : dump.Blocks) EXPECT_TRUE(SameTerms(back.GetCalRange(b.I, b.J), store.GetCalRange(b.I, b.J)));
    }
  }
}

TEST_F(CalRefFiles, OurFileParsesInTheIndependentReader) {
  Scanner.Analyzers = 3;
  TCalibr store;
  BuildOurs(store);
  const std::string ref = kDataDir + "ours_v2_n3.cal";
  if (std::getenv("OVRA_WRITE_CAL_REFS")) {
    ASSERT_TRUE(store.SaveToFile(ref).Saved);
  }
  const std::string name = Dir.File("ours.cal");
  ASSERT_TRUE(store.SaveToFile(name).Saved);
  EXPECT_EQ(FileBytes(name), FileBytes(ref)) << "the committed file is what we write";

  // Everything the independent reader found agrees with the store.
  const TDump dump = ReadDump(kDataDir + "ours_v2_n3.txt");
  EXPECT_EQ(dump.Version, 2);
  EXPECT_EQ(dump.Ports, 3);
  ASSERT_EQ(dump.Blocks.size(), 8u);
  for (const TDumpBlock& b : dump.Blocks) {
    EXPECT_EQ(TextOf(b.Date), "2026-12-12 08:30:00");
    EXPECT_EQ(TextOf(b.Kit), "A kit label longer ");
    EXPECT_EQ(b.Start, Bits(300.0e-3));
    EXPECT_EQ(b.Stop, Bits(8500.0));
    EXPECT_EQ(b.IFBW, 3000);
    EXPECT_EQ(b.Mode, 1);
  }
  // The store's header now holds the texts as written; compare the terms.
  TCalibr loaded;
  ASSERT_EQ(loaded.LoadFromFile(name).Accepted, 8);
  ExpectStoreMatches(loaded, dump);
  for (const TDumpBlock& b : dump.Blocks) EXPECT_TRUE(SameTerms(store.GetCalRange(b.I, b.J), loaded.GetCalRange(b.I, b.J)));
}
