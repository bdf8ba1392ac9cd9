// Sweep control without analyzers: the state machine, the settings with
// their interlocks and text forms, the range suspension, the sweep time,
// the source-slot selection and the automatic reference adjustment.
#include <string>
#include <vector>

#include "core/EAbort.h"
#include "engine/EngineServices.h"
#include "engine/EngineTestSupport.h"
#include "core/NoData.h"
#include "platform/Waits.h"

using engine_test::EngineTest;

namespace {

// Drives the scanner's sweep control with no analyzer and no transport behind it. The scanner's
// callbacks append their names to Events, so a test can compare which ones fired and in what
// order. A test that needs a running sweep makes a range, calls BuildScanList and
// PretendConnected, and then StartSweep; without a scan list or a connection the start ends in
// HOLD, which is state 0, while 1 is WAIT and 2 is MEAS. Time passes through Clock, so durations
// are exact. The global EngineServices is replaced for the length of each test.
class SweepControlTest : public EngineTest {
 protected:
  SweepControlTest() {
    Scan->OnChange = [this](TFObject*) { Events.push_back("change"); };
    Scan->OnStateChangeStatus = [this](TFObject*) { Events.push_back("status"); };
    Scan->OnStateChangeEvents = [this](TFObject*) { Events.push_back("events"); };
    Scan->OnSweepComplete = [this](TFObject*) { Events.push_back("complete"); };
    Scan->OnSweepCompleteStatus = [this](TFObject*) { Events.push_back("completestatus"); };
    SavedEngine = EngineServices;
    EngineServices = TEngineServices{};
  }
  // Runs after a failed ASSERT too, since that only leaves the test body. It also removes the
  // pointer to a test's local calibrator from the global before the base class is torn down.
  ~SweepControlTest() override { EngineServices = SavedEngine; }

  // The engine believes its one analyzer is there (no transport: nothing
  // is sent).
  void PretendConnected() { Scan->FConnected[0] = true; }

  // Collects from construction onwards, so a test clears it before the step whose events it wants
  // to compare.
  std::vector<std::string> Events;
  TEngineServices SavedEngine;
};

// Stands in for the calibration module: it notes the slots it is asked to adjust and reports
// whatever the test puts in the two flags. AdjustReference does not set Adjusting, so an
// adjustment counts as finished at once.
class FakeAdjuster : public IEngineCalibrator {
 public:
  void ReadFactoryCal(int32_t) override {}
  void AdjustReference(int32_t slot) override { Calls.push_back(slot); }
  bool AdjustingReference() const override { return Adjusting; }
  bool OneSweepBusy() const override { return Busy; }
  void SwapDeviceData(int32_t, int32_t) override {}
  std::vector<int32_t> Calls;
  bool Adjusting = false;
  bool Busy = false;
};

}  // namespace

TEST_F(SweepControlTest, StateChangeFiresThreeEventsInOrderOnlyOnChange) {
  Scan->SetSweepState(1);
  // Repeating the same state must add nothing, or the list below would hold six entries.
  Scan->SetSweepState(1);
  EXPECT_EQ(Events, (std::vector<std::string>{"change", "status", "events"}));
  EXPECT_EQ(Scan->GetSweepStateText(), "WAIT");
  // Written to the field directly, as 7 is no state the scanner enters; the text for it is empty.
  Scan->FSweepState = 7;
  EXPECT_EQ(Scan->GetSweepStateText(), "");
}

TEST_F(SweepControlTest, StartWithAnEmptyScanListHolds) {
  PretendConnected();
  // Starting from MEAS shows that StartSweep itself goes to HOLD, not that the state was never
  // touched.
  Scan->FSweepState = 2;
  Scan->StartSweep(0);
  EXPECT_EQ(Scan->FSweepState, 0);
}

