// Calibration data blocks: the version-2 layout byte by byte, reading of
// versions 0, 1 and 2, the header carried from call to call, and the
// blocks the reader refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "core/MemoryStream.h"
#include "CalTestSupport.h"

using namespace cal_test;

namespace {

// Uses zlib rather than the project's own CRC, so an error there cannot hide by appearing on both
// sides of a comparison.
uint32_t ZCrc(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))); }

// Appends the CRC of everything before it.
void Seal(std::vector<uint8_t>& b) {
  // Taken before the vector grows, so the four CRC bytes are not part of what they cover.
  const uint32_t c = ZCrc(b.data(), b.size());
  b.resize(b.size() + 4);
  std::memcpy(b.data() + b.size() - 4, &c, 4);
}

// A header with the given texts, sweep fields, kind, pair code and count.
std::vector<uint8_t> Header(const std::string& date, const std::string& kit, int32_t kind, int32_t pair, int32_t n) {
  // Zero filling pads short texts to their 20-byte fields. A text of 20 bytes or more fills its
  // field and leaves no zero byte at the end.
  std::vector<uint8_t> h(82, 0);
  std::memcpy(h.data(), date.data(), std::min<size_t>(date.size(), 20));
  std::memcpy(h.data() + 20, kit.data(), std::min<size_t>(kit.size(), 20));
  PutF64(h, 40, 100.0);
  PutF64(h, 48, 6000.0);
  PutI32(h, 56, 1000);
  PutI32(h, 60, 0x0BADF00D);  // reserved bytes: carried, never read
  PutI32(h, 64, 1);
  PutI32(h, 68, kind);
  PutI32(h, 72, pair);
  // Non-zero marks, so a writer that cleared these two bytes would be noticed.
  h[76] = 0x5A;
  h[77] = 0xA5;
  PutI32(h, 78, n);
  return h;
}

void PutC(std::vector<uint8_t>& b, size_t at, TComplex c) {
  PutF64(b, at, c.re);
  PutF64(b, at + 8, c.im);
}

// Makes each slot of each item distinct, so a term read from the wrong place shows up. Item 2,
// slot 3 gives (2.3, -2.03).
TComplex Val(int32_t k, int32_t slot) { return TComplex{k + 0.1 * slot, -k - 0.01 * slot}; }

// A block of `version` with n points: frequency 10 k, and in every complex
// slot s of item k the value Val(k, s).
std::vector<uint8_t> MakeBlock(int32_t version, int32_t n, int32_t kind = 4, int32_t pair = 0) {
  std::vector<uint8_t> b = Header("2026-01-02 03:04:05", "Kit A", kind, pair, n);
  const size_t size = CalItemSize(version);
  for (int32_t k = 0; k < n; ++k) {
    std::vector<uint8_t> item(size, 0);
    PutF64(item, 0, 10.0 * k);
    // The item size decides how many slots follow the 8-byte frequency: 56 bytes hold 3, 104 hold
    // 6 and 136 hold 8. For 56, s = 2 writes bytes 40 to 55 and s = 3 stops the loop.
    for (size_t s = 0; 8 + 16 * s < size; ++s) PutC(item, 8 + 16 * s, Val(k, static_cast<int32_t>(s)));
    b.insert(b.end(), item.begin(), item.end());
  }
  Seal(b);
  return b;
}

bool Read(TCalibr& c, int32_t i, int32_t j, int32_t version, const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  s.SetPosition(bytes.size());  // the reader positions the stream itself
  return c.ReadPairBlock(i, j, version, s);
}

// Compares exactly, without a tolerance, because terms are copied from the block as doubles and
// not computed.
void ExpectTerm(const TComplex& got, const TComplex& want) {
  EXPECT_EQ(got.re, want.re);
  EXPECT_EQ(got.im, want.im);
}

}  // namespace

class CalBlock : public CalibratorTest {
 protected:
  TCalibr Store;
};

