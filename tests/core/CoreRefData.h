#pragma once
// Reading the reference data files of tests/data/core: text lines of numbers
// ('#' starts a comment line), parsed without the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/Complex.h"

namespace ovra::test::coreref {

inline std::string CoreDataPath(const std::string& name) { return std::string(OVRA_TEST_DATA_DIR) + "/core/" + name; }

// Every non-comment line split at blanks; numbers parsed with from_chars.
// Words that are not numbers are kept in words (per line).
struct TRefLine {
  std::vector<double> numbers;
  std::vector<std::string> words;
};

inline std::vector<TRefLine> ReadRefLines(const std::string& name) {
  std::vector<TRefLine> out;
  std::ifstream in(CoreDataPath(name));
  EXPECT_TRUE(in.good()) << "missing reference file " << name;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    TRefLine r;
    std::size_t p = 0;
    while (p < line.size()) {
      while (p < line.size() && line[p] == ' ') ++p;
      std::size_t b = p;
      while (p < line.size() && line[p] != ' ') ++p;
      if (p == b) continue;
      double v = 0;
      auto res = std::from_chars(line.data() + b, line.data() + p, v);
      if (res.ec == std::errc() && res.ptr == line.data() + p) r.numbers.push_back(v);
      else r.words.push_back(line.substr(b, p - b));
    }
    out.push_back(std::move(r));
  }
  return out;
}

inline TComplex RefComplex(const std::vector<double>& v, std::size_t at) { return {v.at(at), v.at(at + 1)}; }

// |a - b| <= tol * max(|b|, floor): relative comparison that does not blow up
// for values near zero.
inline ::testing::AssertionResult NearRel(const TComplex& a, const TComplex& b, double tol = 1e-12,
                                          double floor = 0.0) {
  const double err = std::hypot(a.re - b.re, a.im - b.im);
  const double scale = std::max(std::hypot(b.re, b.im), floor);
  if (err <= tol * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.re << ", " << a.im << ") differs from (" << b.re << ", " << b.im
                                       << ") by " << err / scale << " relative";
}

}  // namespace ovra::test::coreref
