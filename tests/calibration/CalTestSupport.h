#pragma once
// Helpers of the calibration store, block and file tests: a fake of the 16
// channel windows, a fixture that installs the real calibration module, and
// stores filled with known terms.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "calibration/CalibrationServices.h"
#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "core/MemoryStream.h"

namespace cal_test {

// Sixteen channel windows, each with its own store, and the active channel.
class FakeWindows : public ICalibrationWindows {
 public:
  FakeWindows() {
    for (auto& s : Stores) s = std::make_unique<TCalibr>();
  }
  TCalibr* GetCalibr(int32_t channel) override {
    Calls.push_back(channel);
    return Stores[static_cast<size_t>(channel)].get();
  }
  TMultyRange* GetRange(int32_t) override { return nullptr; }
  int32_t ActiveChannel() const override { return Active; }

  std::array<std::unique_ptr<TCalibr>, 16> Stores;
  int32_t Active = 0;
  std::vector<int32_t> Calls;
};

// Installs the real module and the fake windows; restores the slots after.
class CalibratorTest : public ::testing::Test {
 protected:
  CalibratorTest()
      : SavedChannel(ChannelServices), SavedEngine(EngineServices), SavedCal(CalibrationServices) {
    CalibrationServices.Windows = &Windows;
    Module = std::make_unique<TCalibrator>();
  }
  ~CalibratorTest() override {
    Module.reset();
    CalibrationServices = SavedCal;
    EngineServices = SavedEngine;
    ChannelServices = SavedChannel;
  }

  TChannelServices SavedChannel;
  TEngineServices SavedEngine;
  TCalibrationServices SavedCal;
  FakeWindows Windows;
  std::unique_ptr<TCalibrator> Module;
};

// n frequencies from start (MHz) in steps.
inline std::vector<double> Grid(size_t n, double start = 100.0, double step = 10.0) {
  std::vector<double> f(n);
  for (size_t k = 0; k < n; ++k) f[k] = start + step * static_cast<double>(k);
  return f;
}

// Distinct terms for point k of pair (i, j): every double of every block
// differs, so a byte taken from the wrong place shows.
inline void FillTerms(TCalRange& r, int32_t i, int32_t j) {
  for (size_t k = 0; k < r.Points.Count(); ++k) {
    const double b = 1000.0 * i + 100.0 * j + 0.001 * static_cast<double>(k);
    TCalPoint& p = r.Points[k];
    p.Term1 = TComplex{1.0 + b, -b};
    p.Term2 = TComplex{b + 0.25, b - 0.5};
    p.Term3 = TComplex{-b - 0.125, b + 0.75};
  }
}

// Gives pair (i, j) of the store a correction of `kind` on the store's
// frequency list with FillTerms values.
inline TCalRange* Calibrate(TCalibr& c, int32_t i, int32_t j, int32_t kind) {
  c.CalType[i][j] = kind;
  TCalRange* r = c.NewCorrection(i, j, kind);
  FillTerms(*r, i, j);
  return r;
}

// The block of pair (i, j) as bytes.
inline std::vector<uint8_t> Block(TCalibr& c, int32_t i, int32_t j) {
  TMemoryStream s;
  c.WritePairBlock(i, j, s);
  return s.Bytes();
}

inline int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline double F64(const std::vector<uint8_t>& b, size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
inline void PutF64(std::vector<uint8_t>& b, size_t at, double v) { std::memcpy(b.data() + at, &v, 8); }

// Same terms, bit for bit, at every point.
inline ::testing::AssertionResult SameTerms(const TCalRange* a, const TCalRange* b) {
  if (!a || !b) return ::testing::AssertionFailure() << "missing correction object";
  if (a->Count() != b->Count()) return ::testing::AssertionFailure() << a->Count() << " vs " << b->Count() << " points";
  for (size_t k = 0; k < a->Points.Count(); ++k) {
    const TCalPoint& p = a->Points[k];
    const TCalPoint& q = b->Points[k];
    if (std::memcmp(&p.Frequency, &q.Frequency, 8) != 0 || std::memcmp(&p.Term1, &q.Term1, 16) != 0 ||
        std::memcmp(&p.Term2, &q.Term2, 16) != 0 || std::memcmp(&p.Term3, &q.Term3, 16) != 0)
      return ::testing::AssertionFailure() << "point " << k << " differs";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace cal_test
