// What remote clients hand the channel steps: segment tables as number
// lists (the text road's list parameter, or the automation road's raw
// doubles, NaN and infinities included) and file names.
//
// Input: a selector byte, then the bytes of the case:
//   0: a list parameter as a client writes it ("5,0,0,0,0,0,1,1E8,2E8,11");
//   1: raw little-endian doubles;
//   2: a file name.
// Properties:
// - a list that fails the checks made before any change (fewer than 8
//   numbers, a value that is not finite, a segment count outside 1..201, a
//   length other than 7 + n x e) is refused with 215 and the table and its
//   switches stay as they were;
// - after a list is taken the table is never empty, holds at most the
//   segments asked for (all of them when the answer is 0) and at most the
//   channel's maximum point count, and its read-back list, set again, is
//   taken whole and gives the same read-back list;
// - a file name either resolves to a path below the program folder or is
//   refused with 224 and an empty path.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzChannel.h"
#include "FuzzSupport.h"
#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/RemoteFileName.h"
#include "SCPI/ScpiParameters.h"
#include "channel/Range.h"

namespace {

using ovra::fuzz::TInput;

constexpr int32_t kMaxPoints = 1601;

// The checks the step makes before it changes anything.
bool PassesChecks(const std::vector<double>& v) {
  if (v.size() < 8) return false;
  for (double x : v)
    if (!std::isfinite(x)) return false;
  const double n = std::trunc(v[6]);
  if (n < 1 || n > 201) return false;
  const size_t e = 3 + (v[2] != 0) + (v[3] != 0) + (v[4] != 0) + (v[5] != 0);
  return v.size() == 7 + static_cast<size_t>(n) * e;
}

void CheckSegments(TMultyRange& r, const std::vector<double>& values) {
  const std::vector<double> before = RemoteSteps::SegmentTableToList(r);
  const int32_t rc = RemoteSteps::SegmentTableFromList(r, values);
  FUZZ_CHECK(rc == 0 || rc == 215);
  if (!PassesChecks(values)) {
    FUZZ_CHECK(rc == 215);
    FUZZ_CHECK(RemoteSteps::SegmentTableToList(r) == before);
    return;
  }
  const int32_t asked = static_cast<int32_t>(std::trunc(values[6]));
  FUZZ_CHECK(r.GetSegmentCount() >= 1);
  FUZZ_CHECK(r.GetSegmentCount() <= asked);
  if (rc == 0) FUZZ_CHECK(r.GetSegmentCount() == asked);
  FUZZ_CHECK(r.GetSegmentPointTotal() <= kMaxPoints);
  const std::vector<double> back = RemoteSteps::SegmentTableToList(r);
  FUZZ_CHECK(RemoteSteps::SegmentTableFromList(r, back) == 0);
  FUZZ_CHECK_MSG(RemoteSteps::SegmentTableToList(r) == back, std::to_string(back.size()));
}

void CheckName(const std::string& name) {
  std::string path = "untouched";
  const int32_t rc = ResolveRemoteFileName(name, "FixtureSim", ".s2p", false, path);
  if (rc != 0) {
    FUZZ_CHECK(rc == 224);
    FUZZ_CHECK(path.empty());
    return;
  }
  static const std::string root = std::filesystem::weakly_canonical(ovra::fuzz::Scratch()).generic_string();
  const std::string prefix = root.back() == '/' ? root : root + "/";
  FUZZ_CHECK_MSG(path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0, path);
  FUZZ_CHECK(path.find("/../") == std::string::npos && path.find("/./") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ovra::fuzz::TFuzzChannels& channels = *new ovra::fuzz::TFuzzChannels(2, kMaxPoints);
  static TMultyRange& r = [] () -> TMultyRange& {
    TMultyRange& range = channels.NewRange();
    range.SetSweepMode(4);
    return range;
  }();
  TInput in(data, size);
  const uint8_t kind = in.Byte() % 3;
  const std::string_view rest = in.Take(size);
  if (kind == 0) {
    // Only what the parser takes as a list reaches the step.
    ScpiParameter p;
    if (rest.size() > 65536 || ParseNumericList(rest.data(), static_cast<int32_t>(rest.size()), TListSpec{3, 0, 0}, p))
      return 0;
    std::vector<double> values;
    GetListValues(p, values);
    CheckSegments(r, values);
  } else if (kind == 1) {
    std::vector<double> values(rest.size() / sizeof(double));
    if (!values.empty()) std::memcpy(values.data(), rest.data(), values.size() * sizeof(double));
    CheckSegments(r, values);
  } else {
    CheckName(std::string(rest));
  }
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  int n = 0;
  auto seed = [&](uint8_t kind, const std::string& bytes) {
    ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), std::string(1, static_cast<char>(kind)) + bytes);
  };
  seed(0, "5,0,0,0,0,0,2,1E8,2E8,11,2E8,3E8,21");
  seed(0, "5,0,1,1,1,0,1,1E8,2E8,5,35000,-7.03,0.002");
  seed(0, "5,1,0,0,0,1,2,1.5E8,1E7,5,9,2.5E8,1E7,5,9");
  seed(0, "5,0,0,0,0,0,7");
  std::string many = "5,0,0,0,0,0,201";
  for (int k = 0; k < 201; ++k) many += "," + std::to_string(1e8 + k * 1e6) + "," + std::to_string(1e8 + k * 1e6 + 5e5) + ",10";
  seed(0, many);
  const std::vector<double> raw = {5, 0, 0, 0, 0, 0, 1, NAN, 2e8, 5, 5, 0, 0, 0, 0, 0, 1, 1e8, 2e8, 5};
  seed(1, std::string(reinterpret_cast<const char*>(raw.data()), raw.size() * sizeof(double)));
  for (const char* name : {"fix1", "sub/net.s2p", "..\\..\\etc\\passwd", "/etc/passwd", "a/./b/../c", "", "x/"})
    seed(2, name);
}
