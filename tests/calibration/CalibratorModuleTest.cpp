// The calibration data module: defaults, selection rules, correction
// switches and their events, preset, the factory calibration in force and
// the service slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/CalibratorDM.h"
#include "channel/CalRange.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "hardware/ScannerDM.h"
#include "CalTestSupport.h"

using namespace cal_test;

// Test fixture whose Log receives one entry per module event. Comparing the whole vector checks
// the number of events as well as their order.
class CalModule : public CalibratorTest {
 protected:
  // Installs both handlers, each of which also checks that the sender is the module under test.
  // Events are logged from this call on, so tests with a lengthy arrangement call it afterwards
  // and find Log empty.
  void Listen() {
    Module->OnChange = [this](TCalibrator* s) {
      EXPECT_EQ(s, Module.get());
      Log.push_back("change");
    };
    Module->OnCorrectionChange = [this](TCalibrator* s) {
      EXPECT_EQ(s, Module.get());
      Log.push_back("correction");
    };
  }
  std::vector<std::string> Log;
};

TEST_F(CalModule, DefaultsAndServiceSlots) {
  TCalibrator& m = *Module;
  EXPECT_EQ(m.CalType, 4);
  EXPECT_EQ(m.ECalType, 9);
  // The two selections start differently: the dialog's kind 4 allows receiver and source on the
  // same port 0, while the module selection starts with kind 9, which needs two ports, hence
  // receiver 1 and source 0.
  EXPECT_EQ(m.ReceiverPort, 0);
  EXPECT_EQ(m.SourcePort, 0);
  EXPECT_EQ(m.ECalReceiverPort, 1);
  EXPECT_EQ(m.ECalSourcePort, 0);
  EXPECT_FALSE(m.SystemCorrectionOff());
  EXPECT_FALSE(m.CorrectionOff());
  EXPECT_FALSE(m.RetainF1);
  EXPECT_FALSE(m.RefAdjustRunning);
  EXPECT_EQ(m.AutoExtMethod, 0);
  EXPECT_EQ(m.AutoExtFrequency1, 1000.0);
  EXPECT_EQ(m.AutoExtFrequency2, 1000.0);
  EXPECT_FALSE(m.AutoExtIncludeLoss);
  EXPECT_FALSE(m.AutoExtAdjustMismatch);
  EXPECT_EQ(m.AutoExtOpenSweep, nullptr);
  EXPECT_EQ(m.AutoExtShortSweep, nullptr);
  ASSERT_NE(m.FactoryCalibr, nullptr);
  ASSERT_NE(m.LowPowerFactoryCalibr, nullptr);
  // The two factory stores must be separate objects, because later tests tell by pointer which one
  // is in force.
  EXPECT_NE(m.FactoryCalibr.get(), m.LowPowerFactoryCalibr.get());
  EXPECT_FALSE(m.OnChange || m.OnCorrectionChange || m.OnFactoryCalRead);

  // Constructing the module filled the global pointer and both service slots with its own address.
  EXPECT_EQ(Calibrator, &m);
  EXPECT_EQ(ChannelServices.Calibration, &m);
  EXPECT_EQ(EngineServices.Calibrator, &m);
  // Destroying the module has to empty all three again, otherwise users of the slots would call
  // into a deleted object. The reference m is dangling from here on, so nothing below may use it.
  Module.reset();
  EXPECT_EQ(Calibrator, nullptr);
  EXPECT_EQ(ChannelServices.Calibration, nullptr);
  EXPECT_EQ(EngineServices.Calibrator, nullptr);
}

