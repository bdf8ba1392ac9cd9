// Every consumer of a trace's values (the rows of the consumer table,
// tests/consumers/table) on random traces holding no data and infinities,
// over even and uneven grids: the model's rows on a model bench, the rows
// of the SCPI session and the automation bus (their replies and writes) on
// the whole program, started once per process when the first such input
// comes.
//
// Input: the row (two bytes), the point count (2..40) and the first
// frequency step (1..20 MHz, from 100 MHz), then per point what it holds
// (a byte: measured, no data, +inf, -inf) and its measured reflection (two
// signed 16-bit parts, full scale 1.25); then the road (a byte: even the
// model's rows, odd the remote ones; the row is taken modulo their count),
// per further step of the grid a byte: below 0x80 the step before it (a
// run of even steps), else a step of its own (1..20 MHz); then the four
// marks (a byte each: the grid position b / 8 - 1, so on a point, between
// two points or beyond the grid). An input that ends early reads zeros: the
// model's rows on an even grid, every mark a step below it. An uneven grid
// loads as a segment table (TBench::Load).
// Properties: every row gives what the reference model gives (CheckRow);
// the program's memory stays below the line above which it refuses to
// save a state, whatever the inputs before; crashes and undefined
// behaviour are the sanitizers'.
#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TraceConsumerProgram.h"
#include "TraceConsumers.h"
#include "channel/ChannelServices.h"

namespace {

using namespace trace_consumers;

constexpr double kFullScale = 1.25;

constexpr int kMaxStep = 20;
// Every how many remote rows one is a seed.
constexpr size_t kRemoteSeedStride = 5;

// The rows of the model (remote false) or of the remote roads.
const std::vector<size_t>& RowsOf(bool remote) {
  static const std::array<std::vector<size_t>, 2> rows = [] {
    std::array<std::vector<size_t>, 2> out;
    for (size_t i = 0; i < ConsumerRows().size(); ++i) out[ConsumerRows()[i].Road != TRoad::Model].push_back(i);
    return out;
  }();
  return rows[remote];
}

TTrace Decode(ovra::fuzz::TInput& in, bool& remote) {
  const size_t n = 2 + in.Byte() % 39;
  double step = 1.0 + in.Byte() % kMaxStep;
  TTrace t;
  t.Name = "fuzzed";
  for (size_t k = 0; k < n; ++k) {
    t.Kinds.push_back(static_cast<TKind>(in.Byte() & 3));
    const double re = static_cast<int16_t>(in.U16()) * (kFullScale / 32767.0);
    const double im = static_cast<int16_t>(in.U16()) * (kFullScale / 32767.0);
    t.Measured.push_back(TComplex{re, im});
  }
  remote = in.Byte() & 1;
  t.Frequencies.push_back(100.0);
  for (size_t k = 1; k < n; ++k) {
    if (k > 1) {
      const uint8_t g = in.Byte();
      if (g >= 0x80) step = 1.0 + (g & 0x7f) % kMaxStep;
    }
    t.Frequencies.push_back(t.Frequencies.back() + step);
  }
  std::array<double, 4> positions{};
  for (double& p : positions) p = in.Byte() / 8.0 - 1.0;
  t.Marks = MarksAt(t.Frequencies, positions);
  return t;
}

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}

// The input of the row at index among the rows of its road; the trace's
// steps are whole MHz of 1..20.
std::string Encode(bool remote, size_t index, const TTrace& t) {
  const auto step = [&t](size_t k) { return static_cast<int>(t.Frequencies[k] - t.Frequencies[k - 1]); };
  std::string s;
  Put16(s, static_cast<uint16_t>(index));
  s += static_cast<char>(t.Count() - 2);
  s += static_cast<char>(step(1) - 1);
  for (size_t k = 0; k < t.Count(); ++k) {
    s += static_cast<char>(t.Kinds[k]);
    for (double part : {t.Measured[k].re, t.Measured[k].im})
      Put16(s, static_cast<uint16_t>(static_cast<int16_t>(part / kFullScale * 32767.0)));
  }
  s += static_cast<char>(remote);
  for (size_t k = 2; k < t.Count(); ++k)
    s += static_cast<char>(step(k) == step(k - 1) ? 0 : 0x80 | (step(k) - 1));
  // Each mark at its grid position, to an eighth of a step.
  const std::vector<double>& f = t.Frequencies;
  for (const double m : t.Marks) {
    double p = m < f.front() ? (m - f[0]) / (f[1] - f[0]) : m > f.back() ? f.size() - 1 + (m - f.back()) / (f[f.size() - 1] - f[f.size() - 2]) : 0.0;
    for (size_t k = 0; k + 1 < f.size(); ++k)
      if (f[k] <= m && m <= f[k + 1]) p = k + (m - f[k]) / (f[k + 1] - f[k]);
    s += static_cast<char>(std::clamp(std::lround((p + 1.0) * 8.0), 0L, 255L));
  }
  return s;
}

