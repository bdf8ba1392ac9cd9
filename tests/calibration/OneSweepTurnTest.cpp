// One measurement at a time: while a standard, the reference adjustment,
// the automatic port extension or a procedure of the automatic calibration
// module runs, every other one asked for (a remote session, an automation
// call or a dialog served by the wait's message loop, the periodic
// adjustment) is refused with "Execution error" (200) before it changes
// anything, and the running one finishes as if nothing had been asked.
#include <functional>
#include <string>
#include <vector>

#include "calibration/ECalRigSupport.h"

namespace {

using namespace ovra::usbsim;
using ecal_rig::TCabling;

constexpr int A = 0, B = 1;

class OneSweepTurn : public ecal_rig::ECalRigTest {
 protected:
  // Two analyzers, the module cabled (A to analyzer 1, B to analyzer 0),
  // the channel sweeping with a handler of ours that counts.
  void Bench() {
    TSimECalSpec spec;
    spec.Type = 0;
    Build(spec, TCabling{B, A});
    Scan->OnSweepComplete = [this](TFObject*) { ++Ours; };
    ASSERT_TRUE(Until([&] { return !Scan->AnyResyncPending() && !Scan->FResyncing; }));
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
    Scan->FRefAdjustPeriod = 0;
  }

  // Every measurement and procedure a client or a dialog can ask for; the
  // error number each one ended with (-1: it ran).
  std::vector<int> AskForEverything() {
    const std::function<void()> requests[] = {
        [&] { Cal->Calibrate(0, kStdOpen, 1, 1, true); },
        [&] { Cal->Calibrate(0, kStdThru, 0, 1, true); },
        [&] { Cal->MeasureOneSweep(*Range(), 1, "Other", true, true, nullptr); },
        [&] { Cal->AdjustReference(0); },
        [&] { Cal->AdjustReferenceNow(); },
        [&] { Cal->MeasureAutoExtShort(); },
        [&] { Ecal->Calibrate(0, 1, false, 0); },
        [&] { Ecal->AutoOrient(1, 0); },
        [&] { Ecal->ConfidenceCheck(0, 1, 0); },
    };
    std::vector<int> numbers;
    for (const auto& request : requests) {
      int number = -1;
      try {
        request();
      } catch (const EAbort& e) {
        number = e.ErrorNumber;
      }
      numbers.push_back(number);
    }
    // The periodic adjustment is not started either (its period elapsed).
    Clock.AdvanceMs(100000);
    numbers.push_back(Scan->CheckAutoRefAdjust() ? -1 : 200);
    return numbers;
  }

  int Ours = 0;
};

TEST_F(OneSweepTurn, WhateverRunsFinishesAndEveryRequestMeanwhileIsRefusedAndChangesNothing) {
  struct Holder {
    const char* Name;
    std::function<void(OneSweepTurn&)> Run;
    std::vector<std::string> Captions;  // of the holder's own sweeps
    bool Restarts;                      // the channels sweep again afterwards
    std::function<bool(OneSweepTurn&)> Filed;
  };
  const Holder holders[] = {
      {"a standard", [](OneSweepTurn& t) { t.Cal->Calibrate(0, kStdShort, 0, 0, true); }, {"Calibration"}, true,
       [](OneSweepTurn& t) { return t.Store().IsStandardMeasured(kStdShort, 0, 0); }},
      {"a thru at port 0 after its adjustment", [](OneSweepTurn& t) { t.Cal->Calibrate(0, kStdThru, 1, 0, true); },
       {"", "", "", "Calibration"}, true,
       [](OneSweepTurn& t) { return t.Store().IsStandardMeasured(kStdThru, 1, 0); }},
      {"the reference adjustment", [](OneSweepTurn& t) { t.Cal->AdjustReference(0); }, {"", "", ""}, false,
       [](OneSweepTurn&) { return true; }},
      {"the adjustment asked for now", [](OneSweepTurn& t) { t.Cal->AdjustReferenceNow(); }, {"", "", ""}, true,
       [](OneSweepTurn&) { return true; }},
      {"the automatic port extension", [](OneSweepTurn& t) { t.Cal->MeasureAutoExtOpen(); },
       {"Auto Port Extension"}, true, [](OneSweepTurn& t) { return t.Cal->IsAutoExtOpenMeasured(); }},
      {"a one-sweep measurement",
       [](OneSweepTurn& t) {
         bool done = false;
         t.Cal->MeasureOneSweep(*t.Range(), 0, "Sweep", true, true, [&](TMultyRange&) { done = true; });
         if (!done) ADD_FAILURE() << "not finished";
       },
       {"Sweep"}, true, [](OneSweepTurn&) { return true; }},
  };
  const std::vector<int> refused(10, 200);
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.Name);
    TearDown();
    SetUp();
    Bench();
    const TECal::TOrientation path = Ecal->Path;
    const int32_t kind = Cal->ECalType, source = Cal->ECalSourcePort, receiver = Cal->ECalReceiverPort;
    const int state = ModuleSim->State();
    const size_t children = Scan->Children.size();
    // Asked for inside each of the holder's sweeps.
    std::vector<std::vector<int>> answers;
    std::vector<bool> busy;
    Wait.Inside = [&](int) {
      busy.push_back(Cal->OneSweepBusy());
      answers.push_back(AskForEverything());
    };
    h.Run(*this);
    Wait.Inside = nullptr;

