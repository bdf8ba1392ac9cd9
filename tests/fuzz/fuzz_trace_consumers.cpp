// Every consumer of a trace's values in the model (the rows of the consumer
// table, tests/consumers/table) on random traces holding no data and
// infinities.
//
// Input: the row (two bytes, taken modulo the model's rows), the point
// count (2..40) and the frequency step (1..20 MHz, from 100 MHz), then per
// point what it holds (a byte: measured, no data, +inf, -inf) and its
// measured reflection (two signed 16-bit parts, full scale 1.25).
// Property: every property the table checks (CheckRow) holds: nothing is
// taken from a point without data, the measured points give what they give
// without the others, a setting is finite and a carried value keeps what
// it is; crashes and undefined behaviour are the sanitizers'.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TraceConsumers.h"

namespace {

using namespace trace_consumers;

constexpr double kFullScale = 1.25;

const std::vector<size_t>& ModelRows() {
  static const std::vector<size_t> rows = [] {
    std::vector<size_t> out;
    for (size_t i = 0; i < ConsumerRows().size(); ++i)
      if (ConsumerRows()[i].Road == TRoad::Model) out.push_back(i);
    return out;
  }();
  return rows;
}

TTrace Decode(ovra::fuzz::TInput& in) {
  const size_t n = 2 + in.Byte() % 39;
  const double step = 1.0 + in.Byte() % 20;
  TTrace t;
  t.Name = "fuzzed";
  for (size_t k = 0; k < n; ++k) {
    t.Frequencies.push_back(100.0 + step * static_cast<double>(k));
    t.Kinds.push_back(static_cast<TKind>(in.Byte() & 3));
    const double re = static_cast<int16_t>(in.U16()) * (kFullScale / 32767.0);
    const double im = static_cast<int16_t>(in.U16()) * (kFullScale / 32767.0);
    t.Measured.push_back(TComplex{re, im});
  }
  return t;
}

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}

std::string Encode(size_t row, const TTrace& t) {
  std::string s;
  Put16(s, static_cast<uint16_t>(row));
  s += static_cast<char>(t.Count() - 2);
  s += static_cast<char>(t.Count() > 1 ? static_cast<int>(t.Frequencies[1] - t.Frequencies[0]) - 1 : 0);
  for (size_t k = 0; k < t.Count(); ++k) {
    s += static_cast<char>(t.Kinds[k]);
    for (double part : {t.Measured[k].re, t.Measured[k].im})
      Put16(s, static_cast<uint16_t>(static_cast<int16_t>(part / kFullScale * 32767.0)));
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TModelBench& bench = *new TModelBench(ovra::fuzz::Scratch());
  ovra::fuzz::TInput in(data, size);
  const TRow& row = ConsumerRows()[ModelRows()[in.U16() % ModelRows().size()]];
  const TTrace trace = Decode(in);
  const std::vector<std::string> failures = CheckRow(row, bench, trace, false);
  std::string detail;
  for (const std::string& f : failures) detail += f + "\n    ";
  FUZZ_CHECK_MSG(failures.empty(), detail);
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  // Every row over the table's traces with no data in the middle and at
  // every point, +inf at the first point, -inf at the last, one measured
  // point among no data, and one trace holding all of them.
  std::vector<TTrace> traces;
  for (const TTrace& t : InputTraces()) {
    if (t.Name == "no data at a middle point" || t.Name == "no data at every point" ||
        t.Name == "+inf at the first point" || t.Name == "-inf at the last point" ||
        t.Name == "one measured point among no data")
      traces.push_back(t);
  }
  std::vector<TKind> mixed(MeasuredTrace().Count(), TKind::Measured);
  mixed[0] = TKind::NoData;
  mixed[5] = TKind::PlusInfinity;
  mixed[12] = TKind::MinusInfinity;
  mixed[20] = TKind::NoData;
  traces.push_back(InputOf("mixed", mixed));
  for (size_t r = 0; r < ModelRows().size(); ++r) {
    for (size_t i = 0; i < traces.size(); ++i) {
      std::string name = ConsumerRows()[ModelRows()[r]].Name + "-" + std::to_string(i);
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-') ch = '_';
      ovra::fuzz::WriteSeed(folder, name, Encode(r, traces[i]));
    }
  }
}
