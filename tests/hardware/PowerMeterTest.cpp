// The power meter module against fake instrument libraries: an NRP-Z
// sensor, a GPIB power meter and a USB power sensor.
#include "hardware/PowerMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakePowerMeterLib.h"
#include "core/FastIni.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Waits.h"
#include "support/TempDir.h"

using ovra::test::FakePowerMeterLib;

namespace {

// An entry is a VISA resource name, a bar, and the sensor's reply to *IDN?. Connecting opens the
// part before the bar and compares the second comma field of the reply, here U8481A, with the
// wanted model. Several entries are joined with a semicolon.
const char* const kU8481A = "USB0::0x0957::0x2B18::MY0001::INSTR|Agilent Technologies,U8481A,MY0001,A1.01.05";
// Same layout, but the model field reads U8485A: a sensor that the search finds and opens, yet has
// to pass over.
const char* const kU8485A = "USB0::0x0957::0x5418::MY0002::INSTR|Agilent Technologies,U8485A,MY0002,A1.01.05";

// Fixture that runs one TPowerMeter against two fake libraries on a fake clock. Tests steer the
// fakes with Set and read the calls back with Log, while OnChange collects what the module shows.
// Member order matters: the fake clock is installed before startTick reads it, and meter comes
// after the two bindings so that it is destroyed before the objects it points to.
class PowerMeterTest : public ovra::test::ProgramFolderTest {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a fake that could not be opened
  // is reported once with its path instead of as a string of failed connections.
  void SetUp() override {
    ProgramFolderTest::SetUp();
    ASSERT_TRUE(visaFake.Ok()) << visaFake.Path();
    ASSERT_TRUE(rsnrpzFake.Ok()) << rsnrpzFake.Path();
    visaFake.Reset();
    rsnrpzFake.Reset();
    // Only the names are set here; a library is bound when a module first connects. Tests can
    // therefore still switch to another library before calling Connect.
    visa.SetLibraryName(OVRA_FAKE_VISA);
    rsnrpz.SetLibraryName(OVRA_FAKE_RSNRPZ);
  }

  // A module of the given kind that records every status text it shows.
  TPowerMeter& Meter(int kind) {
    // The assignment destroys the module of the previous call, so references obtained from Meter
    // earlier dangle from here on.
    meter = std::make_unique<TPowerMeter>(&rsnrpz, &visa);
    // 0 is the NRP-Z sensor, 1 the GPIB meter and 2 the USB sensor. Set after construction,
    // because the constructor takes its own value from the settings file.
    meter->PowerMeterType = kind;
    // Installed after construction, so the initial "Not Ready" is not recorded and the lists begin
    // with the first change, usually "Waiting".
    meter->OnChange = [this](TPowerMeter* sender) {
      EXPECT_EQ(sender, meter.get());
      statuses.push_back(sender->StatusText());
      numbers.push_back(sender->StatusNumber());
    };
    return *meter;
  }

  // Kinds 1 and 2 both go through VISA and share one fake, so their logs and session counts land
  // in the same place.
  FakePowerMeterLib& FakeOf(int kind) { return kind == 0 ? rsnrpzFake : visaFake; }

  // The difference is reduced modulo 2^32, which keeps it right when the tick count wraps. Tests
  // that time a single reading set startTick again after connecting.
  uint32_t ElapsedMs() const { return static_cast<uint32_t>(ovra::platform::GetTickMs() - startTick); }

  // Everything waits on a fake clock; the event pump lets each wait time
  // out at once (advancing the clock) after running onWait.
  ovra::platform::FakeClock clock{1000000000};
  ovra::platform::ScopedClock scopedClock{&clock};
  // Runs inside a pause of the module, which lets a test close, reconnect or measure in the middle
  // of a reading. Empty means that time simply passes.
  std::function<void()> onWait;
  int waits = 0;
  // The pause is counted first, then onWait runs, then the clock moves. The hook therefore sees
  // the time at which the pause began, and waits already includes the current pause.
  ovra::platform::ScopedEventPump pump{[this](uint32_t maxWaitMs) {
    ++waits;
    if (onWait) onWait();
    clock.AdvanceMs(maxWaitMs);
    return false;
  }};
  uint32_t startTick = ovra::platform::GetTickMs();

