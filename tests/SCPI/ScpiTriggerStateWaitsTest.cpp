// A client's wait for the state its own sweep's completion brings, on the
// running program (two simulated analyzers): "TRIG:WAIT WAIT" after its own
// trigger and "TRIG:WAIT HOLD" after its own "INIT" from hold wait for that
// sweep, as "TRIG:SING" does. Where something else stops the sweep or
// makes the state impossible (another client's command, the window, a lost
// analyzer) the wait ends at once with an error that names what did, and
// the client's next "*OPC?" is refused once; it never reads that nothing
// went wrong, nor waits on. A wait for a state alone (no sweep of the
// client's own) comes with the state, whoever brings it.
//
// Every case holds the sweep at a known point (the measuring analyzer
// stalled) and acts from the waiting command's own pass of the event loop:
// the stop runs at the wait's first pass while the sweep measures, and a
// wait that passes the event loop again after the stop is left waiting
// (then a third client's "INIT:CONT ON" releases it, so that the test
// ends).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScpiHeldSweepSupport.h"

using namespace scpi_test;

namespace {

// The running program's rig.
std::shared_ptr<ovra::usbsim::TSimRig> gRig;

class ScpiTriggerStateWaits : public ScpiHeldSweepTest {
 public:
  // Held, on the given source.
  void HeldOn(const char* source) {
    GetScanner()->SetTriggerSourceText(source);
    GetScanner()->SetTriggerMode(0);
    // A new source in hold starts one sweep.
    GetScanner()->StopSweep();
    ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 0; }));
  }

 protected:
  void SetUp() override {
    ScpiHeldSweepTest::SetUp();
    gRig = Modules->Rig();
  }
  void TearDown() override {
    Active = nullptr;
    gRig.reset();
    ScpiHeldSweepTest::TearDown();
  }

  // How a run of a waiting client went.
  struct TRun {
    std::vector<std::string> Lines;  // what the client read
    bool Stopped = false;            // the stop ran inside its wait
    bool LeftWaiting = false;        // its wait went on after the stop
  };

  // Client a sends text; at the first pass of its wait while the sweep
  // measures (held there: the analyzer of port 1 stalled, unless stall is
  // false), or while held() says so, stop runs and the analyzer goes on. A
  // wait left waiting after it is released by a third client's release
  // line.
  TRun RunWithAStop(TClient& a, const std::string& text, const std::function<void()>& stop,
                    std::function<bool()> held = nullptr, std::string release = "INIT:CONT ON\n",
                    bool stall = true) {
    HoldSweep(stall);
    TRun run;
    Run = &run;
    Active = &a;
    Stop = stop;
    Held = held ? std::move(held) : [] { return GetScanner()->GetSweepState() == 2; };
    Release = std::move(release);
    a.Write(text);
    Active = nullptr;
    Run = nullptr;
    HoldSweep(false);
    run.Lines = a.Lines();
    return run;
  }

  // At each pass of a pumped wait: the stop, or the release of a wait
  // left waiting after it.
  void AtWaitPass() override {
    if (!Active || InStop || !Active->Session->Dispatching()) return;
    if (!Run->Stopped) {
      if (!Held()) return;
      Run->Stopped = true;
      InStop = true;
      Stop();
      InStop = false;
      HoldSweep(false);
      return;
    }
    if (Run->LeftWaiting || (Noticed && !Noticed())) return;
    Run->LeftWaiting = true;
    Third().Write(Release);
  }

  TClient& Third() {
    if (!ThirdClient) ThirdClient = &Connect();
    return *ThirdClient;
  }

  // The bus trigger, sweeping continuously: the sweep waits for it.
  void BusSourceWaiting() {
    GetScanner()->SetTriggerSourceText("BUS");
    GetScanner()->SetTriggerMode(2);
    ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 1; }));
  }
  TClient* Active = nullptr;
  TClient* ThirdClient = nullptr;
  TRun* Run = nullptr;
  std::function<void()> Stop;
  std::function<bool()> Held;
  std::function<bool()> Noticed;  // the stop taken in (empty: at once)
  std::string Release;
  bool InStop = false;
};

// A form of wait for the client's own sweep: what the client sends, and
// the words of its error where its sweep is stopped.
struct TWaitForm {
  const char* Name;
  const char* Lines;
  const char* Stopped;
};