TEST_F(CalBlock, Version2LayoutFieldByField) {
  Store.Frequencies = {150.5, 300.25};
  Calibrate(Store, 1, 0, kCalRespThru);
  Store.DateText = "2026-12-12 08:00:00";
  Store.KitLabel = "85033E";
  // Sweep fields as the measuring step leaves them.
  std::vector<uint8_t> sweep(82, 0);
  PutF64(sweep, 40, 150.5);
  PutF64(sweep, 48, 300.25);
  PutI32(sweep, 56, 3000);
  PutI32(sweep, 64, 2);
  // Overwrites the whole header, leaving texts, kind, pair code and count at zero. The values
  // found at those offsets below must therefore come from the writer.
  std::memcpy(Store.Header.data(), sweep.data(), 82);

  TMemoryStream s;
  ASSERT_TRUE(Store.WritePairBlock(1, 0, s));
  const std::vector<uint8_t>& b = s.Bytes();
  ASSERT_EQ(b.size(), 86u + 2 * 56u);
  // The writer leaves the stream at its end, which is why a reader given the same stream has to
  // position it itself.
  EXPECT_EQ(s.Position(), b.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "2026-12-12 08:00:00");
  EXPECT_EQ(b[19], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 20)), "85033E");
  // The label takes six bytes from offset 20, so 26 to 39 are the padding up to the first sweep
  // field.
  for (size_t k = 26; k < 40; ++k) EXPECT_EQ(b[k], 0) << k;
  EXPECT_EQ(F64(b, 40), 150.5);
  EXPECT_EQ(F64(b, 48), 300.25);
  EXPECT_EQ(I32(b, 56), 3000);
  EXPECT_EQ(I32(b, 60), 0);
  EXPECT_EQ(I32(b, 64), 2);
  EXPECT_EQ(I32(b, 68), 7);
  // The pair code is 100 * i + j, so pair (1, 0) gives 100.
  EXPECT_EQ(I32(b, 72), 100);
  EXPECT_EQ(b[76], 0);
  EXPECT_EQ(b[77], 0);
  EXPECT_EQ(I32(b, 78), 2) << "count at the unaligned offset 78";
  const TCalRange* r = Store.GetCalRange(1, 0);
  for (size_t k = 0; k < 2; ++k) {
    // Items follow the 82-byte header without a gap: the first starts at 82, the second at 138.
    const size_t at = 82 + 56 * k;
    const TCalPoint& p = r->Points[k];
    EXPECT_EQ(F64(b, at), Store.Frequencies[k]);
    EXPECT_EQ(F64(b, at + 8), p.Term1.re);
    EXPECT_EQ(F64(b, at + 16), p.Term1.im);
    EXPECT_EQ(F64(b, at + 24), p.Term2.re);
    EXPECT_EQ(F64(b, at + 32), p.Term2.im);
    EXPECT_EQ(F64(b, at + 40), p.Term3.re);
    EXPECT_EQ(F64(b, at + 48), p.Term3.im);
  }
  // The CRC covers header and items, 82 + 2 * 56 = 194 bytes, and is stored right behind them.
  EXPECT_EQ(U32(b, 82 + 112), ZCrc(b.data(), 82 + 112));
  // The store's header now holds what was written.
  EXPECT_EQ(0, std::memcmp(Store.Header.data(), b.data(), 82));
}

TEST_F(CalBlock, BlockLengths) {
  // 16001 is the largest count the reader accepts; CountLimitAndTrailingBytes reads such a block
  // and RefusedBlocksChangeNothing tries 16002.
  for (size_t n : {1u, 201u, 16001u}) {
    Store.Frequencies = Grid(n);
    Calibrate(Store, 0, 0, kCalSOLT1);
    EXPECT_EQ(Block(Store, 0, 0).size(), 86 + 56 * n);
    EXPECT_EQ(Store.PairBlockSize(0, 0), 86 + 56 * n);
  }
  EXPECT_EQ(86 + 56 * 201, 11342);
  EXPECT_EQ(86 + 56 * 16001, 896142);
}

