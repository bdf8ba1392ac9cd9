#pragma once
// The engine on the simulated rig: an application object for the GUI
// thread's event loop, the simulator as the USB driver, a fresh device
// module and synthesizer classes, the channel adapters, a fake clock (the
// initialisation waits and sleeps advance it instead of blocking) and the
// scanner with its events recorded in order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/ChannelServices.h"
#include "channel/Range.h"
#include "engine/EngineServices.h"
#include "engine/ScannerUnit.h"
#include "hardware/ChannelAdapters.h"
#include "hardware/SimTestSupport.h"
#include "platform/Clock.h"
#include "support/SynthModules.h"

namespace engine_sim {

class FakeCalibrator : public IEngineCalibrator {
 public:
  void ReadFactoryCal(int32_t slot) override { FactoryReads.push_back(slot); }
  void AdjustReference(int32_t slot) override { Adjustments.push_back(slot); }
  bool AdjustingReference() const override { return Adjusting; }
  bool OneSweepBusy() const override { return Adjusting; }
  void SwapDeviceData(int32_t a, int32_t b) override { Swaps.emplace_back(a, b); }
  std::vector<int32_t> FactoryReads;
  std::vector<int32_t> Adjustments;
  std::vector<std::pair<int32_t, int32_t>> Swaps;
  bool Adjusting = false;
};

class FakeECal : public IEngineECal {
 public:
  void CheckDevice() override { ++Checks; }
  int Checks = 0;
};

class ScannerSimTest : public ovra::test::SimRigTest {
 protected:
  void SetUp() override {
    SimRigTest::SetUp();
    clockScope_ = std::make_unique<ovra::platform::ScopedClock>(&Clock);
    savedServices_ = ChannelServices;
    savedEngine_ = EngineServices;
    synths_ = std::make_unique<ovra::test::SynthModulesScope>();
    ChannelServices = TChannelServices{};
    InstallChannelAdapters();
    EngineServices = TEngineServices{};
    EngineServices.Calibrator = &Cal;
    EngineServices.ECal = &ECal;
    Scan = std::make_unique<TScanner>();
    Record(Scan->OnChange, "change");
    Record(Scan->OnLoading, "loading");
    Record(Scan->OnConnect, "connect");
    Record(Scan->OnDisconnect, "disconnect");
    Record(Scan->OnNewHardware, "newhardware");
    Record(Scan->OnSyncError, "syncerror");
    Record(Scan->OnSyncDone, "syncdone");
    Record(Scan->OnSweepComplete, "complete");
    Record(Scan->OnSweepCompleteStatus, "completestatus");
    Record(Scan->OnStateChangeStatus, "statestatus");
    Record(Scan->OnStateChangeEvents, "stateevents");
  }

  void TearDown() override {
    Scan.reset();
    ovra::test::PumpPosted();
    EngineServices = savedEngine_;
    ChannelServices = savedServices_;
    synths_.reset();
    clockScope_.reset();
    SimRigTest::TearDown();
  }

  void Record(TScanner::TNotifyEvent& event, const std::string& name) {
    event = [this, name](TFObject*) { Events.push_back(name); };
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (const auto& e : Events) n += e == name;
    return n;
  }

  // Plugs a measuring analyzer of the configured model at a device index.
  void Plug(int index, uint32_t serial, int model = -1) {
    ovra::usbsim::TSimAnalyzerSetup setup;
    setup.Model = model < 0 ? device_->ModelIndex : model;
    setup.Serial = serial;
    ASSERT_TRUE(rig_->AddAnalyzer(index, setup));
  }

  // Plugs count analyzers of the configured model (serials from 100) and
  // connects them all.
  void ConnectAnalyzers(int count) {
    for (int d = 0; d < count; ++d) Plug(d, 100 + static_cast<uint32_t>(d));
    device_->AnalyzerCount = count;
    Scan->ConnectNext();
    EXPECT_EQ(ConnectedCount(), count);
  }

  // Runs the event loop until pred holds (or a generous bound passes).
  bool Until(const std::function<bool()>& pred) { return ovra::test::PumpUntil(pred); }

  int ConnectedCount() const {
    int n = 0;
    for (int s = 0; s < kScannerSlots; ++s) n += Scan->IsDeviceConnected(s);
    return n;
  }

  // An active range of n points from start to stop (MHz), made as a child
  // of the scanner.
  TMultyRange* NewRange(int32_t n, double start, double stop) {
    auto* r = TFObject::Create<TMultyRange>(Scan.get());
    r->BeginUpdate();
    r->SetPointCount(n);
    r->SetStartFrequency(start);
    r->SetStopFrequency(stop);
    r->SetStartFrequency(start);
    r->SetIFBandwidth(10000);
    r->EndUpdate();
    r->SetActive(true);
    return r;
  }

  ovra::platform::FakeClock Clock{1000000000};
  FakeCalibrator Cal;
  FakeECal ECal;
  std::vector<std::string> Events;
  std::unique_ptr<TScanner> Scan;

 private:
  std::unique_ptr<ovra::platform::ScopedClock> clockScope_;
  TChannelServices savedServices_;
  TEngineServices savedEngine_;
  std::unique_ptr<ovra::test::SynthModulesScope> synths_;
};

}  // namespace engine_sim