// What stops the sweep, and the words that name it. noticed: the program
// has taken the stop in (a lost analyzer is noticed on a later pass).
struct TCutter {
  const char* Name;
  std::function<void(TClient& other)> Stop;
  const char* Cause;
  std::function<bool()> Noticed;
};

struct TCutCase {
  TWaitForm Form;
  TCutter Cutter;
};

void PrintTo(const TCutCase& c, std::ostream* os) { *os << c.Form.Name << "_" << c.Cutter.Name; }

constexpr const char* kOwnSweepStopped = "ended: the sweep it waited for was stopped before it completed: ";

const TWaitForm kForms[] = {
    {"WaitAfterTrigger", "*TRG;:TRIG:WAIT WAIT;*OPC?\n", "the wait for the trigger state WAIT "},
    {"HoldAfterInit", "INIT;:TRIG:WAIT HOLD;*OPC?\n", "the wait for the trigger state HOLD "},
    {"HoldAfterInitAndTrigger", "INIT;*TRG;:TRIG:WAIT HOLD;*OPC?\n", "the wait for the trigger state HOLD "},
    {"Single", "TRIG:SING;*OPC?\n", "the single sweep was stopped before it completed: "},
};

const TCutter kCutters[] = {
    {"Abort", [](TClient& o) { o.Write("ABOR\n"); }, "another client sent ABORt", nullptr},
    {"Hold", [](TClient& o) { o.Write("INIT:CONT OFF\n"); }, "another client sent INITiate:CONTinuous", nullptr},
    {"Continuous", [](TClient& o) { o.Write("INIT:CONT ON\n"); }, "another client sent INITiate:CONTinuous",
     nullptr},
    {"Reset", [](TClient& o) { o.Write("*RST\n"); }, "another client sent *RST", nullptr},
    {"Preset", [](TClient& o) { o.Write("SYST:PRES\n"); }, "another client sent SYSTem:PRESet", nullptr},
    // The other source: the internal one (the sweep goes on by itself, the
    // trigger never completes), or the bus (the sweep waits for a trigger).
    {"Source",
     [](TClient& o) { o.Write(GetScanner()->FTriggerSource == 0 ? "TRIG:SOUR BUS\n" : "TRIG:SOUR INT\n"); },
     "another client sent TRIGger:SEQuence:SOURce", nullptr},
    {"Points", [](TClient& o) { o.Write("SENS1:SWE:POIN 101\n"); }, "another client sent SENSe:SWEep:POINts",
     nullptr},
    {"Start", [](TClient& o) { o.Write("SENS1:FREQ:STAR 200e6\n"); }, "another client sent SENSe:FREQuency:STARt",
     nullptr},
    {"Parameter", [](TClient& o) { o.Write("CALC1:PAR1:DEF S22\n"); },
     "another client sent CALCulate:PARameter:DEFine", nullptr},
    {"Recall", [](TClient& o) { o.Write("MMEM:LOAD:STAT 'cut'\n"); }, "another client sent MMEMory:LOAD:STATe",
     nullptr},
    // The trigger dialog's Hold.
    {"Window", [](TClient&) { GetScanner()->SetTriggerMode(0); }, "an action at the window", nullptr},
    {"LostAnalyzer", [](TClient&) { gRig->Unplug(0); }, "the analyzer of port 1 was lost",
     [] { return !GetScanner()->AllDevicesConnected(); }},
};

std::vector<TCutCase> CutCases() {
  std::vector<TCutCase> out;
  for (const TWaitForm& f : kForms)
    for (const TCutter& c : kCutters) {
      // The sweep of a trigger sweeps continuously already: "INIT:CONT ON"
      // changes nothing there.
      const std::string form = f.Name;
      if (std::string(c.Name) == "Continuous" && (form == "WaitAfterTrigger" || form == "Single")) continue;
      out.push_back({f, c});
    }
  return out;
}

class ScpiStoppedOwnSweep : public ScpiTriggerStateWaits, public ::testing::WithParamInterface<TCutCase> {
 protected:
  // The instrument as the form needs it: the bus trigger waiting in
  // continuous sweeping for the trigger forms, held for the INIT forms (on
  // the internal source, or the bus where the client triggers too).
  void Prepare(const TWaitForm& form) {
    const std::string name = form.Name;
    if (name == "HoldAfterInit")
      HeldOn("INT");
    else if (name == "HoldAfterInitAndTrigger")
      HeldOn("BUS");
    else
      BusSourceWaiting();
  }
};

}  // namespace

