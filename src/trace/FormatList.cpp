/*
 * Builds a trace's scale records, one per format code, from a table of defaults when the list is
 * constructed.
 */
#include "trace/FormatList.h"

#include "trace/Measurement.h"

TFormat::TFormat(TFormatList* owner, double scaleDiv, int32_t refPosition, double max, double min,
                 double refValue)
    : TFObject(owner), ScaleDiv(scaleDiv), Max(max), Min(min), RefValue(refValue), RefPosition(refPosition) {}

TFormatList::TFormatList(TMeasurement* owner) : TFContainer(owner) {
  struct Row {
    double ScaleDiv;
    int32_t RefPosition;
    double Max, Min, RefValue;
  };
  static constexpr Row kLog{10, 5, 1000, -1000, 0};
  // With the reference 5 divisions below the top, the top edge reads 0.5 + 5 x 0.1 = 1.
  static constexpr Row kLinear{0.1, 5, 10000, 0, 0.5};
  static constexpr Row kReIm{0.2, 5, 1000, -1000, 0};
  // One row too few still compiles and leaves the last record all zeros, its scale per division
  // included; one too many does not compile.
  static constexpr Row kRows[RecordCount] = {
      kLog,                        // 0 log magnitude
      {45, 5, 360, -360, 0},       // 1 phase
      {800, 5, 50000, -50000, 0},  // 2 expanded phase
      {10, 5, 10000, 0, 50},       // 3 group delay, ns
      {1, 5, 10001, 1, 6},         // 4 SWR
      kReIm, kReIm,                // 5 real, 6 imaginary
      kLinear, kLinear, kLinear, kLinear, kLinear,  // 7 linear magnitude, 8..11 Smith
      kLinear, kLinear, kLinear, kLinear,           // 12 Smith, 13..15 polar
      kLog,                        // 16 (no format)
      kLog,                        // 17 cable loss
  };
  Children.reserve(RecordCount);
  // Creation follows the table's order, because GetItem uses the format code directly as the index
  // into Children.
  for (const Row& r : kRows) TFObject::Create<TFormat>(this, r.ScaleDiv, r.RefPosition, r.Max, r.Min, r.RefValue);
}