TEST_F(SweepControlTest, StartIsRefusedUnlessEveryAnalyzerIsConnected) {
  NewRange(11, 100, 200);
  Scan->BuildScanList();
  Scan->StartSweep(0);
  EXPECT_EQ(Scan->FSweepState, 0);
  PretendConnected();
  // The connection is now in place, so the resynchronisation alone has to refuse the start.
  Scan->FResyncing = true;
  Scan->StartSweep(0);
  EXPECT_EQ(Scan->FSweepState, 0);
  Scan->FResyncing = false;
  Scan->StartSweep(0);
  EXPECT_EQ(Scan->FSweepState, 2);
}

TEST_F(SweepControlTest, TriggerSourcesSetTheStartState) {
  NewRange(11, 100, 200);
  Scan->BuildScanList();
  PretendConnected();
  for (auto [source, state] : std::vector<std::pair<int, int>>{{0, 2}, {1, 1}, {2, 1}, {3, 1}}) {
    // Back to HOLD before each start, so the state reached cannot be left over from the previous
    // source.
    Scan->FSweepState = 0;
    Scan->FTriggerSource = source;
    Scan->StartSweep(0);
    EXPECT_EQ(Scan->FSweepState, state) << source;
  }
}

TEST_F(SweepControlTest, BusTriggerActsOnlyInWaitAndNotForExternal) {
  NewRange(11, 100, 200);
  Scan->BuildScanList();
  PretendConnected();
  Scan->FTriggerSource = 2;
  Scan->Trigger();  // in HOLD
  EXPECT_EQ(Scan->FSweepState, 0);
  Scan->StartSweep(0);
  ASSERT_EQ(Scan->FSweepState, 1);
  Scan->Trigger();
  EXPECT_EQ(Scan->FSweepState, 2);
  Scan->Trigger();  // in MEAS
  EXPECT_EQ(Scan->FSweepState, 2);
  // The state is put to WAIT by hand, so the external source is the only thing left that can make
  // Trigger do nothing.
  Scan->FSweepState = 1;
  Scan->FTriggerSource = 1;
  Scan->Trigger();
  EXPECT_EQ(Scan->FSweepState, 1);
}

TEST_F(SweepControlTest, SweepTimerStartsOnceAfterAReset) {
  NewRange(11, 100, 200);
  Scan->BuildScanList();
  PretendConnected();
  Scan->ResetSweepTime();
  Scan->StartSweep(0);
  const int64_t started = Scan->FSweepTimer;
  Clock.AdvanceMs(500);
  Scan->StopSweep();
  Scan->StartSweep(0);
  // The second start keeps the first start's time, so the 500 ms in between count and the timer
  // reads 0.5 s.
  EXPECT_EQ(Scan->FSweepTimer, started);
  EXPECT_NEAR(Scan->ReadSweepTimer(), 0.5, 1e-9);
}

TEST_F(SweepControlTest, SweepTimeAverageAndMaximum) {
  Scan->ResetSweepTime();
  Scan->StartSweepTimer(false);
  const std::vector<double> times{5, 3, 4};
  // The second time replaces the first outright, giving 3 and not the mean 4. The third then
  // counts for one third: 3 + (4 - 3) / 3 = 10/3.
  const std::vector<double> avg{5, 3, 10.0 / 3};
  for (size_t k = 0; k < times.size(); ++k) {
    Clock.AdvanceNs(static_cast<int64_t>(times[k] * 1e9));
    // Each update also starts the next measurement. Without that the second time would read 8 s
    // and the maximum would not stay at 5.
    Scan->UpdateSweepTime();
    EXPECT_NEAR(Scan->FSweepTimeAvg, avg[k], 1e-9) << k;
    EXPECT_NEAR(Scan->FSweepTimeMax, 5.0, 1e-9) << k;
  }
  EXPECT_NEAR(Scan->GetSweepTime(), 10.0 / 3, 1e-9);
  Scan->SetSweepTimeMethod(1);
  EXPECT_NEAR(Scan->GetSweepTime(), 5.0, 1e-9);
}