// The client reads the error naming what stopped its sweep, at once; the
// "*OPC?" behind the wait is not answered, the next one is refused with the
// same error, the one after that answers.
TEST_P(ScpiStoppedOwnSweep, TheWaitEndsAtOnceNamingWhatStoppedItsSweep) {
  const TCutCase& c = GetParam();
  TClient& other = Connect();
  other.Write("MMEM:STOR:STAT 'cut'\n");
  ASSERT_TRUE(other.Errors().empty());
  Prepare(c.Form);
  TClient& a = Connect();
  Noticed = c.Cutter.Noticed;
  const TRun run = RunWithAStop(a, std::string(c.Form.Lines) + "SYST:ERR?\n*OPC?\nSYST:ERR?\n*OPC?\n",
                                [&] { c.Cutter.Stop(other); });
  ASSERT_TRUE(run.Stopped) << "the sweep never measured inside the wait";
  EXPECT_FALSE(run.LeftWaiting) << "the wait went on after its sweep was stopped";
  const std::string stopped = std::string(c.Form.Name) == "Single" ? "" : kOwnSweepStopped;
  const std::string error = "-200, Execution error: " + std::string(c.Form.Stopped) + stopped + c.Cutter.Cause;
  EXPECT_EQ(run.Lines, (std::vector<std::string>{error, error, "1"}));
  EXPECT_TRUE(other.Errors().empty()) << other.Errors()[0];
}

INSTANTIATE_TEST_SUITE_P(Cutters, ScpiStoppedOwnSweep, ::testing::ValuesIn(CutCases()),
                         [](const ::testing::TestParamInfo<TCutCase>& info) {
                           return std::string(info.param.Form.Name) + "_" + info.param.Cutter.Name;
                         });

// Undisturbed, each form reads "1" once its sweep is measured whole, with
// the new sweep's data in the trace; a client that stops its own sweep
// reads the standard answers.
TEST_F(ScpiTriggerStateWaits, AnUndisturbedOwnSweepAndAClientsOwnStopReadTheStandardAnswers) {
  struct TCase {
    void (ScpiTriggerStateWaits::*Setup)(const char*);
    const char* Source;
    const char* Lines;
    bool Sweeps;  // a sweep is measured whole before the reply
  };
  const TCase cases[] = {
      {nullptr, nullptr, "*TRG;:TRIG:WAIT WAIT;*OPC?", true},
      {&ScpiTriggerStateWaits::HeldOn, "INT", "INIT;:TRIG:WAIT HOLD;*OPC?", true},
      {&ScpiTriggerStateWaits::HeldOn, "BUS", "INIT;*TRG;:TRIG:WAIT HOLD;*OPC?", true},
      // The triggered channel ends the single sweep: the instrument holds,
      // and the wait for WAIT, which was for that channel, returns.
      {&ScpiTriggerStateWaits::HeldOn, "BUS", "INIT;*TRG;:TRIG:WAIT WAIT;*OPC?", true},
      // The client's own abort gives its sweep up: the wait is for the
      // state alone, which is there already.
      {nullptr, nullptr, "*TRG;:ABOR;:TRIG:WAIT WAIT;*OPC?", false},
      {&ScpiTriggerStateWaits::HeldOn, "INT", "INIT;:ABOR;:TRIG:WAIT HOLD;*OPC?", false},
  };
  TClient& a = Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Lines);
    if (c.Setup)
      (this->*c.Setup)(c.Source);
    else
      BusSourceWaiting();
    const int sweeps = Sweeps;
    const auto before = static_cast<std::ptrdiff_t>(a.Lines().size());
    // A wait that goes on once its sweep is over, the instrument holding,
    // is let go by a third client's "INIT".
    const TRun run = RunWithAStop(
        a, std::string(c.Lines) + "\n", [this] { Third().Write("INIT\n"); },
        [&] { return Sweeps > sweeps && GetScanner()->GetSweepState() == 0; }, "", false);
    EXPECT_FALSE(run.Stopped) << "the wait went on after its sweep was over";
    ASSERT_EQ(std::vector<std::string>(run.Lines.begin() + before, run.Lines.end()), std::vector<std::string>{"1"});
    if (c.Sweeps) {
      EXPECT_GT(Sweeps, sweeps);
    }
    EXPECT_EQ(a.Query("SYST:ERR?"), "0, No error");
    EXPECT_EQ(a.Query("*OPC?"), "1");
  }
}

