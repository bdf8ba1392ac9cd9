// The calibration data block of one port pair: an 82-byte header, one item
// per calibration frequency and a CRC-32 over both.
//
// The header belongs to the store and carries over from call to call: a
// block that is read replaces it whole, writing a block replaces its texts,
// kind, pair code and count and leaves the sweep fields (start and stop
// frequency, IF bandwidth, sweep mode) and the reserved bytes as they are.
//
// Items are decoded straight from the block's bytes into the correction
// object's points, so a block costs one pass over its bytes for the CRC and
// one to take the items, and no allocation per point.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "core/Crc32.h"
#include "core/MemoryStream.h"
#include "core/TextCodec.h"
#include "hardware/DeviceDM.h"

namespace {

// Most points a sweep can have (TDevice::MaxPoints, 16001).
constexpr int32_t kMaxCalPoints = 16001;

int32_t MaxPoints() {
  const int32_t m = Device ? Device->MaxPoints : kMaxCalPoints;
  return std::clamp(m, 1, kMaxCalPoints);
}

bool ValidPort(int32_t p) { return p >= 0 && p < kCalPorts; }

int32_t GetI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutI32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
double GetF64(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
TComplex GetComplex(const uint8_t* p) {
  TComplex v;
  std::memcpy(&v.re, p, 8);
  std::memcpy(&v.im, p + 8, 8);
  return v;
}

// Length in bytes of the UTF-8 sequence that starts with lead (1 for a
// byte that starts none).
size_t Utf8Length(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// At most max bytes of the text in the ANSI code page; a character the
// code page cannot represent becomes '?'. An embedded zero ends the text.
std::string AnsiPrefix(const std::string& utf8, size_t max) {
  std::string out;
  std::string one;
  size_t at = 0;
  while (at < utf8.size() && out.size() < max) {
    const auto lead = static_cast<uint8_t>(utf8[at]);
    if (lead == 0) break;
    const size_t len = std::min(Utf8Length(lead), utf8.size() - at);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
    } else if (Utf8ToCp1252(std::string_view(utf8).substr(at, len), one) && one.size() == 1 && one[0] != 0) {
      out += one;
    } else {
      out.push_back('?');
    }
    at += len;
  }
  return out;
}

// A text field of the header: at most 19 characters, the zero byte, and
// zeros to the end of the 20 bytes (so no part of an earlier, longer text
// stays behind).
void PutText(uint8_t* field, const std::string& text) {
  const std::string ansi = AnsiPrefix(text, kHdrTextSize - 1);
  std::memset(field, 0, kHdrTextSize);
  std::memcpy(field, ansi.data(), ansi.size());
}

// A text field read up to its zero byte, never past the field.
std::string GetText(const uint8_t* field) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, kHdrTextSize));
  const size_t len = end ? static_cast<size_t>(end - field) : kHdrTextSize;
  return Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(field), len));
}

int32_t SaturatedCount(size_t n) {
  return n > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                       : static_cast<int32_t>(n);
}

}  // namespace

TCalBlockState CheckCalBlock(int32_t version, const uint8_t* data, size_t size) {
  const size_t itemSize = CalItemSize(version);
  if (!data || itemSize == 0 || size < kCalHeaderSize) return TCalBlockState::Damaged;
  const int32_t n = GetI32(data + kHdrCount);
  if (n > kMaxCalPoints) return TCalBlockState::Damaged;
  // A block without points is the header and its CRC.
  const size_t body = kCalHeaderSize + static_cast<size_t>(std::max(n, 0)) * itemSize;
  if (size != body + kCalCrcSize || Crc32Update(0, data, body) != GetU32(data + body)) return TCalBlockState::Damaged;
  return n >= 1 && n <= MaxPoints() ? TCalBlockState::Usable : TCalBlockState::Skipped;
}

size_t TCalibr::PairBlockSize(int32_t i, int32_t j) const {
  const TCalRange* r = GetCalRange(i, j);
  if (!r) return 0;
  return kCalHeaderSize + r->Points.Count() * sizeof(ExItems_v2) + kCalCrcSize;
}

// Steps 1 to 3 of writing: texts, kind, pair code and count into Header.
// Returns the pair's correction object (null: none, count 0).
static TCalRange* PrepareHeader(TCalibr& c, int32_t i, int32_t j) {
  PutText(c.Header.data() + kHdrDateText, c.DateText);
  PutText(c.Header.data() + kHdrKitLabel, c.KitLabel);
  PutI32(c.Header.data() + kHdrCalKind, c.CalType[i][j]);
  PutI32(c.Header.data() + kHdrPairCode, 100 * i + j);
  TCalRange* r = c.CalRange[i][j].get();
  PutI32(c.Header.data() + kHdrCount, r ? SaturatedCount(r->Points.Count()) : 0);
  return r;
}

