// The automatic calibration procedure on the simulated rig: early returns,
// the switch-and-measure sequences of kinds 4, 8 and 9 with their settling,
// the module kit, the reading and range checks, the faults that end a
// procedure, and the refusal of anything that would disturb a running one.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "calibration/ECalRigSupport.h"

namespace {

using namespace ovra::usbsim;
using ecal_rig::TCabling;
using ecal_rig::TSweep;

// The module ports these tests cable (A = 0 .. D = 3).
constexpr int A = 0, B = 1, D = 3;

// Returns the error number of the EAbort that f throws, or -1 when f returns normally, so a call
// that was wrongly let through shows up as -1 in a comparison. Exceptions of other types pass on
// to the test.
template <class F>
int AbortNumber(F f) {
  try {
    f();
  } catch (const EAbort& e) {
    return e.ErrorNumber;
  }
  return -1;
}

// A simulated module of the given type with all other settings at their defaults.
TSimECalSpec Spec(int type) {
  TSimECalSpec spec;
  spec.Type = type;
  return spec;
}

// Adds to the rig a sweep handler that counts in Ours, and checks that a finished or failed
// procedure gave back the sweep and the kit it had taken over.
class ECalCalibrateTest : public ecal_rig::ECalRigTest {
 protected:
  // Starts the channels sweeping with a handler of ours that counts.
  void StartOurSweep() {
    // The sweep is started once no resync is pending or running, so that the procedure under test
    // takes over a scanner in steady operation.
    Scan->OnSweepComplete = [this](TFObject*) { ++Ours; };
    ASSERT_TRUE(Until([&] { return !Scan->AnyResyncPending() && !Scan->FResyncing; }));
    Scan->PrepareScanItem(0);
    Scan->StartSweep(0);
  }
  // The scanner has our handler back and sweeps the channel again.
  void ExpectSweepRestored() {
    EXPECT_TRUE(Scan->FSuspendedRanges.empty());
    EXPECT_TRUE(Range()->Active);
    ASSERT_TRUE(Sweeping());
    // Looking at flags would not show that the handler is back. The count is read first and has to
    // grow, which takes a complete new sweep that ends in our handler.
    const int before = Ours;
    EXPECT_TRUE(Until([&] { return Ours > before; }));
  }
  // The temporary module kit must be gone and the user's kit active again; this is expected after
  // success and failure alike.
  void ExpectKitRestored() {
    EXPECT_EQ(Kits().ECalKit, nullptr);
    EXPECT_EQ(Kits().ActiveKitIndex, kUserKit);
  }
  // Picks the error entries out of the shell's log and drops the six characters of the prefix:
  // "error:AutoCal Error" is returned as "AutoCal Error". The other entries, such as "hide", are
  // skipped.
  std::vector<std::string> Errors() const {
    std::vector<std::string> v;
    for (const std::string& e : Shell.Log)
      if (e.rfind("error:", 0) == 0) v.push_back(e.substr(6));
    return v;
  }
  int Ours = 0;
};

// --- Early returns ------------------------------------------------------------

TEST_F(ECalCalibrateTest, ProceduresReturnFalseAndTouchNothingWithoutSlotModuleOrValidIndexes) {
  // A and B are analyzer ports here and hide the module port constants of the same names. The rig
  // cables ports 0 and 1, so 2 and 3 are valid numbers without a connected slot.
  struct Case {
    const char* What;
    int Channel, A, B;
    bool Unplug;
  };
  const Case cases[] = {
      {"slot of a not connected", 0, 2, 0, false}, {"slot of b not connected", 0, 0, 3, false},
      {"no module", 0, 1, 0, true},               {"port -1", 0, -1, 0, false},
      {"port 16", 0, 1, 16, false},               {"channel 16", 16, 1, 0, false},
      {"channel -1", -1, 1, 0, false},
  };
  for (const Case& c : cases) {
    // Procedure 0 is the calibration, 1 the orientation and 2 the confidence check.
    for (int procedure = 0; procedure < 3; ++procedure) {
      if (procedure == 1 && c.Channel != 0) continue;  // the orientation has no channel
      SCOPED_TRACE(std::string(c.What) + " procedure " + std::to_string(procedure));
      // The fixture is rebuilt for each combination, so that no combination inherits the kit, path
      // or log of the one before.
      TearDown();
      SetUp();
      Build(Spec(0), TCabling{B, A});
      if (c.Unplug) {
        ModuleSim->Unplug();
        // Unplugging alone changes the simulator; this check makes the program notice the loss
        // before the procedure is asked.
        Ecal->CheckDevice();
        ASSERT_FALSE(Ecal->IsConnected());
      }
      StartOurSweep();
      // Building the rig already talked to the module. These calls and the log are emptied here,
      // so that whatever is found afterwards comes from the procedure.
      ModuleSim->TakeCalls();
      Shell.Log.clear();
      const TECal::TOrientation path = Ecal->Path;
      // Starts as true, so the expectation fails unless a procedure really returned false.
      bool result = true;
      if (procedure == 0) result = Ecal->Calibrate(c.Channel, c.A, false, c.B);
      if (procedure == 1) result = Ecal->AutoOrient(c.A, c.B);
      if (procedure == 2) result = Ecal->ConfidenceCheck(c.Channel, c.A, c.B);
      EXPECT_FALSE(result);
      EXPECT_TRUE(Wait.Sweeps.empty());
      EXPECT_TRUE(Shell.Log.empty());
      EXPECT_TRUE(ModuleSim->TakeCalls().empty());
      EXPECT_EQ(Ecal->Path, path);
      EXPECT_EQ(Kits().ActiveKitIndex, kUserKit);
      EXPECT_FALSE(Ecal->ProcedureRunning);
      ExpectSweepRestored();
    }
  }
  // A channel without its window: nothing either.
  Shell.Log.clear();
  // Channel 5 is a valid index, unlike 16 and -1 above, and the module is connected; the missing
  // window alone has to stop the calibration.
  EXPECT_FALSE(Ecal->Calibrate(5, 1, false, 0));
  EXPECT_TRUE(Wait.Sweeps.empty());
  EXPECT_TRUE(Shell.Log.empty());
}

// --- Sequences ------------------------------------------------------------------

TEST_F(ECalCalibrateTest, SequencesSwitchEachStateBeforeItsMeasurementAndSettleOnlyOnAChange) {
  // An expected sweep is written as the module state, the source port and the milliseconds the
  // module had settled. A wait of 0 means the module already stood in the needed state, so no
  // switch came before the sweep.
  struct Row {
    const char* What;
    int Type;
    int32_t Kind;
    TCabling Cabling;
    int A, B;
    bool Orient;  // automatic orientation; otherwise the path is set to the cabling
    std::vector<std::tuple<int, int, int>> Orientation;  // state, source, settled ms
    std::vector<std::tuple<int, int, int>> Calibration;
  };
  // In the type 3 row analyzer port 0 sits on module port B and port 1 on A. SHORT, OPEN and thru
  // use one state for both ports, so the second port follows with a wait of 0. LOAD has states 5
  // and 4 and OPEN2 17 and 16, so the module switches between the ports and settles 500 ms each
  // time.
  const Row rows[] = {
      {"type 0, one port: SHORT without a wait (the module stands in it already)", 0, kCalSOLT1, {B, A}, 0, 0, false,
       {}, {{0, 0, 0}, {1, 0, 500}, {2, 0, 500}}},
      {"type 1, one port: five standards, 2 s settling", 1, kCalSOLT1, {B, A}, 1, 1, false,
       {}, {{0, 1, 0}, {1, 1, 2000}, {2, 1, 2000}, {7, 1, 2000}, {8, 1, 2000}}},
      {"type 7, one path from B: the LOAD of port B in state 5", 7, kCalF1ST, {A, B}, 0, 1, false,
       {}, {{0, 1, 0}, {1, 1, 500}, {5, 1, 500}, {3, 1, 500}}},
      {"type 3, two ports crossed: per-port LOAD and OPEN2 states", 3, kCalF2ST, {B, A}, 1, 0, true,
       {{0, 0, 0}, {4, 0, 100}, {5, 0, 100}, {3, 0, 100}},
       {{0, 0, 100}, {0, 1, 0}, {1, 0, 500}, {1, 1, 0}, {5, 0, 500}, {4, 1, 500}, {17, 0, 500}, {16, 1, 500},
        {3, 0, 500}, {3, 1, 0}}},
      {"type 5, four ports at D and B: thru B-D", 5, kCalF2ST, {D, B}, 1, 0, true,
       {{0, 0, 0}, {4, 0, 100}, {5, 0, 100}, {9, 0, 100}, {10, 0, 100}, {12, 0, 100}, {14, 0, 100}, {15, 0, 100}},
       {{0, 0, 100}, {0, 1, 0}, {1, 0, 2000}, {1, 1, 0}, {2, 0, 2000}, {2, 1, 0}, {8, 0, 2000}, {8, 1, 0},
        {14, 0, 2000}, {14, 1, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TearDown();
    SetUp();
    Build(Spec(row.Type), row.Cabling);
    Cal->ECalType = row.Kind;
    // Without the automatic orientation the path must be entered by hand and match the cabling,
    // otherwise the wrong standards would be measured.
    Ecal->SetAutoOrientation(row.Orient);
    if (!row.Orient)
      for (int p = 0; p < 2; ++p) Ecal->SetPath(p, row.Cabling[static_cast<size_t>(p)]);
    StartOurSweep();
    ASSERT_TRUE(Ecal->Calibrate(0, row.A, false, row.B));

    std::vector<std::tuple<int, int, int>> orientation, calibration;
    // Holds the wait of a reference adjustment until its thru arrives. -1 marks that none is
    // pending, because 0 is a real wait: the second thru of the type 3 row finds the module
    // already in state 3.
    int carried = -1;
    for (const TSweep& s : Wait.Sweeps) {
      // A thru at port 0 is preceded by the reference adjustment's three
      // sweeps (without caption, in the thru's state): the first of them
      // is the one that waited for the switch to settle.
      if (s.Caption.empty()) {
        EXPECT_TRUE(s.Hidden);
        if (carried < 0) carried = static_cast<int>(s.SettledMs);
        continue;
      }
      // In the type 3 row the first adjustment sweep waited 500 ms, and the thru that follows is
      // listed with these 500 ms, giving {3, 0, 500}. Resetting the variable keeps the value from
      // leaking into the next entry.
      const int settled = carried >= 0 ? carried : static_cast<int>(s.SettledMs);
      carried = -1;
      const auto entry = std::make_tuple(s.State, s.Source, settled);
      if (s.Caption == "Auto-Orientation") {
        EXPECT_TRUE(s.Hidden);
        orientation.push_back(entry);
      } else {
        EXPECT_EQ(s.Caption, "Calibration");
        EXPECT_FALSE(s.Hidden);
        EXPECT_EQ(s.Points, 51);  // the channel's own stimulus
        calibration.push_back(entry);
      }
    }
    EXPECT_EQ(orientation, row.Orientation);
    EXPECT_EQ(calibration, row.Calibration);
    // The module stays in the state of its last measurement.
    EXPECT_EQ(ModuleSim->State(), std::get<0>(row.Calibration.back()));
    // The state the program remembers decides whether the next switch needs a wait, so it must
    // agree with the module's real one.
    EXPECT_EQ(Ecal->SwitchState, ModuleSim->State());
    for (int p = 0; p < 2; ++p) EXPECT_EQ(Ecal->Path[static_cast<size_t>(p)], row.Cabling[static_cast<size_t>(p)]);
    TCalibr& store = Store();
    // Port b receives its own one-port calibration with all three kinds used here, while the kind
    // asked for is recorded at the pair a, b.
    EXPECT_EQ(store.CalType[row.B][row.B], kCalSOLT1);
    if (row.Kind != kCalSOLT1) {
      EXPECT_EQ(store.CalType[row.A][row.B], row.Kind);
    }
    // The two-port kind also covers the reverse direction and the one-port calibration of port a.
    if (row.Kind == kCalF2ST) {
      EXPECT_EQ(store.CalType[row.B][row.A], kCalF2ST);
      EXPECT_EQ(store.CalType[row.A][row.A], kCalSOLT1);
    }
    // The one-port sweeps of the two-port kinds are released.
    if (row.Kind != kCalSOLT1) {
      EXPECT_FALSE(store.DataHeld[kStdShort][row.B][row.B]);
    }
    EXPECT_FALSE(store.UseModuleStandards);
    ExpectKitRestored();
    ExpectSweepRestored();
    // Progress shown and hidden step by step; no error.
    std::vector<std::string> expected;
    // The orientation shows and hides its own progress text before the module is read; with a path
    // set by hand these two entries must be absent.
    if (row.Orient) expected = {"state:Auto-Orientation", "hide"};
    for (const char* t : {"state:Reading AutoCal Module...", "hide", "state:Calibration in Progress...", "hide"})
      expected.push_back(t);
    EXPECT_EQ(Shell.Log, expected);
  }
}

TEST_F(ECalCalibrateTest, ModuleStandardsAreUsedForTheFitOnlyWhileTheCalibrationRuns) {
  Build(Spec(1), TCabling{A, B});
  Cal->ECalType = kCalSOLT1;
  Scan->FTriggerMode = 0;  // hold: the sweep is not restarted afterwards
  // Gets one entry per sweep, taken while the sweep runs, because the flag is off again when
  // Calibrate returns.
  std::vector<bool> flags;
  Wait.Inside = [&](int) { flags.push_back(Store().UseModuleStandards); };
  ASSERT_TRUE(Ecal->Calibrate(0, 0, false, 0));
  // Orientation (3 sweeps), SHORT, OPEN, LOAD, LOAD2 without the flag;
  // OPEN2 after LOAD2 set it.
  EXPECT_EQ(flags, (std::vector<bool>{false, false, false, false, false, false, false, true}));
  EXPECT_FALSE(Store().UseModuleStandards);
  EXPECT_FALSE(Sweeping());
  EXPECT_TRUE(Range()->Active);
  ExpectKitRestored();
}

TEST_F(ECalCalibrateTest, TheKitOfA75OhmModuleHas75OhmStandards) {
  Build(Spec(2), TCabling{A, B});
  Cal->ECalType = kCalSOLT1;
  // The impedances are copied during a sweep, since the kit no longer exists after the procedure,
  // as the last check confirms.
  std::vector<double> z;
  Wait.Inside = [&](int n) {
    if (n != 4) return;  // the first calibration sweep, after the orientation's three
    for (int slot : {kSlotShort, kSlotOpen, kSlotLoad}) z.push_back(Kits().ECalKit->Std(slot)->OffsetZ0);
  };
  ASSERT_TRUE(Ecal->Calibrate(0, 0, false, 0));
  EXPECT_EQ(z, (std::vector<double>{75.0, 75.0, 75.0}));
  EXPECT_EQ(Kits().ECalKit, nullptr);
}

// --- The module kit -------------------------------------------------------------

TEST_F(ECalCalibrateTest, ModuleKitHoldsTheServedPortsStandardsOrderedByAnalyzerPort) {
  // The numbers name the module's data blocks expected in each place of the kit. Turning the
  // cabling round exchanges the two ports: SHORT takes blocks 1 and 0 in place of 0 and 1, and the
  // thru list 6, 7, 8, 9 is read backwards, which swaps S11 with S22 and S21 with S12.
  struct Row {
    TCabling Cabling;
    int ShortS11, ShortS22, Open2S11, Open2S22;
    std::array<int, 4> Thru;  // blocks of the kit's S11, S21, S12, S22
  };
  // Analyzer port 0 (b, the lower) is the kit's port 1.
  const Row rows[] = {
      {{A, B}, 0, 1, 16, 17, {6, 7, 8, 9}},
      {{B, A}, 1, 0, 17, 16, {9, 8, 7, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Cabling[0]);
    TearDown();
    SetUp();
    Build(Spec(3), row.Cabling);
    Cal->ECalType = kCalF2ST;
    Ecal->SetAutoOrientation(false);
    // With the path given, no orientation sweeps come first, so sweep 1 below is already a
    // calibration sweep with the complete kit in place.
    Ecal->SetPath(0, row.Cabling[0]);
    Ecal->SetPath(1, row.Cabling[1]);
    // The checks live in a callback; if it never ran, they would pass unnoticed. This flag proves
    // that it did.
    bool seen = false;
    Wait.Inside = [&](int n) {
      if (n != 1) return;
      seen = true;
      TCalKit* kit = Kits().ECalKit;
      ASSERT_NE(kit, nullptr);
      EXPECT_EQ(Kits().ActiveKit(), kit);
      EXPECT_EQ(kit->Label, "TVX8413.1 NoEC123456");
      EXPECT_EQ(kit->Description, "Automatic Calibration Module");
      const TSimECalStandards st;
      // Compares one kit list with the simulated standard, point by point, and keeps the largest
      // deviation. The frequencies come from the SHORT for all lists, which is why the length is
      // asserted before indexing. The kit stores MHz and the simulator takes Hz, hence the factor
      // 1e6.
      const auto same = [&](const std::vector<TComplex>& list, int block) {
        const TFixtParam& d = KitData(*kit, kSlotShort);
        ASSERT_EQ(list.size(), d.Freq.size());
        double worst = 0.0;
        for (size_t i = 0; i < list.size(); ++i)
          worst = std::max(worst, CAbs(list[i] - st.BlockValue(3, block, d.Freq[i] * 1e6, 25.0)));
        EXPECT_LT(worst, 2e-6) << block;  // the 24-bit codes
      };
      const TFixtParam& s = KitData(*kit, kSlotShort);
      EXPECT_EQ(s.Freq.size(), 201u);
      same(s.S11, row.ShortS11);
      same(s.S22, row.ShortS22);
      same(KitData(*kit, kSlotOpen2).S11, row.Open2S11);
      same(KitData(*kit, kSlotOpen2).S22, row.Open2S22);
      const TFixtParam& t = KitData(*kit, kSlotThru);
      same(t.S11, row.Thru[0]);
      same(t.S21, row.Thru[1]);
      same(t.S12, row.Thru[2]);
      same(t.S22, row.Thru[3]);
      // No LOAD2 on this type: its standard got nothing.
      EXPECT_TRUE(KitData(*kit, kSlotLoad2).Freq.empty());
      for (int slot = 0; slot < 5; ++slot)
        if (slot != kSlotLoad2) {
          EXPECT_EQ(kit->Std(slot)->OffsetZ0, 50.0);
        }
    };
    ASSERT_TRUE(Ecal->Calibrate(0, 1, false, 0));
    EXPECT_TRUE(seen);
    ExpectKitRestored();
  }
}

TEST_F(ECalCalibrateTest, PrepareModuleKitChecksTheCalibratedChannelWithinTheSlackAndReadsEverything) {
  // Spec alters the module before the rig is built, Fault disturbs the finished rig. KitLeft
  // depends on how far the preparation got: a fault in the identity, the header or the range check
  // comes before the kit is added, while a bad data block or temperature comes after, and the kit
  // then stays for the caller to remove.
  struct Row {
    const char* What;
    std::function<void(TSimECalSpec&)> Spec;
    std::function<void(ECalCalibrateTest&)> Fault;
    int Channel;
    bool Ok;
    const char* Error;  // "" for none
    bool KitLeft;       // the kit was added (the caller removes it)
  };
  // The 99 and 101 Hz rows bracket the slack at either end of the range: a channel may reach past
  // the characterization by 99 Hz but not by 101 Hz.
  const char* const kRange = "Frequency Range Exceeds Tavex Characterization Range";
  const char* const kReading = "AutoCal Module Reading Error";
  const Row rows[] = {
      {"as built", nullptr, nullptr, 0, true, "", true},
      {"channel starts 99 Hz below", [](TSimECalSpec& s) { s.Factory.StartHz = 100e6 + 99; }, nullptr, 0, true, "",
       true},
      {"channel starts 101 Hz below", [](TSimECalSpec& s) { s.Factory.StartHz = 100e6 + 101; }, nullptr, 0, false,
       kRange, false},
      {"channel stops 99 Hz above", [](TSimECalSpec& s) { s.Factory.StopHz = 1000e6 - 99; }, nullptr, 0, true, "",
       true},
      {"channel stops 101 Hz above", [](TSimECalSpec& s) { s.Factory.StopHz = 1000e6 - 101; }, nullptr, 0, false,
       kRange, false},
      {"calibrated channel beyond, active channel within", nullptr,
       [](ECalCalibrateTest& t) { t.Range(1)->SetStopFrequency(1200.0); }, 1, false, kRange, false},
      {"calibrated channel within, active channel beyond", nullptr,
       [](ECalCalibrateTest& t) {
         // Channel 1 now runs to 1200 MHz, outside the characterization, and becomes the active
         // one. Calibrating channel 0 must still succeed, because the channel passed in is what
         // counts.
         t.Range(1)->SetStopFrequency(1200.0);
         t.Win->Active = 1;
       },
       0, true, "", true},
      {"identity block unreadable", nullptr, [](ECalCalibrateTest& t) { t.ModuleSim->CorruptByte(70); }, 0, false,
       kReading, false},
      {"header unreadable", nullptr, [](ECalCalibrateTest& t) { t.ModuleSim->CorruptByte(128 + 90); }, 0, false,
       kReading, false},
      {"no user characterization 2", nullptr, [](ECalCalibrateTest& t) { t.Ecal->SetCharacterization(2); }, 0, false,
       kReading, false},
      {"a data block unreadable", nullptr,
       [](ECalCalibrateTest& t) { t.ModuleSim->CorruptByte(128 + 302 + 1 * (6 * 201 + 8) + 40); }, 0, false,
       kReading, true},
      {"temperature unreadable", nullptr, [](ECalCalibrateTest& t) { t.ModuleSim->SetTemperatureFails(true); }, 0,
       false, kReading, true},
      {"no compensation table: read without compensation", [](TSimECalSpec& s) { s.Termo.Present = false; },
       nullptr, 0, true, "", true},
      {"a segment table read as it stood: first and last point within, a middle segment beyond", nullptr,
       [](ECalCalibrateTest& t) {
         // Builds 3 segments of 11 points, 33 in all. Points 0 and 32 lie at 100 and 400 MHz,
         // within the range, but points 11 to 21 run from 1100 to 1200 MHz. A check of the two end
         // points would accept this table, so all points have to be looked at.
         TMultyRange* r = t.Range();
         r->Segments.Clear();
         r->Segments.Add({100.0, 200.0, 11, 10000, 0.0, 0.0});
         r->Segments.Add({1100.0, 1200.0, 11, 10000, 0.0, 0.0});
         r->Segments.Add({300.0, 400.0, 11, 10000, 0.0, 0.0});
         r->SetSweepMode(4);
         ASSERT_EQ(r->Count(), 33);
         ASSERT_DOUBLE_EQ(r->Points[32].Frequency, 400.0);
       },
       0, false, kRange, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TearDown();
    SetUp();
    TSimECalSpec spec = Spec(0);
    if (row.Spec) row.Spec(spec);
    Build(spec, TCabling{A, B});
    if (row.Fault) row.Fault(*this);
    Shell.Log.clear();
    // Called directly and not through Calibrate, which would remove the kit at its end and hide
    // whether it had been added.
    EXPECT_EQ(Ecal->PrepareModuleKit(row.Channel, 1, 0), row.Ok);
    ASSERT_FALSE(Shell.Log.empty());
    EXPECT_EQ(Shell.Log.front(), "state:Reading AutoCal Module...");
    if (row.Ok) {
      EXPECT_EQ(Shell.Log.back(), "hide");
      EXPECT_TRUE(Errors().empty());
    } else {
      // Comparing the whole list also makes sure that a failure is reported once.
      EXPECT_EQ(Errors(), std::vector<std::string>{row.Error});
    }
    EXPECT_EQ(Kits().ECalKit != nullptr, row.KitLeft);
    // Does the caller's part of the job. It runs for all rows, including those where no kit was
    // added.
    Kits().RemoveECalKit();
    ExpectKitRestored();
  }
}

// --- Faults ---------------------------------------------------------------------

TEST_F(ECalCalibrateTest, FaultsEndWithTheirTextThePreviousCorrectionKitAndSweepRestored) {
  // CalibrationSweeps tells how far the sequence came before the fault, and ShortsKept whether it
  // had got past the SHORT measurements, which then stay filed although the calibration failed.
  struct Row {
    const char* What;
    int32_t Kind;
    int A, B;
    std::function<void(ECalCalibrateTest&)> Setup;
    const char* Error;
    int CalibrationSweeps;  // under the caption "Calibration"
    bool ShortsKept;        // SHORT stays filed at both ports
  };
  const Row rows[] = {
      {"a = b for kind 9", kCalF2ST, 0, 0, nullptr, "AutoCal Error", 0, false},
      {"a = b for kind 8", kCalF1ST, 1, 1, nullptr, "AutoCal Error", 0, false},
      {"both ports on one module port",
       kCalF2ST, 1, 0,
       [](ECalCalibrateTest& t) {
         // Both analyzer ports are assigned to module port B by hand, which the procedure has to
         // reject before it measures anything.
         t.Ecal->SetAutoOrientation(false);
         t.Ecal->SetPath(0, B);
         t.Ecal->SetPath(1, B);
       },
       "Orientation Settings Error for Analyzer Port(s)", 0, false},
      {"identity unreadable", kCalF2ST, 1, 0, [](ECalCalibrateTest& t) { t.ModuleSim->CorruptByte(66); },
       "AutoCal Module Reading Error", 0, false},
      {"temperature unreadable", kCalF2ST, 1, 0,
       [](ECalCalibrateTest& t) { t.ModuleSim->SetTemperatureFails(true); }, "AutoCal Module Reading Error", 0, false},
      {"module refuses OPEN", kCalF2ST, 1, 0, [](ECalCalibrateTest& t) { t.ModuleSim->SetRefusedState(1, true); },
       "AutoCal Error", 2, true},
      {"module unplugged during the OPEN of b", kCalF2ST, 1, 0,
       [](ECalCalibrateTest& t) {
         t.Wait.Inside = [&t](int n) {
           if (n == 7) t.ModuleSim->Unplug();  // 4 orientation sweeps, SHORT b, SHORT a, OPEN b
         };
       },
       "AutoCal Error", 3, true},
      {"module unplugged and back during the OPEN of b", kCalF2ST, 1, 0,
       [](ECalCalibrateTest& t) {
         t.Wait.Inside = [&t](int n) {
           if (n != 7) return;
           // The module is back before the sweep ends, so a look at the connection afterwards
           // would find nothing wrong. The OPEN must be discarded all the same, because the module
           // was away during its measurement.
           t.ModuleSim->Unplug();
           // Lets the program handle the removal before the module returns; otherwise the two
           // events could be taken as one uninterrupted connection.
           QCoreApplication::processEvents();
           t.ModuleSim->Replug();
         };
       },
       "AutoCal Error", 3, true},
      {"cancel during the OPEN of b", kCalF2ST, 1, 0, [](ECalCalibrateTest& t) { t.Wait.CancelAt = 7; },
       "AutoCal Error", 3, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TearDown();
    SetUp();
    Build(Spec(0), TCabling{B, A});
    Cal->ECalType = row.Kind;
    // An earlier calibration of the pair that the failure must not leave.
    Store().CalType[row.A][row.B] = kCalRespThru;
    Store().NewCorrection(row.A, row.B, kCalRespThru);
    if (row.Setup) row.Setup(*this);
    StartOurSweep();
    Shell.Log.clear();
    EXPECT_FALSE(Ecal->Calibrate(0, row.A, false, row.B));
    EXPECT_EQ(Errors(), std::vector<std::string>{row.Error});
    int calibration = 0;
    // Counting by caption leaves out the orientation sweeps, which run under a different one.
    for (const TSweep& s : Wait.Sweeps) calibration += s.Caption == "Calibration";
    EXPECT_EQ(calibration, row.CalibrationSweeps);
    TCalibr& store = Store();
    EXPECT_EQ(store.IsStandardMeasured(kStdShort, row.B, row.B), row.ShortsKept);
    EXPECT_EQ(store.IsStandardMeasured(kStdShort, row.A, row.A), row.ShortsKept);
    EXPECT_FALSE(store.IsStandardMeasured(kStdOpen, row.B, row.B));  // never one swept without its module
    // A failure keeps the earlier calibration, before the sequence began
    // and after.
    const bool began = std::find(Shell.Log.begin(), Shell.Log.end(), "state:Calibration in Progress...") !=
                       Shell.Log.end();
    // Equal ports are rejected after the sequence has announced itself, though without a sweep.
    // The path, identity and temperature faults end the procedure earlier, while the module is
    // being checked and read.
    EXPECT_EQ(began, row.A == row.B || row.CalibrationSweeps > 0);
    EXPECT_EQ(store.CalType[row.A][row.B], kCalRespThru);
    EXPECT_NE(store.GetCalRange(row.A, row.B), nullptr);
    EXPECT_FALSE(store.IsStandardMeasured(kStdThru, row.A, row.B));
    // With a equal to b this is the same cell as the pair above and still holds the earlier
    // response. Otherwise the reverse direction was never calibrated, and a failure must not leave
    // a kind there.
    EXPECT_EQ(store.CalType[row.B][row.A], row.A == row.B ? kCalRespThru : kCalNone);
    EXPECT_FALSE(store.UseModuleStandards);
    EXPECT_FALSE(Ecal->ProcedureRunning);
    EXPECT_FALSE(Cal->OneSweepBusy());
    ExpectKitRestored();
    ExpectSweepRestored();
  }
}

TEST_F(ECalCalibrateTest, AOnePortCalibrationAskedWithTwoPortsCalibratesAndClearsPortBAlone) {
  Build(Spec(0), TCabling{B, A});
  Cal->ECalType = kCalSOLT1;
  // Earlier calibrations of the pair and of port a, which a failing
  // one-port calibration of b must leave alone.
  Store().CalType[1][0] = kCalRespThru;
  Store().NewCorrection(1, 0, kCalRespThru);
  Store().CalType[1][1] = kCalRespOpen;
  Store().NewCorrection(1, 1, kCalRespOpen);
  // State 2 is the LOAD of this module type, so SHORT and OPEN still succeed and the fault comes
  // in the middle of the sequence.
  ModuleSim->SetRefusedState(2, true);  // no LOAD
  EXPECT_FALSE(Ecal->Calibrate(0, 1, false, 0));
  EXPECT_EQ(Errors(), std::vector<std::string>{"AutoCal Error"});
  // Oriented as a one-port (b only), SHORT and OPEN measured, then cleared.
  EXPECT_EQ(Wait.States(), (std::vector<int>{0, 4, 5, 0, 1}));
  EXPECT_EQ(Store().CalType[0][0], kCalNone);
  // In the two-port faults above the SHORT sweeps remained; after a failing one-port calibration
  // port b is emptied completely.
  EXPECT_FALSE(Store().IsStandardMeasured(kStdShort, 0, 0));
  EXPECT_EQ(Store().CalType[1][0], kCalRespThru);
  EXPECT_NE(Store().GetCalRange(1, 0), nullptr);
  EXPECT_EQ(Store().CalType[1][1], kCalRespOpen);
  // And with the module's LOAD back it calibrates port b.
  ModuleSim->SetRefusedState(2, false);
  // Forgets the sweeps of the failed attempt; the module and its rig stay as they are for the
  // second one.
  Wait.Sweeps.clear();
  EXPECT_TRUE(Ecal->Calibrate(0, 1, false, 0));
  EXPECT_EQ(Store().CalType[0][0], kCalSOLT1);
  EXPECT_EQ(Store().CalType[1][1], kCalRespOpen);
}

TEST_F(ECalCalibrateTest, TheModuleLostWhileReadingKeepsItsKitUntilTheProcedureEnds) {
  Build(Spec(0), TCabling{B, A});
  Cal->ECalType = kCalF2ST;
  // The path is set by hand so that no orientation takes place. The loss then falls into the
  // reading, and the check below can demand that no sweep was made at all.
  Ecal->SetAutoOrientation(false);
  Ecal->SetPath(0, B);
  Ecal->SetPath(1, A);
  // The module goes while its standards are read (reads pump messages).
  int pumps = 0;
  OnPump = [&] {
    // Pumps are counted from the moment the kit exists. The comparison with 3 holds a single time,
    // so the module is unplugged once, part of the way through the reading.
    if (Kits().ECalKit && ++pumps == 3) {
      ModuleSim->Unplug();
      QCoreApplication::processEvents();
      EXPECT_NE(Kits().ECalKit, nullptr);  // still held by the procedure
    }
  };
  EXPECT_FALSE(Ecal->Calibrate(0, 1, false, 0));
  EXPECT_FALSE(Ecal->IsConnected());
  EXPECT_EQ(Errors(), std::vector<std::string>{"AutoCal Module Reading Error"});
  EXPECT_TRUE(Wait.Sweeps.empty());
  // The loss alone did not remove the kit while it was in use; once the procedure has returned it
  // must be gone.
  ExpectKitRestored();
}

// --- Refusals -----------------------------------------------------------------------

TEST_F(ECalCalibrateTest, AnythingThatWouldDisturbARunningProcedureIsRefused) {
  Build(Spec(0), TCabling{B, A});
  Cal->ECalType = kCalF2ST;
  // Tries thirteen calls in turn, nine on the module's own operations and four on other
  // measurements, and collects their error numbers. A call that is carried out leaves -1 in its
  // place.
  const auto attempts = [this] {
    std::vector<int> numbers;
    numbers.push_back(AbortNumber([&] { Ecal->Calibrate(0, 1, false, 0); }));
    numbers.push_back(AbortNumber([&] { Ecal->AutoOrient(1, 0); }));
    numbers.push_back(AbortNumber([&] { Ecal->ConfidenceCheck(0, 1, 0); }));
    numbers.push_back(AbortNumber([&] { Cal->Calibrate(0, kStdLoad, 0, 0, true); }));
    numbers.push_back(AbortNumber([&] { Ecal->SetImpedanceState(0, "LOAD"); }));
    numbers.push_back(AbortNumber([&] { Ecal->SetThruState(0, 1); }));
    numbers.push_back(AbortNumber([&] { Ecal->SetPath(0, A); }));
    numbers.push_back(AbortNumber([&] { Ecal->SetCharacterization(1); }));
    numbers.push_back(AbortNumber([&] { Ecal->SetTermocompensation(false); }));
    // The other measurements of the calibration data module.
    numbers.push_back(AbortNumber([&] { Cal->AdjustReference(0); }));
    numbers.push_back(AbortNumber([&] { Cal->AdjustReferenceNow(); }));
    numbers.push_back(AbortNumber([&] { Cal->MeasureAutoExtOpen(); }));
    numbers.push_back(AbortNumber([&] { Cal->MeasureOneSweep(*Range(), 0, "x", true, true, nullptr); }));
    return numbers;
  };
  // All thirteen attempts have to be refused with the same error number, 200.
  const std::vector<int> refused(13, 200);
  // Inside the wait form of an orientation sweep and of a standard's
  // measurement, and while the module settles between two measurements
  // (no one-sweep measurement runs then).
  std::vector<std::vector<int>> inWait, inSettle;
  Wait.Inside = [&](int n) {
    // Sweep 2 belongs to the four of the orientation. Sweeps 5 and 6 are the SHORT of port b and
    // port a, so the second round of attempts falls into a standard's measurement.
    if (n == 2 || n == 6) inWait.push_back(attempts());
  };
  OnPump = [&] {
    // Six finished sweeps mean that SHORT is done at both ports and the module is switching to
    // OPEN. Measuring() rules out the time inside sweep 6, and the empty list limits this to one
    // round, although many pumps may pass while the module settles.
    if (Wait.Sweeps.size() == 6 && inSettle.empty() && !Cal->Measuring()) inSettle.push_back(attempts());
  };
  ASSERT_TRUE(Ecal->Calibrate(0, 1, false, 0));
  // The sizes are asserted first, because a round that never took place would make the indexing
  // below invalid.
  ASSERT_EQ(inWait.size(), 2u);
  ASSERT_EQ(inSettle.size(), 1u);
  EXPECT_EQ(inWait[0], refused);
  EXPECT_EQ(inWait[1], refused);
  EXPECT_EQ(inSettle[0], refused);
  // The calibration went on as if nothing had been asked.
  // Each thru (at port 0) after the reference adjustment's three sweeps.
  EXPECT_EQ(Wait.States(), (std::vector<int>{0, 4, 5, 3, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}));
  // Four orientation sweeps, two each for SHORT, OPEN and LOAD, and two thrus of one sweep with
  // three adjustment sweeps before it: 4 + 6 + 8 = 18. One more would mean that a refused call had
  // measured after all.
  EXPECT_EQ(Wait.Sweeps.size(), 18u);
  EXPECT_EQ(Store().CalType[1][0], kCalF2ST);
  EXPECT_FALSE(Store().IsStandardMeasured(kStdLoad, 0, 0));
  // The refused setters asked for module port A, characterization 1 and no temperature
  // compensation. The old values must still be in place, so the refusal has to come before the
  // assignment.
  EXPECT_EQ(Ecal->Path[0], B);
  EXPECT_EQ(Ecal->Characterization, 0);
  EXPECT_TRUE(Ecal->Termocompensation);
  EXPECT_FALSE(Cal->IsAutoExtOpenMeasured());
  ExpectKitRestored();
  // Afterwards everything is allowed again.
  EXPECT_NO_THROW(Ecal->SetPath(0, B));
  // With the procedure over, the same kind of call really switches the module: OPEN is state 1,
  // which is read back from the simulator.
  EXPECT_NO_THROW(Ecal->SetImpedanceState(0, "OPEN"));
  EXPECT_EQ(ModuleSim->State(), 1);
}

TEST_F(ECalCalibrateTest, AProcedureDuringAManualMeasurementIsRefused) {
  Build(Spec(0), TCabling{B, A});
  // -1 also stands for "never attempted", so the callback has to run and be refused for the check
  // to pass.
  int number = -1;
  Wait.Inside = [&](int) { number = AbortNumber([&] { Ecal->Calibrate(0, 1, false, 0); }); };
  // This time the manual SHORT measurement is the one running, and the automatic calibration is
  // asked for from inside its sweep.
  Cal->Calibrate(0, kStdShort, 0, 0, true);
  EXPECT_EQ(number, 200);
  EXPECT_EQ(Wait.Sweeps.size(), 1u);
  EXPECT_TRUE(Store().IsStandardMeasured(kStdShort, 0, 0));
  // The refusal came before any switching, so the module still stands in state 0 and the manual
  // SHORT was filed from its single sweep.
  EXPECT_EQ(ModuleSim->State(), 0);
}

}  // namespace