  FakePowerMeterLib visaFake{OVRA_FAKE_VISA};
  FakePowerMeterLib rsnrpzFake{OVRA_FAKE_RSNRPZ};
  TRsnrpz rsnrpz;
  TVisa visa;
  std::unique_ptr<TPowerMeter> meter;
  std::vector<std::string> statuses;
  std::vector<int> numbers;
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Creation and state

TEST_F(PowerMeterTest, StartsNotReadyWithDefaultSettings) {
  // Built directly rather than through Meter, which would overwrite PowerMeterType and hide its
  // default. Address 7 on board 0 is what later appears as GPIB0::7::INSTR.
  TPowerMeter pm(&rsnrpz, &visa);
  EXPECT_EQ(pm.StatusText(), "Not Ready");
  EXPECT_EQ(pm.IdentityText(), "");
  EXPECT_EQ(pm.State(), 0);
  EXPECT_FALSE(pm.Closing());
  EXPECT_FALSE(pm.Measuring());
  EXPECT_EQ(pm.PowerMeterType, 0);
  EXPECT_EQ(pm.GpibAddress, 7);
  EXPECT_EQ(pm.GpibBoard, 0);
}

TEST_F(PowerMeterTest, ConnectWhileConnectedReturnsTrueAtOnceWithoutChange) {
  TPowerMeter& pm = Meter(0);
  ASSERT_TRUE(pm.Connect());
  statuses.clear();
  // Both records are emptied after the first connection, so anything found below would come from
  // the second Connect.
  rsnrpzFake.ClearLog();
  EXPECT_TRUE(pm.Connect());
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(rsnrpzFake.Log().empty());
}

// The module is not connected, so there is no session to release, and showing "Not Ready" again
// would be a status change without a change.
TEST_F(PowerMeterTest, DisconnectWhileNotConnectedDoesNothing) {
  TPowerMeter& pm = Meter(1);
  pm.Disconnect();
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(visaFake.Log().empty());
  EXPECT_EQ(pm.StatusText(), "Not Ready");
}

TEST_F(PowerMeterTest, UnknownKindShowsWaitingThenErrorAndTouchesNoLibrary) {
  // The valid kinds are 0 to 2; these values lie just above, below and far outside that range.
  for (int kind : {3, -1, 99}) {
    statuses.clear();
    TPowerMeter& pm = Meter(kind);
    double value = 42.0;
    EXPECT_FALSE(pm.Connect());
    EXPECT_EQ(statuses, (Lines{"Waiting", "Error"}));
    EXPECT_EQ(pm.State(), 0);
    // A reading on an unconnected module first tries to connect. That fails here as well, and the
    // caller's variable must keep its 42.
    EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
    EXPECT_EQ(value, 42.0);
  }
  EXPECT_TRUE(visaFake.Log().empty());
  EXPECT_TRUE(rsnrpzFake.Log().empty());
}

// Close is final where Disconnect is not: afterwards Connect and both reading calls must fail
// without a status change or a library call, for each of the three kinds.
TEST_F(PowerMeterTest, AfterCloseNothingConnectsOrMeasures) {
  for (int kind : {0, 1, 2}) {
    visaFake.Set("usb_devices", kU8481A);
    TPowerMeter& pm = Meter(kind);
    ASSERT_TRUE(pm.Connect());
    pm.Close();
    EXPECT_TRUE(pm.Closing());
    EXPECT_EQ(pm.State(), 0);
    EXPECT_EQ(pm.StatusText(), "Not Ready");
    statuses.clear();
    // Drops the calls that Close itself made to release the sessions, so the log must still be
    // empty after the refused calls.
    FakeOf(kind).ClearLog();
    double value = 42.0;
    EXPECT_FALSE(pm.Connect());
    EXPECT_FALSE(pm.Measure(value, 1000.0));
    EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
    EXPECT_EQ(value, 42.0);
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(pm.StatusText(), "Not Ready");
    EXPECT_TRUE(FakeOf(kind).Log().empty()) << "kind " << kind;
    EXPECT_EQ(FakeOf(kind).OpenSessions(), 0) << "kind " << kind;
  }
}

// The numbers group the texts: 0 for "Not Ready", 1 for "Ready", 2 for both "Waiting" and
// "Measure", 3 for "Error". The two lists are filled by the same handler, so entry n of one
// belongs to entry n of the other.
TEST_F(PowerMeterTest, StatusNumberFollowsTheStatusText) {
  TPowerMeter& pm = Meter(0);
  EXPECT_EQ(pm.StatusNumber(), 0);
  double watt = 0.0;
  // No Connect comes before this: Measure connects by itself, which is why "Waiting" and "Ready"
  // precede "Measure" in the expected list.
  ASSERT_TRUE(pm.Measure(watt, 1000.0));
  pm.Disconnect();
  rsnrpzFake.Set("sensor", "0");
  EXPECT_FALSE(pm.Connect());
  EXPECT_EQ(statuses, (Lines{"Waiting", "Ready", "Measure", "Not Ready", "Waiting", "Error"}));
  EXPECT_EQ(numbers, (std::vector<int>{2, 1, 2, 0, 2, 3}));
}

// ---------------------------------------------------------------------------
// Missing libraries

TEST_F(PowerMeterTest, AbsentLibraryIsNamedInTheStatusAndRetriedAtTheNextConnect) {
  for (int kind : {0, 1, 2}) {
    statuses.clear();
    // These locals hide the fixture's bindings of the same names. Each pass starts with unloaded
    // ones, so a library bound for one kind cannot help the next.
    TVisa visa;
    TRsnrpz rsnrpz;
    visa.SetLibraryName("/nonexistent/libvisa.so");
    rsnrpz.SetLibraryName("/nonexistent/librsnrpz.so");
    visaFake.Set("usb_devices", kU8481A);
    TPowerMeter pm(&rsnrpz, &visa);
    pm.PowerMeterType = kind;
    pm.OnChange = [this](TPowerMeter* sender) { statuses.push_back(sender->StatusText()); };
    double value = 42.0;
    EXPECT_FALSE(pm.Connect());
    EXPECT_EQ(pm.State(), 0);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Waiting");
    const std::string& status = pm.StatusText();
    // A search with rfind from position 0 can match only at the start, so this checks that the
    // status begins with "Error"; the load error follows in the same text.
    EXPECT_EQ(status.rfind("Error", 0), 0u) << status;
    // The status must name the library that the kind needs. Both are absent, so naming the wrong
    // one would show.
    std::string lib = kind == 0 ? "/nonexistent/librsnrpz.so" : "/nonexistent/libvisa.so";
    EXPECT_NE(status.find(lib), std::string::npos) << status;
    EXPECT_NE(status.find("not found"), std::string::npos) << status;
    EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
    EXPECT_EQ(value, 42.0);

    // The library appears: the next attempt connects.
    visa.SetLibraryName(OVRA_FAKE_VISA);
    rsnrpz.SetLibraryName(OVRA_FAKE_RSNRPZ);
    EXPECT_TRUE(pm.Connect()) << "kind " << kind;
    EXPECT_EQ(pm.StatusText(), "Ready");
    EXPECT_TRUE(pm.MeasureDbm(value, 1000.0));
    pm.Disconnect();
  }
}

// A library that lacks one procedure counts as not loaded, so both VISA kinds fail to connect. The
// second Connect checks that the first attempt leaves nothing behind that would let a later one
// through.
TEST_F(PowerMeterTest, LibraryLackingAProcedureFailsEveryConnection) {
  for (int kind : {1, 2}) {
    visa.SetLibraryName(OVRA_FAKE_VISA_NOSCANF);
    TPowerMeter& pm = Meter(kind);
    EXPECT_FALSE(pm.Connect());
    EXPECT_FALSE(pm.Connect());
    EXPECT_EQ(pm.State(), 0);
    EXPECT_NE(pm.StatusText().find("lacks viScanf"), std::string::npos) << pm.StatusText();
  }
  rsnrpz.SetLibraryName(OVRA_FAKE_RSNRPZ_INCOMPLETE);
  TPowerMeter& pm = Meter(0);
  EXPECT_FALSE(pm.Connect());
  EXPECT_NE(pm.StatusText().find("lacks rsnrpz_chans_zero"), std::string::npos) << pm.StatusText();
  EXPECT_TRUE(rsnrpzFake.Log().empty());
}

// ---------------------------------------------------------------------------
// NRP-Z sensor

TEST_F(PowerMeterTest, NrpzConnectsMeasuresAndDisconnects) {
  // With polls at 3 the fake reports the reading complete at the third query, so the loop has to
  // wait and ask again before it fetches.
  rsnrpzFake.Set("type", "NRP-Z91");
  rsnrpzFake.Set("power_w", "0.002");
  rsnrpzFake.Set("polls", "3");
  TPowerMeter& pm = Meter(0);
  ASSERT_TRUE(pm.Connect());
  EXPECT_EQ(statuses, (Lines{"Waiting", "Ready"}));
  EXPECT_EQ(pm.State(), 1);
  EXPECT_EQ(pm.IdentityText(), "NRP-Z91");
  EXPECT_EQ(rsnrpzFake.Log(),
            (Lines{"init USB::0x0aad::*::* 1 1", "chan_info 1 Type 256", "avg_configureAvgAuto 1 3"}));

  rsnrpzFake.ClearLog();
  statuses.clear();
  double watt = 0.0;
  // The frequency is given in MHz and reaches the driver in Hz: 2400.0 becomes 2400000000 in the
  // log below.
  ASSERT_TRUE(pm.Measure(watt, 2400.0));
  EXPECT_DOUBLE_EQ(watt, 0.002);
  EXPECT_EQ(statuses, (Lines{"Measure"}));
  EXPECT_EQ(rsnrpzFake.Log(),
            (Lines{"setCorrectionFrequency 1 2400000000", "initiate", "fetchMeasurement 1"}));
  // The completion queries are counted rather than logged, which is why the log above goes
  // straight from initiate to fetchMeasurement.
  EXPECT_EQ(rsnrpzFake.Counter("polls"), 3);
  EXPECT_EQ(waits, 3);  // one 100 ms wait after each poll
  // startTick still dates from the start of the test, so exactly 300 ms also means that connecting
  // took no time on the clock.
  EXPECT_EQ(ElapsedMs(), 300u);

  double dbm = 0.0;
  ASSERT_TRUE(pm.MeasureDbm(dbm, 2400.0));
  // 0.002 W is 2 mW, and 10 * log10(2) is 3.0103 dBm.
  EXPECT_NEAR(dbm, 3.0103, 1e-4);
  EXPECT_EQ(pm.StatusText(), "Measure");  // stays until the disconnection

  rsnrpzFake.ClearLog();
  statuses.clear();
  pm.Disconnect();
  EXPECT_EQ(pm.State(), 0);
  EXPECT_EQ(statuses, (Lines{"Not Ready"}));
  EXPECT_EQ(rsnrpzFake.Log(), (Lines{"close"}));
  EXPECT_EQ(rsnrpzFake.OpenSessions(), 0);
}

// The limits are 10 MHz and 18 GHz. 5, 0 and -3 MHz are raised to 1e7 Hz, 20000 MHz is lowered to
// 1.8e10 Hz, and 1234.5 MHz passes through as 1.2345e9 Hz. A frequency out of range is no error:
// the reading still succeeds.
TEST_F(PowerMeterTest, NrpzCorrectionFrequencyIsClampedToTheSensorRange) {
  struct Case {
    double mhz;
    double hz;
  };
  const Case cases[] = {{5.0, 1e7},        {0.0, 1e7},          {-3.0, 1e7},       {10.0, 1e7},
                        {1234.5, 1.2345e9}, {18000.0, 1.8e10}, {20000.0, 1.8e10}, {1e9, 1.8e10}};
  TPowerMeter& pm = Meter(0);
  for (const Case& c : cases) {
    double watt = 0.0;
    ASSERT_TRUE(pm.Measure(watt, c.mhz)) << c.mhz;
    EXPECT_DOUBLE_EQ(rsnrpzFake.LastFrequency(), c.hz) << c.mhz;
  }
}

TEST_F(PowerMeterTest, NrpzReadingThatNeverCompletesTimesOutAfterTwentySecondsAndStaysConnected) {
  rsnrpzFake.Set("never_complete", "1");
  TPowerMeter& pm = Meter(0);
  ASSERT_TRUE(pm.Connect());
  // Connecting is kept out of the measured time, so the limits below apply to the reading alone.
  startTick = ovra::platform::GetTickMs();
  statuses.clear();
  double value = 42.0;
  EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
  EXPECT_EQ(value, 42.0);
  // The clock moves in steps of 100 ms and the reading gives up once more than 20000 ms have
  // passed. At exactly 20000 it goes on, so it ends at 20100; a longer step would break the upper
  // bound.
  EXPECT_GT(ElapsedMs(), 20000u);
  EXPECT_LE(ElapsedMs(), 20100u);
  EXPECT_EQ(pm.State(), 1);
  EXPECT_EQ(pm.StatusText(), "Measure");
  EXPECT_EQ(statuses, (Lines{"Measure"}));
  EXPECT_FALSE(pm.Measuring());
}

TEST_F(PowerMeterTest, NrpzCompletionAfterTheTimeLimitStillFails) {
  // Poll n happens at (n - 1) * 100 ms and is followed by a 100 ms wait; the
  // time limit is tested after the wait, also after the completing poll.
  struct Case {
    int polls;
    bool ok;
  };
  // With 200 polls the last wait ends at 20000 ms, which is still within the limit. Poll 201
  // reports completion at 20000 ms, but its wait ends at 20100 ms, so the finished reading is
  // discarded.
  for (Case c : {Case{200, true}, Case{201, false}}) {
    rsnrpzFake.Set("polls", std::to_string(c.polls));
    TPowerMeter& pm = Meter(0);
    double watt = 0.0;
    EXPECT_EQ(pm.Measure(watt, 1000.0), c.ok) << c.polls;
  }
}

TEST_F(PowerMeterTest, NrpzConnectionFailuresCloseTheSensorAndShowError) {
  for (const char* failure : {"fail_rsnrpz_init", "fail_rsnrpz_chan_info", "fail_rsnrpz_avg_configureAvgAuto"}) {
    rsnrpzFake.Reset();
    // Makes the named driver call return this status; negative values are errors for the NRP-Z
    // driver.
    rsnrpzFake.Set(failure, "-5");
    statuses.clear();
    TPowerMeter& pm = Meter(0);
    EXPECT_FALSE(pm.Connect()) << failure;
    EXPECT_EQ(statuses, (Lines{"Waiting", "Error"})) << failure;
    EXPECT_EQ(pm.State(), 0);
    // Two of the three failures come after init has opened the sensor, so the failing path has to
    // close it again.
    EXPECT_EQ(rsnrpzFake.OpenSessions(), 0) << failure;
  }
  // A positive status is a warning, and a warning is a success.
  rsnrpzFake.Reset();
  rsnrpzFake.Set("fail_rsnrpz_chan_info", "5");
  EXPECT_TRUE(Meter(0).Connect());
}

TEST_F(PowerMeterTest, NrpzWithoutSensorFailsAndTheNextConnectTriesAgain) {
  // Takes the sensor away, so init finds nothing. Putting it back must be enough for the same
  // module to connect, without building a new one.
  rsnrpzFake.Set("sensor", "0");
  TPowerMeter& pm = Meter(0);
  EXPECT_FALSE(pm.Connect());
  EXPECT_EQ(pm.StatusText(), "Error");
  rsnrpzFake.Set("sensor", "1");
  EXPECT_TRUE(pm.Connect());
  EXPECT_EQ(pm.StatusText(), "Ready");
}

TEST_F(PowerMeterTest, NrpzTypeTextFillingTheWholeBufferIsReadWithinIt) {
  rsnrpzFake.Set("info_fill", "1");
  TPowerMeter& pm = Meter(0);
  ASSERT_TRUE(pm.Connect());
  // The text request states a size of 256, and 256 letters leave no room for a terminating zero.
  // The length must therefore be bounded by the buffer and not by a search for the zero.
  EXPECT_EQ(pm.IdentityText(), std::string(256, 'Z'));
}

TEST_F(PowerMeterTest, NrpzFailedStepsOfAReadingFailItAndKeepTheSensorConnected) {
  for (const char* failure : {"fail_rsnrpz_chans_initiate", "fail_rsnrpz_chan_isMeasurementComplete",
                              "fail_rsnrpz_meass_fetchMeasurement"}) {
    rsnrpzFake.Reset();
    TPowerMeter& pm = Meter(0);
    ASSERT_TRUE(pm.Connect());
    // Set after Connect, so that the failure hits the reading and not the connection.
    rsnrpzFake.Set(failure, "-1");
    double value = 42.0;
    EXPECT_FALSE(pm.MeasureDbm(value, 1000.0)) << failure;
    EXPECT_EQ(value, 42.0);
    EXPECT_EQ(pm.State(), 1);
    EXPECT_EQ(pm.StatusText(), "Measure");
  }
  // The correction frequency's status is ignored.
  rsnrpzFake.Reset();
  rsnrpzFake.Set("fail_rsnrpz_chan_setCorrectionFrequency", "-1");
  double watt = 0.0;
  EXPECT_TRUE(Meter(0).Measure(watt, 1000.0));
}

TEST_F(PowerMeterTest, DbmIsTheLevelOfTheReadingsMagnitude) {
  struct Case {
    const char* watt;
    double dbm;
  };
  // The level is 10 * log10(|W| * 1000): 1 W is 1000 mW and gives 30 dBm, 1e-9 W gives -60. The
  // sign is dropped, so -0.001 W reads as 0 dBm. Zero power gives minus infinity and still counts
  // as a successful reading.
  const Case cases[] = {{"0.001", 0.0}, {"1", 30.0}, {"-0.001", 0.0}, {"1e-9", -60.0}, {"0", -INFINITY}};
  TPowerMeter& pm = Meter(0);
  for (const Case& c : cases) {
    rsnrpzFake.Set("power_w", c.watt);
    double dbm = 42.0;
    ASSERT_TRUE(pm.MeasureDbm(dbm, 1000.0)) << c.watt;
    // Infinity needs its own branch: the difference of two equal infinities is NaN, so EXPECT_NEAR
    // would fail even on the right result.
    if (std::isinf(c.dbm)) {
      EXPECT_TRUE(std::isinf(dbm) && dbm < 0) << dbm;
    } else {
      EXPECT_NEAR(dbm, c.dbm, 1e-12) << c.watt;
    }
  }
}

TEST_F(PowerMeterTest, NrpzNonNumericReadingIsAFailedMeasurement) {
  // Every driver call succeeds here; it is the value itself that must be refused, before it
  // reaches the caller's variable.
  rsnrpzFake.Set("power_w", "nan");
  TPowerMeter& pm = Meter(0);
  double value = 42.0;
  EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
  EXPECT_EQ(value, 42.0);
  EXPECT_EQ(pm.State(), 1);
}

// ---------------------------------------------------------------------------
// GPIB power meter

TEST_F(PowerMeterTest, GpibConnectSendsTheExactCommandSequence) {
  TPowerMeter& pm = Meter(1);
  ASSERT_TRUE(pm.Connect());
  EXPECT_EQ(statuses, (Lines{"Waiting", "Ready"}));
  EXPECT_EQ(pm.IdentityText(), "HP437B");
  // SP is sent and its reply read before the other commands go out, and the attribute is set last.
  // The doubled backslash is C++ escaping: the log shows a line end as a backslash followed by n.
  EXPECT_EQ(visaFake.Log(),
            (Lines{"viOpenDefaultRM", "viOpen GPIB0::7::INSTR 0 0", "viWrite SP\\n", "viRead 256", "viWrite C1\\n",
                   "viWrite W4\\n", "viWrite N1\\n", "viWrite A0\\n", "viWrite U1\\n", "viWrite KF1\\n",
                   "viSetAttribute 0x3FFF001A 5000"}));
}

TEST_F(PowerMeterTest, GpibResourceNamesBoardAndAddress) {
  // Moves the fake meter to another address; otherwise no instrument would answer at board 2,
  // address 13.
  visaFake.Set("gpib_resource", "GPIB2::13::INSTR");
  TPowerMeter& pm = Meter(1);
  pm.GpibBoard = 2;
  pm.GpibAddress = 13;
  ASSERT_TRUE(pm.Connect());
  // Entry 0 is viOpenDefaultRM, so the meter's own viOpen is entry 1.
  EXPECT_EQ(visaFake.Log()[1], "viOpen GPIB2::13::INSTR 0 0");
}

TEST_F(PowerMeterTest, GpibMeasureSendsFrequencyAndTriggerAndReadsDbm) {
  visaFake.Set("gpib_reading", "-12.50E+00\r\n");
  TPowerMeter& pm = Meter(1);
  ASSERT_TRUE(pm.Connect());
  visaFake.ClearLog();
  startTick = ovra::platform::GetTickMs();
  double watt = 0.0;
  ASSERT_TRUE(pm.Measure(watt, 1234.5));
  // 1234.5 MHz is sent in Hz with six decimals and an exponent, 1.234500e+09. The frequency goes
  // out before the trigger, so that the triggered reading already uses it.
  EXPECT_EQ(visaFake.Log(), (Lines{"viWrite DF 1.234500e+09\\n", "viWrite X1\\n", "viRead 256"}));
  // This meter answers in dBm, so Measure has to convert: 10^(-12.5 / 10) mW, times 0.001, is
  // about 5.62e-5 W.
  EXPECT_NEAR(watt, std::pow(10.0, -1.25) * 0.001, 1e-18);
  EXPECT_EQ(ElapsedMs(), 100u);  // the meter gets 100 ms before it is read

  double dbm = 0.0;
  ASSERT_TRUE(pm.MeasureDbm(dbm, 50.0));
  EXPECT_NEAR(dbm, -12.5, 1e-12);
  // The first reading logged three calls, entries 0 to 2, so entry 3 is the first call of the
  // second reading.
  EXPECT_EQ(visaFake.Log()[3], "viWrite DF 5.000000e+07\\n");
}

TEST_F(PowerMeterTest, GpibFrequencyCommandFailureIsIgnored) {
  // Fails the write of the command that begins with DF. The trigger and the reply still work, and
  // the fake's preset reading of -10 dBm must come through.
  visaFake.Set("fail_write:DF", "-1");
  TPowerMeter& pm = Meter(1);
  double dbm = 0.0;
  EXPECT_TRUE(pm.MeasureDbm(dbm, 1000.0));
  EXPECT_NEAR(dbm, -10.0, 1e-12);
}

TEST_F(PowerMeterTest, GpibIdentityWithoutSeparatorIsEmptyAndStillConnects) {
  // The identity serves only as display text here: a reply that cannot be split leaves it empty
  // and does not stop the connection.
  visaFake.Set("gpib_id", "HP437B REV 2\r\n");
  TPowerMeter& pm = Meter(1);
  EXPECT_TRUE(pm.Connect());
  EXPECT_EQ(pm.IdentityText(), "");
}

TEST_F(PowerMeterTest, GpibConnectionFailuresCloseWhatWasOpened) {
  struct Case {
    const char* key;
    Lines tail;  // the last calls logged
  };
  // Each key breaks one step, and tail lists that step with the closing calls after it. Sessions
  // are closed in reverse order of opening, the meter before the resource manager. When the
  // resource manager itself fails to open, nothing is left to close.
  const Case cases[] = {
      {"fail_viOpenDefaultRM", {"viOpenDefaultRM"}},
      {"gpib", {"viOpen GPIB0::7::INSTR 0 0", "viClose rm"}},  // no meter at the address
      {"fail_write:SP", {"viWrite SP\\n", "viClose gpib GPIB0::7::INSTR", "viClose rm"}},
      {"fail_viRead", {"viRead 256", "viClose gpib GPIB0::7::INSTR", "viClose rm"}},
      {"fail_write:W4", {"viWrite W4\\n", "viClose gpib GPIB0::7::INSTR", "viClose rm"}},
      {"fail_write:KF1", {"viWrite KF1\\n", "viClose gpib GPIB0::7::INSTR", "viClose rm"}},
      {"fail_viSetAttribute",
       {"viSetAttribute 0x3FFF001A 5000", "viClose gpib GPIB0::7::INSTR", "viClose rm"}},
  };
  for (const Case& c : cases) {
    visaFake.Reset();
    // The key "gpib" states whether a meter is present, so 0 removes it; the other keys hold the
    // status that the broken call returns.
    visaFake.Set(c.key, std::string(c.key) == "gpib" ? "0" : "-1");
    TPowerMeter& pm = Meter(1);
    EXPECT_FALSE(pm.Connect()) << c.key;
    EXPECT_EQ(pm.StatusText(), "Error");
    Lines log = visaFake.Log();
    // Fatal on purpose: with a shorter log the iterator arithmetic below would step in front of
    // the first element.
    ASSERT_GE(log.size(), c.tail.size()) << c.key;
    EXPECT_EQ(Lines(log.end() - static_cast<long>(c.tail.size()), log.end()), c.tail) << c.key;
    EXPECT_EQ(visaFake.OpenSessions(), 0) << c.key;
  }
  // A warning status is not a success for VISA.
  visaFake.Reset();
  // The value is positive, which the NRP-Z driver's rule would accept as a warning. For VISA it
  // has to fail the connection.
  visaFake.Set("fail_viSetAttribute", "1073676290");  // 0x3FFF0002
  EXPECT_FALSE(Meter(1).Connect());
}

TEST_F(PowerMeterTest, GpibDisconnectReturnsTheMeterToLocalAndClosesBothSessions) {
  TPowerMeter& pm = Meter(1);
  ASSERT_TRUE(pm.Connect());
  visaFake.ClearLog();
  statuses.clear();
  pm.Disconnect();
  // viGpibControlREN works on the meter's session, so it must come before that session is closed;
  // the resource manager goes last.
  EXPECT_EQ(visaFake.Log(), (Lines{"viGpibControlREN 6", "viClose gpib GPIB0::7::INSTR", "viClose rm"}));
  EXPECT_EQ(statuses, (Lines{"Not Ready"}));
  EXPECT_EQ(visaFake.OpenSessions(), 0);
}

TEST_F(PowerMeterTest, GpibRepliesAreReadAsWholeNumbersWithinTheBuffer) {
  struct Case {
    std::string reply;
    bool ok;
    double dbm;
    bool overreport = false;
  };
  // Four characters and 252 zeros fill the 256 bytes that viRead is asked for, so the text has no
  // terminator and must be bounded by its length.
  const std::string longReply = "-20." + std::string(252, '0');          // 256 bytes, no terminator
  // The number and 252 blanks take up exactly 256 bytes. Reading on into the tail would turn a
  // valid number into a rejected one.
  const std::string tooLong = "-3.5" + std::string(252, ' ') + "GARBAGE";  // the tail lies past 256 bytes
  // Blanks and line ends around the number are accepted, but nothing else may follow it, and nan,
  // inf and the overflowing 1e999 are refused. The literal in the last case is split so that the 5
  // does not become part of the octal escape, and its length is given because the text contains a
  // zero byte.
  const Case cases[] = {
      {"-10.00E+00\r\n", true, -10.0},
      {"+3.5\n", true, 3.5},
      {"  7 \r\n", true, 7.0},
      {longReply, true, -20.0},
      {longReply, true, -20.0, true},  // a library that claims more bytes than fit
      {tooLong, true, -3.5},
      {"OVER RANGE\r\n", false, 0},
      {"12.5dBm\r\n", false, 0},
      {"1,5\r\n", false, 0},
      {"nan\r\n", false, 0},
      {"inf\r\n", false, 0},
      {"1e999\r\n", false, 0},
      {"\r\n", false, 0},
      {std::string("-1\0" "5", 4), true, -1.0},  // text ends at the first zero
  };
  TPowerMeter& pm = Meter(1);
  // One session serves all the cases. A successful case follows several refused ones, so a refused
  // reply must not spoil the next reading.
  ASSERT_TRUE(pm.Connect());
  for (const Case& c : cases) {
    visaFake.Set("gpib_reading", c.reply);
    // Written in every pass, so that the exaggerated byte count of one case does not carry over to
    // the next.
    visaFake.Set("read_overreport", c.overreport ? "1" : "0");
    double dbm = 42.0;
    bool ok = false;
    // Unreadable text has to come back as false; an exception from the number conversion must not
    // reach the caller.
    EXPECT_NO_THROW(ok = pm.MeasureDbm(dbm, 1000.0));
    EXPECT_EQ(ok, c.ok) << c.reply;
    if (c.ok) {
      EXPECT_NEAR(dbm, c.dbm, 1e-12) << c.reply;
    } else {
      EXPECT_EQ(dbm, 42.0) << c.reply;
    }
    EXPECT_EQ(pm.State(), 1);
  }
}

TEST_F(PowerMeterTest, GpibMeterThatDoesNotAnswerFailsTheReading) {
  // An empty text makes the fake give no reply at all, unlike the bare line end tested above,
  // which is a reply without a number.
  visaFake.Set("gpib_reading", "");
  TPowerMeter& pm = Meter(1);
  double value = 42.0;
  EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
  EXPECT_EQ(value, 42.0);
  EXPECT_EQ(pm.State(), 1);
  // Writing the trigger fails: so does the reading.
  visaFake.Set("gpib_reading", "-1\n");
  // A readable reply is in place again, so the failed trigger write is what makes this reading
  // fail.
  visaFake.Set("fail_write:X1", "-1");
  EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
}

// ---------------------------------------------------------------------------
// USB power sensor

TEST_F(PowerMeterTest, UsbConnectChecksTheModelAndPreparesTheSensor) {
  visaFake.Set("usb_devices", kU8481A);
  TPowerMeter& pm = Meter(2);
  ASSERT_TRUE(pm.Connect());
  EXPECT_EQ(statuses, (Lines{"Waiting", "Ready"}));
  EXPECT_EQ(pm.IdentityText(), "U8481A");
  // Flush and clear come before the identity query, so that leftovers from earlier traffic cannot
  // be taken for its answer. The format stores three comma fields and discards the rest of the
  // reply. The setup commands are sent once the model has matched.
  EXPECT_EQ(visaFake.Log(), (Lines{"viOpenDefaultRM", "viFindRsrc USB?*INSTR",
                                   "viOpen USB0::0x0957::0x2B18::MY0001::INSTR 0 0", "viFlush 4", "viClear",
                                   "viQueryf *IDN?\\n %100[^,],%100[^,],%100[^,]%*T",
                                   "viSetAttribute 0x3FFF001A 5000", "viPrintf SYST:PRES DEF\\n",
                                   "viPrintf INIT:CONT OFF\\n", "viPrintf *CLS\\n"}));
}

TEST_F(PowerMeterTest, UsbSensorOfAnotherModelIsSkipped) {
  // The unwanted model is listed first; with the order reversed the search would end before it had
  // anything to skip.
  visaFake.Set("usb_devices", std::string(kU8485A) + ";" + kU8481A);
  TPowerMeter& pm = Meter(2);
  ASSERT_TRUE(pm.Connect());
  EXPECT_EQ(pm.IdentityText(), "U8481A");
  Lines log = visaFake.Log();
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  EXPECT_TRUE(has("viClose usb USB0::0x0957::0x5418::MY0002::INSTR"));  // released at once
  EXPECT_TRUE(has("viFindNext"));
  EXPECT_TRUE(has("viOpen USB0::0x0957::0x2B18::MY0001::INSTR 0 0"));
  EXPECT_EQ(visaFake.OpenSessions(), 3);  // resource manager, find list, sensor
  pm.Disconnect();
  EXPECT_EQ(visaFake.OpenSessions(), 0);
}

TEST_F(PowerMeterTest, UsbModelMustMatchExactly) {
  // In turn: another model, a longer name with the right beginning, a blank before the name, lower
  // case, and a reply without commas. The blank counts because a scan for characters up to the
  // next comma does not skip white space.
  const char* const others[] = {
      "USB0::1::INSTR|Agilent Technologies,U8485A,MY1,A1",
      "USB0::1::INSTR|Agilent Technologies,U8481AX,MY1,A1",
      "USB0::1::INSTR|Agilent Technologies, U8481A,MY1,A1",
      "USB0::1::INSTR|Agilent Technologies,u8481a,MY1,A1",
      "USB0::1::INSTR|U8481A",  // a reply that does not match the format
  };
  for (const char* device : others) {
    visaFake.Reset();
    visaFake.Set("usb_devices", device);
    statuses.clear();
    TPowerMeter& pm = Meter(2);
    EXPECT_FALSE(pm.Connect()) << device;
    EXPECT_EQ(statuses, (Lines{"Waiting", "Error"}));
    EXPECT_EQ(visaFake.Log().back(), "viClose rm");
    // The count covers the find list as well as the sensor and the resource manager, so a search
    // without a match must close all of them.
    EXPECT_EQ(visaFake.OpenSessions(), 0) << device;
  }
}

TEST_F(PowerMeterTest, UsbFailedStepMovesOnToTheNextMatch) {
  // Both sensors have the right model, so it is the broken step and not the identity that sends
  // the search on.
  visaFake.Set("usb_devices", std::string(kU8481A) + ";USB0::0x0957::0x2B18::MY0003::INSTR|Agilent,U8481A,MY3,A1");
  for (const char* failure : {"fail_viFlush", "fail_viClear", "fail_viSetAttribute", "fail_viPrintf"}) {
    visaFake.Set(failure, "-1");
    TPowerMeter& pm = Meter(2);
    EXPECT_FALSE(pm.Connect()) << failure;  // both sensors fail the same step
    Lines log = visaFake.Log();
    // Two matches allow one step from the first to the second; a second viFindNext would mean
    // searching past the end.
    EXPECT_EQ(std::count(log.begin(), log.end(), "viFindNext"), 1) << failure;
    EXPECT_EQ(visaFake.OpenSessions(), 0) << failure;
    // Clears the failure and the log before the next pass, so that viFindNext is counted for one
    // failure at a time. The sensors are wiped too and have to be set again.
    visaFake.Reset();
    visaFake.Set("usb_devices",
                 std::string(kU8481A) + ";USB0::0x0957::0x2B18::MY0003::INSTR|Agilent,U8481A,MY3,A1");
  }
  // No sensor found at all.
  visaFake.Set("usb_devices", "");
  EXPECT_FALSE(Meter(2).Connect());
  EXPECT_EQ(visaFake.Log().back(), "viClose rm");
  // The library reports more matches than it can name: the search ends.
  visaFake.Reset();
  visaFake.Set("usb_devices", kU8485A);
  // One sensor exists, but the count claims four billion, which is also more than a signed 32-bit
  // number holds. The loop has to stop when viFindNext fails instead of working through the count.
  visaFake.Set("find_count", "4000000000");
  EXPECT_FALSE(Meter(2).Connect());
  EXPECT_EQ(visaFake.OpenSessions(), 0);
}

TEST_F(PowerMeterTest, UsbMeasureStartsAReadingPollsItAndFetchesDbm) {
  visaFake.Set("usb_devices", kU8481A);
  // The fourth status query reports completion, which gives the four *ESR? lines below and four
  // pauses of 100 ms.
  visaFake.Set("esr_polls", "4");
  visaFake.Set("usb_reading", "-7.5");
  TPowerMeter& pm = Meter(2);
  ASSERT_TRUE(pm.Connect());
  visaFake.ClearLog();
  startTick = ovra::platform::GetTickMs();
  double watt = 0.0;
  ASSERT_TRUE(pm.Measure(watt, 2000.0));
  EXPECT_NEAR(watt, std::pow(10.0, -0.75) * 0.001, 1e-18);
  // Frequency, start and *OPC travel in one command. *OPC makes the sensor flag the end of the
  // reading in its event status register, which *ESR? then polls.
  EXPECT_EQ(visaFake.Log(), (Lines{"viPrintf :FREQ 2.000000e+09;:INIT;*OPC\\n", "viQueryf *ESR?\\n %ld",
                                   "viQueryf *ESR?\\n %ld", "viQueryf *ESR?\\n %ld", "viQueryf *ESR?\\n %ld",
                                   "viQueryf FETC?\\n %le"}));
  EXPECT_EQ(ElapsedMs(), 400u);
  EXPECT_DOUBLE_EQ(visaFake.LastFrequency(), 2e9);
}

TEST_F(PowerMeterTest, UsbReadingWithoutOperationCompleteTimesOut) {
  // Other bits of the event status register do not end the wait.
  for (const char* key : {"never_complete", "esr_value"}) {
    visaFake.Reset();
    visaFake.Set("usb_devices", kU8481A);
    // *OPC sets bit 0 of the event status register, while 32 is bit 5 alone. A check for any
    // nonzero value would end the wait too early.
    visaFake.Set(key, key == std::string("esr_value") ? "32" : "1");
    TPowerMeter& pm = Meter(2);
    ASSERT_TRUE(pm.Connect());
    startTick = ovra::platform::GetTickMs();
    double value = 42.0;
    EXPECT_FALSE(pm.MeasureDbm(value, 1000.0)) << key;
    EXPECT_EQ(value, 42.0);
    EXPECT_GT(ElapsedMs(), 20000u);
    EXPECT_LE(ElapsedMs(), 20100u);
    EXPECT_EQ(pm.State(), 1);
  }
}

TEST_F(PowerMeterTest, UsbFailedStepsFailTheReading) {
  for (const char* key : {"fail_viPrintf", "fail_viQueryf", "usb_reading"}) {
    visaFake.Reset();
    visaFake.Set("usb_devices", kU8481A);
    TPowerMeter& pm = Meter(2);
    ASSERT_TRUE(pm.Connect());
    // Set after Connect, since connecting uses viPrintf and viQueryf as well and would fail first.
    // UNDERRANGE leaves the calls working but gives the %le conversion no number.
    visaFake.Set(key, key == std::string("usb_reading") ? "UNDERRANGE" : "-1");
    double value = 42.0;
    EXPECT_FALSE(pm.MeasureDbm(value, 1000.0)) << key;
    EXPECT_EQ(value, 42.0);
    EXPECT_EQ(pm.State(), 1);
  }
}

TEST_F(PowerMeterTest, UsbDisconnectClosesBothSessions) {
  visaFake.Set("usb_devices", kU8481A);
  TPowerMeter& pm = Meter(2);
  ASSERT_TRUE(pm.Connect());
  visaFake.ClearLog();
  pm.Disconnect();
  // No viGpibControlREN here: the return to local control belongs to the GPIB meter.
  EXPECT_EQ(visaFake.Log(), (Lines{"viClose usb USB0::0x0957::0x2B18::MY0001::INSTR", "viClose rm"}));
  EXPECT_EQ(visaFake.OpenSessions(), 0);
}

// ---------------------------------------------------------------------------
// The nested wait of a reading

class PowerMeterWaitTest : public PowerMeterTest, public ::testing::WithParamInterface<int> {
 protected:
  // Gives the NRP-Z and USB readings three pauses each; a GPIB reading has its one fixed pause.
  // The connection is checked with EXPECT because a fatal assertion cannot be used in a function
  // that returns a value.
  TPowerMeter& ConnectedMeter() {
    visaFake.Set("usb_devices", kU8481A);
    rsnrpzFake.Set("polls", "3");
    visaFake.Set("esr_polls", "3");
    TPowerMeter& pm = Meter(GetParam());
    EXPECT_TRUE(pm.Connect());
    return pm;
  }
  // The same, its readings 1 mW (0 dBm) in every kind.
  TPowerMeter& MeterReadingOneMilliwatt() {
    // The NRP-Z fake is set in watts and the two VISA instruments in dBm, hence 0.001 beside 0 for
    // the same level.
    rsnrpzFake.Set("power_w", "0.001");
    visaFake.Set("gpib_reading", "0\r\n");
    visaFake.Set("usb_reading", "0");
    return ConnectedMeter();
  }
};

// A channel's power reading step as the sweep runs it: read the meter for
// the next point, then store the reading and move on unless the module
// closed or the sweep moved meanwhile.
struct PowerSweep {
  // Not owned, and must be set before the first step.
  TPowerMeter* pm = nullptr;
  std::vector<double> frequency{100.0, 200.0, 300.0};
  // -80 marks a point that has not been measured; readings of 0 dBm are easy to tell from it.
  std::vector<double> measured{-80.0, -80.0, -80.0};
  size_t next = 0;
  int readings = 0;