TEST_F(CalModule, PortsAreClampedAndTwoPortKindsSwapThem) {
  TCalibrator& m = *Module;
  // Ports are limited to 0..15 and not rejected: -3 becomes 0 and 20 becomes 15.
  m.SetReceiverPort(-3);
  EXPECT_EQ(m.ReceiverPort, 0);
  m.SetReceiverPort(20);
  EXPECT_EQ(m.ReceiverPort, 15);
  m.SetSourcePort(INT32_MIN);
  EXPECT_EQ(m.SourcePort, 0);

  // With kinds 7, 8 and 9, setting one port to the other's value hands the old value over:
  // receiver 5, source 2 and SetSourcePort(5) give receiver 2, source 5. Kinds 3 and 4 let the
  // ports coincide. The last row asks for the free port 7, so the receiver stays at 5.
  struct Case {
    int32_t kind;
    bool setSource;  // else SetReceiverPort
    int32_t port, wantReceiver, wantSource;
  } cases[] = {
      // receiver 5, source 2 before each call
      {9, true, 5, 2, 5}, {8, true, 5, 2, 5}, {7, true, 5, 2, 5}, {4, true, 5, 5, 5},
      {9, false, 2, 2, 5}, {7, false, 2, 2, 5}, {3, false, 2, 2, 2}, {9, true, 7, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " port " << c.port);
    // The fields are written directly, since going through the setters would apply the very port
    // rules under test and spoil the starting point.
    m.CalType = c.kind;
    m.ReceiverPort = 5;
    m.SourcePort = 2;
    if (c.setSource)
      m.SetSourcePort(c.port);
    else
      m.SetReceiverPort(c.port);
    EXPECT_EQ(m.ReceiverPort, c.wantReceiver);
    EXPECT_EQ(m.SourcePort, c.wantSource);
  }
}

TEST_F(CalModule, TwoPortKindMovesTheReceiverOffTheSource) {
  TCalibrator& m = *Module;
  // When both ports coincide, kinds 7, 8 and 9 move the receiver to the port after the source, 3
  // to 4 and 14 to 15. From 15 there is no next port and the receiver goes to 1. Kinds 2 and 4
  // leave it where it is, and the source stays put in all rows.
  const struct {
    int32_t port, kind, wantReceiver;
  } cases[] = {{15, 8, 1}, {3, 8, 4}, {3, 9, 4}, {3, 7, 4}, {3, 4, 3}, {0, 2, 0}, {14, 9, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << " kind " << c.kind);
    m.ReceiverPort = m.SourcePort = c.port;
    m.SetCalType(c.kind);
    EXPECT_EQ(m.CalType, c.kind);
    EXPECT_EQ(m.ReceiverPort, c.wantReceiver);
    EXPECT_EQ(m.SourcePort, c.port);
  }
  m.SetCalType(1234);  // no range check
  EXPECT_EQ(m.CalType, 1234);
}

TEST_F(CalModule, ModuleSelectionUsesOnlyTheFullTwoPortKinds) {
  TCalibrator& m = *Module;
  // For the module selection kind 7 does not count as a two-port kind, so ports 2 and 2 survive
  // it. Kind 8 moves the receiver to 3, and kind 9 at port 15 moves it to 1, as in the dialog's
  // selection.
  m.ECalReceiverPort = m.ECalSourcePort = 2;
  m.SetECalType(7);
  EXPECT_EQ(m.ECalReceiverPort, 2);
  m.SetECalType(8);
  EXPECT_EQ(m.ECalReceiverPort, 3);
  m.ECalReceiverPort = m.ECalSourcePort = 15;
  m.SetECalType(9);
  EXPECT_EQ(m.ECalReceiverPort, 1);

  // The dialog's setter would swap the ports for kind 7; here source 4 is simply accepted next to
  // receiver 4.
  m.ECalType = 7;
  m.ECalReceiverPort = 4;
  m.ECalSourcePort = 1;
  m.SetECalSourcePort(4);
  EXPECT_EQ(m.ECalReceiverPort, 4);
  EXPECT_EQ(m.ECalSourcePort, 4);
  // From the same starting ports kind 9 does swap: the receiver gets the source's old port 1.
  m.ECalType = 9;
  m.ECalReceiverPort = 4;
  m.ECalSourcePort = 1;
  m.SetECalSourcePort(4);
  EXPECT_EQ(m.ECalReceiverPort, 1);
  EXPECT_EQ(m.ECalSourcePort, 4);
  // Receiver 1 and source 4 are left from the call before, so asking for receiver 4 swaps them
  // back to 4 and 1. The next call builds on that: 99 is limited to 15, which is free, and no swap
  // follows.
  m.SetECalReceiverPort(4);
  EXPECT_EQ(m.ECalReceiverPort, 4);
  EXPECT_EQ(m.ECalSourcePort, 1);
  m.SetECalReceiverPort(99);
  EXPECT_EQ(m.ECalReceiverPort, 15);
  // The dialog's selection is not touched.
  EXPECT_EQ(m.ReceiverPort, 0);
  EXPECT_EQ(m.SourcePort, 0);
  EXPECT_EQ(m.CalType, 4);
}

