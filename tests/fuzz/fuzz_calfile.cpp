// Calibration files (TCalibr::LoadFromFile and SaveToFile).
//
// Input: the bytes of a .cal file. Properties:
// - the load never raises for a file it can read, counts at most 256
//   blocks and fires one event per accepted block;
// - a file whose header is unusable, or that is damaged (its length not
//   that of its header and blocks, a block that does not check), changes
//   nothing: no block is taken, no event fires, the store stays as it was;
// - pairs outside the file's N x N square keep their correction;
// - every correction object has 1..16001 points;
// - after a load that accepted a block, the store saved with 16 ports and
//   loaded into a new store gives every pair back with the same terms, bit
//   for bit.
#include <cstring>
#include <string>

#include "FuzzChannel.h"
#include "FuzzSupport.h"
#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"

namespace {

using ovra::fuzz::Scratch;

bool SameBits(const TCalRange* a, const TCalRange* b) {
  if (!a || !b) return a == b;
  if (a->Count() != b->Count() || a->CalKind != b->CalKind) return false;
  return std::memcmp(a->Points.Data(), b->Points.Data(), a->Points.Count() * sizeof(TCalPoint)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ovra::fuzz::TFuzzChannels& channels = *new ovra::fuzz::TFuzzChannels(16);
  (void)channels;
  const std::string name =
      ovra::fuzz::PutFile("in.cal", std::string_view(reinterpret_cast<const char*>(data), size));

  // The stores live across inputs; each input starts from a store whose
  // only correction is the corner pair (15, 15).
  static TCalibr& c = *new TCalibr();
  static TCalibr& back = *new TCalibr();
  for (TCalibr* s : {&c, &back})
    for (int32_t i = 0; i < kCalPorts; ++i)
      for (int32_t j = 0; j < kCalPorts; ++j)
        if (s->CalRange[i][j]) s->DeleteCorrection(i, j);
  c.Frequencies = {1.0, 2.0};
  c.CalType[15][15] = kCalSOLT1;
  const TCalRange* corner = c.NewCorrection(15, 15, kCalSOLT1);
  const TCalRange cornerCopy(15, 15, kCalSOLT1, c.Frequencies);  // neutral terms, like the corner
  const auto freqs = c.Frequencies;
  static int32_t events;
  events = 0;
  c.OnChange = [](TCalibr*) { ++events; };

  const TCalLoadResult r = c.LoadFromFile(name);
  FUZZ_CHECK(r.Found);
  FUZZ_CHECK(r.Accepted >= 0 && r.Rejected >= 0 && r.Accepted + r.Rejected <= 256);
  FUZZ_CHECK(events == r.Accepted);
  if (!r.HeaderValid || r.Damaged) {
    FUZZ_CHECK(r.Accepted == 0 && r.Rejected == 0);
    FUZZ_CHECK(c.Frequencies == freqs);
    FUZZ_CHECK(c.GetCalRange(15, 15) == corner && SameBits(corner, &cornerCopy));
    for (int32_t i = 0; i < kCalPorts; ++i)
      for (int32_t j = 0; j < kCalPorts; ++j) FUZZ_CHECK((i == 15 && j == 15) || !c.GetCalRange(i, j));
  }
  if (r.Ports < 16 || !r.HeaderValid) {
    FUZZ_CHECK(c.GetCalRange(15, 15) == corner);
    FUZZ_CHECK(SameBits(corner, &cornerCopy));
  }
  int32_t pairs = 0;
  for (int32_t i = 0; i < kCalPorts; ++i)
    for (int32_t j = 0; j < kCalPorts; ++j)
      if (const TCalRange* p = c.GetCalRange(i, j)) {
        ++pairs;
        FUZZ_CHECK(p->Count() >= 1 && p->Count() <= 16001);
        FUZZ_CHECK(p->CalKind == c.CalType[i][j]);
      }

  // Round trip through our own file, when the input gave the store
  // anything new (most inputs do not, and a save costs a file write).
  c.OnChange = nullptr;
  if (r.Accepted == 0) return 0;
  const TCalSaveResult saved = c.SaveToFile(Scratch() + "out.cal");
  FUZZ_CHECK(saved.Saved && saved.Blocks == pairs);
  const TCalLoadResult r2 = back.LoadFromFile(Scratch() + "out.cal");
  FUZZ_CHECK(r2.Accepted == pairs && r2.Rejected == 0);
  for (int32_t i = 0; i < kCalPorts; ++i)
    for (int32_t j = 0; j < kCalPorts; ++j) {
      FUZZ_CHECK(SameBits(c.GetCalRange(i, j), back.GetCalRange(i, j)));
    }
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  int n = 0;
  for (int32_t ports : {1, 2, 3}) {
    ovra::fuzz::TFuzzChannels channels(ports);
    TCalibr c;
    c.DateText = "2026-12-12 10:00:00";
    c.KitLabel = "Seed kit";
    for (int32_t j = 0; j < ports; ++j)
      for (int32_t i = 0; i < ports; ++i) {
        if ((i + j) % 3 == 2) continue;
        c.Frequencies = {100.0 + i, 200.0 + j, 300.0};
        c.CalType[i][j] = i == j ? kCalSOLT1 : kCalF2ST;
        TCalRange* r = c.NewCorrection(i, j, c.CalType[i][j]);
        r->Points[1].Term2 = TComplex{0.1 * i, 0.2 * j};
      }
    c.SaveToFile(Scratch() + "seed.cal");
    ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), ovra::fuzz::GetFile(Scratch() + "seed.cal"));
  }
}
