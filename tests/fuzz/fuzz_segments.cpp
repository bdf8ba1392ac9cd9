// Segment files (.seg) and the segment keys of a memory range.
//
// Input: the bytes of a segment file. Properties:
// - a file that does not load changes nothing (the channel saves the same
//   bytes before and after);
// - after a load the table is never empty, every segment has a point and
//   the total stays within the channel's maximum point count;
// - saved, loaded and saved again gives the same bytes (checked once per
//   distinct table);
// - a memory range reading the same section keeps the same bounds.
#include <string>

#include "FuzzChannel.h"
#include "FuzzKeys.h"
#include "FuzzSupport.h"
#include "channel/ChannelServices.h"
#include "channel/MemoRange.h"
#include "core/FastIni.h"

namespace {

using ovra::fuzz::GetFile;
using ovra::fuzz::Scratch;

constexpr int32_t kMaxPoints = 1601;

void CheckTable(const TSegments& s) {
  FUZZ_CHECK(s.Count() >= 1);
  FUZZ_CHECK(s.PointTotal() <= ChannelServiceCalls::MaxPointCount());
  for (const TSegment& g : s) FUZZ_CHECK(g.Points >= 1);
}

std::string Saved(const TMultyRange& r, const std::string& name) {
  r.SaveSegments(Scratch() + name);
  return GetFile(Scratch() + name);
}

// The keys of a segment file of the channel, written into ini.
void WriteKeys(const TMultyRange& r, TCustomIniFile& ini) {
  ini.WriteBool("SegmentSweepData", "SegmentListPower", r.SegmentListPower);
  ini.WriteBool("SegmentSweepData", "SegmentListIFBW", r.SegmentListIFBW);
  ini.WriteBool("SegmentSweepData", "SegmentListDelay", r.SegmentListDelay);
  ini.WriteBool("SegmentSweepData", "SegmentCenterPriority", r.SegmentCenterPriority);
  r.SaveSegmentsToIni(ini, "SegmentSweepData");
}

// What a segment file of the channel holds, without writing one.
std::string Snapshot(const TMultyRange& r) {
  TFastIni ini("");
  WriteKeys(r, ini);
  return ini.RenderFile();
}

// The same keys, recorded (cheaper than a render).
const std::string& Recorded(const TMultyRange& r, ovra::fuzz::TKeyRecorder& keys) {
  keys.Clear();
  WriteKeys(r, keys);
  return keys.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A device of at most kMaxPoints points: the same limits to keep as the
  // largest one, at a tenth of the cost of a table at the limit.
  static ovra::fuzz::TFuzzChannels& channels = *new ovra::fuzz::TFuzzChannels(2, kMaxPoints);
  static TMultyRange& r = channels.NewRange();
  static TMultyRange& copy = channels.NewRange();
  // The memory range only reads keys (its table is cleared first), so one
  // serves every input.
  static TMemoRange& memo = *new TMemoRange(r, 0, 0, 0);
  // Segment keys whose round trip passed.
  static ovra::fuzz::TSeenTexts& checked = *new ovra::fuzz::TSeenTexts();

  const std::string input = ovra::fuzz::PutFile("in.seg", std::string_view(reinterpret_cast<const char*>(data), size));
  TFastIni ini(input);
  if (ovra::fuzz::SkipLongTable(ini.ReadInteger("SegmentSweepData", "SegmentCount", 0))) return ovra::fuzz::kRejectInput;

  // What the channel held after the previous input (only the loads below
  // change it).
  static ovra::fuzz::TKeyRecorder& keys = *new ovra::fuzz::TKeyRecorder();
  static std::string& before = *new std::string(Recorded(r, keys));
  if (!r.LoadSegments(input)) {
    FUZZ_CHECK(Recorded(r, keys) == before);
  } else {
    CheckTable(r.Segments);
    before = Recorded(r, keys);
    // Saving, loading into the other channel and saving again depends on
    // nothing but these keys: a table whose round trip passed once passes
    // again.
    if (!checked.Seen(before)) {
      const std::string first = Saved(r, "first.seg");
      FUZZ_CHECK_MSG(first == Snapshot(r), first);
      FUZZ_CHECK(copy.LoadSegments(Scratch() + "first.seg"));
      CheckTable(copy.Segments);
      FUZZ_CHECK_MSG(Snapshot(copy) == first, first);
    }
  }

  // The memory range's segment keys follow the same rules.
  memo.ReadSegmentKeys(ini, "SegmentSweepData");
  CheckTable(memo.Segments);
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  ovra::fuzz::TFuzzChannels channels(2, kMaxPoints);
  TMultyRange& r = channels.NewRange();
  int n = 0;
  auto seed = [&] { ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), Saved(r, "seed.seg")); };
  seed();
  r.SegmentListPower = r.SegmentListIFBW = r.SegmentListDelay = true;
  r.Segments.Clear();
  r.Segments.Add(TSegment{100.0, 200.0, 11, 1000, 0.5, -10.0});
  r.Segments.Add(TSegment{250.0, 250.0, 1, 100, 0.0, 0.0});
  r.Segments.Add(TSegment{300.0, 5400.0, 1601, 30000, 1e-3, 5.25});
  seed();
  r.Segments.Clear();
  for (int k = 0; k < 40; ++k) r.Segments.Add(TSegment{100.0 + k, 100.5 + k, 3, 10 * k, 0.0, -0.5 * k});
  seed();
  // Long tables (left out while fuzzing, run in full by the replay): one
  // segment per point up to the channel's maximum, and one more than fits.
  r.Segments.Clear();
  for (int k = 0; k < kMaxPoints; ++k) r.Segments.Add(TSegment{100.0 + k * 1e-3, 100.0 + k * 1e-3, 1, 1000, 0.0, 0.0});
  seed();
  r.Segments.Add(TSegment{200.0, 300.0, 5, 1000, 0.0, 0.0});
  seed();
}
