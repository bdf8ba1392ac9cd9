// Waits of several clients on the running program (two simulated
// analyzers). Waits run one inside another on the GUI thread, so a wait
// that began inside another client's would hold that client's answer until
// it returned, however long after the other's work completed. A client's
// command that would wait while another wait runs is parked instead, with
// the rest of its line, and runs afresh once that wait has returned; a wait
// whose work completed is answered at once, whatever other clients send.
//
// Every case holds the sweep measuring (the analyzer of port 1 stalled) and
// acts from the waiting command's own passes of the event loop; a step that
// finds a wait held by another (the fault) releases it, so that the test
// ends and says so.
#include <functional>
#include <string>
#include <vector>

#include "SCPI/TriggerOperations.h"
#include "ScpiHeldSweepSupport.h"
#include "engine/SweepWatch.h"
#include "app/EndSession.h"
#include "platform/Clock.h"

using namespace scpi_test;

namespace {

class ScpiParkedWaits : public ScpiHeldSweepTest {
 protected:
  // The test's sessions are served as the server serves its own: a parked
  // one after each pass of the waits running. Once they have returned, the
  // test gives the turn.
  void SetUp() override {
    ScpiHeldSweepTest::SetUp();
    // Two channels: the end of a triggered channel brings WAIT (the next
    // channel's trigger), never HOLD, which comes at the end of a whole
    // sweep only.
    TClient& setup = Connect();
    setup.Write("DISP:SPL 2;MAX OFF\n");
    ASSERT_TRUE(setup.Errors().empty());
    ASSERT_EQ(GetScanner()->FScanList.size(), 2u);
    OnParkedWaitsTurn(this, [this] {
      if (RemoteWaitsRunning() == 0) return;
      for (const auto& c : Clients)
        if (c->Session->Parked() && !c->Session->Dispatching()) c->Session->ContinueInput();
    });
  }
  void TearDown() override {
    OnParkedWaitsTurn(this, nullptr);
    Step = nullptr;
    ScpiHeldSweepTest::TearDown();
  }
  void AtWaitPass() override {
    if (Step) Step();
  }
  // The bus trigger, sweeping continuously: the sweep waits for it.
  void BusSourceWaiting() {
    GetScanner()->SetTriggerSourceText("BUS");
    GetScanner()->SetTriggerMode(2);
    ASSERT_TRUE(Until([] { return GetScanner()->GetSweepState() == 1; }));
  }
  static bool Measuring() { return GetScanner()->GetSweepState() == 2; }
  // The trigger waits again: on the bus trigger in continuous sweeping,
  // the triggered channel was measured whole.
  static bool TriggerWaits() { return GetScanner()->GetSweepState() == 1; }

  std::function<void()> Step;
};

// Client a waits for its own sweep; while it measures, client b sends a
// line whose "TRIG:WAIT HOLD" waits for a state nobody brings (the bus
// trigger in continuous sweeping: a's channel measured, the next one waits
// for its trigger). a reads "1" as soon as its sweep is
// measured whole; b reads the replies of its queries before the wait at
// once, and the rest of its line (the wait's relative header and the units
// behind it parsing as before) once a's wait has returned, when the wait
// runs on its own and comes with the state.
TEST_F(ScpiParkedWaits, AWaitWhoseSweepCompletedIsAnsweredWhileAnotherClientsWaitGoesOn) {
  const char* forms[] = {"TRIG:SING;*OPC?\n", "*TRG;:TRIG:WAIT WAIT;*OPC?\n"};
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    BusSourceWaiting();
    TClient& a = Connect();
    TClient& b = Connect();
    TClient& c = Connect();
    bool sent = false;
    bool held = false;  // a's sweep was measured and a's wait went on
    Step = [&] {
      if (!sent) {
        if (!Measuring()) return;
        sent = true;
        HoldSweep(false);
        b.Write("TRIG:SOUR?;WAIT HOLD;SOUR?;*OPC?\n");
        return;
      }
      if (!held && b.Session->Dispatching() && TriggerWaits()) {
        held = true;
        c.Write("INIT:CONT OFF\n");
      }
    };
    HoldSweep(true);
    a.Write(form);
    ASSERT_TRUE(sent) << "a's sweep never measured inside its wait";
    EXPECT_FALSE(held) << "a's wait was held by b's after a's sweep was measured whole";
    EXPECT_EQ(a.Lines(), std::vector<std::string>{"1"});
    EXPECT_EQ(a.Query("SYST:ERR?"), "0, No error");
    if (held) continue;
    EXPECT_EQ(b.Lines(), std::vector<std::string>{"BUS"});
    ASSERT_TRUE(b.Session->HasQueuedLine());

    // b's turn: its wait runs on its own now.
    bool released = false;
    Step = [&] {
      if (released || !b.Session->Dispatching()) return;
      released = true;
      c.Write("INIT:CONT OFF\n");
    };
    EXPECT_TRUE(b.Session->ContinueInput());
    EXPECT_TRUE(released) << "b's wait never waited";
    EXPECT_EQ(b.Lines(), (std::vector<std::string>{"BUS", "BUS", "1"}));
    EXPECT_EQ(b.Query("SYST:ERR?"), "0, No error");
    EXPECT_TRUE(c.Errors().empty());
    Step = nullptr;
  }
}

