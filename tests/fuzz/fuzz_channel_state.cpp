// A channel's state section: any section loads into a channel within its
// bounds, and what the channel then saves loads back to the same section.
//
// Input: the bytes of an INI file holding the section [ChannelRange].
// Properties:
// - loading never fails on content (a fixture file that does not read is
//   reported, the rest still loads); the point count, the segment table and
//   the sweep stay within their bounds;
// - saved, loaded into another channel and saved again gives the same
//   bytes (checked once per distinct saved section).
#include <cmath>
#include <exception>
#include <string>

#include "FuzzChannel.h"
#include "FuzzKeys.h"
#include "FuzzSupport.h"
#include "channel/ChannelServices.h"
#include "core/ConvertError.h"
#include "core/FastIni.h"

namespace {

const char* const kSection = "ChannelRange";

std::string Saved(const TMultyRange& r) {
  TFastIni ini("");
  r.SaveToIni(ini, kSection);
  return ini.RenderFile();
}

void Load(TMultyRange& r, TCustomIniFile& ini) {
  try {
    r.LoadFromIni(ini, kSection);
  } catch (const EConvertError&) {
    // A fixture file that does not read: the rest is loaded.
  }
}

void CheckBounds(const TMultyRange& r) {
  FUZZ_CHECK(r.Count() >= 1 && r.Count() <= ChannelServiceCalls::MaxPointCount());
  FUZZ_CHECK(r.Segments.Count() >= 1 && r.Segments.PointTotal() <= ChannelServiceCalls::MaxPointCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A device of at most 401 points keeps the grids cheap.
  static ovra::fuzz::TFuzzChannels& channels = *new ovra::fuzz::TFuzzChannels(2, 401);
  static TMultyRange& r = channels.NewRange();
  static TMultyRange& copy = channels.NewRange();
  // Saved sections whose round trip passed.
  static ovra::fuzz::TSeenTexts& checked = *new ovra::fuzz::TSeenTexts();
  static ovra::fuzz::TKeyRecorder& keys = *new ovra::fuzz::TKeyRecorder();

  const std::string path = ovra::fuzz::PutFile("state.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  TFastIni ini(path);
  if (ovra::fuzz::SkipLongTable(ini.ReadInteger(kSection, "SegmentCount", 0))) return ovra::fuzz::kRejectInput;
  Load(r, ini);
  CheckBounds(r);
  // Saving, loading into the other channel and saving again depends on
  // the saved keys (and on the fixture files they name, whose use the keys
  // show: a file that gives no network clears its flag and name): a
  // section whose round trip passed once passes again.
  keys.Clear();
  r.SaveToIni(keys, kSection);
  if (checked.Seen(keys.Text())) return 0;
  const std::string first = Saved(r);

  // What the channel saved, read from its file bytes.
  TFastIni again(ovra::fuzz::PutFile("saved.ini", first));
  Load(copy, again);
  CheckBounds(copy);
  FUZZ_CHECK_MSG(Saved(copy) == first, first);
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  ovra::fuzz::TFuzzChannels channels;
  TMultyRange& r = channels.NewRange();
  int n = 0;
  auto seed = [&] {
    TFastIni ini("");
    r.SaveToIni(ini, kSection);
    ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), ini.RenderFile());
  };
  seed();
  r.SetPointCount(401);
  r.SetStartFrequency(300.0);
  r.SetStopFrequency(4800.0);
  r.SetAverageEnabled(true);
  r.SetAverageFactor(16);
  r.FOMState = true;
  r.FOMAdjust = true;
  r.FOMAdjPeriod = 3;
  seed();
  r.Segments.Clear();
  r.Segments.Add(TSegment{100.0, 200.0, 11, 1000, 0.5, -10.0});
  r.Segments.Add(TSegment{300.0, 5400.0, 101, 30000, 1e-3, 5.25});
  r.SweepMode = 4;
  seed();
  // A long segment table (left out while fuzzing, run in full by the
  // replay): one segment per point of the device.
  r.Segments.Clear();
  for (int k = 0; k < 401; ++k) r.Segments.Add(TSegment{100.0 + k, 100.0 + k, 1, 1000, 0.0, 0.0});
  seed();
}