TEST_F(SweepControlTest, TriggerDelayIsRoundedToTenthsOfAMicrosecondAndClamped) {
  // The step is 1e-7: 2.5 steps round up to 3 and 1.4 steps down to 1. The last two pairs show the
  // limits, 0 and 100.
  const std::vector<std::pair<double, double>> cases{{2.5e-7, 3e-7}, {1.4e-7, 1e-7}, {-5, 0}, {250, 100}};
  for (auto [in, out] : cases) {
    Scan->SetTriggerDelay(in);
    EXPECT_NEAR(Scan->FTriggerDelay, out, 1e-15) << in;
  }
  Scan->SetTriggerDelay(kNoData);
  EXPECT_EQ(Scan->FTriggerDelay, 0.0);
}

// Kind 0 has no trigger link: the trigger bus is refused with the reason,
// and the method in force stays (also a free one).
TEST_F(SweepControlTest, SyncSourceTwoOnKindZeroIsRefusedSayingWhy) {
  SetModel(0);
  const std::string noLink = "the analyzers of this model have no trigger link; they synchronize over USB";
  // Both methods are tried as the one in force, so a refusal that fell back to a fixed method
  // would fail for one of them.
  for (const int32_t before : {1, 0}) {
    ASSERT_EQ(Scan->SetSyncSource(before), "");
    ASSERT_EQ(Scan->FSyncSource, before);
    Events.clear();
    EXPECT_EQ(Scan->SetSyncSource(2), noLink);
    EXPECT_EQ(Scan->SetSyncSourceText("TRIG"), noLink);
    EXPECT_EQ(Scan->FSyncSource, before);
    EXPECT_TRUE(Events.empty()) << "nothing happens";
  }
  SetModel(7);
  EXPECT_EQ(Scan->SetSyncSource(2), "");
  EXPECT_EQ(Scan->FSyncSource, 2);
}

TEST_F(SweepControlTest, TriggerSourceLockedByTheTriggerOutputOnKindsSixToNine) {
  SetModel(7);
  Scan->FTriggerOutEnable = true;
  std::string why;
  EXPECT_TRUE(Scan->IsTriggerSourceLocked(why));
  EXPECT_EQ(why, "TRIG OUT");
  // The setter gives no error when locked; the source simply stays at 0. On kind 5 the same call
  // goes through although the output is still enabled.
  Scan->SetTriggerSource(1);
  EXPECT_EQ(Scan->FTriggerSource, 0);
  SetModel(5);
  Scan->SetTriggerSource(1);
  EXPECT_EQ(Scan->FTriggerSource, 1);
}

TEST_F(SweepControlTest, InterlockTextsInTheirOrder) {
  SetModel(9);
  std::string why;
  // Several causes are set at once, because only one reason is returned and the test fixes which.
  // REF IN comes before REF OUT, which appears once the reference source is back at 0.
  Scan->FTriggerSource = 1;
  Scan->FReferenceSource = 1;
  Scan->FReferenceOutEnable = true;
  EXPECT_TRUE(Scan->IsTriggerOutLocked(why));
  EXPECT_EQ(why, "REF IN");
  Scan->FReferenceSource = 0;
  EXPECT_TRUE(Scan->IsTriggerOutLocked(why));
  EXPECT_EQ(why, "REF OUT");
  Scan->FTriggerSource = 0;
  // The reference output is still enabled here, yet the reason given is the trigger bus.
  Scan->FSyncSource = 2;
  EXPECT_TRUE(Scan->IsTriggerOutLocked(why));
  EXPECT_EQ(why, "TRIG BUS SYNC");
  Scan->FReferenceOutEnable = false;
  Scan->FReferenceSource = 2;
  EXPECT_TRUE(Scan->IsReferenceOutLocked(why));
  EXPECT_EQ(why, "REF LINKED");
  Scan->FReferenceSource = 0;
  Scan->FTriggerOutEnable = true;
  Scan->FTriggerSource = 1;
  EXPECT_TRUE(Scan->IsReferenceSourceLocked(why));
  EXPECT_EQ(why, "TRIG OUT");
  // On kind 1 the same settings lock neither the reference source nor the trigger output.
  SetModel(1);
  EXPECT_FALSE(Scan->IsReferenceSourceLocked(why));
  EXPECT_FALSE(Scan->IsTriggerOutLocked(why));
}