  void MeasurePowerPoint() {
    // The index is copied because next can change while MeasureDbm waits and other work runs. The
    // copy still names the point whose frequency was sent.
    size_t k = next;
    if (k >= frequency.size()) return;
    double dbm = 0.0;
    if (!pm->MeasureDbm(dbm, frequency[k])) return;
    // The wait may have closed the module or let another step store this point. Without this check
    // the reading could be stored after closing, or next could be set back.
    if (pm->Closing() || next != k) return;
    ++readings;
    measured[k] = dbm;
    next = k + 1;
  }
};

TEST_P(PowerMeterWaitTest, ReadingAskedForDuringTheWaitFailsAndLeavesThePointIntact) {
  TPowerMeter& pm = MeterReadingOneMilliwatt();
  FakePowerMeterLib& fake = FakeOf(GetParam());
  PowerSweep sweep;
  sweep.pm = &pm;
  int nested = 0;
  bool measuringSeen = true;
  onWait = [&] {
    // Replies of the analyzers arrive while the meter is read: the sweep's
    // step runs again from inside the wait.
    measuringSeen = measuringSeen && pm.Measuring();
    ++nested;
    double dbm = 42.0;
    // A reading is already running, so this one must be refused at once. The odd 999 MHz serves as
    // a marker that must not turn up in the log.
    EXPECT_FALSE(pm.MeasureDbm(dbm, 999.0));
    EXPECT_EQ(dbm, 42.0);
    // This nested step asks for point 0 as well. Its reading is refused, so it returns before it
    // stores anything or moves next.
    sweep.MeasurePowerPoint();
  };
  fake.ClearLog();
  sweep.MeasurePowerPoint();
  EXPECT_GT(nested, 0);
  EXPECT_TRUE(measuringSeen);
  EXPECT_FALSE(pm.Measuring());
  // One reading, for point 0, at point 0's frequency; nothing interleaved.
  EXPECT_EQ(sweep.readings, 1);
  EXPECT_EQ(sweep.next, 1u);
  EXPECT_NEAR(sweep.measured[0], 0.0, 1e-12);
  EXPECT_EQ(sweep.measured[1], -80.0);
  // 100 MHz, the frequency of point 0; neither the refused 999 nor the 200 MHz of point 1 has
  // reached the instrument.
  EXPECT_DOUBLE_EQ(fake.LastFrequency(), 1e8);
  Lines log = fake.Log();
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("999"), std::string::npos) << line;
  }
  // The next step reads the next point.
  onWait = nullptr;
  sweep.MeasurePowerPoint();
  EXPECT_EQ(sweep.next, 2u);
  EXPECT_DOUBLE_EQ(fake.LastFrequency(), 2e8);
}