void TCalibr::WritePairBlockTo(int32_t i, int32_t j, uint8_t* dst) {
  if (!ValidPort(i) || !ValidPort(j)) return;
  TCalRange* r = PrepareHeader(*this, i, j);
  if (!r || !dst) return;
  std::memcpy(dst, Header.data(), kCalHeaderSize);
  uint8_t* item = dst + kCalHeaderSize;
  for (const TCalPoint& p : r->Points) {
    ExItems_v2 v{p.Frequency, p.Term1, p.Term2, p.Term3};
    std::memcpy(item, &v, sizeof v);
    item += sizeof v;
  }
  PutU32(item, Crc32Update(0, dst, static_cast<size_t>(item - dst)));
}

bool TCalibr::WritePairBlock(int32_t i, int32_t j, TMemoryStream& stream) {
  // The CRC covers everything the stream holds, so the block goes into an
  // empty stream whatever the caller handed over.
  stream.Clear();
  if (!ValidPort(i) || !ValidPort(j)) return false;
  if (!CalRange[i][j]) {
    PrepareHeader(*this, i, j);
    return false;
  }
  const size_t size = PairBlockSize(i, j);
  stream.SetSize(size);
  WritePairBlockTo(i, j, stream.Data());
  stream.SetPosition(size);
  return CalRange[i][j]->Count() >= 1;
}

bool TCalibr::ReadPairBlock(int32_t i, int32_t j, int32_t version, TMemoryStream& stream) {
  return ReadPairBlock(i, j, version, stream.Data(), stream.Size());
}

bool TCalibr::ReadPairBlock(int32_t i, int32_t j, int32_t version, const uint8_t* data, size_t size) {
  if (!ValidPort(i) || !ValidPort(j) || !data) return false;
  if (size < kCalHeaderSize) return false;
  const int32_t n = GetI32(data + kHdrCount);
  if (n < 1 || n > MaxPoints()) return false;
  // A version without an item layout is refused like a damaged block.
  const size_t itemSize = CalItemSize(version);
  if (itemSize == 0) return false;
  const size_t body = kCalHeaderSize + static_cast<size_t>(n) * itemSize;
  if (size < body) return false;
  // Bytes of the CRC that lie beyond the end of the data count as zero.
  uint8_t crcBytes[kCalCrcSize] = {0, 0, 0, 0};
  std::memcpy(crcBytes, data + body, std::min(kCalCrcSize, size - body));
  if (Crc32Update(0, data, body) != GetU32(crcBytes)) return false;

  // Accepted.
  std::memcpy(Header.data(), data, kCalHeaderSize);
  DateText = GetText(data + kHdrDateText);
  KitLabel = GetText(data + kHdrKitLabel);
  const int32_t kind = GetI32(data + kHdrCalKind);
  CalType[i][j] = kind;

  const uint8_t* items = data + kCalHeaderSize;
  Frequencies.resize(static_cast<size_t>(n));
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) Frequencies[k] = GetF64(items + k * itemSize);

  // Where terms 1, 2 and 3 lie in an item of this version and pair.
  size_t at1, at2, at3;
  if (version == 0) {
    at1 = offsetof(ExItems_v0, Group[0][0]);
    at2 = offsetof(ExItems_v0, Group[1][0]);
    at3 = offsetof(ExItems_v0, Group[2][0]);
  } else if (version == 1) {
    const size_t set = i == j ? 0 : 1;
    at1 = offsetof(ExItems_v1, Terms) + (set * 3 + 0) * sizeof(TComplex);
    at2 = offsetof(ExItems_v1, Terms) + (set * 3 + 1) * sizeof(TComplex);
    at3 = offsetof(ExItems_v1, Terms) + (set * 3 + 2) * sizeof(TComplex);
  } else {
    at1 = offsetof(ExItems_v2, Term1);
    at2 = offsetof(ExItems_v2, Term2);
    at3 = offsetof(ExItems_v2, Term3);
  }
  // The pair gets a correction object made for the new frequencies, every
  // point filled from its item. An object of the same size is refilled
  // rather than replaced: a calibration loaded again then costs no new
  // memory, and TermsChanged below tells the channels all the same.
  TCalRange* range = CalRange[i][j].get();
  if (range && range->Count() == n) {
    range->ReceiverPort = i;
    range->SourcePort = j;
    range->CalKind = kind;
  } else {
    CalRange[i][j].reset();
    CalRange[i][j] = std::make_unique<TCalRange>(i, j, kind, Frequencies);
    range = CalRange[i][j].get();
  }
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    const uint8_t* item = items + k * itemSize;
    TCalPoint& p = range->Points[k];
    p.Frequency = Frequencies[k];
    p.Term1 = GetComplex(item + at1);
    p.Term2 = GetComplex(item + at2);
    p.Term3 = GetComplex(item + at3);
  }
  // A version-1 block is read through the coefficient table: it holds the
  // block's items afterwards.
  if (version == 1) {
    Coefficients.resize(static_cast<size_t>(n));
    std::memcpy(Coefficients.data(), items, static_cast<size_t>(n) * sizeof(ExItems_v1));
  }
  TermsChanged();
  FireChange();
  return true;
}