TEST_F(SweepControlTest, TriggerSourceTextDependsOnTheModel) {
  SetModel(0);
  // Caught by hand because EXPECT_THROW checks only the type, while the number and the text matter
  // here as well.
  try {
    Scan->SetTriggerSourceText("EXT");
    FAIL() << "no error";
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "Invalid trigger source specifier");
    EXPECT_EQ(e.ErrorNumber, 205);
  }
  Scan->SetTriggerSourceText("bus");
  EXPECT_EQ(Scan->FTriggerSource, 2);
  EXPECT_EQ(Scan->GetTriggerSourceText(), "BUS");
  SetModel(1);
  Scan->SetTriggerSourceText("external");
  EXPECT_EQ(Scan->FTriggerSource, 1);
  // Refused on the kind that accepts EXT, so the cause is the word itself and not the model.
  EXPECT_THROW(Scan->SetTriggerSourceText("IN"), EAbort);
}

TEST_F(SweepControlTest, ReferenceAndSyncTexts) {
  Scan->SetReferenceSourceText("LINKED");
  EXPECT_EQ(Scan->GetReferenceSourceText(), "LINK");
  Scan->SetSyncSourceText("free");
  EXPECT_EQ(Scan->GetSyncSourceText(), "FREE");
  // LIN is one letter short of LINK, so a shortened word is not completed. The error number is 224
  // here, against 205 for a trigger source.
  for (const char* bad : {"", "X", "LIN"}) {
    try {
      Scan->SetReferenceSourceText(bad);
      FAIL() << bad;
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, 224);
      EXPECT_STREQ(e.what(), "Illegal parameter value");
    }
  }
  EXPECT_THROW(Scan->SetSyncSourceText("US"), EAbort);
}

TEST_F(SweepControlTest, PowerLevelTexts) {
  Scan->FLowPower = true;
  Scan->SetPowerLevelText("roff");
  EXPECT_TRUE(Scan->FRFOff);
  // ROFF leaves the low power flag alone, and the text reports ROFF while both are set. HIGHEST
  // then clears both.
  EXPECT_TRUE(Scan->FLowPower);
  EXPECT_EQ(Scan->GetPowerLevelText(), "ROFF");
  Scan->SetPowerLevelText("HIGHEST");
  EXPECT_FALSE(Scan->FRFOff);
  EXPECT_FALSE(Scan->FLowPower);
  EXPECT_EQ(Scan->GetPowerLevelText(), "HIGH");
  EXPECT_THROW(Scan->SetPowerLevelText("LO"), EAbort);
  Scan->SetPowerLevelText("low");
  EXPECT_EQ(Scan->GetPowerLevelText(), "LOW");
}

TEST_F(SweepControlTest, TriggerModeHoldStopsAndStartsNothing) {
  NewRange(11, 100, 200);
  Scan->BuildScanList();
  PretendConnected();
  Scan->StartSweep(0);
  ASSERT_EQ(Scan->FSweepState, 2);
  Scan->SetTriggerMode(0);
  EXPECT_EQ(Scan->FSweepState, 0);
  Events.clear();
  Scan->SetTriggerEvent(1);
  EXPECT_EQ(Scan->FTriggerEvent, 1);
  // Only the setter's own event is there; a sweep starting would have changed the state and added
  // status and events.
  EXPECT_EQ(Events, (std::vector<std::string>{"change"}));
}

TEST_F(SweepControlTest, SettingChangedInHoldRunsOneSweep) {
  NewRange(11, 100, 200);
  Scan->BuildScanList();
  PretendConnected();
  // Set through the field, because SetTriggerMode(0) would act on the sweep itself.
  Scan->FTriggerMode = 0;
  Scan->SetTriggerOutPolarity(1);
  EXPECT_EQ(Scan->FSweepState, 2);
}