TEST_P(PowerMeterWaitTest, CloseDuringTheWaitEndsTheReadingCleanly) {
  TPowerMeter& pm = ConnectedMeter();
  FakePowerMeterLib& fake = FakeOf(GetParam());
  PowerSweep sweep;
  sweep.pm = &pm;
  // Closing releases the session that the suspended reading is using. After the pause the reading
  // has to notice this and leave without another library call, which calls_on_closed checks.
  onWait = [&] { pm.Close(); };
  sweep.MeasurePowerPoint();
  EXPECT_EQ(sweep.readings, 0);
  EXPECT_EQ(sweep.next, 0u);
  EXPECT_EQ(sweep.measured[0], -80.0);
  EXPECT_TRUE(pm.Closing());
  EXPECT_EQ(pm.State(), 0);
  EXPECT_FALSE(pm.Measuring());
  EXPECT_EQ(pm.StatusText(), "Not Ready");
  EXPECT_EQ(waits, 1);  // no further poll after the wait that closed it
  EXPECT_EQ(fake.Counter("calls_on_closed"), 0);
  EXPECT_EQ(fake.OpenSessions(), 0);
}

TEST_P(PowerMeterWaitTest, SaveSettingsDuringTheWaitEndsTheReading) {
  TPowerMeter& pm = ConnectedMeter();
  // Saving the settings also closes the module, so a reading in progress ends as it does after
  // Close, with the caller's value untouched.
  onWait = [&] { pm.SaveSettings(); };
  double value = 42.0;
  EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
  EXPECT_EQ(value, 42.0);
  EXPECT_TRUE(pm.Closing());
  EXPECT_EQ(waits, 1);
}

