#pragma once
// Scale records of a trace, one per format code, so that every format keeps
// the scale the user gave it.
#include <cstdint>

#include "core/FStorage.h"

class TFormatList;
class TMeasurement;

class TFormat : public TFObject {
 public:
  // Owner list, scale per division, reference position (divisions below the
  // top edge), bounds and reference value, in the unit of the format.
  TFormat(TFormatList* owner, double scaleDiv, int32_t refPosition, double max, double min, double refValue);

  double ScaleDiv = 0.0;
  double Max = 0.0;  // constant after construction
  double Min = 0.0;  // constant after construction
  double RefValue = 0.0;
  int32_t RefPosition = 0;
};

class TFormatList : public TFContainer {
 public:
  static constexpr int32_t RecordCount = 18;

  // Creates the 18 records with their defaults, code 0 first.
  explicit TFormatList(TMeasurement* owner);

  // The record of a format code 0..17 (not range-checked).
  TFormat* GetItem(int32_t index) const { return static_cast<TFormat*>(Children[static_cast<size_t>(index)]); }
};
