#pragma once
// Reading the reference files that tools/ref/gen_timedomain_refs.py writes
// into tests/data/timedomain, and the test signal both sides compute alike.
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Complex.h"

namespace tdref {

inline std::string DataPath(const std::string& name) { return std::string(OVRA_TEST_DATA_DIR) + "/timedomain/" + name; }

// The numbers of every line that is not a comment, words like "case" kept.
inline std::vector<std::vector<std::string>> ReadLines(const std::string& name) {
  std::ifstream in(DataPath(name));
  EXPECT_TRUE(in.good()) << "missing reference file " << name;
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    lines.push_back(std::move(w));
  }
  return lines;
}

inline double Num(const std::string& text) {
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(r.ec == std::errc()) << "not a number: " << text;
  return v;
}

inline int Int(const std::string& text) { return static_cast<int>(Num(text)); }

inline std::uint64_t SplitMix64(std::uint64_t i) {
  std::uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// x[n] = u(2n) + j u(2n+1), u uniform in [-0.5, 0.5).
inline std::vector<TComplex> Signal(int n, int seed) {
  std::vector<TComplex> x(static_cast<std::size_t>(n));
  const std::uint64_t base = static_cast<std::uint64_t>(seed) << 32;
  auto u = [&](std::uint64_t i) { return static_cast<double>(SplitMix64(base + i) >> 11) * 0x1p-53 - 0.5; };
  for (int k = 0; k < n; ++k) x[k] = TComplex(u(2ull * k), u(2ull * k + 1));
  return x;
}

inline double MaxAbs(const std::vector<TComplex>& v) {
  double m = 0.0;
  for (const TComplex& z : v) m = std::max(m, CAbs(z));
  return m;
}

// The unscaled DFT by its defining sum, sign -1 forward and +1 inverse.
inline std::vector<TComplex> DirectDft(const std::vector<TComplex>& x, bool inverse) {
  const std::size_t n = x.size();
  std::vector<TComplex> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const long double a = (inverse ? 2.0L : -2.0L) * 3.14159265358979323846264338327950288L *
                            static_cast<long double>((i * k) % n) / static_cast<long double>(n);
      const long double c = cosl(a), s = sinl(a);
      re += x[i].re * c - x[i].im * s;
      im += x[i].re * s + x[i].im * c;
    }
    out[k] = TComplex(static_cast<double>(re), static_cast<double>(im));
  }
  return out;
}

}  // namespace tdref
