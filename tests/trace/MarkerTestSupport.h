#pragma once
// A channel with traces whose displayed values the tests write directly,
// for the marker tests.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/FastIni.h"
#include "trace/MarkersUnit.h"
#include "trace/TraceTestSupport.h"

namespace marker_test {

// 21 points from 100 to 300 MHz (10 MHz apart), one S11 log-magnitude
// trace with the values of Shape: point i reads Shape(i).
class MarkerTest : public trace_test::TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    SetValues(0, [](int i) { return -0.5 * (i - 10) * (i - 10); });
    View.Log.clear();
  }

  // Writes the displayed values of trace k (the markers re-read them).
  void SetValues(int32_t k, const std::function<double(int)>& shape) {
    TMeasurement& t = Trace(k);
    TComplexBuffer data(static_cast<size_t>(t.PointCount()));
    for (size_t i = 0; i < data.size(); ++i) data[i] = TComplex{shape(static_cast<int>(i)), 0.0};
    t.SetFormattedData(data);
  }
  void SetPairs(int32_t k, const std::vector<TComplex>& pairs) {
    TMeasurement& t = Trace(k);
    t.SetFormattedData(pairs);
  }

  TMarkerList& Markers(int32_t k = 0) { return *Trace(k).MarkerList; }
  TMarker& Marker(int32_t n, int32_t k = 0) { return *Markers(k).FindMarker(n); }
  // Adds markers until the list holds count ordinary ones.
  void AddMarkers(int32_t count, int32_t k = 0) {
    while (Markers(k).GetCount() < count) ASSERT_TRUE(Markers(k).AddMarker());
  }
  // The numbers of the markers in list order.
  static std::vector<int32_t> Tags(const TMarkerList& list) {
    std::vector<int32_t> tags;
    for (size_t i = 0; i < list.Children.size(); ++i) tags.push_back(list.Item(i)->Tag);
    return tags;
  }
};

}  // namespace marker_test
