// Calibration data blocks (TCalibr::ReadPairBlock and WritePairBlock).
//
// Input: one byte choosing the block version (-1, 0, 1, 2 or 3), one byte
// choosing the pair (receiver in the high, source in the low nibble), then
// the block. Properties:
// - a refused block changes nothing: the pair's correction object and kind,
//   the texts, the header and the frequencies stay, and no event fires;
// - an accepted block fires one event and leaves the pair a correction
//   object of 1..16001 points on a frequency list of the same length;
// - the accepted pair written again (version 2) reads back into another
//   store with the same terms, bit for bit, and the same texts (at most
//   their first 19 characters), and writes the same bytes.
#include <cstring>
#include <string>
#include <tuple>

#include "FuzzSupport.h"
#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "core/MemoryStream.h"

namespace {

bool SameBits(const TCalRange& a, const TCalRange& b) {
  if (a.Count() != b.Count() || a.CalKind != b.CalKind) return false;
  return std::memcmp(a.Points.Data(), b.Points.Data(), a.Points.Count() * sizeof(TCalPoint)) == 0;
}

// A store whose pair (i, j) holds a small correction, so a refused block
// has something to keep.
void Prepare(TCalibr& c, int32_t i, int32_t j) {
  c.Frequencies = {100.0, 200.0, 300.0};
  c.DateText = "2026-12-12 10:00:00";
  c.KitLabel = "Fuzz kit";
  c.CalType[i][j] = kCalSOLT1;
  TCalRange* r = c.NewCorrection(i, j, kCalSOLT1);
  for (TCalPoint& p : r->Points) p.Term2 = TComplex{0.25, -0.5};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovra::fuzz::TInput in(data, size);
  const int32_t version = static_cast<int32_t>(in.Byte() % 5) - 1;
  const uint8_t pair = in.Byte();
  const int32_t i = pair >> 4, j = pair & 15;
  const std::string_view block = in.Rest();

  // The stores live across inputs (making and freeing 1792 sweeps per input
  // would cost more than the block); each input starts from the prepared
  // pair and clears what it touched.
  static TCalibr& c = *new TCalibr();
  static TCalibr& other = *new TCalibr();
  c.OnChange = nullptr;
  c.ClearPair(i, j);
  other.ClearPair(i, j);
  c.Header.fill(0);
  Prepare(c, i, j);
  int32_t events = 0;
  c.OnChange = [&](TCalibr* sender) {
    FUZZ_CHECK(sender == &c);
    ++events;
  };
  const TCalRange* before = c.GetCalRange(i, j);
  TCalRange saved(i, j, before->CalKind, c.Frequencies);
  std::memcpy(saved.Points.Data(), before->Points.Data(), before->Points.Count() * sizeof(TCalPoint));
  const auto header = c.Header;
  const auto freqs = c.Frequencies;

  TMemoryStream s(std::vector<uint8_t>(block.begin(), block.end()));
  const bool accepted = c.ReadPairBlock(i, j, version, s);
  if (!accepted) {
    FUZZ_CHECK(events == 0);
    FUZZ_CHECK(c.GetCalRange(i, j) == before);
    FUZZ_CHECK(SameBits(*before, saved));
    FUZZ_CHECK(c.CalType[i][j] == kCalSOLT1);
    FUZZ_CHECK(c.Header == header);
    FUZZ_CHECK(c.Frequencies == freqs);
    FUZZ_CHECK(c.DateText == "2026-12-12 10:00:00" && c.KitLabel == "Fuzz kit");
    c.OnChange = nullptr;
    return 0;
  }
  FUZZ_CHECK(version >= 0 && version <= 2);
  FUZZ_CHECK(events == 1);
  const TCalRange* r = c.GetCalRange(i, j);
  FUZZ_CHECK(r != nullptr);
  FUZZ_CHECK(r->Count() >= 1 && r->Count() <= 16001);
  FUZZ_CHECK(c.Frequencies.size() == static_cast<size_t>(r->Count()));
  FUZZ_CHECK(r->ReceiverPort == i && r->SourcePort == j);
  FUZZ_CHECK(r->CalKind == c.CalType[i][j]);
  FUZZ_CHECK(c.DateText.size() <= 3 * 20 && c.KitLabel.size() <= 3 * 20);  // UTF-8 of 20 ANSI bytes at most

  TMemoryStream out;
  FUZZ_CHECK(c.WritePairBlock(i, j, out));
  FUZZ_CHECK(out.Size() == 86 + 56 * static_cast<size_t>(r->Count()));
  FUZZ_CHECK(other.ReadPairBlock(i, j, 2, out));
  FUZZ_CHECK(SameBits(*other.GetCalRange(i, j), *r));
  // A text field read without its zero byte holds 20 characters; written
  // back it keeps the first 19.
  FUZZ_CHECK(c.DateText.compare(0, other.DateText.size(), other.DateText) == 0);
  FUZZ_CHECK(c.KitLabel.compare(0, other.KitLabel.size(), other.KitLabel) == 0);
  TMemoryStream again;
  FUZZ_CHECK(other.WritePairBlock(i, j, again));
  FUZZ_CHECK(again.Bytes() == out.Bytes());
  c.OnChange = nullptr;
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  int n = 0;
  for (const auto& [i, j, points] : {std::tuple{0, 0, 1}, std::tuple{1, 0, 3}, std::tuple{15, 14, 7}}) {
    TCalibr c;
    c.DateText = "2026-12-12 10:00:00";
    c.KitLabel = "A long kit label that does not fit";
    c.Frequencies.clear();
    for (int k = 0; k < points; ++k) c.Frequencies.push_back(100.0 + k);
    c.CalType[i][j] = i == j ? kCalSOLT1 : kCalF2ST;
    TCalRange* r = c.NewCorrection(i, j, c.CalType[i][j]);
    for (size_t k = 0; k < r->Points.Count(); ++k) r->Points[k].Term3 = TComplex{0.01 * k, -0.02};
    TMemoryStream s;
    c.WritePairBlock(i, j, s);
    for (uint8_t v : {3, 1, 2}) {  // versions 2, 0 and 1 of the same bytes
      std::string seed;
      seed.push_back(static_cast<char>(v));
      seed.push_back(static_cast<char>(i << 4 | j));
      seed.append(reinterpret_cast<const char*>(s.Data()), s.Size());
      ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), seed);
    }
  }
}
