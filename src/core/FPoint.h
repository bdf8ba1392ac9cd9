#pragma once
// Point records: what is known about one frequency point of one range.
//
// The records are plain values kept contiguously in a TPointList by the
// range that owns them; a record's index in the list is its point number.
// A channel holds hundreds of thousands of them, so they are not separate
// heap objects. Frequencies are in MHz.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/Complex.h"
#include "core/NoData.h"

// The 36 hardware settings words of a raw point, in stored order.
using TPointWords = std::array<int32_t, 36>;

struct TBasePoint {
  double Frequency = 0.0;

  TBasePoint() = default;
  explicit TBasePoint(double frequency) : Frequency(frequency) {}
};

// One stimulus point of a channel.
struct TParamPoint : TBasePoint {
  double Power = 0.0;             // dBm
  int32_t IFBW = 0;               // Hz
  double MeasuredPower = kNoData;  // dBm, power meter reading (none yet)

  TParamPoint() = default;
  TParamPoint(double frequency, double power, int32_t ifbw)
      : TBasePoint(frequency), Power(power), IFBW(ifbw) {}
};

// One point of a port range: its hardware settings and reference reading.
struct TRawPoint : TBasePoint {
  TPointWords Settings{};
  TComplex Reference = kComplexNoData;

  TRawPoint() = default;
  TRawPoint(double frequency, const TPointWords& settings)
      : TBasePoint(frequency), Settings(settings) {}
};

// One point of the path range of an S-parameter.
struct TSDataPoint : TBasePoint {
  TComplex Receiver = kComplexNoData;
  TComplex ErrorCorrected = kComplexNoData;
  TComplex Corrected = kComplexNoData;

  TSDataPoint() = default;
  explicit TSDataPoint(double frequency) : TBasePoint(frequency) {}
};

// The three error terms of one calibration point.
struct TCalPoint : TBasePoint {
  TComplex Term1{1.0, 0.0};
  TComplex Term2{};
  TComplex Term3{};

  TCalPoint() = default;
  explicit TCalPoint(double frequency) : TBasePoint(frequency) {}
};

// The two-port parameters of a fixture network at one point.
struct TFixtPoint : TBasePoint {
  TComplex S11{};
  TComplex S21{};
  TComplex S12{};
  TComplex S22{};

  TFixtPoint() = default;
  explicit TFixtPoint(double frequency) : TBasePoint(frequency) {}
};

// One point of a stored (memory) range. Frequency is single precision and
// holds the stimulus: a frequency, or a source power in dBm.
struct TMemoPoint {
  float Frequency = 0.0f;
  TComplex Value{};

  TMemoPoint() = default;
  TMemoPoint(float frequency, const TComplex& value) : Frequency(frequency), Value(value) {}
};

// Contiguous, owned list of point records; the index is the point number.
template <class T>
class TPointList {
 public:
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }

  T& operator[](size_t i) { return FItems[i]; }
  const T& operator[](size_t i) const { return FItems[i]; }
  T& Items(size_t i) { return FItems[i]; }
  const T& Items(size_t i) const { return FItems[i]; }

  // Appends a copy and returns its index (the point number).
  size_t Add(const T& point) {
    FItems.push_back(point);
    return FItems.size() - 1;
  }
  template <class... Args>
  size_t Emplace(Args&&... args) {
    FItems.emplace_back(std::forward<Args>(args)...);
    return FItems.size() - 1;
  }

  // Empties the list and gives its storage back.
  void DeleteAll() { std::vector<T>().swap(FItems); }
  void Reserve(size_t n) { FItems.reserve(n); }

  T* Data() { return FItems.data(); }
  const T* Data() const { return FItems.data(); }
  auto begin() { return FItems.begin(); }
  auto end() { return FItems.end(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<T> FItems;
};