// The other way round: client a waits for a state nobody brings meanwhile
// (HOLD on the bus trigger in continuous sweeping, one channel measured at
// a time); b's command that
// waits for its own sweep takes its trigger at once, and b reads "1" as
// soon as that sweep is measured whole, while a's wait goes on.
TEST_F(ScpiParkedWaits, AParkedWaitWhoseSweepCompletedIsAnsweredWhileTheOtherWaitGoesOn) {
  struct TCase {
    const char* Lines;
    std::unique_ptr<TSweepWatch> TDeviceFunctions::*Watch;  // where b's wait keeps its sweep
  };
  const TCase cases[] = {
      {"TRIG:SING;*OPC?\n", &TDeviceFunctions::ParkedSingle},
      {"*TRG;:TRIG:WAIT WAIT;*OPC?\n", &TDeviceFunctions::OwnTrigger},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Lines);
    BusSourceWaiting();
    TClient& a = Connect();
    TClient& b = Connect();
    TClient& c = Connect();
    bool sent = false;
    bool answered = false;  // b read its answer while a waited
    bool held = false;      // b's sweep was measured and b read nothing
    Step = [&] {
      if (!a.Session->Dispatching() || answered || held) return;
      if (!sent) {
        sent = true;
        b.Write(k.Lines);
        return;
      }
      const TSweepWatch* watch = ((*b.Session).*(k.Watch)).get();
      if (!b.Lines().empty()) {
        answered = true;
      } else if (watch && watch->Outcome() == TSweepWatch::TOutcome::Completed) {
        held = true;
      } else {
        return;
      }
      c.Write("INIT:CONT OFF\n");
    };
    a.Write("TRIG:WAIT HOLD;*OPC?\n");
    ASSERT_TRUE(sent);
    EXPECT_FALSE(held) << "b's sweep was measured whole, and b read nothing while a waited";
    EXPECT_TRUE(answered);
    EXPECT_EQ(b.Lines(), std::vector<std::string>{"1"});
    EXPECT_FALSE(b.Session->Parked());
    EXPECT_EQ(b.Query("SYST:ERR?"), "0, No error");
    EXPECT_EQ(a.Lines(), std::vector<std::string>{"1"});
    EXPECT_EQ(a.Query("SYST:ERR?"), "0, No error");
    Step = nullptr;
  }
}