TEST_P(PowerMeterWaitTest, ReconnectionDuringTheWaitEndsTheReadingWithoutTouchingTheOldSession) {
  TPowerMeter& pm = ConnectedMeter();
  FakePowerMeterLib& fake = FakeOf(GetParam());
  int calls = 0;
  onWait = [&] {
    // Reconnects during the first pause only. By the time the reading goes on, the module is
    // connected again, so looking at the state alone would not reveal that the old session is
    // gone.
    if (calls++ == 0) {
      pm.Disconnect();
      EXPECT_TRUE(pm.Connect());
    }
  };
  double value = 42.0;
  EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
  EXPECT_EQ(value, 42.0);
  EXPECT_EQ(pm.State(), 1);
  EXPECT_EQ(fake.Counter("calls_on_closed"), 0);
  // The new session reads normally.
  onWait = nullptr;
  EXPECT_TRUE(pm.MeasureDbm(value, 1000.0));
}

TEST_P(PowerMeterWaitTest, MeterVanishingMidReadingFailsItWithoutException) {
  TPowerMeter& pm = ConnectedMeter();
  FakePowerMeterLib& fake = FakeOf(GetParam());
  // From the first pause on, the instrument no longer answers, although the session handles are
  // still open.
  onWait = [&] { fake.Set("vanished", "1"); };
  double value = 42.0;
  bool ok = true;
  EXPECT_NO_THROW(ok = pm.MeasureDbm(value, 1000.0));
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, 42.0);
  EXPECT_EQ(pm.State(), 1);  // a failed reading leaves the meter connected
  EXPECT_FALSE(pm.Measuring());
  onWait = nullptr;
  EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
  // Disconnecting releases the sessions; the meter is gone, so the next
  // connection fails and says so.
  pm.Disconnect();
  EXPECT_EQ(fake.OpenSessions(), 0);
  // Each fake looks at its own key, so setting all three removes the instrument whichever kind is
  // being tested.
  fake.Set("sensor", "0");
  fake.Set("gpib", "0");
  fake.Set("usb_devices", "");
  EXPECT_FALSE(pm.Connect());
  EXPECT_EQ(pm.StatusText(), "Error");
}