// A wait for a state alone (no sweep of the client's own) comes with the
// state, whoever brings it: another client's hold brings HOLD, another
// client's abort of a continuous sweep on the bus trigger brings WAIT, and
// its internal source (on which the sweep starts by itself) MEAS, which no
// change of the source ends.
TEST_F(ScpiTriggerStateWaits, AWaitForAStateAloneComesWithTheState) {
  struct TCase {
    const char* Lines;
    const char* Stop;
    bool Measuring;  // the sweep measures for another client's trigger
  };
  const TCase cases[] = {
      {"TRIG:WAIT HOLD;*OPC?\n", "INIT:CONT OFF\n", true},
      {"TRIG:WAIT WAIT;*OPC?\n", "ABOR\n", true},
      {"TRIG:WAIT MEAS;*OPC?\n", "TRIG:SOUR INT\n", false},
  };
  TClient& other = Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Lines);
    BusSourceWaiting();
    TClient& a = Connect();
    if (c.Measuring) other.Write("*TRG\n");
    // Otherwise the trigger waits: the change runs at the wait's first
    // pass.
    const TRun run = RunWithAStop(a, std::string(c.Lines) + "SYST:ERR?\n", [&] { other.Write(c.Stop); },
                                  c.Measuring ? std::function<bool()>() : [] { return true; });
    ASSERT_TRUE(run.Stopped);
    EXPECT_FALSE(run.LeftWaiting);
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"1", "0, No error"}));
  }
}

// "TRIG:WAIT WAIT" without a trigger of the client's own waits for the
// state; where another client's command, or the window, turns the source
// internal (on which the sweep never waits for a trigger) it ends at once,
// naming who did; the client is marked.
TEST_F(ScpiTriggerStateWaits, AWaitForTheWaitStateEndsWhenTheSourceBecomesInternal) {
  struct TCase {
    const char* Name;
    std::function<void(TClient&)> Change;
    const char* Cause;
  };
  const TCase cases[] = {
      {"Source", [](TClient& o) { o.Write("TRIG:SOUR INT\n"); }, "another client sent TRIGger:SEQuence:SOURce"},
      {"Reset", [](TClient& o) { o.Write("*RST\n"); }, "another client sent *RST"},
      {"Window", [](TClient&) { GetScanner()->SetTriggerSourceText("INT"); }, "an action at the window"},
  };
  TClient& other = Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HeldOn("BUS");
    TClient& a = Connect();
    // Held, nothing measures: the change runs at the wait's first pass.
    const TRun run = RunWithAStop(a, "TRIG:WAIT WAIT;*OPC?\nSYST:ERR?\n*OPC?\n*OPC?\n", [&] { c.Change(other); },
                                  [] { return true; }, "TRIG:SOUR BUS;:INIT\n");
    ASSERT_TRUE(run.Stopped);
    EXPECT_FALSE(run.LeftWaiting);
    const std::string error =
        "-200, Execution error: the wait for the trigger state WAIT ended before the state came: the trigger source "
        "became INT, on which the sweep never waits for a trigger: " +
        std::string(c.Cause);
    EXPECT_EQ(run.Lines, (std::vector<std::string>{error, "1"}));
  }
}

// The client's own sweep settled before its "TRIG:WAIT" came is told at
// once: stopped by another client, the error naming it (though the trigger
// waits again, the state asked for); measured whole, "1". The wait settles
// it: the next wait is for the state alone.
TEST_F(ScpiTriggerStateWaits, AnOwnSweepSettledBeforeTheWaitIsToldAtOnce) {
  TClient& other = Connect();
  TClient& a = Connect();
  BusSourceWaiting();
  HoldSweep(true);
  a.Write("*TRG\n");
  ASSERT_EQ(GetScanner()->GetSweepState(), 2);
  other.Write("ABOR\n");
  HoldSweep(false);
  ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 1; }));
  const std::string aborted =
      "-200, Execution error: the wait for the trigger state WAIT ended: the sweep it waited for was stopped before it "
      "completed: another client sent ABORt";
  EXPECT_EQ(a.Query("TRIG:WAIT WAIT;*OPC?"), "<no reply>");
  EXPECT_EQ(a.Query("SYST:ERR?"), aborted);
  EXPECT_EQ(a.Query("*CLS;:TRIG:WAIT WAIT;*OPC?"), "1") << "settled by the first wait";

  const int sweeps = Sweeps;
  a.Write("*TRG\n");
  ASSERT_TRUE(Until([&] { return Sweeps > sweeps && GetScanner()->GetSweepState() == 1; }));
  EXPECT_EQ(a.Query("TRIG:WAIT WAIT;*OPC?"), "1");
  EXPECT_EQ(a.Query("SYST:ERR?"), "0, No error");
}

