#pragma once
// Shared pieces of the calibration tests: the reference tables written by
// tools/ref/gen_calibration_refs.py, a kit module whose selected kit is a
// data-based user kit, the kit's values at one frequency, and complex
// comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/CalSolutions.h"
#include "calkit/CalKitFixture.h"
#include "calkit/CalKitsDM.h"
#include "calkit/CalStdModels.h"
#include "core/Complex.h"

namespace ovra::test {

// One reference file: the calibration frequencies and named complex
// columns (<name>_re, <name>_im).
struct TCalRefTable {
  std::vector<double> FreqHz;
  std::map<std::string, std::vector<TComplex>> Cols;

  const std::vector<TComplex>& operator[](const std::string& name) const {
    auto it = Cols.find(name);
    if (it == Cols.end()) {
      ADD_FAILURE() << "no column " << name;
      static const std::vector<TComplex> empty;
      return empty;
    }
    return it->second;
  }
  std::size_t Count() const { return FreqHz.size(); }
  double MHz(std::size_t i) const { return FreqHz[i] * 1e-6; }
  std::vector<double> FreqMHz() const {
    std::vector<double> f;
    for (double x : FreqHz) f.push_back(x * 1e-6);
    return f;
  }
};

inline TCalRefTable LoadCalRefs(const std::string& name) {
  TCalRefTable t;
  std::ifstream in(std::string(OVRA_TEST_DATA_DIR) + "/calibration/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    t.FreqHz.push_back(std::stod(cells.at(1)));
    for (std::size_t c = 2; c + 1 < header.size(); c += 2) {
      const std::string col = header[c].substr(0, header[c].size() - 3);
      t.Cols[col].push_back(TComplex{std::stod(cells.at(c)), std::stod(cells.at(c + 1))});
    }
  }
  return t;
}

// |a - b| within tol relative to |b| (values below 0.01 in magnitude are
// compared as if they were 0.01).
inline ::testing::AssertionResult NearRel(const TComplex& a, const TComplex& b, double tol) {
  const double scale = std::max(CAbs(b), 0.01);
  const double err = CAbs(a - b);
  if (err <= tol * scale) return ::testing::AssertionSuccess();
  std::ostringstream os;
  os.precision(17);
  os << "(" << a.re << ", " << a.im << ") vs (" << b.re << ", " << b.im << "), relative error " << err / scale;
  return ::testing::AssertionFailure() << os.str();
}

// The actual values of the selected kit's standards at one frequency (MHz)
// as a calibration reads them (StandardValues with a list of one).
inline TKitModelValues KitAt(double freqMHz, bool secondPort = false) {
  TKitModelValues g;
  StandardValues(secondPort, &freqMHz, 1, &g);
  return g;
}

inline bool IsNaNPair(const TComplex& z) { return std::isnan(z.re) && std::isnan(z.im); }

// A kit module whose selected kit is the automatic calibration module's
// six-slot kit, filled by the tests with data on the calibration grid.
class CalDataKitTest : public CalKitModuleTest {
 protected:
  void SetUp() override {
    CalKitModuleTest::SetUp();
    kit_ = Kits().AddECalKit("Reference", 50.0);
  }

  // Reflection standard of a slot: S11 data, or S22 for the second port.
  void SetReflection(int slot, bool port2, const std::vector<double>& freqHz, const std::vector<TComplex>& v) {
    kit_->StdAt(slot).SetOnePortData(freqHz, v, port2);
  }
  void SetThru(const std::vector<double>& freqHz, const std::vector<TComplex>& t11, const std::vector<TComplex>& t21,
               const std::vector<TComplex>& t12, const std::vector<TComplex>& t22) {
    kit_->StdAt(kSlotThru).SetTwoPortData(freqHz, t11, t21, t12, t22);
  }
  // Constant actual values over 0.1 Hz .. 1 THz.
  void SetConstReflection(int slot, bool port2, const TComplex& v) { SetReflection(slot, port2, Span(), {v, v}); }
  void SetConstThru(const TComplex& t11, const TComplex& t21, const TComplex& t12, const TComplex& t22) {
    SetThru(Span(), {t11, t11}, {t21, t21}, {t12, t12}, {t22, t22});
  }
  static std::vector<double> Span() { return {0.1, 1e12}; }

  TCalKit* kit_ = nullptr;
};

}  // namespace ovra::test
