#pragma once
// Reading the tagged reference files of tests/data/trace written by
// tools/ref/gen_trace_refs.py: one row per line, a tag, then numbers; blank
// lines and lines starting with '#' are skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace trace_test {

using TRows = std::multimap<std::string, std::vector<double>>;

inline TRows LoadTagged(const std::string& name) {
  TRows rows;
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/trace/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string tag, tok;
    ss >> tag;
    std::vector<double> r;
    while (ss >> tok) r.push_back(std::stod(tok));
    rows.emplace(tag, r);
  }
  return rows;
}

// The rows of one tag, in file order.
inline std::vector<std::vector<double>> Rows(const TRows& m, const std::string& tag) {
  std::vector<std::vector<double>> out;
  auto [a, b] = m.equal_range(tag);
  for (auto it = a; it != b; ++it) out.push_back(it->second);
  return out;
}

// 1e-12 relative to the larger of the value and scale.
inline void ExpectRel(double actual, double expected, double scale, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::fmax(std::fabs(expected), scale)) << what;
}

}  // namespace trace_test