TEST_F(CalModule, SwitchesFireInOrderAndOnlyOnAChange) {
  Listen();
  // Both switches are already false, so setting them again must not cause an event.
  Module->SetCorrectionOff(false);
  Module->SetSystemCorrectionOff(false);
  EXPECT_TRUE(Log.empty());
  // Turning the correction off tells "correction" first and "change" second; repeating the same
  // value adds nothing to the log.
  Module->SetCorrectionOff(true);
  EXPECT_EQ(Log, (std::vector<std::string>{"correction", "change"}));
  EXPECT_TRUE(Module->CorrectionOff());
  Module->SetCorrectionOff(true);
  EXPECT_EQ(Log.size(), 2u);
  Log.clear();
  // The system-wide switch reports "change" alone, without the "correction" event of the other
  // switch.
  Module->SetSystemCorrectionOff(true);
  EXPECT_EQ(Log, (std::vector<std::string>{"change"}));
  EXPECT_TRUE(Module->SystemCorrectionOff());
  Module->SetRetainF1(false);
  EXPECT_EQ(Log.size(), 1u);
}

TEST_F(CalModule, RetainOffReleasesTheOnePortSweepsOfEveryChannel) {
  // All channels get a SHORT at each port, filed with equal indexes [p][p], and one thru from port
  // 0 to port 1. The thru is the control: releasing the one-port sweeps must not reach it.
  for (auto& s : Windows.Stores) {
    s->Frequencies = Grid(3);
    for (int32_t p = 0; p < kCalPorts; ++p) {
      s->StdData[kStdShort][p][p].assign(3, TComplex{-1.0});
      s->DataHeld[kStdShort][p][p] = s->Measured[kStdShort][p][p] = 1;
    }
    s->StdData[kStdThru][1][0].assign(3, TComplex{1.0});
    s->DataHeld[kStdThru][1][0] = s->Measured[kStdThru][1][0] = 1;
  }
  Listen();
  Module->SetRetainF1(true);
  EXPECT_EQ(Log, (std::vector<std::string>{"change"}));
  EXPECT_TRUE(Windows.Calls.empty()) << "switching retain on releases nothing";
  EXPECT_TRUE(Windows.Stores[7]->IsStandardMeasured(kStdShort, 7, 7));

  // The events of one store are counted, so that a release done twice for a port, or skipped,
  // shows up as a number other than 16.
  int32_t storeEvents = 0;
  Windows.Stores[3]->OnChange = [&](TCalibr*) { ++storeEvents; };
  Module->SetRetainF1(false);
  EXPECT_EQ(Log.back(), "change");
  EXPECT_EQ(storeEvents, 16) << "one release per port";
  for (auto& s : Windows.Stores) {
    for (int32_t p = 0; p < kCalPorts; ++p) {
      EXPECT_FALSE(s->IsStandardMeasured(kStdShort, p, p));
      EXPECT_TRUE(s->StdData[kStdShort][p][p].empty());
    }
    EXPECT_TRUE(s->IsStandardMeasured(kStdThru, 1, 0));
    EXPECT_EQ(s->StdData[kStdThru][1][0].size(), 3u);
  }
  // Without windows nothing is reached, and nothing breaks.
  CalibrationServices.Windows = nullptr;
  Module->SetRetainF1(true);
  Module->SetRetainF1(false);
}

TEST_F(CalModule, PresetResetsTheSwitchesAndKeepsTheSelections) {
  TCalibrator& m = *Module;
  // The switches and the extension settings are moved off their defaults to give Preset something
  // to reset. The port and kind selections and the factory calibration, set further down, are what
  // it must leave alone.
  m.SetCorrectionOff(true);
  m.SetSystemCorrectionOff(true);
  m.RetainF1 = true;
  m.AutoExtIncludeLoss = m.AutoExtAdjustMismatch = true;
  m.AutoExtMethod = 2;
  m.AutoExtFrequency1 = 5.0;
  m.AutoExtFrequency2 = 7.0;
  m.SetCalType(9);
  m.SetSourcePort(6);
  m.SetECalType(8);
  m.FactoryCalibr->Frequencies = Grid(2);
  Calibrate(*m.FactoryCalibr, 0, 0, kCalSOLT1);
  Listen();
  m.Preset();
  // Several settings are reset at once, yet each event comes a single time, the correction before
  // the general change.
  EXPECT_EQ(Log, (std::vector<std::string>{"correction", "change"}));
  EXPECT_FALSE(m.CorrectionOff());
  EXPECT_FALSE(m.SystemCorrectionOff());
  EXPECT_FALSE(m.RetainF1);
  EXPECT_FALSE(m.AutoExtIncludeLoss || m.AutoExtAdjustMismatch);
  EXPECT_EQ(m.AutoExtMethod, 0);
  EXPECT_EQ(m.AutoExtFrequency1, 1000.0);
  EXPECT_EQ(m.AutoExtFrequency2, 1000.0);
  EXPECT_EQ(m.CalType, 9);
  EXPECT_EQ(m.SourcePort, 6);
  EXPECT_EQ(m.ECalType, 8);
  EXPECT_NE(m.FactoryCalibr->GetCalRange(0, 0), nullptr);
  // Preset fires even when nothing changed.
  Log.clear();
  // This differs from the setters, which stay silent when the value is the same.
  m.Preset();
  EXPECT_EQ(Log, (std::vector<std::string>{"correction", "change"}));
}