TEST_F(CalBlock, WriteReadWriteIsByteIdenticalAndThePairCodeStays) {
  Store.Frequencies = Grid(37, 1.5, 0.3);
  Calibrate(Store, 2, 2, kCalSOLT1);
  Store.DateText = "2026-12-12 09:10:11";
  Store.KitLabel = "Kit 3.5 mm";
  const std::vector<uint8_t> a = Block(Store, 2, 2);

  TCalibr other;
  int32_t events = 0;
  // The event must come after the new correction is in place, since a handler may look the pair up
  // at once.
  other.OnChange = [&](TCalibr* c) {
    ++events;
    EXPECT_NE(c->GetCalRange(5, 5), nullptr) << "the handler sees the new pair";
  };
  // The block names pair (2, 2) but is read into (5, 5): the arguments choose the target, and the
  // code in the block is not held against them.
  ASSERT_TRUE(Read(other, 5, 5, 2, a));
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(SameTerms(other.GetCalRange(5, 5), Store.GetCalRange(2, 2)));
  EXPECT_EQ(other.CalType[5][5], kCalSOLT1);
  EXPECT_EQ(other.GetCalRange(5, 5)->CalKind, kCalSOLT1);
  // The port follows the pair read into, not the code 202 in the block.
  EXPECT_EQ(other.GetCalRange(5, 5)->ReceiverPort, 5);
  // Reading keeps the block's own pair code in the header; only the next write replaces it, with
  // 505 below.
  EXPECT_EQ(I32(std::vector<uint8_t>(other.Header.begin(), other.Header.end()), 72), 202);
  EXPECT_EQ(other.DateText, "2026-12-12 09:10:11");
  EXPECT_EQ(other.KitLabel, "Kit 3.5 mm");
  EXPECT_EQ(other.Frequencies, Store.Frequencies);

  // Read into the pair its code names and written again: the same bytes.
  TCalibr third;
  ASSERT_TRUE(Read(third, 2, 2, 2, a));
  EXPECT_EQ(Block(third, 2, 2), a);
  // Written from (5, 5): only the pair code and the CRC differ.
  std::vector<uint8_t> b = Block(other, 5, 5);
  ASSERT_EQ(b.size(), a.size());
  EXPECT_EQ(I32(b, 72), 505);
  // Puts the old code back and seals again, so one comparison covers all the other bytes.
  PutI32(b, 72, 202);
  b.resize(b.size() - 4);
  Seal(b);
  EXPECT_EQ(b, a);
}

TEST_F(CalBlock, ForeignHeaderBytesAreCarriedOverAndRewritten) {
  const std::vector<uint8_t> v2 = MakeBlock(2, 3, 9, 1);
  ASSERT_TRUE(Read(Store, 0, 1, 2, v2));
  EXPECT_EQ(0, std::memcmp(Store.Header.data(), v2.data(), 82));
  EXPECT_EQ(Block(Store, 0, 1), v2) << "reserved bytes survive a read and write";
  // Another pair written later carries the same sweep fields and reserved
  // bytes, with its own kind, pair code and count.
  Store.CalType[3][3] = 2;
  // The new correction gets three points because reading the block set Store.Frequencies to its
  // three frequencies.
  Store.NewCorrection(3, 3, 2);
  const std::vector<uint8_t> b = Block(Store, 3, 3);
  // The first 68 bytes are the texts, sweep fields and reserved bytes; the kind at 68 is the first
  // field that belongs to the pair.
  EXPECT_EQ(0, std::memcmp(b.data(), v2.data(), 68));
  EXPECT_EQ(I32(b, 68), 2);
  EXPECT_EQ(I32(b, 72), 303);
  EXPECT_EQ(b[76], 0x5A);
  EXPECT_EQ(b[77], 0xA5);
  EXPECT_EQ(I32(b, 78), 3);
}

TEST_F(CalBlock, Version1TakesTheSetThatFitsThePair) {
  // Pair code 10 stands for (0, 1), yet the block is read into (1, 0) and (3, 3), so the choice of
  // set can only follow the arguments.
  const std::vector<uint8_t> v1 = MakeBlock(1, 4, 7, 10);
  ASSERT_TRUE(Read(Store, 1, 0, 1, v1));
  ASSERT_TRUE(Read(Store, 3, 3, 1, v1));
  const TCalRange* two = Store.GetCalRange(1, 0);
  const TCalRange* one = Store.GetCalRange(3, 3);
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(two->Points[k].Frequency, 10.0 * k);
    // A version 1 item holds two sets of three terms. A pair with i != j takes slots 3 to 5, one
    // with i == j takes slots 0 to 2.
    ExpectTerm(two->Points[k].Term1, Val(k, 3));
    ExpectTerm(two->Points[k].Term2, Val(k, 4));
    ExpectTerm(two->Points[k].Term3, Val(k, 5));
    ExpectTerm(one->Points[k].Term1, Val(k, 0));
    ExpectTerm(one->Points[k].Term2, Val(k, 1));
    ExpectTerm(one->Points[k].Term3, Val(k, 2));
  }
  // Back as version 2 with the header unchanged but for the pair code.
  std::vector<uint8_t> b = Block(Store, 1, 0);
  EXPECT_EQ(b.size(), 86u + 4 * 56u);
  // Compared around the four bytes of the pair code at 72, which changes from 10 to 100; bytes 76
  // to 81 include the count.
  EXPECT_EQ(0, std::memcmp(b.data(), v1.data(), 72));
  EXPECT_EQ(0, std::memcmp(b.data() + 76, v1.data() + 76, 6));
  EXPECT_EQ(I32(b, 72), 100);
}