// Runs a row of the model on the model bench, made once. The bench
// installs channel services of its own; the program, once it runs, has
// others: the bench's stand in for them while a model row runs.
std::vector<std::string> CheckModelRow(const TRow& row, const TTrace& trace) {
  struct TModelRoad {
    TModelBench* Bench = nullptr;
    TChannelServices Services;
  };
  static const TModelRoad road = [] {
    const TChannelServices outside = ChannelServices;
    TModelRoad r;
    r.Bench = new TModelBench(ovra::fuzz::Scratch());
    r.Services = ChannelServices;
    ChannelServices = outside;
    return r;
  }();
  const TChannelServices outside = ChannelServices;
  ChannelServices = road.Services;
  std::vector<std::string> failures = CheckRow(row, *road.Bench, trace);
  ChannelServices = outside;
  return failures;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovra::fuzz::TInput in(data, size);
  const uint16_t index = in.U16();
  bool remote = false;
  const TTrace trace = Decode(in, remote);
  const TRow& row = ConsumerRows()[RowsOf(remote)[index % RowsOf(remote).size()]];
  std::vector<std::string> failures;
  if (remote) {
    std::string why;
    TProgramBench* bench = StartedProgram(why);
    FUZZ_CHECK_MSG(bench, why);
    // The program holds less than the line above which it saves no state,
    // whatever the inputs before: a row that saves one would read the
    // refusal, this names it.
    const std::string critical = CriticalMemory();
    FUZZ_CHECK_MSG(critical.empty(), critical);
    failures = CheckRow(row, *bench, trace);
  } else {
    failures = CheckModelRow(row, trace);
  }
  std::string detail;
  for (const std::string& f : failures) detail += f + "\n    ";
  FUZZ_CHECK_MSG(failures.empty(), detail);
  return 0;
}

void OvraFuzzWriteSeeds(const std::string& folder) {
  // Every row of the model over a few of the table's inputs: no data in the
  // middle and at every point, +inf at the first point and -inf at the last
  // (marks between points), one measured point among no data, every kind at
  // once with the marks beyond the grid and on a segment table, a phase
  // passing +-180 degrees, and peaks at a search range's end.
  static const char* const kNames[] = {
      "mixed (resonance, marks beyond the grid)",
      "mixed (resonance on a segment table, marks between points)",
      "no data at a middle point (resonance, marks between points)",
      "no data at every point (resonance, marks on points)",
      "+inf at the first point (resonance, marks between points)",
      "-inf at the last point (resonance, marks between points)",
      "one measured point among no data (resonance, marks on points)",
      "all measured (delay line, marks between points)",
      "peaks at a range's ends (range 115 to 175 MHz, searches from 145 and 200 MHz)"};
  std::vector<TTrace> traces;
  for (const char* name : kNames)
    for (const TTrace& t : InputTraces())
      if (t.Name == name) traces.push_back(t);
  FUZZ_CHECK_MSG(traces.size() == std::size(kNames), "a seed's input is not among the table's");
  const auto write = [&folder](bool remote, size_t r, const std::string& suffix, const TTrace& t) {
    std::string name = ConsumerRows()[RowsOf(remote)[r]].Name + "-" + suffix;
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-') ch = '_';
    ovra::fuzz::WriteSeed(folder, name, Encode(remote, r, t));
  };
  for (size_t r = 0; r < RowsOf(false).size(); ++r)
    for (size_t i = 0; i < traces.size(); ++i) write(false, r, std::to_string(i), traces[i]);
  // A remote row takes a hundred times a model row's time (the program
  // answers a message, repaints, writes a screen image): a few of them, on
  // both grids, start the fuzzer on the roads, which reaches the others by
  // the row's number.
  for (size_t r = 0, i = 0; r < RowsOf(true).size(); r += kRemoteSeedStride, ++i) {
    write(true, r, i % 2 ? "mixed" : "uneven", traces[i % 2]);
  }
}
