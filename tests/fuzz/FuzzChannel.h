#pragma once
// A channel for the fuzz targets: the scanner service with a settable
// analyzer count and a container that owns the ranges; every other service
// is left out (the channel then uses its defaults).
#include <cstdint>
#include <string>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "core/FStorage.h"

namespace ovra::fuzz {

class TFuzzScanner : public IChannelScanner {
 public:
  TFContainer Container;
  int32_t Analyzers = 2;
  TFContainer* RangeOwner() override { return &Container; }
  int32_t AnalyzerCount() const override { return Analyzers; }
  int32_t GetSweepState() const override { return 0; }
  bool GetRFOff() const override { return false; }
  double GetRefOffset(int32_t) const override { return 0.0; }
  bool BypassRipple() const override { return false; }
};

// A device of unknown model whose point limit a target may lower: grids of
// many thousand points cost much under the sanitizers and show nothing
// that a few hundred do not.
class TFuzzDevice : public IChannelDevice {
 public:
  int32_t MaxPoints = 16001;
  int32_t ModelIndex() const override { return -1; }
  int32_t MaxPointCount() const override { return MaxPoints; }
  std::string GetMakerName() const override { return ""; }
  std::string GetModelName() const override { return ""; }
  std::string GetSerialText(int32_t) const override { return ""; }
  std::string GetSoftwareVersion() const override { return ""; }
  std::string GetHardwareVersionText(int32_t) const override { return ""; }
};

// Installs the scanner for its lifetime; ranges made by NewRange are freed
// with it.
class TFuzzChannels {
 public:
  // maxPoints: the device's point limit, or 0 for no device.
  explicit TFuzzChannels(int32_t analyzers = 2, int32_t maxPoints = 0) : saved_(ChannelServices) {
    ChannelServices = TChannelServices{};
    scanner_.Analyzers = analyzers;
    ChannelServices.Scanner = &scanner_;
    if (maxPoints > 0) {
      device_.MaxPoints = maxPoints;
      ChannelServices.Device = &device_;
    }
  }
  ~TFuzzChannels() {
    scanner_.Container.DeleteAll();
    ChannelServices = saved_;
  }
  TFuzzChannels(const TFuzzChannels&) = delete;
  TFuzzChannels& operator=(const TFuzzChannels&) = delete;

  // A channel of the given points from start to stop (MHz).
  TMultyRange& NewRange(int32_t points = 5, double startMHz = 100.0, double stopMHz = 500.0) {
    TMultyRange* r = TFObject::Create<TMultyRange>(&scanner_.Container);
    r->SetPointCount(points);
    r->SetStartFrequency(startMHz);
    r->SetStopFrequency(stopMHz);
    return *r;
  }

 private:
  TChannelServices saved_;
  TFuzzScanner scanner_;
  TFuzzDevice device_;
};

}  // namespace ovra::fuzz
