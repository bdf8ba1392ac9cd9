// Limit table files (.lim), ripple table files (.rlm) and cable list files
// (.cbl).
//
// Input: the bytes of one file, loaded by all three loaders (a file may hold
// any of the sections). Properties:
// - a limit or ripple file that exists always loads; its table holds at
//   most 10000 rows, and every result of the test that ran while the file
//   switched it on names a row of the new table and points of the trace;
// - a cable file that does not load leaves the list as it was; one that
//   loads holds at most 10000 rows, each name at most 39 characters;
// - the keys of a loaded table, written and loaded again, give a table of
//   the same length, and from then on the same bytes (checked once per
//   distinct table) (the store trims
//   blanks and control characters around a value, so a limit or ripple
//   name may shorten once); a loaded cable name reads back as itself.
#include <string>
#include <vector>

#include "FuzzChannel.h"
#include "FuzzKeys.h"
#include "FuzzSupport.h"
#include "core/FastIni.h"
#include "timedomain/CablesDM.h"
#include "trace/LimitLine.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/TraceServices.h"

namespace {

using ovra::fuzz::GetFile;
using ovra::fuzz::Scratch;

// A trace of 41 points from 100 to 500 MHz with a fixed wavy curve.
struct TFuzzTrace {
  ovra::fuzz::TFuzzChannels Channels{2, 401};
  TPlainTraceView View;
  std::unique_ptr<TMeasureList> List;
  TMeasurement* Trace = nullptr;
  TFuzzTrace() {
    View.Range = &Channels.NewRange(41, 100.0, 500.0);
    List = std::make_unique<TMeasureList>(&View);
    List->AddMeasurement(0, 0, 0, 0);
    Trace = List->GetItem(0);
    TComplexBuffer data(Trace->DisplayData.size());
    for (size_t j = 0; j < data.size(); ++j) data[j] = TComplex{static_cast<double>((j * 7) % 11) - 5.0, 0.0};
    Trace->SetFormattedData(data);
  }
};

// The keys of a limit, ripple or cable file, written into ini.
void WriteLimitKeys(const TMeasurement& t, TCustomIniFile& ini) {
  ini.WriteBool("LimitLineData", "LimitTest", t.LimitTest);
  ini.WriteBool("LimitLineData", "ShowLimit", t.ShowLimit);
  ini.WriteBool("LimitLineData", "ShowFailSign", t.ShowFailSign);
  t.LimitLine->SaveToIni(ini, "LimitLineData");
}

void WriteRippleKeys(const TMeasurement& t, TCustomIniFile& ini) {
  ini.WriteBool("RippleLineData", "RippleTest", t.RippleTest);
  ini.WriteBool("RippleLineData", "ShowRippleLimit", t.ShowRippleLimit);
  ini.WriteBool("RippleLineData", "ShowRippleFailSign", t.ShowRippleFailSign);
  t.RippleLine->SaveToIni(ini, "RippleLineData");
}

void WriteCableKeys(const TCables& c, TCustomIniFile& ini) { c.SaveToIni(ini); }

// What the file of those keys holds.
template <typename T>
std::string Snapshot(const T& owner, void (*write)(const T&, TCustomIniFile&)) {
  TFastIni ini("");
  write(owner, ini);
  return ini.RenderFile();
}

std::string LimitSnapshot(const TMeasurement& t) { return Snapshot(t, WriteLimitKeys); }
std::string RippleSnapshot(const TMeasurement& t) { return Snapshot(t, WriteRippleKeys); }
std::string CableSnapshot(const TCables& c) { return Snapshot(c, WriteCableKeys); }

// The same keys, recorded (cheaper than a render).
template <typename T>
const std::string& Recorded(const T& owner, void (*write)(const T&, TCustomIniFile&)) {
  static ovra::fuzz::TKeyRecorder& keys = *new ovra::fuzz::TKeyRecorder();
  keys.Clear();
  write(owner, keys);
  return keys.Text();
}

void CheckResults(const TMeasurement& t) {
  const auto n = static_cast<int32_t>(t.DisplayData.size());
  const TLimitLine& l = *t.LimitLine;
  FUZZ_CHECK(l.Count() <= TLimitLine::kMaxSegments);
  for (const FailSegment& f : l.FailSegments) {
    FUZZ_CHECK(f.SegmentIndex >= 0 && f.SegmentIndex < l.Count());
    FUZZ_CHECK(0 <= f.FirstPoint && f.FirstPoint <= f.LastPoint && f.LastPoint < n);
  }
  for (const FailBound& f : l.FailBounds) FUZZ_CHECK(f.SegmentIndex >= 0 && f.SegmentIndex < l.Count());
  const TRippleLine& r = *t.RippleLine;
  FUZZ_CHECK(r.Count() <= TRippleLine::kMaxSegments);
  for (int32_t p : r.FailPoints) FUZZ_CHECK(p >= 0 && p < n);
  for (const FailBound& f : r.FailBounds) FUZZ_CHECK(f.SegmentIndex >= 0 && f.SegmentIndex < r.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzTrace& fuzz = *new TFuzzTrace();
  static TCables& cables = *new TCables();
  // The cable list every input starts from (the defaults).
  static const std::string& defaults = *new std::string([] {
    cables.DataModuleCreate();
    return Recorded(cables, WriteCableKeys);
  }());
  // Tables whose round trip passed: each depends on nothing but its keys
  // (every key is written, and the trace the tests run on is fixed), so a
  // table that passed once passes again.
  static ovra::fuzz::TSeenTexts& checked = *new ovra::fuzz::TSeenTexts();
  enum : uint64_t { kLimit = 1, kRipple, kCable };
  TMeasurement& t = *fuzz.Trace;
  // One file for all three loaders (each opens the name as given). The
  // round trips write the saved keys with a plain write: the loaders are
  // under test here, the safe save has its own tests.
  const std::string in = ovra::fuzz::PutFile("in.lim", std::string_view(reinterpret_cast<const char*>(data), size));
  {
    // Counts beyond a loader's cap are refused at once and stay in.
    TFastIni counts(in);
    auto skip = [&](const char* section, const char* key, int64_t cap) {
      const int64_t n = counts.ReadInteger(section, key, 0);
      return n <= cap && ovra::fuzz::SkipLongTable(n);
    };
    if (skip("LimitLineData", "SegmentCount", TLimitLine::kMaxSegments) ||
        skip("RippleLineData", "RippleSegmentCount", TRippleLine::kMaxSegments) ||
        skip("CableList", "Count", TCables::kMaxRows))
      return ovra::fuzz::kRejectInput;
  }

  // Limit table.
  FUZZ_CHECK(t.LoadLimitFile(in));
  CheckResults(t);
  if (!checked.Seen(Recorded(t, WriteLimitKeys), kLimit)) {
    const std::string first = LimitSnapshot(t);
    const int32_t count = t.LimitLine->Count();
    FUZZ_CHECK(t.LoadLimitFile(ovra::fuzz::PutFile("first.lim", first)));
    CheckResults(t);
    FUZZ_CHECK(t.LimitLine->Count() == count);
    const std::string second = LimitSnapshot(t);
    FUZZ_CHECK(t.LoadLimitFile(ovra::fuzz::PutFile("second.lim", second)));
    FUZZ_CHECK_MSG(LimitSnapshot(t) == second, second);
  }

  // Ripple table.
  FUZZ_CHECK(t.LoadRippleFile(in));
  CheckResults(t);
  if (!checked.Seen(Recorded(t, WriteRippleKeys), kRipple)) {
    const std::string first = RippleSnapshot(t);
    const int32_t count = t.RippleLine->Count();
    FUZZ_CHECK(t.LoadRippleFile(ovra::fuzz::PutFile("first.rlm", first)));
    CheckResults(t);
    FUZZ_CHECK(t.RippleLine->Count() == count);
    const std::string second = RippleSnapshot(t);
    FUZZ_CHECK(t.LoadRippleFile(ovra::fuzz::PutFile("second.rlm", second)));
    FUZZ_CHECK_MSG(RippleSnapshot(t) == second, second);
  }

  // Cable list.
  if (!cables.LoadFromFile(in)) {
    FUZZ_CHECK(Recorded(cables, WriteCableKeys) == defaults);
    return 0;
  }
  FUZZ_CHECK(cables.Count() <= TCables::kMaxRows);
  for (const TCableStd& c : cables.CableList) FUZZ_CHECK(CutTypeName(c.Type) == c.Type);
  if (!checked.Seen(Recorded(cables, WriteCableKeys), kCable)) {
    const std::string first = CableSnapshot(cables);
    const int32_t count = cables.Count();
    std::vector<std::string> names;
    for (const TCableStd& c : cables.CableList) names.push_back(c.Type);
    FUZZ_CHECK(cables.LoadFromFile(ovra::fuzz::PutFile("first.cbl", first)));
    FUZZ_CHECK(cables.Count() == count);
    // A loaded name reads back as itself.
    for (size_t i = 0; i < names.size(); ++i) FUZZ_CHECK_MSG(cables.CableList[i].Type == names[i], names[i]);
    const std::string second = CableSnapshot(cables);
    FUZZ_CHECK(cables.LoadFromFile(ovra::fuzz::PutFile("second.cbl", second)));
    FUZZ_CHECK_MSG(CableSnapshot(cables) == second, second);
  }
  // Back to the defaults for the next input (an input that keeps more
  // blocks than it frees makes the fuzzer run it again with a full leak
  // check, and the fuzzer stops checking for leaks after a thousand such).
  cables.DataModuleCreate();
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  TFuzzTrace fuzz;
  TMeasurement& t = *fuzz.Trace;
  int n = 0;
  auto seed = [&](const std::string& file) { ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), GetFile(file)); };
  t.LimitTest = t.ShowLimit = true;
  t.LimitLine->RelativeArgument = 2.5;
  t.LimitLine->Segments = {{100, 300, -3, 2, 1}, {250, 450, 4, 4, 2}, {300, 300, 0, 0, 1}, {400, 350, 1, 1, 3}};
  t.SaveLimitFile(Scratch() + "seed.lim");
  seed(Scratch() + "seed.lim");
  t.RippleTest = t.ShowRippleFailSign = true;
  RippleSegment r;
  r.BegArgument = 120;
  r.EndArgument = 380.5;
  r.RippleLimit = 4;
  r.RippleType = 1;
  t.RippleLine->Segments = {r, r};
  t.RippleLine->Segments[1].RippleType = 0;
  t.SaveRippleFile(Scratch() + "seed.rlm");
  seed(Scratch() + "seed.rlm");
  TCables cables;
  cables.DataModuleCreate();
  cables.SetType(2, "Ca\xc3\xa4" "ble \xe2\x82\xac");
  cables.SaveToFile(Scratch() + "seed.cbl");
  seed(Scratch() + "seed.cbl");
  // All three sections in one file.
  ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++),
                        GetFile(Scratch() + "seed.lim") + GetFile(Scratch() + "seed.rlm") + GetFile(Scratch() + "seed.cbl"));

  // Tables at the loaders' caps (left out while fuzzing, run in full by the
  // replay).
  t.LimitLine->Segments.assign(TLimitLine::kMaxSegments, t.LimitLine->Segments[0]);
  t.SaveLimitFile(Scratch() + "long.lim");
  seed(Scratch() + "long.lim");
  t.RippleLine->Segments.assign(TRippleLine::kMaxSegments, r);
  t.SaveRippleFile(Scratch() + "long.rlm");
  seed(Scratch() + "long.rlm");
  while (cables.Count() < TCables::kMaxRows) cables.AddCable(-1);
  cables.SaveToFile(Scratch() + "long.cbl");
  seed(Scratch() + "long.cbl");
}
