// Touchstone reading and data-set interpolation.
//
// BM_ReadTouchstone16001 reads a 16001-point two-port file. The file is
// written by the benchmark into a temporary folder, or, when the environment
// variable OVRA_BENCH_TOUCHSTONE names a file, that file is read instead
// (bench/compare_touchstone.py uses this to time us and scikit-rf on the same
// file). BM_Interpolate16001 interpolates a 16001-point two-port data set
// onto a shifted 16001-point grid; its counter "per_point" is the time per
// interpolated frequency.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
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

class TBenchFile {
 public:
  TBenchFile() {
    if (const char* env = std::getenv("OVRA_BENCH_TOUCHSTONE"); env && *env) {
      path_ = env;
      return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovra-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    dir_ = tmpl;
    path_ = dir_ + "/bench16001.s2p";
    if (!ovra::platform::WriteFileAtomic(path_, MakeTouchstone(kPoints))) throw std::runtime_error("cannot write " + path_);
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

void BM_ReadTouchstone16001(benchmark::State& state) {
  TBenchFile file;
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
BENCHMARK(BM_ReadTouchstone16001)->Unit(benchmark::kMillisecond);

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