// A wait parked inside another client's goes on with what it waited for:
// the watch of its own sweep, and for "TRIG:WAIT WAIT" for the state alone
// the watch of the trigger source, on which the state cannot come once it
// is internal. A source turned internal while the wait is parked ends it,
// naming who turned it, also where the source is the bus again (and the
// trigger waits) when its turn comes; its own sweep stopped while it is
// parked ends it, naming who stopped it. The "*OPC?" behind it does not
// run.
TEST_F(ScpiParkedWaits, AParkedWaitKeepsWhatItWaitedFor) {
  struct TCase {
    const char* Name;
    const char* Running;   // a's wait, which b's parks inside
    bool WhileMeasuring;   // b sends while a's sweep measures
    const char* Parked;    // b's line
    std::function<void(TClient& c)> Change;  // while b is parked
    std::string Error;     // what b reads
  };
  const std::string internal =
      "-200, Execution error: the wait for the trigger state WAIT ended before the state came: the trigger source "
      "became INT, on which the sweep never waits for a trigger: ";
  const TCase cases[] = {
      {"SourceInternal", "TRIG:SING;*OPC?\n", true, "TRIG:WAIT WAIT;*OPC?\n",
       [](TClient& c) { c.Write("TRIG:SOUR INT\n"); }, internal + "another client sent TRIGger:SEQuence:SOURce"},
      // The window turns it internal, another client back to the bus.
      {"InternalThenBus", "TRIG:SING;*OPC?\n", true, "TRIG:WAIT WAIT;*OPC?\n",
       [](TClient& c) {
         GetScanner()->SetTriggerSourceText("INT");
         c.Write("TRIG:SOUR BUS\n");
       },
       internal + "an action at the window"},
      {"OwnSweepStopped", "TRIG:WAIT HOLD;*OPC?\n", false, "*TRG;:TRIG:WAIT WAIT;*OPC?\n",
       [](TClient& c) { c.Write("ABOR\n"); },
       "-200, Execution error: the wait for the trigger state WAIT ended: the sweep it waited for was stopped before "
       "it completed: another client sent ABORt"},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    BusSourceWaiting();
    TClient& a = Connect();
    TClient& b = Connect();
    TClient& c = Connect();
    bool sent = false;
    bool parked = false;
    bool waited = false;  // b's wait went on waiting (the fault); let go
    Step = [&] {
      if (!sent) {
        if (k.WhileMeasuring && !Measuring()) return;
        sent = true;
        b.Write(k.Parked);
        parked = b.Session->Parked();
        k.Change(c);
        return;
      }
      if (waited || !b.Session->Dispatching()) return;
      waited = true;
      c.Write("TRIG:SOUR BUS;:ABOR;:INIT:CONT OFF\n");
    };
    HoldSweep(true);
    a.Write(k.Running);
    HoldSweep(false);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(parked) << "b's wait did not park";
    if (b.Session->Parked()) b.Session->ContinueInput();
    Step = nullptr;
    EXPECT_FALSE(waited) << "b's wait went on after what it waited for was gone";
    EXPECT_TRUE(b.Lines().empty()) << b.Lines()[0];
    EXPECT_EQ(b.Errors(), std::vector<std::string>{k.Error});
    EXPECT_TRUE(c.Errors().empty());
  }
}

// Where b's sweep is the instrument's whole sweep (one channel, on the bus
// trigger in continuous sweeping), its end brings HOLD: a, which waits for
// HOLD, reads "1" as b does.
TEST_F(ScpiParkedWaits, AParkedSweepThatEndsTheWholeSweepBringsHoldForTheOtherWait) {
  TClient& setup = Connect();
  setup.Write("DISP:SPL 1\n");
  ASSERT_EQ(GetScanner()->FScanList.size(), 1u);
  BusSourceWaiting();
  TClient& a = Connect();
  TClient& b = Connect();
  TClient& c = Connect();
  bool sent = false;
  bool held = false;  // b's sweep was measured whole and a waited on
  Step = [&] {
    if (!sent) {
      sent = true;
      b.Write("TRIG:SING;*OPC?\n");
      return;
    }
    if (held || b.Lines().empty() || !TriggerWaits()) return;
    held = true;
    c.Write("INIT:CONT OFF\n");
  };
  a.Write("TRIG:WAIT HOLD;*OPC?\n");
  if (b.Session->Parked()) b.Session->ContinueInput();
  ASSERT_TRUE(sent);
  EXPECT_FALSE(held) << "a waited on after b's sweep, the whole sweep, was measured";
  EXPECT_EQ(b.Lines(), std::vector<std::string>{"1"});
  EXPECT_EQ(a.Lines(), std::vector<std::string>{"1"});
  EXPECT_TRUE(a.Errors().empty());
  EXPECT_TRUE(b.Errors().empty());
}

// A parked line counts once in its client's line budget, in the turn it
// completes in: that turn runs the rest of the line and as many more of the
// client's lines as the budget leaves; the rest wait for later turns.
TEST_F(ScpiParkedWaits, AParkedLineCountsOnceInTheTurnItCompletesIn) {
  BusSourceWaiting();
  TClient& a = Connect();
  TClient& b = Connect();
  b.Session->LineBudget = 4;
  std::string lines = "TRIG:WAIT WAIT;*OPC?\n";
  for (int i = 0; i < 6; ++i) lines += "*ESE " + std::to_string(i) + ";*ESE?\n";
  bool sent = false;
  Step = [&] {
    if (sent || !Measuring()) return;
    sent = true;
    b.Write(lines);
    EXPECT_TRUE(b.Session->Parked());
    HoldSweep(false);
  };
  HoldSweep(true);
  a.Write("TRIG:SING;*OPC?\n");
  ASSERT_TRUE(sent);
  EXPECT_EQ(a.Lines(), std::vector<std::string>{"1"});
  // a's channel measured, the trigger waits for the next one: b's wait
  // came in a turn of its own.
  EXPECT_EQ(b.Lines(), (std::vector<std::string>{"1", "0", "1", "2"}));
  EXPECT_TRUE(b.Session->ContinueInput());
  EXPECT_EQ(b.Lines(), (std::vector<std::string>{"1", "0", "1", "2", "3", "4", "5"}));
  EXPECT_TRUE(b.Errors().empty());
}