TEST_F(CalModule, FactoryCalibrationInForceByModelAndLowPower) {
  // The global device and scanner module are replaced by local objects for this test, so the saved
  // pointers have to be put back before those objects go out of scope.
  TDevice dev;
  TDevice* savedDevice = ::Device;
  ::Device = &dev;
  TScannerModule scannerModule;
  TScannerModule* savedModule = ::ScannerModule;
  ::ScannerModule = &scannerModule;
  {
    TScanner scanner;
    scannerModule.Scanner = &scanner;
    ASSERT_EQ(TCalibrator::GetScanner(), &scanner);
    // At normal power the model index makes no difference.
    for (int32_t model = 0; model < 10; ++model) {
      dev.ModelIndex = model;
      EXPECT_EQ(Module->GetFactoryCalibr(), Module->FactoryCalibr.get()) << model;
    }
    scanner.SetLowPower(true);
    ASSERT_TRUE(scanner.GetLowPower());
    for (int32_t model = 0; model < 10; ++model) {
      dev.ModelIndex = model;
      // Low power alone is not enough: just the indexes 0, 1, 3, 4 and 5 switch to the low-power
      // store, the other five keep the normal one.
      const bool low = model == 0 || model == 1 || model == 3 || model == 4 || model == 5;
      EXPECT_EQ(Module->GetFactoryCalibr(),
                low ? Module->LowPowerFactoryCalibr.get() : Module->FactoryCalibr.get())
          << model;
    }
    // The channel service answers from the calibration in force.
    dev.ModelIndex = 3;
    // Low power is still on and the model is 3, so the range calibrated at slot 2 of the low-power
    // store is the one to be served.
    Module->LowPowerFactoryCalibr->Frequencies = Grid(2);
    TCalRange* low = Calibrate(*Module->LowPowerFactoryCalibr, 2, 2, kCalSOLT1);
    EXPECT_EQ(Module->GetFactoryCalRange(2), low);
    EXPECT_EQ(Module->GetFactoryCalRange(1), nullptr);
    // Slot numbers outside 0..15 answer null and are not limited to the nearest port.
    EXPECT_EQ(Module->GetFactoryCalRange(-1), nullptr);
    EXPECT_EQ(Module->GetFactoryCalRange(16), nullptr);
    // Model 2 uses the normal store, where slot 2 was never calibrated, so the same question now
    // gets null.
    dev.ModelIndex = 2;
    EXPECT_EQ(Module->GetFactoryCalRange(2), nullptr);
    // The scanner dies at the end of this block, so the module must let go of it first.
    scannerModule.Scanner = nullptr;
  }
  ::ScannerModule = savedModule;
  ::Device = savedDevice;
  // Without a scanner or device: the normal one.
  EXPECT_EQ(Module->GetFactoryCalibr(), Module->FactoryCalibr.get());
}