// A reading begun where no wait runs (a power channel sweeping on its
// own) waits as every wait of the program does: while the meter is read, a
// client's wait that begins parks (its road runs it again later) instead
// of running inside the reading, which could return only after that wait
// returned. Once the reading's last pause is over the parked get their
// turn with no wait running, and the reading ends with its value.
TEST_P(PowerMeterWaitTest, AClientsWaitThatBeginsWhileTheMeterIsReadParksAndGetsItsTurnAfter) {
  using namespace ovra::platform;
  TPowerMeter& pm = MeterReadingOneMilliwatt();
  // The case needs a reading that begins outside every wait; a wait still running from elsewhere
  // would make the counts below meaningless.
  ASSERT_EQ(WaitsRunning(), 0);
  int tries = 0, parked = 0, ranInside = 0, freeTurns = 0;
  bool inside = false;
  onWait = [&] {
    if (inside) return;  // the pass of a wait that ran inside (the fault)
    ++tries;
    int looks = 0;
    inside = true;
    try {
      // A wait that is settled at its second look.
      Await([&looks] { return looks++ > 0; }, true);
      ++ranInside;
    } catch (const EParkedWait&) {
      ++parked;
    }
    inside = false;
  };
  // The address of this variable identifies the registration, so the same address must be used to
  // remove it.
  const int owner = 0;
  OnParkedWaitsTurn(&owner, [&] {
    // Counts the turns that come while the reading has not returned yet but its pause is over,
    // which is when Measuring is still true and no wait is running.
    if (WaitsRunning() == 0 && pm.Measuring()) ++freeTurns;
  });
  double dbm = 42.0;
  const bool ok = pm.MeasureDbm(dbm, 1000.0);
  // Removes the callback before the locals that it refers to go out of scope.
  OnParkedWaitsTurn(&owner, nullptr);
  onWait = nullptr;
  EXPECT_TRUE(ok);
  EXPECT_NEAR(dbm, 0.0, 1e-12);
  ASSERT_GT(tries, 0) << "the reading never paused";
  EXPECT_EQ(ranInside, 0) << "a client's wait ran inside the reading instead of parking";
  EXPECT_EQ(parked, tries);
  EXPECT_GT(freeTurns, 0) << "the parked never had their turn once the reading's pause was over";
  EXPECT_EQ(WaitsRunning(), 0);
  // Now that the reading has returned, the parked wait runs.
  int looks = 0;
  EXPECT_EQ(Await([&looks] { return looks++ > 0; }, true), TAwaited::Settled);
}