// Two clients parked in a's wait: once it has returned, the first one's
// wait runs, and the second stays parked inside it (its wait never begins
// there) until its state comes: then it answers at once, without a wait of
// its own.
TEST_F(ScpiParkedWaits, TwoParkedClientsNeverWaitOneInsideTheOther) {
  BusSourceWaiting();
  TClient& a = Connect();
  TClient& b = Connect();
  TClient& c = Connect();
  TClient& d = Connect();
  bool sent = false;
  bool held = false;  // a's sweep was measured and b's wait went on inside a's
  Step = [&] {
    if (sent) {
      if (held || !b.Session->Dispatching() || !TriggerWaits()) return;
      held = true;
      d.Write("INIT:CONT OFF\n");
      return;
    }
    if (!Measuring()) return;
    sent = true;
    HoldSweep(false);
    b.Write("TRIG:WAIT HOLD;*OPC?\n");
    c.Write("TRIG:WAIT HOLD;*OPC?\n");
  };
  HoldSweep(true);
  a.Write("TRIG:SING;*OPC?\n");
  ASSERT_TRUE(sent);
  ASSERT_FALSE(held) << "b's wait began inside a's";
  ASSERT_EQ(a.Lines(), std::vector<std::string>{"1"});
  ASSERT_TRUE(b.Session->Parked());
  ASSERT_TRUE(c.Session->Parked());
  EXPECT_TRUE(b.Lines().empty());
  EXPECT_TRUE(c.Lines().empty());

  bool released = false;
  bool nested = false;
  bool cWaited = false;
  Step = [&] {
    if (b.Session->Dispatching() && c.Session->Dispatching()) nested = true;
    if (!b.Session->Dispatching() && c.Session->Dispatching()) cWaited = true;
    if (released || !b.Session->Dispatching()) return;
    released = true;
    d.Write("INIT:CONT OFF\n");
  };
  EXPECT_TRUE(b.Session->ContinueInput());
  ASSERT_TRUE(released) << "b's wait never waited";
  EXPECT_EQ(b.Lines(), std::vector<std::string>{"1"});
  if (c.Session->Parked()) {
    EXPECT_TRUE(c.Session->ContinueInput());
  }
  EXPECT_FALSE(nested) << "c's wait began inside b's";
  EXPECT_FALSE(cWaited) << "c waited for a state that had come while it was parked";
  EXPECT_EQ(c.Lines(), std::vector<std::string>{"1"});
  EXPECT_EQ(c.Query("SYST:ERR?"), "0, No error");
  EXPECT_EQ(b.Query("SYST:ERR?"), "0, No error");
}

// The program's end begins while b is parked in a's wait: both waits end
// with the end's error (b's began before the end, and is cut short, not
// refused); the "*OPC?" behind each does not run, and b's next one is
// refused with the same error.
TEST_F(ScpiParkedWaits, TheEndCutsAParkedWaitShort) {
  BusSourceWaiting();
  TClient& a = Connect();
  TClient& b = Connect();
  bool sent = false;
  bool ended = false;
  Step = [&] {
    if (ended) return;
    if (sent) {
      // At the next pass, whoever's it is.
      ended = true;
      ovra::platform::EndWaits();
      return;
    }
    if (!Measuring()) return;
    sent = true;
    b.Write("TRIG:SOUR?;WAIT HOLD;*OPC?\n*OPC?\n");
  };
  HoldSweep(true);
  a.Write("TRIG:SING;*OPC?\n");
  ASSERT_TRUE(sent);
  if (b.Session->Parked()) b.Session->ContinueInput();
  EXPECT_TRUE(a.Lines().empty());
  EXPECT_EQ(a.Errors(),
            std::vector<std::string>{"-200, The program is ending: the single sweep was stopped before it completed"});
  const std::string cut = "-200, The program is ending: the wait for the trigger state HOLD ended before the state came";
  EXPECT_EQ(b.Lines(), std::vector<std::string>{"BUS"});
  EXPECT_EQ(b.Errors(), (std::vector<std::string>{cut, cut}));
  ForgetEnd();
}

}  // namespace
