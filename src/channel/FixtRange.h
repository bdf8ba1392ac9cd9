#pragma once
// A port's fixture network at every point of its channel.
//
// One TFixtPoint per channel point, in point order, each with the point's
// frequency (MHz) and the network's S11, S21, S12, S22 there. Port 1 of the
// network faces the analyzer, port 2 the device. The range is a cache: the
// port builds it from its data set on first use and frees it whenever the
// channel's grid changes or another file is loaded.
#include <cstdint>

#include "core/FPoint.h"
#include "core/FStorage.h"

class TMultyRange;

class TFixtRange : public TFObject {
 public:
  // One zeroed point per point of the channel, with the point's frequency.
  TFixtRange(TFObject* owner, const TMultyRange& channel);

  TPointList<TFixtPoint> Points;
  int32_t Count() const { return static_cast<int32_t>(Points.Count()); }
};