TEST_F(CalBlock, Version0ReadsTheFirstNumberOfThreeGroups) {
  std::vector<uint8_t> a = MakeBlock(0, 3, 4, 0);
  ASSERT_TRUE(Read(Store, 0, 0, 0, a));
  const TCalRange* r = Store.GetCalRange(0, 0);
  for (int32_t k = 0; k < 3; ++k) {
    // The eight slots form four groups of two, and the terms are the first of groups one to three:
    // slots 0, 2 and 4.
    ExpectTerm(r->Points[k].Term1, Val(k, 0));
    ExpectTerm(r->Points[k].Term2, Val(k, 2));
    ExpectTerm(r->Points[k].Term3, Val(k, 4));
  }
  // Different second numbers and fourth group, each with a correct CRC:
  // the same correction.
  std::vector<uint8_t> b = a;
  b.resize(b.size() - 4);
  for (int32_t k = 0; k < 3; ++k)
    for (size_t at : {24u, 56u, 88u, 104u, 120u}) PutC(b, 82 + 136 * k + at, TComplex{1e9 + k, at * 1.0});
  Seal(b);
  TCalibr other;
  ASSERT_TRUE(Read(other, 0, 0, 0, b));
  EXPECT_TRUE(SameTerms(other.GetCalRange(0, 0), r));
  // Comes back as version 2 with the same header.
  const std::vector<uint8_t> w = Block(other, 0, 0);
  EXPECT_EQ(w.size(), 86u + 3 * 56u);
  EXPECT_EQ(0, std::memcmp(w.data(), a.data(), 82));
}

TEST_F(CalBlock, RefusedBlocksChangeNothing) {
  // An earlier, accepted state.
  Store.Frequencies = Grid(5);
  Calibrate(Store, 1, 1, kCalSOLT1);
  Store.DateText = "before";
  Store.KitLabel = "kit before";
  // Marks a reserved byte, so the header comparison also notices a refused block that got as far
  // as copying its header.
  Store.Header[60] = 0x77;
  const auto header = Store.Header;
  const auto freqs = Store.Frequencies;
  // The pointer is kept to show that a refusal does not even replace the object by an equal one.
  const TCalRange* before = Store.GetCalRange(1, 1);
  int32_t events = 0;
  Store.OnChange = [&](TCalibr*) { ++events; };

  // Four points make 82 + 4 * 56 + 4 = 310 bytes; the cuts and offsets below are relative to this.
  const std::vector<uint8_t> good = MakeBlock(2, 4, 9, 101);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t version;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, 2});
  cases.push_back({"81 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 81), 2});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 82), 2});
  // Dropping five bytes removes the CRC and one byte of the last item.
  cases.push_back({"last item byte missing", std::vector<uint8_t>(good.begin(), good.end() - 5), 2});
  cases.push_back({"CRC missing", std::vector<uint8_t>(good.begin(), good.end() - 4), 2});
  // Covers zero, negative values, one above the limit, and a count whose 56 bytes per item no
  // longer fit in 32 bits.
  for (int32_t n : {0, -1, INT32_MIN, 16002, INT32_MAX}) {
    std::vector<uint8_t> b = good;
    PutI32(b, 78, n);
    cases.push_back({"count", b, 2});
  }
  // One offset in each kind of field, including label padding (25) and reserved bytes (60, 77),
  // then the first and last item bytes (82, 305) and both ends of the CRC (306, 309).
  for (size_t at : {0u, 25u, 41u, 60u, 70u, 77u, 82u, 100u, 82u + 4 * 56 - 1, 82u + 4 * 56, 82u + 4 * 56 + 3}) {
    std::vector<uint8_t> b = good;
    b[at] ^= 0x10;
    cases.push_back({"flipped byte", b, 2});
  }
  for (int32_t v : {3, -1, 100, INT32_MIN}) cases.push_back({"unknown version", good, v});
  // Four items of 104 bytes would need 502 bytes and four of 136 would need 630, more than the 310
  // present.
  cases.push_back({"version 1 of a version 2 block", good, 1});
  cases.push_back({"version 0 of a version 2 block", good, 0});

  // All cases run on the same store, so a change left by one refusal would also show in those
  // after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (" << c.bytes.size() << " bytes, version " << c.version << ")");
    EXPECT_FALSE(Read(Store, 1, 1, c.version, c.bytes));
    EXPECT_EQ(Store.GetCalRange(1, 1), before);
    EXPECT_EQ(Store.CalType[1][1], kCalSOLT1);
    EXPECT_EQ(Store.DateText, "before");
    EXPECT_EQ(Store.KitLabel, "kit before");
    EXPECT_EQ(Store.Header, header);
    EXPECT_EQ(Store.Frequencies, freqs);
    EXPECT_EQ(events, 0);
  }
  // A null buffer and pairs outside the store are refused too.
  EXPECT_FALSE(Store.ReadPairBlock(1, 1, 2, nullptr, 100));
  // Ports run from 0 to 15, so 16 and -1 are the nearest values outside.
  EXPECT_FALSE(Store.ReadPairBlock(16, 0, 2, good.data(), good.size()));
  EXPECT_FALSE(Store.ReadPairBlock(0, -1, 2, good.data(), good.size()));
  // The good block itself is accepted.
  EXPECT_TRUE(Read(Store, 1, 1, 2, good));
  EXPECT_EQ(events, 1);
}