// A reading that runs in work of its own (begun inside another client's
// wait) gives way at its pauses instead of serving other work on that
// work's stack, and ends once the turns have let its time pass.
TEST_P(PowerMeterWaitTest, AReadingInWorkOfItsOwnGivesWayAtItsPauses) {
  using namespace ovra::platform;
  TPowerMeter& pm = MeterReadingOneMilliwatt();
  bool ok = false;
  double dbm = 42.0;
  // Start runs the reading up to its first pause and then returns here, so the loop below decides
  // when it goes on.
  const auto work = TWaitWork::Start([&] { ok = pm.MeasureDbm(dbm, 1000.0); });
  int turns = 0;
  // The bound of 100 turns is far above the three pauses needed and keeps a reading that never
  // ends from hanging the test.
  for (; !work->Finished() && turns < 100; ++turns) {
    EXPECT_TRUE(pm.Measuring());
    // The pump is not called in this case, so its clock step does not happen either. Without this
    // line the pauses would never run out.
    clock.AdvanceMs(100);
    work->Step();
  }
  StepWaitWorks();
  ASSERT_TRUE(work->Finished()) << "the reading did not end in 100 turns";
  EXPECT_GT(turns, 0) << "the reading never gave way";
  EXPECT_EQ(waits, 0) << "the reading served other work on its own stack";
  EXPECT_TRUE(ok);
  EXPECT_NEAR(dbm, 0.0, 1e-12);
  EXPECT_EQ(UnfinishedWaitWorks(), 0u);
}