    // The holder ran its own sweeps only, and filed what it measured.
    std::vector<std::string> captions;
    for (const auto& s : Wait.Sweeps) captions.push_back(s.Caption);
    EXPECT_EQ(captions, h.Captions);
    ASSERT_EQ(answers.size(), h.Captions.size());
    for (const auto& a : answers) EXPECT_EQ(a, refused);
    EXPECT_EQ(busy, std::vector<bool>(h.Captions.size(), true));
    EXPECT_TRUE(h.Filed(*this));
    // The scanner as the holder leaves it: our handler back, the channel
    // resumed, and sweeping when the holder restarts it.
    EXPECT_FALSE(Cal->OneSweepBusy());
    EXPECT_FALSE(Cal->RefAdjustRunning);
    EXPECT_TRUE(Scan->FSuspendedRanges.empty());
    EXPECT_TRUE(Range()->Active);
    EXPECT_FALSE(Range(1)->Active);
    EXPECT_EQ(Scan->Children.size(), children + (Cal->IsAutoExtOpenMeasured() ? 1u : 0u));
    EXPECT_EQ(Sweeping(), h.Restarts);
    if (!h.Restarts) {
      Scan->PrepareScanItem(0);
      Scan->StartSweep(0);
    }
    const int before = Ours;
    EXPECT_TRUE(Until([&] { return Ours > before; }));
    // Nothing of what was refused: no other standard, no other held sweep,
    // no calibration of the module, its selection, paths and state as they
    // were, the user's kit selected.
    EXPECT_FALSE(Store().IsStandardMeasured(kStdOpen, 1, 1));
    EXPECT_FALSE(Store().IsStandardMeasured(kStdThru, 0, 1));
    EXPECT_FALSE(Cal->IsAutoExtShortMeasured());
    EXPECT_EQ(Store().CalType[1][0], kCalNone);
    EXPECT_EQ(Ecal->Path, path);
    EXPECT_EQ(Cal->ECalType, kind);
    EXPECT_EQ(Cal->ECalSourcePort, source);
    EXPECT_EQ(Cal->ECalReceiverPort, receiver);
    EXPECT_EQ(ModuleSim->State(), state);
    EXPECT_FALSE(Ecal->ProcedureRunning);
    EXPECT_EQ(Kits().ActiveKitIndex, kUserKit);
    EXPECT_EQ(Kits().ECalKit, nullptr);
    // And now they are served.
    Wait.Sweeps.clear();
    Cal->Calibrate(0, kStdOpen, 1, 1, true);
    EXPECT_EQ(Wait.Sweeps.size(), 1u);
    EXPECT_TRUE(Store().IsStandardMeasured(kStdOpen, 1, 1));
  }
}

// A thru at port 0 holds the turn from the adjustment before it to the end
// of the standard's sweep: no request slips in between the two.
TEST_F(OneSweepTurn, AThruHoldsTheTurnFromItsAdjustmentToItsEnd) {
  Bench();
  std::vector<bool> busy, adjusting;
  Wait.Inside = [&](int) {
    busy.push_back(Cal->OneSweepBusy());
    adjusting.push_back(Cal->RefAdjustRunning);
  };
  // The adjustment's start and end, then the standard's.
  std::vector<bool> busyAtChange;
  Cal->OnChange = [&](TCalibrator*) { busyAtChange.push_back(Cal->OneSweepBusy()); };
  EXPECT_TRUE(Cal->Calibrate(0, kStdThru, 1, 0, true));
  EXPECT_EQ(busy, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(adjusting, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(busyAtChange, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(Cal->OneSweepBusy());
}

// The turn lent to a procedure's own standard goes back to the procedure,
// also when the standard is refused for its arguments.
TEST_F(OneSweepTurn, ALoanGivesTheTurnBackAsItWas) {
  Bench();
  {
    TOneSweepTurn procedure(Cal.get());
    EXPECT_TRUE(Cal->OneSweepBusy());
    {
      TOneSweepLoan loan(Cal.get());
      EXPECT_FALSE(Cal->OneSweepBusy());
      EXPECT_THROW(Cal->Calibrate(0, 9, 0, 0, false), EAbort);
      EXPECT_FALSE(Cal->OneSweepBusy());
      Cal->Calibrate(0, kStdLoad, 0, 0, false);
      EXPECT_TRUE(Store().IsStandardMeasured(kStdLoad, 0, 0));
    }
    EXPECT_TRUE(Cal->OneSweepBusy());
    EXPECT_THROW({ TOneSweepTurn second(Cal.get()); }, EAbort);
  }
  EXPECT_FALSE(Cal->OneSweepBusy());
  {
    TOneSweepLoan loan(Cal.get());  // nothing held: nothing to lend
    EXPECT_FALSE(Cal->OneSweepBusy());
  }
  EXPECT_FALSE(Cal->OneSweepBusy());
  // Without a module nothing is held or lent.
  TOneSweepTurn none(nullptr);
  TOneSweepLoan noLoan(nullptr);
  EXPECT_FALSE(Cal->OneSweepBusy());
}

}  // namespace