TEST_F(CalBlock, CountLimitAndTrailingBytes) {
  std::vector<uint8_t> max = MakeBlock(2, 16001);
  EXPECT_TRUE(Read(Store, 0, 0, 2, max));
  EXPECT_EQ(Store.Frequencies.size(), 16001u);
  std::vector<uint8_t> longer = MakeBlock(2, 3);
  // The reader finds the CRC from the count, at 82 + 3 * 56 = 250, so bytes after 254 do not
  // matter to it. The file loader is stricter about extra bytes.
  longer.insert(longer.end(), 1000, 0xEE);
  EXPECT_TRUE(Read(Store, 0, 0, 2, longer));
  EXPECT_EQ(Store.GetCalRange(0, 0)->Count(), 3);
}

TEST_F(CalBlock, FrequenciesAreThoseOfTheLastBlock) {
  Store.Frequencies = Grid(10, 1000.0);
  Calibrate(Store, 0, 0, kCalSOLT1);
  ASSERT_TRUE(Read(Store, 1, 1, 2, MakeBlock(2, 3)));
  // The block's grid replaces the store's, so Frequencies need not match the point count of a pair
  // filled earlier.
  EXPECT_EQ(Store.Frequencies, (std::vector<double>{0.0, 10.0, 20.0}));
  EXPECT_EQ(Store.GetCalRange(0, 0)->Count(), 10) << "other pairs keep their points";
}

TEST_F(CalBlock, PairsWithoutCorrectionOrPoints) {
  Store.DateText = "d";
  Store.CalType[4][2] = 8;
  TMemoryStream s;
  s.Write("leftover", 8);
  EXPECT_FALSE(Store.WritePairBlock(4, 2, s));
  // Without a correction object the stream ends up empty, not left with its old content.
  EXPECT_EQ(s.Size(), 0u);
  std::vector<uint8_t> h(Store.Header.begin(), Store.Header.end());
  // The header is filled in even though the write returns false: kind, pair code, date and a count
  // of 0.
  EXPECT_EQ(I32(h, 68), 8);
  EXPECT_EQ(I32(h, 72), 402);
  EXPECT_EQ(I32(h, 78), 0);
  EXPECT_EQ(h[0], 'd');

  // An object without points: an 86-byte block of count 0 that no reader takes.
  Store.NewCorrection(4, 2, 8);
  // False does not mean an empty stream here; only the size tells this case from the one above.
  EXPECT_FALSE(Store.WritePairBlock(4, 2, s));
  ASSERT_EQ(s.Size(), 86u);
  EXPECT_EQ(I32(s.Bytes(), 78), 0);
  EXPECT_EQ(U32(s.Bytes(), 82), ZCrc(s.Data(), 82));
  TCalibr other;
  for (int32_t v : {0, 1, 2}) EXPECT_FALSE(other.ReadPairBlock(0, 0, v, s));
}

TEST_F(CalBlock, WriterStartsFromAnEmptyStream) {
  Store.Frequencies = Grid(2);
  Calibrate(Store, 0, 0, kCalSOLT1);
  const std::vector<uint8_t> clean = Block(Store, 0, 0);
  TMemoryStream s;
  s.Write("0123456789", 10);
  // The old ten bytes must be gone, not kept in front of the block, where they would shift every
  // offset.
  ASSERT_TRUE(Store.WritePairBlock(0, 0, s));
  EXPECT_EQ(s.Bytes(), clean);
}

