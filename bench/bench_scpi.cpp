// SCPI parsing and replies.
//
// - Parse+dispatch: program messages cut, matched against the command table
//   and handed to a no-op handler; a mix of real units (and one header that
//   matches nothing), and worst cases. Targets: 2 M units/s for the mix,
//   500 k units/s for the worst case.
// - "%+.9E" text of 32,002 values beside glibc's snprintf (at least 3x).
// - Blocks of the same values beside memcpy of the same bytes (NORMal within
//   1.5x, SWAPped within 2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SCPI/DeviceFunctionsUnit.h"
#include "SCPI/ScpiFormat.h"
#include "SCPI/ScpiParser.h"

namespace {

void NoOp(const TScpiCommand& c) { benchmark::DoNotOptimize(c.Code); }

// Parses every unit of each message, as the dispatcher does.
int64_t RunMessages(const std::vector<std::string>& messages, bool prefilter) {
  int64_t units = 0;
  for (const std::string& m : messages) {
    TScpiMessageParser parser(m.c_str(), static_cast<int32_t>(m.size()));
    parser.UsePrefilter = prefilter;
    bool reset = true;
    for (;;) {
      TScpiCommand c;
      int32_t r = parser.ParseNextUnit(reset, c);
      reset = false;
      if (r == 199) break;
      ++units;
      if (r != 0) break;
      NoOp(c);
    }
  }
  return units;
}

const std::vector<std::string> kMix = {
    "*IDN?",
    "*CLS",
    "SYST:ERR?",
    "SENS1:FREQ:STAR 1E9;STOP 2E9",
    "SENS1:SWE:POIN 201",
    "CALC1:PAR1:SEL",
    "CALC1:SEL:DATA:FDAT?",
    "CALC1:MARK1:X 1.5 GHZ",
    "CALC1:FORM MLOG",
    "DISP:WIND1:TRAC1:Y:PDIV 10",
    "SOUR1:POW -10",
    "TRIG:SOUR BUS",
    "INIT1:CONT ON",
    "FORM:DATA REAL",
    "STAT:OPER:ENAB 16",
    "FOO:BAR 1",
};

void BM_ParseMix(benchmark::State& state) {
  const bool prefilter = state.range(0) != 0;
  int64_t units = 0;
  for (auto _ : state) units += RunMessages(kMix, prefilter);
  state.SetItemsProcessed(units);
  state.SetLabel(prefilter ? "prefilter" : "plain ordered search");
}
BENCHMARK(BM_ParseMix)->Arg(1)->Arg(0);

// The headers that took longest over every pattern's forms (with good and
// with bad parameters), and one that matches nothing.
void BM_ParseWorst(benchmark::State& state) {
  static const char* const kCases[] = {"SENSE1:CORRECTION:COLLECT:CKIT:STAN1:C0",
                                       "CALCULATE1:SELECTED:MARKER1:FUNCTION:TARGET",
                                       "CALCULATE1:SELECTED:CONVERSION:STATE? ,,,,,'", "CALC1:SEL:MARK1:STAT?",
                                       "XYZ:ABC"};
  const std::vector<std::string> one = {kCases[state.range(0)]};
  int64_t units = 0;
  for (auto _ : state) units += RunMessages(one, true);
  state.SetItemsProcessed(units);
  state.SetLabel(kCases[state.range(0)]);
}
BENCHMARK(BM_ParseWorst)->DenseRange(0, 4);

// Whole lines through a session: framing, dispatch to the real common
// command handlers, replies placed and sent to a connection that takes all.
class TSinkConnection : public IScpiConnection {
 public:
  int32_t ReceiveBuf(char* buffer, int32_t size) override {
    if (Pos >= Data.size()) return -1;
    const size_t n = std::min(Data.size() - Pos, static_cast<size_t>(size));
    std::memcpy(buffer, Data.data() + Pos, n);
    Pos += n;
    return static_cast<int32_t>(n);
  }
  int32_t SendBuf(const char*, int32_t size) override { return size; }
  bool Connected() const override { return true; }
  std::string Data;
  size_t Pos = 0;
};

void BM_SessionLines(benchmark::State& state) {
  TSinkConnection c;
  TDeviceFunctions session(&c);
  std::string lines;
  int64_t perRound = 0;
  for (int i = 0; i < 200; ++i) {
    lines += "*ESE 4;*SRE 16;*WAI;*OPC\n*STB?;*ESR?\nSYST:ERR?\nFORM:DATA REAL;FORM:DATA?\n";
    perRound += 9;
  }
  int64_t units = 0;
  for (auto _ : state) {
    c.Data = lines;
    c.Pos = 0;
    while (c.Pos < c.Data.size()) session.Receive();
    units += perRound;
  }
  state.SetItemsProcessed(units);
}
BENCHMARK(BM_SessionLines);

std::vector<double> Values() {
  std::vector<double> v(32002);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mag(-120.0, 20.0);
  for (size_t i = 0; i < v.size(); ++i) v[i] = (i % 2) ? mag(rng) : 1e6 + 1e9 * static_cast<double>(i) / 32002.0;
  return v;
}

void BM_RealText_Ours(benchmark::State& state) {
  const auto v = Values();
  std::string text;
  for (auto _ : state) {
    VariantArrayToText(v, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_RealText_Ours);

void BM_RealText_Snprintf(benchmark::State& state) {
  const auto v = Values();
  std::string text;
  for (auto _ : state) {
    text.clear();
    char buf[32];
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) text += ',';
      text.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%+.9E", v[i])));
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
BENCHMARK(BM_RealText_Snprintf);

void BM_Block(benchmark::State& state) {
  const auto v = Values();
  const bool real64 = state.range(0) != 0, swapped = state.range(1) != 0;
  std::vector<char> out(v.size() * 8 + 64);
  for (auto _ : state) {
    size_t n = VariantArrayToBlock(v, out.data(), out.size(), real64, swapped);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(v.size() * (real64 ? 8 : 4)));
  state.SetLabel(std::string(real64 ? "REAL " : "REAL32 ") + (swapped ? "SWAPped" : "NORMal"));
}
BENCHMARK(BM_Block)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1});

void BM_Block_Memcpy(benchmark::State& state) {
  const auto v = Values();
  const size_t bytes = v.size() * static_cast<size_t>(state.range(0));
  std::vector<char> out(v.size() * 8 + 64);
  for (auto _ : state) {
    std::memcpy(out.data() + 8, v.data(), bytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Block_Memcpy)->Arg(8)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