// Without the engine no slot is in use, so no factory calibration is
// missing, whatever the model; with it, the slots it has count, the first
// one even before anything is connected.
TEST_F(CalModule, FactoryCalibrationMissingOnlyForSlotsInUse) {
  TDevice dev;
  TDevice* savedDevice = ::Device;
  ::Device = &dev;
  TScannerModule* savedModule = ::ScannerModule;
  ::ScannerModule = nullptr;
  ASSERT_EQ(TCalibrator::GetScanner(), nullptr);
  for (int32_t model = 0; model < 10; ++model) {
    dev.ModelIndex = model;
    EXPECT_FALSE(Module->IsFactoryCalMissing()) << model;
  }
  {
    TScannerModule scannerModule;
    ::ScannerModule = &scannerModule;
    TScanner scanner;
    scannerModule.Scanner = &scanner;
    // Slot 0 calibrated at normal and low power; slot 1 not at all.
    for (TCalibr* c : {Module->FactoryCalibr.get(), Module->LowPowerFactoryCalibr.get()}) {
      c->Frequencies = Grid(2);
      Calibrate(*c, 0, 0, kCalSOLT1);
    }
    // The order of the rows matters, because clearing slot 0 is not undone. One slot in use is
    // covered; with two the uncalibrated slot 1 is missing; with one slot after the clearing, slot
    // 0 itself is missing.
    struct Case {
      int32_t Slots;
      bool SlotZeroCalibrated, Missing;
    } cases[] = {{1, true, false}, {2, true, true}, {1, false, true}};
    for (const auto& c : cases) {
      scanner.FSlotCount = c.Slots;
      if (!c.SlotZeroCalibrated) Module->ClearFactoryPair(0);
      // Both stores hold the same slots here, so the answer may not depend on which of them the
      // model selects.
      for (int32_t model = 0; model < 10; ++model) {
        dev.ModelIndex = model;
        EXPECT_EQ(Module->IsFactoryCalMissing(), c.Missing) << c.Slots << " " << model;
      }
    }
    scannerModule.Scanner = nullptr;
  }
  ::ScannerModule = savedModule;
  ::Device = savedDevice;
}

TEST_F(CalModule, ClearFactoryPairClearsBothAndFires) {
  for (TCalibr* c : {Module->FactoryCalibr.get(), Module->LowPowerFactoryCalibr.get()}) {
    c->Frequencies = Grid(2);
    Calibrate(*c, 4, 4, kCalSOLT1);
    Calibrate(*c, 5, 5, kCalSOLT1);
  }
  Listen();
  // One call clears slot 4 in the normal and the low-power store together and reports a single
  // change for both. Slot 5 is there to show that the neighbours survive.
  Module->ClearFactoryPair(4);
  EXPECT_EQ(Log, (std::vector<std::string>{"change"}));
  for (TCalibr* c : {Module->FactoryCalibr.get(), Module->LowPowerFactoryCalibr.get()}) {
    EXPECT_EQ(c->GetCalRange(4, 4), nullptr);
    // The recorded kind has to go back to 0 along with the range, or the pair would still claim to
    // be calibrated.
    EXPECT_EQ(c->CalType[4][4], 0);
    EXPECT_NE(c->GetCalRange(5, 5), nullptr);
  }
}

TEST_F(CalModule, ChannelAndEngineServicesAnswerOrDoNothing) {
  TCalibr store;
  store.Frequencies = Grid(2);
  // The response is filed for the pair 1, 0 alone, so the reversed pair, a null store and port 16
  // must all answer null.
  TCalRange* r = Calibrate(store, 1, 0, kCalRespThru);
  IChannelCalibration& ch = *ChannelServices.Calibration;
  EXPECT_EQ(ch.GetCalRange(&store, 1, 0), r);
  EXPECT_EQ(ch.GetCalRange(&store, 0, 1), nullptr);
  EXPECT_EQ(ch.GetCalRange(nullptr, 1, 0), nullptr);
  EXPECT_EQ(ch.GetCalRange(&store, 16, 0), nullptr);
  const uint32_t version = ch.TermsVersion();
  ch.PeriodicHook(nullptr);
  EXPECT_EQ(ch.TermsVersion(), version);

  Listen();
  IEngineCalibrator& eng = *EngineServices.Calibrator;
  // Without a scanner: the factory reading only tells its start and end,
  // the swap and the adjustment do nothing.
  eng.ReadFactoryCal(0);
  EXPECT_EQ(Log, (std::vector<std::string>{"change", "change"}));
  Log.clear();
  eng.SwapDeviceData(0, 1);
  eng.AdjustReference(0);
  EXPECT_FALSE(eng.AdjustingReference());
  // The service reports this flag as it stands; it is set by hand because no adjustment can run
  // without a scanner.
  Module->RefAdjustRunning = true;
  EXPECT_TRUE(eng.AdjustingReference());
  EXPECT_TRUE(Log.empty());
}