TEST_F(SweepControlTest, RFOffPowersTheSignalDownOnEverySlot) {
  // Two slots in use: 0 and 1 are powered down, while slot 2 lies beyond the count and must stay
  // untouched.
  Scan->FSlotCount = 2;
  Scan->SetRFOff(true);
  EXPECT_TRUE(Scan->FSignalPowerDown[0]);
  EXPECT_TRUE(Scan->FSignalPowerDown[1]);
  EXPECT_FALSE(Scan->FSignalPowerDown[2]);
}

TEST_F(SweepControlTest, SuspendRemembersActiveRangesOnce) {
  auto* a = NewRange(11, 100, 200);
  auto* b = NewRange(11, 100, 200);
  b->SetActive(false);
  Scan->SuspendRanges();
  // By now a is inactive, so a second call that collected the active ranges afresh would forget it
  // and ResumeRanges would not bring it back.
  Scan->SuspendRanges();
  EXPECT_EQ(Scan->FSuspendedRanges, (std::vector<TMultyRange*>{a}));
  EXPECT_FALSE(a->Active);
  Scan->ResumeRanges();
  EXPECT_TRUE(a->Active);
  EXPECT_FALSE(b->Active);
  EXPECT_TRUE(Scan->FSuspendedRanges.empty());
  // ResumeRanges also leaves the scan list up to date: it holds a, but not b, which was inactive
  // before the suspension.
  EXPECT_EQ(Scan->FScanList.size(), 1u);
}

TEST_F(SweepControlTest, ResumeSkipsARangeFreedWhileSuspended) {
  auto* a = NewRange(11, 100, 200);
  auto* b = NewRange(11, 100, 200);
  Scan->SuspendRanges();
  // FSuspendedRanges holds plain pointers, so resuming must not reach for the range freed here.
  a->Free();
  Scan->ResumeRanges();
  EXPECT_TRUE(b->Active);
  ASSERT_EQ(Scan->FScanList.size(), 1u);
  EXPECT_EQ(Scan->FScanList[0].Range, b);
}

TEST_F(SweepControlTest, SourceSlotsAreVisitedInAscendingOrder) {
  auto* r = NewRange(11, 100, 200);
  Scan->FSlotCount = 3;
  // The slot count was raised after the range was made, so the range is rebuilt before sources 1
  // and 2 are switched on.
  r->Rebuild(true);
  r->SetSourceEnabled(0, false);
  r->SetSourceEnabled(1, true);
  r->SetSourceEnabled(2, true);
  Scan->BuildScanList();
  ASSERT_TRUE(Scan->PrepareScanItem(0));
  EXPECT_EQ(Scan->FSourceSlot, 1);
  // Set by hand, since no StartSweep runs in this test.
  Scan->FItemIndex = 0;
  EXPECT_TRUE(Scan->NextSourceSlot());
  EXPECT_EQ(Scan->FSourceSlot, 2);
  EXPECT_FALSE(Scan->NextSourceSlot());
  // The list has a single item, so index 1 is past its end: the call fails and the source slot
  // goes back to 0.
  EXPECT_FALSE(Scan->PrepareScanItem(1));
  EXPECT_EQ(Scan->FSourceSlot, 0);
}