// Turns the kind into the test name's suffix. The kind is used as the index, so the values listed
// in the instantiation below must stay within 0 to 2.
std::string KindName(const ::testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"Nrpz", "Gpib", "Usb"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PowerMeterWaitTest, ::testing::Values(0, 1, 2), KindName);

TEST_F(PowerMeterTest, CloseFromTheStatusHandlerStopsTheReadingBeforeItStarts) {
  TPowerMeter& pm = Meter(0);
  ASSERT_TRUE(pm.Connect());
  // Replaces the recording handler and closes the module from inside the "Measure" notification,
  // before the first driver call of the reading. The reading must check for this after showing the
  // status; the log then holds nothing but the close.
  pm.OnChange = [&](TPowerMeter* sender) {
    if (sender->StatusText() == "Measure") sender->Close();
  };
  rsnrpzFake.ClearLog();
  double value = 42.0;
  EXPECT_FALSE(pm.MeasureDbm(value, 1000.0));
  EXPECT_EQ(value, 42.0);
  EXPECT_EQ(rsnrpzFake.Log(), (Lines{"close"}));
  EXPECT_EQ(rsnrpzFake.Counter("calls_on_closed"), 0);
}

TEST_F(PowerMeterTest, NonFiniteFrequencyIsAFailedReading) {
  TPowerMeter& pm = Meter(1);
  ASSERT_TRUE(pm.Connect());
  visaFake.ClearLog();
  double value = 42.0;
  // A frequency that is not finite is refused before anything is written, hence the empty log. The
  // meter stays connected.
  EXPECT_FALSE(pm.MeasureDbm(value, std::nan("")));
  EXPECT_FALSE(pm.MeasureDbm(value, INFINITY));
  EXPECT_EQ(value, 42.0);
  EXPECT_TRUE(visaFake.Log().empty());
  EXPECT_EQ(pm.State(), 1);
}

TEST_F(PowerMeterTest, ServesTheChannelModelsPowerReadingsWhileItExists) {
  // Saved because constructing a module replaces this global link and destroying it leaves null
  // behind, not the earlier value.
  IChannelPowerMeter* previous = ChannelServices.PowerMeter;
  {
    rsnrpzFake.Set("power_w", "1e-5");
    TPowerMeter pm(&rsnrpz, &visa);
    IChannelPowerMeter* link = ChannelServices.PowerMeter;
    ASSERT_NE(link, nullptr);
    double dbm = 42.0;
    // The link takes the frequency first and the result second, the reverse of
    // TPowerMeter::MeasureDbm. 1e-5 W is 0.01 mW, so the result is -20 dBm.
    EXPECT_TRUE(link->MeasureDbm(3000.0, dbm));
    EXPECT_NEAR(dbm, -20.0, 1e-12);
    EXPECT_DOUBLE_EQ(rsnrpzFake.LastFrequency(), 3e9);
    EXPECT_FALSE(link->Closing());
    pm.Close();
    EXPECT_TRUE(link->Closing());
  }
  EXPECT_EQ(ChannelServices.PowerMeter, nullptr);
  ChannelServices.PowerMeter = previous;
}

// ---------------------------------------------------------------------------
// Settings

std::string SetupPath() { return ovra::platform::JoinPath(ovra::platform::GetProgramFolder(), "System/Setup.dat"); }

TEST_F(PowerMeterTest, SaveSettingsAtDefaultsWritesNoSection) {
  ovra::platform::ForceDirectories(ovra::platform::JoinPath(ovra::platform::GetProgramFolder(), "System"));
  ovra::test::WriteFileBytes(SetupPath(), "[Common]\r\nModel=1\r\n[Power Meter]\r\nGpibAddress=9\r\n");
  TPowerMeter& pm = Meter(0);
  // The constructor has already read the file, so the stored 9 replaces the default 7.
  EXPECT_EQ(pm.GpibAddress, 9);
  // Back to the default, so no key is left to write. The old section must then vanish from the
  // file, while the other sections keep their values.
  pm.GpibAddress = 7;
  pm.SaveSettings();
  EXPECT_TRUE(pm.Closing());
  EXPECT_FALSE(static_cast<bool>(pm.OnChange));
  TFastIni ini(SetupPath());
  EXPECT_FALSE(ini.SectionExists("Power Meter"));
  EXPECT_EQ(ini.ReadInteger("Common", "Model", 0), 1);
}

TEST_F(PowerMeterTest, SaveSettingsCreatesTheFolderAndWritesOnlyChangedKeys) {
  // Bindings with their default library names are needed here. The fixture's point to the fakes,
  // and a changed name would be saved as a further key.
  TVisa defaultVisa;
  TRsnrpz defaultRsnrpz;
  TPowerMeter pm(&defaultRsnrpz, &defaultVisa);
  pm.PowerMeterType = 2;
  pm.GpibAddress = 12;
  // The System folder has not been created in this test, so saving has to create it first.
  pm.SaveSettings();
  ASSERT_TRUE(ovra::platform::FileExists(SetupPath()));
  TFastIni ini(SetupPath());
  std::vector<std::string> keys;
  ini.ReadSection("Power Meter", keys);
  // The board is still 0, its default, and therefore has no key; the two changed values appear in
  // this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"PowerMeterType", "GpibAddress"}));
  EXPECT_EQ(ini.ReadInteger("Power Meter", "PowerMeterType", -1), 2);
  EXPECT_EQ(ini.ReadInteger("Power Meter", "GpibAddress", -1), 12);

  TPowerMeter again(&rsnrpz, &visa);
  EXPECT_EQ(again.PowerMeterType, 2);
  EXPECT_EQ(again.GpibAddress, 12);
  EXPECT_EQ(again.GpibBoard, 0);
}

TEST_F(PowerMeterTest, LibraryNamesAreReadFromAndWrittenToTheSettings) {
  ovra::platform::ForceDirectories(ovra::platform::JoinPath(ovra::platform::GetProgramFolder(), "System"));
  ovra::test::WriteFileBytes(SetupPath(), std::string("[Power Meter]\r\nPowerMeterType=1\r\nVisaLibrary=") +
                                              OVRA_FAKE_VISA + "\r\n");
  TVisa visa2;
  TRsnrpz rsnrpz2;
  TPowerMeter pm(&rsnrpz2, &visa2);
  // The constructor passes the stored name on to the binding it was given. The key for the other
  // library is missing, so that binding keeps its default.
  EXPECT_EQ(visa2.LibraryName(), OVRA_FAKE_VISA);
  EXPECT_EQ(rsnrpz2.LibraryName(), "librsnrpz.so");
  EXPECT_TRUE(pm.Connect());
  pm.Close();
  pm.SaveSettings();
  TFastIni ini(SetupPath());
  EXPECT_EQ(ini.ReadString("Power Meter", "VisaLibrary", ""), OVRA_FAKE_VISA);
  // The default name is not written, so a later change of the default would still reach this
  // installation.
  EXPECT_FALSE(ini.ValueExists("Power Meter", "RsnrpzLibrary"));
}

TEST_F(PowerMeterTest, UnreadableSettingsKeepTheDefaults) {
  // A folder where the file should be cannot be read.
  ovra::platform::ForceDirectories(SetupPath());
  // The constructor must cope with the failed read itself; an exception here would end the test
  // before the checks.
  TPowerMeter pm(&rsnrpz, &visa);
  EXPECT_EQ(pm.PowerMeterType, 0);
  EXPECT_EQ(pm.GpibAddress, 7);
  pm.GpibAddress = 3;
  EXPECT_NO_THROW(pm.SaveSettings());  // errors while writing are ignored
}

}  // namespace
