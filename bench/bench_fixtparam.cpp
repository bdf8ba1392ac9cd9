// Touchstone reading and data-set interpolation.
//
// BM_ReadTouchstone16001 reads a 16001-point two-port file of full-precision
// values (GHz, shortest round-trip digits, no exponents);
// BM_ReadTouchstoneInstrument16001 the same data as analyzers write them (Hz,
// every number "%.9E", tab and blank separated, CRLF). The files are written
// by the benchmark into a temporary folder, or, when the environment
// variable OVRA_BENCH_TOUCHSTONE names a file, that file is read instead by
// BM_ReadTouchstone16001 and BM_FromCharsLoop16001
// (bench/compare_touchstone.py uses this to time us and scikit-rf on the same
// file). BM_FromCharsLoop16001 is the yardstick: reading the file and
// converting every number of its data lines with std::from_chars. The
// environment variable OVRA_BENCH_BLOCKS limits the number of blocks the
// reader cuts the data lines into (1: all on the calling thread). BM_Interpolate16001 interpolates a 16001-point two-port data set
// onto a shifted 16001-point grid; its counter "per_point" is the time per
// interpolated frequency.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/FixtParam.h"
#include "platform/SafeFile.h"

namespace {

constexpr int kPoints = 16001;

void AppendNumber(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Smooth two-port data in the layout scikit-rf writes: GHz, RI, full precision.
std::string MakeTouchstone(int points) {
  std::string text = "!Created for the Touchstone read benchmark\n# GHz S RI R 50.0\n";
  text += "!freq ReS11 ImS11 ReS21 ImS21 ReS12 ImS12 ReS22 ImS22\n";
  for (int k = 0; k < points; ++k) {
    const double f = 0.01 + 6.0 * k / (points - 1);  // GHz
    AppendNumber(text, f);
    for (int s = 0; s < 4; ++s) {
      const double mag = 0.2 + 0.15 * s + 0.05 * std::sin(0.37 * k + s);
      const double ph = -2.0 * f * (s + 1) + 0.3 * s;
      text += ' ';
      AppendNumber(text, mag * std::cos(ph));
      text += ' ';
      AppendNumber(text, mag * std::sin(ph));
    }
    text += '\n';
  }
  return text;
}

// The same data in the layout of an analyzer's export: Hz, "%.9E", a tab and
// a blank before each value (no blank before a minus sign), CRLF.
std::string MakeInstrumentTouchstone(int points) {
  std::string text =
      "! Created for the Touchstone read benchmark\r\n! Data: Format [Calibration Info]\r\n# HZ S RI R 50\r\n";
  char buf[40];
  for (int k = 0; k < points; ++k) {
    const double f = 0.01 + 6.0 * k / (points - 1);  // GHz
    std::snprintf(buf, sizeof buf, "%.9E", f * 1e9);
    text += buf;
    for (int s = 0; s < 4; ++s) {
      const double mag = 0.2 + 0.15 * s + 0.05 * std::sin(0.37 * k + s);
      const double ph = -2.0 * f * (s + 1) + 0.3 * s;
      for (double v : {mag * std::cos(ph), mag * std::sin(ph)}) {
        std::snprintf(buf, sizeof buf, v < 0 ? "\t%.9E" : "\t %.9E", v);
        text += buf;
      }
    }
    text += "\r\n";
  }
  return text;
}

class TBenchFile {
 public:
  explicit TBenchFile(bool instrument = false, bool fromEnvironment = true) {
    if (const char* env = std::getenv("OVRA_BENCH_TOUCHSTONE"); fromEnvironment && env && *env) {
      path_ = env;
      return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovra-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    dir_ = tmpl;
    path_ = dir_ + "/bench16001.s2p";
    if (!ovra::platform::WriteFileAtomic(path_, instrument ? MakeInstrumentTouchstone(kPoints) : MakeTouchstone(kPoints)))
      throw std::runtime_error("cannot write " + path_);
  }
  ~TBenchFile() {
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_, path_;
};

void ReadTouchstone(benchmark::State& state, const TBenchFile& file) {
  if (const char* env = std::getenv("OVRA_BENCH_BLOCKS"); env && *env) {
    TTouchstoneReadOptions o = GetTouchstoneReadOptions();
    o.MaxBlocks = static_cast<unsigned>(std::atoi(env));
    SetTouchstoneReadOptions(o);
  }
  TFixtParam p;
  for (auto _ : state) {
    const bool ok = p.LoadS2P(file.Path());
    benchmark::DoNotOptimize(ok);
    if (!ok) {
      state.SkipWithError("the file was not read");
      break;
    }
  }
  state.counters["points"] = p.GetPointCount();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.Freq.size()));
}

void BM_ReadTouchstone16001(benchmark::State& state) { ReadTouchstone(state, TBenchFile()); }
BENCHMARK(BM_ReadTouchstone16001)->Unit(benchmark::kMillisecond);

void BM_ReadTouchstoneInstrument16001(benchmark::State& state) { ReadTouchstone(state, TBenchFile(true, false)); }
BENCHMARK(BM_ReadTouchstoneInstrument16001)->Unit(benchmark::kMillisecond);

bool IsNumberSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the file and converts every number of its data lines (lines that do
// not start with "!" or "#") with std::from_chars.
void BM_FromCharsLoop16001(benchmark::State& state) {
  TBenchFile file;
  std::size_t numbers = 0;
  for (auto _ : state) {
    std::string text;
    if (!ovra::platform::ReadWholeFile(file.Path(), text)) {
      state.SkipWithError("the file was not read");
      break;
    }
    const char* p = text.data();
    const char* const end = p + text.size();
    double sum = 0.0;
    numbers = 0;
    while (p < end) {
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!eol) eol = end;
      if (*p != '!' && *p != '#') {
        while (p < eol) {
          while (p < eol && IsNumberSeparator(*p)) ++p;
          if (p == eol) break;
          double v = 0.0;
          const auto r = std::from_chars(p, eol, v);
          if (r.ec != std::errc()) break;
          sum += v;
          ++numbers;
          p = r.ptr;
        }
      }
      p = eol + (eol < end);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["numbers"] = static_cast<double>(numbers);
}
BENCHMARK(BM_FromCharsLoop16001)->Unit(benchmark::kMillisecond);

void BM_Interpolate16001(benchmark::State& state) {
  std::vector<double> f;
  std::vector<TComplex> s11, s21, s12, s22;
  for (int k = 0; k < kPoints; ++k) {
    f.push_back(1e7 + 6e9 * k / (kPoints - 1));
    const double ph = -2e-9 * f.back();
    s11.push_back(CPolar(0.3, ph));
    s21.push_back(CPolar(0.9, 2 * ph));
    s12.push_back(CPolar(0.9, 2 * ph));
    s22.push_back(CPolar(0.4, 3 * ph));
  }
  TFixtParam p;
  p.SetTwoPortData(f, s11, s21, s12, s22);
  // The new grid starts a little below the data and ends a little above it.
  std::vector<double> grid;
  for (int k = 0; k < kPoints; ++k) grid.push_back(5.0 + 6020.0 * k / (kPoints - 1));  // MHz
  for (auto _ : state) {
    for (double x : grid) {
      TComplex a, b, c, d;
      p.Interpolate(x, a, b, c, d);
      benchmark::DoNotOptimize(a);
      benchmark::DoNotOptimize(b);
      benchmark::DoNotOptimize(c);
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["per_point"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPoints, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Interpolate16001)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