TEST_F(SweepControlTest, AutomaticReferenceAdjustmentRespectsItsPeriod) {
  FakeAdjuster cal;
  EngineServices.Calibrator = &cal;
  Scan->FRefAdjustPeriod = -1;
  Clock.AdvanceMs(1000000);
  EXPECT_FALSE(Scan->CheckAutoRefAdjust());
  // Period 0 means 3 s: after an adjustment, 2999 ms are too early and one more millisecond is
  // enough.
  Scan->FRefAdjustPeriod = 0;
  EXPECT_TRUE(Scan->CheckAutoRefAdjust());
  EXPECT_EQ(cal.Calls, (std::vector<int32_t>{0}));
  Clock.AdvanceMs(2999);
  EXPECT_FALSE(Scan->CheckAutoRefAdjust());
  Clock.AdvanceMs(1);
  EXPECT_TRUE(Scan->CheckAutoRefAdjust());
  cal.Adjusting = true;
  Clock.AdvanceMs(10000);
  EXPECT_FALSE(Scan->CheckAutoRefAdjust());
  // Nor inside another measurement of the calibration module, which would
  // refuse it; the period has not been used up meanwhile.
  cal.Adjusting = false;
  cal.Busy = true;
  EXPECT_FALSE(Scan->CheckAutoRefAdjust());
  cal.Busy = false;
  // The clock has not moved since the two refusals, so this succeeds only because a refused check
  // leaves the time of the last adjustment alone.
  EXPECT_TRUE(Scan->CheckAutoRefAdjust());
  EXPECT_EQ(cal.Calls, (std::vector<int32_t>{0, 0, 0}));
  // Nor at the end of a sweep inside a client's wait, whose answer its
  // sweeps would hold; the end of a sweep outside the waits adjusts.
  Clock.AdvanceMs(10000);
  {
    // The wait lasts as long as this object, so the inner braces end it before the next check.
    const ovra::platform::TRunningWait waiting;
    EXPECT_FALSE(Scan->CheckAutoRefAdjust());
  }
  EXPECT_TRUE(Scan->CheckAutoRefAdjust());
  EXPECT_EQ(cal.Calls, (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(SweepControlTest, TemperatureReportsAverageFromTheFirstValue) {
  TReply r;
  r.Bytes[0] = 0xF4;
  r.Bytes[1] = 0xFF;
  // Bytes 4 and 5 form a signed number, high byte first, in 1/256 degree: 0x1980 is 6528, or 25.5.
  r.Bytes[4] = 0x19;
  r.Bytes[5] = 0x80;
  EXPECT_EQ(Scan->ProcessReply(0, r), 0);
  EXPECT_DOUBLE_EQ(Scan->FTemperature[0], 25.5);
  r.Bytes[4] = 30;
  r.Bytes[5] = 0x80;
  Scan->ProcessReply(0, r);
  // The first report is taken as it is and a later one moves the value by a fifth of the
  // difference: 25.5 + (30.5 - 25.5) / 5 = 26.5.
  EXPECT_DOUBLE_EQ(Scan->FTemperature[0], 26.5);
  r.Bytes[4] = 0xFF;
  r.Bytes[5] = 0xC0;
  // Slot 1 has had no report yet, so its first one is stored unaveraged: 0xFFC0 is -64, or -0.25.
  Scan->ProcessReply(1, r);
  EXPECT_DOUBLE_EQ(Scan->FTemperature[1], -0.25);
}

TEST_F(SweepControlTest, PointIndexesBeyondTheGridAreIgnored) {
  NewRange(201, 100, 200);
  Scan->BuildScanList();
  SetModel(0);
  TReply r;
  // Puts the two 16-bit halves into bytes 0 to 3, low byte first, and passes on the result: 1 for
  // a point taken, 0 for a reply ignored, -1 for the end marker.
  auto code = [&](uint16_t c, uint16_t high) {
    r.Bytes[0] = static_cast<uint8_t>(c);
    r.Bytes[1] = static_cast<uint8_t>(c >> 8);
    r.Bytes[2] = static_cast<uint8_t>(high);
    r.Bytes[3] = static_cast<uint8_t>(high >> 8);
    return Scan->ProcessReply(0, r);
  };
  EXPECT_EQ(code(0x4005, 0), 1);  // point 5 on kind 0
  // The grid has 201 points with indexes 0 to 200, so 201 is the first one outside.
  EXPECT_EQ(code(201, 0), 0);
  EXPECT_EQ(code(0x0005, 1), 0);   // 16133
  EXPECT_EQ(code(0xFFFF, 7), -1);  // end marker, whatever its index part
  SetModel(2);
  // On kind 0 the same code counted as point 5; here bit 14 belongs to the index, which puts it
  // far beyond the grid.
  EXPECT_EQ(code(0x4005, 0), 0);  // 16389 on kind 2
}