TEST_F(CalBlock, HeaderTextsFitTheirFields) {
  Store.Frequencies = Grid(1);
  Calibrate(Store, 0, 0, kCalSOLT1);
  const std::string longLabel = "A calibration kit with a very long name";
  Store.KitLabel = longLabel;
  Store.DateText = "Thursday, 31 December 2026 23:59:59";
  std::vector<uint8_t> b = Block(Store, 0, 0);
  // At most 19 bytes of text are written and the twentieth is zero, so a long text is cut.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 20), std::string("Thursday, 31 Decemb") + '\0');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 20), 20), longLabel.substr(0, 19) + '\0');
  EXPECT_EQ(Store.KitLabel, longLabel) << "the label stays whole in memory";
  EXPECT_EQ(F64(b, 40), 0.0) << "nothing written past the text fields";

  // A shorter text leaves no part of the longer one behind.
  Store.KitLabel = "Short";
  // A date text of 19 characters exactly fills its field together with the zero byte at offset 19.
  Store.DateText = CalDateText(0);
  EXPECT_EQ(Store.DateText.size(), 19u);
  b = Block(Store, 0, 0);
  for (size_t k = 25; k < 40; ++k) EXPECT_EQ(b[k], 0) << k;
  for (size_t k = 19; k < 20; ++k) EXPECT_EQ(b[k], 0);

  // ANSI characters survive; others become '?'.
  Store.KitLabel = "Kalibrierk\xC3\xA4t \xE2\x98\x83!";  // "Kalibrierkät ☃!"
  b = Block(Store, 0, 0);
  // Labels are UTF-8 in memory and single-byte in the block: the two bytes C3 A4 become E4, and
  // the three-byte snowman becomes one question mark.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 20)), "Kalibrierk\xE4t ?!");
  TCalibr other;
  ASSERT_TRUE(Read(other, 0, 0, 2, b));
  // The replaced character is lost for good; reading brings back the question mark.
  EXPECT_EQ(other.KitLabel, "Kalibrierk\xC3\xA4t ?!");

  // A field without its zero byte is read to the field's end, no further.
  b.resize(b.size() - 4);
  // With no zero byte in either field, an unbounded read of the date would run on into the label.
  std::memset(b.data(), 'D', 20);
  std::memset(b.data() + 20, 'K', 20);
  Seal(b);
  ASSERT_TRUE(Read(other, 0, 0, 2, b));
  EXPECT_EQ(other.DateText, std::string(20, 'D'));
  EXPECT_EQ(other.KitLabel, std::string(20, 'K'));
}

TEST_F(CalBlock, ReadingChangesOnlyThePairAndTheSharedFields) {
  Store.Frequencies = Grid(3);
  Store.RecordSweepGrid(2);
  Store.StdData[kStdShort][2][2].assign(3, TComplex{-1.0});
  Store.DataHeld[kStdShort][2][2] = Store.Measured[kStdShort][2][2] = 1;
  // Method 4 differs from the kind 3 in the block, so a read that overwrote the collect method
  // would be seen.
  Store.SetCollectMethod(2, 2, 4);
  Calibrate(Store, 0, 0, kCalSOLT1);
  const TCalRange* keep = Store.GetCalRange(0, 0);
  Module->SetCorrectionOff(true);
  const uint32_t version = Module->TermsVersion();
  ASSERT_TRUE(Read(Store, 2, 2, 2, MakeBlock(2, 3, 3, 202)));
  // A changed version number signals new terms to whoever compares it; reading must raise this
  // even while correction is switched off.
  EXPECT_NE(Module->TermsVersion(), version);
  EXPECT_TRUE(Module->CorrectionOff());
  EXPECT_EQ(Store.GetCalRange(0, 0), keep);
  EXPECT_EQ(Store.CalType[2][2], 3);
  EXPECT_EQ(Store.CollectMethod[2][2], 4);
  EXPECT_TRUE(Store.IsStandardMeasured(kStdShort, 2, 2));
  EXPECT_EQ(Store.StdData[kStdShort][2][2].size(), 3u);
  // Any kind is stored as read.
  ASSERT_TRUE(Read(Store, 2, 2, 2, MakeBlock(2, 3, -77, 202)));
  EXPECT_EQ(Store.CalType[2][2], -77);
  EXPECT_EQ(Store.GetCalTypeText(2, 2), "NONE");
}