// A trigger the sweep cannot take is refused, "*TRG" as "TRIG": -211 and
// the execution error bit of "*ESR?", nothing measured. Where another
// client's sweep measures, nothing of the client's own runs, so a
// "TRIG:WAIT WAIT" behind the refused trigger waits for the state alone
// and comes when that sweep's channel is measured. "*TRG" triggers the bus
// source only: on the internal source it does nothing and says nothing.
TEST_F(ScpiTriggerStateWaits, ATriggerTheSweepCannotTakeSaysSo) {
  struct TCase {
    const char* Name;
    std::function<void()> Setup;
    const char* Lines;
    bool Waits;  // the wait behind the trigger waits for another's channel
    std::vector<std::string> Replies;
  };
  const std::vector<std::string> refused = {"-211, Trigger ignored", "16"};
  TClient& other = Connect();
  const auto othersSweep = [this, &other] {
    BusSourceWaiting();
    HoldSweep(true);
    other.Write("*TRG\n");
    ASSERT_EQ(GetScanner()->GetSweepState(), 2);
  };
  const auto holding = [this] { HeldOn("BUS"); };
  const auto standby = [this] {
    BusSourceWaiting();
    GetScanner()->SetStandby(true);
  };
  const auto internal = [this] {
    GetScanner()->SetTriggerSourceText("INT");
    GetScanner()->SetTriggerMode(2);
    ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 2; }));
  };
  // The state after the line: the sweep the trigger would have started
  // did not start.
  const TCase cases[] = {
      {"OtherClientMeasures", othersSweep, "*TRG;:TRIG:WAIT WAIT;:SYST:ERR?;*ESR?\n", true, refused},
      {"OtherClientMeasures", othersSweep, "TRIG;:TRIG:WAIT WAIT;:SYST:ERR?;*ESR?\n", true, refused},
      {"OtherClientMeasures", othersSweep, "*TRG;:SYST:ERR?;*ESR?\n", false, refused},
      {"Hold", holding, "*TRG;:SYST:ERR?;*ESR?;:TRIG:STAT?\n", false, {"-211, Trigger ignored", "16", "HOLD"}},
      {"Hold", holding, "TRIG;:SYST:ERR?;*ESR?;:TRIG:STAT?\n", false, {"-211, Trigger ignored", "16", "HOLD"}},
      {"Standby", standby, "*TRG;:SYST:ERR?;*ESR?;:TRIG:STAT?\n", false, {"-211, Trigger ignored", "16", "WAIT"}},
      {"Standby", standby, "TRIG;:SYST:ERR?;*ESR?;:TRIG:STAT?\n", false, {"-211, Trigger ignored", "16", "WAIT"}},
      {"InternalSource", internal, "*TRG;:SYST:ERR?;*ESR?\n", false, {"0, No error", "0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ": " + c.Lines);
    c.Setup();
    TClient& a = Connect();
    if (c.Waits) {
      const int sweeps = Sweeps;
      // The other client's channel goes on at the wait's first pass; a
      // wait that passes again once the trigger waits is let go.
      Noticed = [] { return GetScanner()->GetSweepState() == 1; };
      const TRun run = RunWithAStop(a, c.Lines, [] {});
      Noticed = nullptr;
      EXPECT_TRUE(run.Stopped) << "the wait did not wait for the other client's channel";
      EXPECT_FALSE(run.LeftWaiting) << "the wait went on once the state came";
      EXPECT_EQ(Sweeps, sweeps + 1) << "the other client's channel, and nothing else, was measured";
    } else {
      a.Write(c.Lines);
    }
    EXPECT_EQ(a.Lines(), c.Replies);
    GetScanner()->SetStandby(false);
    HoldSweep(false);
  }
}
