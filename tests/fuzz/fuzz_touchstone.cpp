// Touchstone reading: the data set (TFixtParam) and a channel's import.
//
// Input: one byte (bit 0: a .s2p file, else .s1p; bit 1: import into port
// pair (1, 0) instead of (0, 0)), then the file's bytes. Properties:
// - a file that throws leaves an empty set; one that loads gives at least
//   two points, lists as long as the frequencies (all four for two-port),
//   finite values, and no more points than the file has lines;
// - interpolating anywhere never reads outside the lists;
// - a file that does not load says why, naming the line that does not read
//   where one does not;
// - a channel import that fails changes none of the channel's data; one
//   that succeeds leaves the channel's point count as it was.
#include <cmath>
#include <limits>
#include <string>

#include "FuzzChannel.h"
#include "FuzzSupport.h"
#include "core/ConvertError.h"
#include "core/FastIni.h"
#include "core/FixtParam.h"
#include "core/MemoryStream.h"
#include "core/NoData.h"

namespace {

using ovra::fuzz::TInput;

bool AllFinite(const std::vector<TComplex>& v) {
  for (const TComplex& z : v)
    if (!std::isfinite(z.re) || !std::isfinite(z.im)) return false;
  return true;
}

// Every data block of the channel, one after the other.
std::string Blocks(const TMultyRange& r) {
  std::string out;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      TMemoryStream s;
      r.WriteDataBlock(i, j, s);
      out.append(reinterpret_cast<const char*>(s.Data()), s.Size());
    }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput in(data, size);
  const uint8_t mode = in.Byte();
  const bool twoPort = mode & 1;
  const std::string_view text = in.Rest();
  const std::string path = ovra::fuzz::PutFile(twoPort ? "in.s2p" : "in.s1p", text);
  size_t lines = 1;
  for (char c : text) lines += c == '\n' || c == '\r';

  TFixtParam p;
  bool ok = false, threw = false;
  try {
    ok = twoPort ? p.LoadS2P(path) : p.LoadS1P(path);
  } catch (const EConvertError& e) {
    threw = true;
    // The reason names the line that does not read, and the file.
    const std::string what = e.what();
    FUZZ_CHECK(what.find("(line ") != std::string::npos && what.find(path) != std::string::npos);
  }
  if (threw) {
    FUZZ_CHECK(!ok && p.Freq.empty() && p.S11.empty() && p.S21.empty() && p.S12.empty() && p.S22.empty());
    FUZZ_CHECK(p.GetPointCount() == 0);
  } else if (!ok) {
    FUZZ_CHECK(p.GetPointCount() == 0);
  } else {
    const size_t n = static_cast<size_t>(p.GetPointCount());
    FUZZ_CHECK(n >= 2 && n == p.Freq.size() && n <= lines);
    FUZZ_CHECK(p.TwoPort == twoPort);
    FUZZ_CHECK(p.S11.size() == n);
    if (twoPort) FUZZ_CHECK(p.S21.size() == n && p.S12.size() == n && p.S22.size() == n);
    for (double f : p.Freq) FUZZ_CHECK(std::isfinite(f));
    FUZZ_CHECK(AllFinite(p.S11) && AllFinite(p.S21) && AllFinite(p.S12) && AllFinite(p.S22));
  }
  if (!p.Freq.empty()) {
    for (double f : {p.Freq.front(), p.Freq.back(), (p.Freq.front() + p.Freq.back()) / 2, p.Freq.front() - 1.0,
                     p.Freq.back() * 2.0, 0.0, kNoData}) {
      TComplex a, b, c, d;
      p.Interpolate(f, a, b, c, d);
      (void)p.InterpolateReflection(f, true);
    }
  }

  // The channel's import of the same file. The channel is made once (it is
  // large); each input compares it before and after.
  static ovra::fuzz::TFuzzChannels& channels = *new ovra::fuzz::TFuzzChannels();
  static TMultyRange& r = channels.NewRange();
  const std::string before = Blocks(r);
  const int32_t count = r.Count();
  const int32_t p2 = (mode & 2) ? 1 : 0;
  // The remote load's way: the file read whole by its extension, then
  // stored into the pair.
  bool imported = false;
  try {
    TFixtParam read;
    std::string why;
    imported = TMultyRange::LoadTouchstoneFile(path, read, &why);
    FUZZ_CHECK(imported || !why.empty());
    if (imported) r.LoadSParameters(p2, 0, read);
  } catch (const EConvertError&) {
    FUZZ_CHECK(threw);
  }
  FUZZ_CHECK(imported == (ok && p.GetPointCount() >= 2));
  FUZZ_CHECK(r.Count() == count);
  if (!imported) FUZZ_CHECK(Blocks(r) == before);
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  // A channel with distinct values in every pair, written in every unit and
  // format, one-port and two-port, by the channel's own Touchstone writer.
  ovra::fuzz::TFuzzChannels channels;
  TMultyRange& r = channels.NewRange(7, 100.0, 700.0);
  TFixtParam data;
  std::vector<double> f;
  std::vector<TComplex> s11, s21, s12, s22;
  for (int k = 0; k < 7; ++k) {
    f.push_back((100.0 + 100.0 * k) * 1e6);
    s11.emplace_back(0.1 * k - 0.3, -0.05 * k);
    s21.emplace_back(0.9 - 0.01 * k, 0.02 * k);
    s12.emplace_back(0.8, -0.1 * k);
    s22.emplace_back(-0.2, 0.03 * k + 1e-9);
  }
  data.SetTwoPortData(f, s11, s21, s12, s22);
  r.LoadFromParam(1, 0, data);
  int n = 0;
  for (int32_t type : {0, 1})
    for (int32_t unit = 0; unit < 4; ++unit)
      for (int32_t format = 0; format < 3; ++format) {
        const std::string path = ovra::fuzz::Scratch() + (type == 1 ? "seed.s2p" : "seed.s1p");
        if (!r.WriteTouchstone(path, type, unit, format, 0, 1)) continue;
        ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), std::string(1, type == 1 ? 1 : 0) + ovra::fuzz::GetFile(path));
      }
  ovra::fuzz::WriteSeed(folder, "comments", std::string(1, 0) + "! c\n# GHz S MA R 50\n1 0.5 45 ! x\n2,5 0,25 -90\n\n3 1e-3 0\n");
}
