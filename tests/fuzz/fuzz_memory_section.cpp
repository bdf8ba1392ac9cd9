// The trace's state section with its memory list and memory sections
// ("RawData" records of either layout).
//
// Input: the bytes of a state file; its section "T" is read into a trace of
// 41 points. Properties:
// - every loaded value lies in its setter's range (format 0..17 but not 16,
//   ports 0..15, measured quantity 0..3), the memory count is at most 16 and
//   the active memory names one (0 when there is none);
// - every memory holds as many entries in each point buffer as stored
//   points, and its read-outs at any stimulus stay finite or NaN without
//   reading outside;
// - the section written and read again gives the same keys from the second
//   write on; "RawData" keeps its length (magnitude and phase pass through
//   single precision, so a value may move once by rounding).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FuzzChannel.h"
#include "FuzzSupport.h"
#include "channel/MemoRange.h"
#include "core/FastIni.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"
#include "trace/TraceServices.h"

namespace {

using ovra::fuzz::GetFile;
using ovra::fuzz::Scratch;

// A trace of 41 points from 100 to 500 MHz with a fixed curve.
struct TFuzzTrace {
  ovra::fuzz::TFuzzChannels Channels{2, 401};
  TPlainTraceView View;
  std::unique_ptr<TMeasureList> List;
  TMeasurement* Trace = nullptr;
  TFuzzTrace() {
    TMultyRange& r = Channels.NewRange(41, 100.0, 500.0);
    for (int32_t k = 0; k < 41; ++k) {
      r.SetCorrectedData(0, 0, k, TComplex{0.5 * std::cos(0.3 * k), 0.5 * std::sin(0.3 * k)});
      r.SetCorrectedData(1, 0, k, TComplex{0.9 - 0.01 * k, 0.0});
    }
    View.Range = &r;
    List = std::make_unique<TMeasureList>(&View);
    List->AddMeasurement(0, 0, 0, 0);
    Trace = List->GetItem(0);
  }
};

std::string Snapshot(const TMeasurement& t) {
  TFastIni ini("");
  t.SaveToIni(ini, "T");
  return ini.RenderFile();
}

// The snapshot without the "RawData" values (their lengths kept).
std::string WithoutRawData(const std::string& text) {
  std::string out;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(p, e - p);
    if (line.rfind("RawData=", 0) == 0) line = "RawData=" + std::to_string(line.size());
    out += line + "\n";
    p = e + 1;
  }
  return out;
}

void Check(const TMeasurement& t) {
  FUZZ_CHECK(t.TraceFormat >= 0 && t.TraceFormat < TMeasurement::FormatCount && t.TraceFormat != 16);
  FUZZ_CHECK(t.RPort >= 0 && t.RPort <= 15 && t.SPort >= 0 && t.SPort <= 15);
  FUZZ_CHECK(t.MeasMode >= 0 && t.MeasMode <= 3);
  const TMemoryList& list = *t.MemoryList;
  FUZZ_CHECK(list.Count() <= 16);
  FUZZ_CHECK(list.Count() == 0 ? list.ActiveMemory == 0 : list.ActiveMemory >= 0 && list.ActiveMemory < list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TMemoryTrace& m = *list.GetItem(i);
    const size_t n = static_cast<size_t>(m.GetRange()->Count());
    FUZZ_CHECK(m.AcquiredData.size() == n && m.ProcessedData.size() == n);
    FUZZ_CHECK(m.FormattedData.size() == n && m.DisplayData.size() == n);
    FUZZ_CHECK(m.RPort >= 0 && m.RPort <= 15 && m.SPort >= 0 && m.SPort <= 15);
    FUZZ_CHECK(m.GatingShape >= 0 && m.GatingShape <= 3);
    for (double x : {-1e300, 0.0, 150.0, 300.0, 1e300}) {
      (void)m.InterpolateValue(x);
      (void)m.InterpolatePair(x);
      (void)m.GetPointIndex(x);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzTrace& fuzz = *new TFuzzTrace();
  TMeasurement& t = *fuzz.Trace;
  const std::string in = ovra::fuzz::PutFile("in.cfg", std::string_view(reinterpret_cast<const char*>(data), size));
  {
    // Many memories of long point blocks slow a run down; the replay runs
    // them in full.
    TFastIni counts(in);
    if (ovra::fuzz::SkipLongTable(16 * counts.ReadInteger("T", "TraceCount", 0))) return ovra::fuzz::kRejectInput;
  }
  {
    TFastIni ini(in);
    t.LoadFromIni(ini, "T");
  }
  t.UpdateRange();
  Check(t);
  const std::string first = Snapshot(t);
  {
    TFastIni ini(ovra::fuzz::PutFile("first.cfg", first));
    t.LoadFromIni(ini, "T");
  }
  t.UpdateRange();
  Check(t);
  const std::string second = Snapshot(t);
  FUZZ_CHECK_MSG(WithoutRawData(second) == WithoutRawData(first), second);
  {
    TFastIni ini(ovra::fuzz::PutFile("second.cfg", second));
    t.LoadFromIni(ini, "T");
  }
  t.UpdateRange();
  FUZZ_CHECK_MSG(WithoutRawData(Snapshot(t)) == WithoutRawData(second), second);
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  TFuzzTrace fuzz;
  TMeasurement& t = *fuzz.Trace;
  int n = 0;
  auto seed = [&](const std::string& text) { ovra::fuzz::WriteSeed(folder, "seed" + std::to_string(n++), text); };
  // A trace with one memory, as the program writes it.
  t.MemoryList->AddMemory();
  t.PhaseOffset = 30.0;
  t.TraceFormat = 3;
  seed(Snapshot(t));
  // Two memories, one of a transmission with gating, one with 12-byte
  // records and a partial record.
  t.RPort = 1;
  t.EnableGating = true;
  TFObject::Create<TMemoryTrace>(t.MemoryList, &t);
  TFastIni ini("");
  t.SaveToIni(ini, "T");
  ini.WriteInteger("T", "TraceCount", 2);
  ini.WriteInteger("TMemoryTrace1", "TracePointVersion", 1);
  std::string raw = ini.ReadString("TMemoryTrace1", "RawData", "");
  ini.WriteString("TMemoryTrace1", "RawData", raw.substr(0, raw.size() - 10));
  seed(ini.RenderFile());
  // Damaged values.
  ini.WriteInteger("T", "TraceFormat", 16);
  ini.WriteInteger("T", "RPort", 99);
  ini.WriteInteger("T", "ActiveMemory", 7);
  ini.WriteString("TMemoryTrace0", "RawData", "0000000000408F40FFFFFFFF0000807F0Z");
  ini.WriteInteger("TMemoryTrace0", "GatingShape", -4);
  seed(ini.RenderFile());
}
