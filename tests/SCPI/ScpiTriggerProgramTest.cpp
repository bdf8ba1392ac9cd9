// The socket server on the running program (simulated analyzers): trigger,
// initiate, abort and output commands, the operation summary seen by other
// clients during a single sweep, clients and the server going away while a
// command waits, the program's end (a close of the window, another
// client's "SYST:TERM") while a command waits, the limit results in the
// channel registers, and the hard-copy commands. Clients run on worker
// threads while the test thread runs the event loop.
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <ostream>
#include <thread>
#include <tuple>
#include <vector>

#include "SCPI/DeviceFramework.h"
#include "app/ProgramUse.h"
#include "ScpiProgramSupport.h"
#include "ScpiSocketClient.h"
#include "support/ChildProcess.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/FileOperations.h"
#include "platform/Paths.h"
#include "platform/qt/QtEventPump.h"
#include "trace/LimitLine.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"

using namespace scpi_test;

namespace {

class ScpiTriggerProgram : public ScpiProgramTest {
 protected:
  void SetUp() override {
    ScpiProgramTest::SetUp();
    Pump = std::make_unique<ovra::platform::ScopedEventPump>(&ovra::platform::QtPumpEvents);
    Gpib = GetGpib();
    ASSERT_NE(Gpib, nullptr);
    Gpib->SetSocketPort(0);  // an ephemeral port
    Gpib->SetSocketEnabled(true);
    ASSERT_TRUE(Gpib->IsSocketEnabled());
    Port = Gpib->Server()->ServerPort();
    ASSERT_TRUE(Until([] { return MainFrm->FReady; }));
  }
  void TearDown() override {
    Pump.reset();
    ScpiProgramTest::TearDown();
  }
  // Switches to the bus source and waits for the sweep to wait.
  void BusSourceWaiting() {
    std::string state;
    ASSERT_TRUE(RunWhilePumping([&] {
      TSocketClient c;
      if (!c.Connect(Port)) return;
      c.Send("TRIG:SOUR BUS\n");
      for (int i = 0; i < 2000 && state != "WAIT"; ++i) state = c.Query("TRIG:STAT?");
    }));
    ASSERT_EQ(state, "WAIT");
    // The server has seen this client go: a test starts without it.
    ASSERT_TRUE(Until([&] { return Gpib->Server()->SessionCount() == 0; }));
  }

  std::unique_ptr<ovra::platform::ScopedEventPump> Pump;
  TGPIB* Gpib = nullptr;
  uint16_t Port = 0;
};

}  // namespace

// With the bus source one client waits for the measuring state while
// another is served and triggers; then one client runs a single sweep and
// the other sees the operation summary come, and go with a clear.
TEST_F(ScpiTriggerProgram, SingleSweepWhileAnotherClientPollsTheStatusByte) {
  BusSourceWaiting();
  const int sweepsBefore = Sweeps;
  std::string cleared, earlyA = "none", servedB, waited, single, came, went, errors;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient a, b;
    if (!a.Connect(Port) || !b.Connect(Port)) return;
    cleared = b.Query("STAT:OPER:ENAB 16;PTR 16;:*CLS;*STB?");
    // A waits inside its command; B is served meanwhile and triggers.
    a.Send("TRIG:WAIT MEAS;*OPC?\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    servedB = b.Query("*STB?");
    std::string line;
    if (a.ReadLine(line, 0)) earlyA = line;
    b.Send("TRIG\n");
    if (!a.ReadLine(waited, 30000)) waited = "<no reply>";
    // A single sweep that B sees in its status byte.
    b.Query("*CLS;*OPC?");
    if (b.Query("TRIG:STAT?") != "WAIT") b.Query("TRIG:WAIT WAIT;*OPC?", 30000);
    single = a.Query("TRIG:SING;*OPC?", 30000);
    came = b.Query("*STB?");
    went = b.Query("*CLS;*STB?");
    errors = a.Query("SYST:ERR?");
  }));
  EXPECT_EQ(cleared, "0");
  EXPECT_EQ(servedB, "0") << "the second client is served while the first waits";
  EXPECT_EQ(earlyA, "none") << "the waiting client has no reply yet";
  EXPECT_EQ(waited, "1");
  EXPECT_EQ(single, "1");
  EXPECT_GE(Sweeps, sweepsBefore + 2) << "SINGle returns after its sweep";
  EXPECT_EQ(came, "128") << "the operation summary came";
  EXPECT_EQ(went, "0") << "and went with the clear";
  EXPECT_EQ(errors, "0, No error");
  EXPECT_EQ(GetScanner()->GetSweepState(), 1) << "continuous mode with the bus source waits again";
}

// The server's own turns for a parked wait (two clients over sockets):
// a's wait runs, and b's command that would wait is parked behind it. b's
// wait whose sweep was measured whole is answered while a's goes on; b's
// wait whose work is not settled when a's returns runs on its own then,
// with nothing more sent by b.
TEST_F(ScpiTriggerProgram, TheServerAnswersAParkedWaitWhenItsWorkIsSettled) {
  struct TCase {
    const char* Name;
    const char* A;      // the wait that runs
    const char* B;      // the wait parked behind it
    bool BBeforeA;      // b reads its answer while a still waits
  };
  const TCase cases[] = {
      {"BsSweepMeasuredWhileAWaits", "TRIG:WAIT HOLD;*OPC?\n", "TRIG:SING;*OPC?\n", true},
      {"BsStateAfterAsWaitReturned", "TRIG:SING;*OPC?\n", "TRIG:WAIT HOLD;*OPC?\n", false},
  };
  // Two channels: on the bus trigger in continuous sweeping the end of a
  // triggered channel brings WAIT (the next channel's trigger), and HOLD
  // comes only once the sweeping is no longer continuous.
  std::string split;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (c.Connect(Port)) split = c.Query("DISP:SPL 2;MAX OFF;*OPC?");
  }));
  ASSERT_EQ(split, "1");
  ASSERT_TRUE(Until([&] { return Gpib->Server()->SessionCount() == 0; }));
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    GetScanner()->SetTriggerMode(2);
    BusSourceWaiting();
    // The sweep is held until b is parked (seen on the GUI thread, as a
    // inside its wait is).
    Modules->Rig()->SetMeasureStall(0, true);
    std::atomic<bool> aWaits{false}, bParked{false};
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      const auto sessions = Gpib->Server()->Sessions();
      if (sessions.size() < 2) return;
      if (sessions[0]->Dispatching()) aWaits = true;
      if (sessions[1]->Parked() && !bParked) {
        bParked = true;
        Modules->Rig()->SetMeasureStall(0, false);
      }
    });
    watcher.start(1);
    std::string aEarly = "none", aLine = "<no reply>", bLine = "<no reply>", aErr, bErr;
    bool sawAWait = false, sawBParked = false;
    ASSERT_TRUE(RunWhilePumping([&] {
      TSocketClient a, b, c;
      if (!a.Connect(Port) || !b.Connect(Port) || !c.Connect(Port)) return;
      a.Send(k.A);
      sawAWait = ovra::test::WaitUntil([&] { return aWaits.load(); }, 10000);
      b.Send(k.B);
      sawBParked = ovra::test::WaitUntil([&] { return bParked.load(); }, 10000);
      if (k.BBeforeA) {
        if (!b.ReadLine(bLine, 20000)) bLine = "<no reply>";
        std::string line;
        if (a.ReadLine(line, 0)) aEarly = line;
        c.Send("INIT:CONT OFF\n");  // HOLD comes: a's wait ends
        if (!a.ReadLine(aLine, 20000)) aLine = "<no reply>";
      } else {
        if (!a.ReadLine(aLine, 20000)) aLine = "<no reply>";
        c.Send("INIT:CONT OFF\n");  // HOLD comes: b's wait ends
        if (!b.ReadLine(bLine, 20000)) bLine = "<no reply>";
      }
      aErr = a.Query("SYST:ERR?");
      bErr = b.Query("SYST:ERR?");
    }));
    watcher.stop();
    Modules->Rig()->SetMeasureStall(0, false);
    EXPECT_TRUE(sawAWait) << "a's wait never ran";
    EXPECT_TRUE(sawBParked) << "b was never parked behind a's wait";
    EXPECT_EQ(bLine, "1");
    EXPECT_EQ(aLine, "1");
    if (k.BBeforeA) {
      EXPECT_EQ(aEarly, "none") << "b was answered while a still waited";
    }
    EXPECT_EQ(aErr, "0, No error");
    EXPECT_EQ(bErr, "0, No error");
    ASSERT_TRUE(Until([&] { return Gpib->Server()->SessionCount() == 0; }));
  }
}

TEST_F(ScpiTriggerProgram, TriggersOutsideTheWaitStateAreIgnored) {
  std::vector<std::string> errs;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (!c.Connect(Port)) return;
    // Internal source: the sweep never waits.
    c.Send("TRIG:SING\n");
    c.Send("TRIG\n");
    errs.push_back(c.Query("SYST:ERR?"));
    errs.push_back(c.Query("SYST:ERR?"));
    // Manual is no source of this instrument: the engine's 205, source kept.
    c.Send("TRIG:SOUR MAN\n");
    errs.push_back(c.Query("SYST:ERR?"));
    errs.push_back(c.Query("TRIG:SOUR?"));
    // This model has no external trigger input.
    c.Send("TRIG:SOUR EXT\n");
    errs.push_back(c.Query("SYST:ERR?"));
  }));
  ASSERT_EQ(errs.size(), 5u);
  EXPECT_EQ(errs[4], "205, Invalid trigger source specifier");
  EXPECT_EQ(errs[0], "-211, Trigger ignored");
  EXPECT_EQ(errs[1], "-211, Trigger ignored");
  EXPECT_EQ(errs[2], "205, Invalid trigger source specifier");
  EXPECT_EQ(errs[3], "INT");
}

TEST_F(ScpiTriggerProgram, InitiateAbortWaitAndOutput) {
  std::vector<std::string> r;
  TScanner* s = GetScanner();
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (!c.Connect(Port)) return;
    r.push_back(c.Query("INIT:CONT?"));
    c.Send("INIT:CONT OFF\n");
    r.push_back(c.QueryLines("INIT1:CONT?;:TRIG:STAT?", 2));
    // One sweep; WAIT HOLD returns when it is done.
    r.push_back(c.Query("INIT;:TRIG:WAIT HOLD;:TRIG:STAT?", 30000));
    // ABORt in single mode leaves hold.
    r.push_back(c.QueryLines("INIT;:ABOR;:INIT:CONT?;:TRIG:STAT?", 2, 30000));
    r.push_back(c.Query("OUTP OFF;:OUTP?"));
    r.push_back(c.Query("OUTP ON;:OUTP?"));
    // ABORt in continuous mode restarts the sweep.
    r.push_back(c.Query("INIT:CONT ON;:ABOR;:TRIG:WAIT MEAS;:TRIG:STAT?", 30000));
    r.push_back(c.QueryLines("INIT2:CONT?;:SYST:ERR?", 1));
    r.push_back(c.Query("SYST:ERR?"));
  }));
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0], "1");
  EXPECT_EQ(r[1], "0;HOLD");
  EXPECT_EQ(r[2], "HOLD");
  EXPECT_EQ(r[3], "0;HOLD");
  EXPECT_EQ(r[4], "0");
  EXPECT_EQ(r[5], "1");
  EXPECT_EQ(r[6], "MEAS");
  EXPECT_EQ(r[7], "201, Invalid channel index") << "one channel in the layout";
  EXPECT_EQ(r[8], "0, No error");
  EXPECT_EQ(s->FTriggerMode, 2);
}

TEST_F(ScpiTriggerProgram, ClientLeavingDuringSingleEndsTheWaitOthersGoOn) {
  BusSourceWaiting();
  std::string other;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient a, b;
    if (!a.Connect(Port) || !b.Connect(Port)) return;
    a.Send("TRIG:SING;*OPC?\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    a.Reset();
    other = b.Query("*IDN?");
  }));
  EXPECT_EQ(other, ::Device->IdentityString());
  EXPECT_TRUE(Until([&] { return Gpib->Server()->SessionCount() == 0; }));
  ASSERT_TRUE(SweepsMore(0));
}

TEST_F(ScpiTriggerProgram, ServerClosingWhileASessionWaits) {
  BusSourceWaiting();
  bool closed = false;
  // Closes the server from inside the nested loop of a waiting command (in
  // bus mode nobody triggers, so the wait for the measuring state lasts).
  QTimer closer;
  closer.setSingleShot(true);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (Gpib->Server() && Gpib->Server()->SessionCount() > 0 && Gpib->Server()->Sessions()[0]->Dispatching())
      Gpib->SetSocketEnabled(false);
    else
      closer.start(1);
  });
  closer.start(1);
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient a;
    if (!a.Connect(Port)) return;
    a.Send("TRIG:WAIT MEAS;*OPC?\n");
    closed = a.ClosedByPeer(30000);
  }));
  EXPECT_TRUE(closed);
  ASSERT_TRUE(Until([&] { return !Gpib->IsSocketEnabled(); }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // On again: a new client is served.
  Gpib->SetSocketEnabled(true);
  ASSERT_TRUE(Gpib->IsSocketEnabled());
  Port = Gpib->Server()->ServerPort();
  std::string reply;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (c.Connect(Port)) reply = c.Query("*OPC?");
  }));
  EXPECT_EQ(reply, "1");
}

// A client's open connection is use of the program, and so is its command
// for as long as it runs: a program started by an automation client does
// not end while a client is connected, however silent, nor while a sweep
// wait of an SCPI client lasts. The command's start is a use of its own.
TEST_F(ScpiTriggerProgram, AConnectionAndACommandAreUsesOfTheProgramWhileTheyLast) {
  BusSourceWaiting();
  EXPECT_FALSE(ProgramBusy());
  // Seen by the watcher on the GUI thread: whether a use goes on (-1 before
  // the first sight), and the uses noted by then; the client waits for each
  // sight before its next step.
  std::atomic<int> whileConnectedIdle{-1}, whileWaiting{-1};
  uint64_t usesIdle = 0, usesWaiting = 0;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    TDeviceFramework* server = Gpib->Server();
    if (!server || server->SessionCount() != 1) return;
    if (server->Sessions()[0]->Dispatching()) {
      if (whileWaiting < 0) usesWaiting = ProgramUses();
      whileWaiting = whileWaiting == 0 ? 0 : ProgramBusy();
    } else if (whileConnectedIdle < 0) {
      usesIdle = ProgramUses();
      whileConnectedIdle = ProgramBusy();
    }
  });
  watcher.start(1);
  bool sawIdle = false, sawWait = false;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient a;
    if (!a.Connect(Port)) return;
    sawIdle = ovra::test::WaitUntil([&] { return whileConnectedIdle >= 0; }, 10000);
    a.Send("TRIG:WAIT MEAS;*OPC?\n");
    sawWait = ovra::test::WaitUntil([&] { return whileWaiting >= 0; }, 10000);
    a.Reset();
  }));
  ASSERT_TRUE(Until([&] { return Gpib->Server()->SessionCount() == 0; }));
  watcher.stop();
  EXPECT_TRUE(sawIdle) << "never seen connected and idle";
  EXPECT_TRUE(sawWait) << "never seen inside the sweep wait";
  EXPECT_EQ(whileConnectedIdle, 1) << "connected, sending nothing: the connection is a use";
  EXPECT_EQ(whileWaiting, 1) << "inside the sweep wait, at every sight: a use";
  EXPECT_GT(usesWaiting, usesIdle) << "the command's start is a use";
  EXPECT_FALSE(ProgramBusy()) << "the connection closed and the wait ended with the client";
}

// A new session starts with the present sweep state as its last seen one:
// waiting for the state the sweep is in returns at once; waiting for
// another (HOLD while the trigger waits) lasts until it comes, here from
// the window once the wait has begun.
TEST_F(ScpiTriggerProgram, NewSessionKnowsThePresentSweepState) {
  struct TCase {
    const char* Line;
    const char* Reply;
    bool Waits;
  };
  const TCase cases[] = {
      {"TRIG:WAIT WAIT;*OPC?", "1", false},
      {"TRIG:WAIT HOLD;:TRIG:STAT?", "HOLD", true},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Line);
    BusSourceWaiting();
    bool held = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (held) return;
      const auto sessions = Gpib->Server()->Sessions();
      if (std::none_of(sessions.begin(), sessions.end(), [](TDeviceFunctions* s) { return s->Dispatching(); }))
        return;
      held = true;
      GetScanner()->SetTriggerMode(0);
    });
    poll.start(1);
    std::string reply;
    ASSERT_TRUE(RunWhilePumping([&] {
      TSocketClient c;
      if (c.Connect(Port)) reply = c.Query(k.Line, 5000);
    }));
    poll.stop();
    EXPECT_EQ(reply, k.Reply);
    EXPECT_EQ(held, k.Waits);
    GetScanner()->SetTriggerMode(2);
  }
}

// An analyzer unplugged while SINGle waits ends the wait, naming it: the
// sweep did not complete, and neither the "*OPC?" behind it nor the next
// one says it did.
TEST_F(ScpiTriggerProgram, AnalyzerLostDuringSingleEndsTheWait) {
  BusSourceWaiting();
  ASSERT_NE(Modules->Rig(), nullptr);
  Modules->Rig()->UnplugAfterPoints(0, 5);
  std::vector<std::string> lines;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (!c.Connect(Port) || !c.Send("TRIG:SING;*OPC?\nSYST:ERR?\n*OPC?\nSYST:ERR?\n*OPC?\n")) return;
    std::string line;
    while (lines.size() < 3 && c.ReadLine(line, 30000)) lines.push_back(line);
  }));
  const std::string lost =
      "-200, Execution error: the single sweep was stopped before it completed: the analyzer of port 1 was lost";
  EXPECT_EQ(lines, (std::vector<std::string>{lost, lost, "1"}));
  EXPECT_FALSE(GetScanner()->AllDevicesConnected());
}

// A failed limit test of trace j of channel i sets bit j+1 of channel i's
// limit register after the sweep.
TEST_F(ScpiTriggerProgram, LimitResultsReachTheChannelRegisters) {
  TMeasureList* list = GetMeasureList(MainFrm->GetRangeView(0)->Traces());
  ASSERT_NE(list, nullptr);
  TMeasurement* m = list->GetItem(0);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(SweepsMore(1));
  m->LimitLine->AddSegment(0);
  m->LimitLine->SetEndArgument(0, 1e12);
  m->LimitLine->SetLimitType(0, 2);  // an upper limit at the format's minimum
  m->LimitLine->SetBegValue(0, -1e300);
  m->LimitLine->SetEndValue(0, -1e300);
  m->SetLimitTest(true);
  ASSERT_TRUE(SweepsMore(2));
  ASSERT_FALSE(m->LimitLine->Passed());
  std::vector<std::string> r;
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (!c.Connect(Port)) return;
    r.push_back(c.Query("STAT:QUES:LIM:CHAN1:COND?"));
    r.push_back(c.Query("STAT:QUES:LIM:CHAN1?"));
    r.push_back(c.Query("STAT:QUES:RLIM:CHAN1:COND?"));
    c.Send("STAT:QUES:LIM:CHAN1:ENAB 2;:STAT:QUES:LIM:ENAB 2;:STAT:QUES:ENAB 1024\n");
    r.push_back(c.QueryLines("STAT:QUES:COND?;*STB?", 2));
  }));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], "2");
  EXPECT_EQ(r[1], "2");
  EXPECT_EQ(r[2], "0");
  EXPECT_EQ(r[3], "1024;8");
  // Passing again clears the condition after the next sweep.
  m->SetLimitTest(false);
  ASSERT_TRUE(SweepsMore(2));
  EXPECT_EQ(Gpib->GetLimitChannelRegister(0)->GetCondition(), 0);
}

TEST_F(ScpiTriggerProgram, HardCopyOptionsAndPrintToAFile) {
  std::vector<std::string> r;
  const std::string file = MainFrm->PrintFileName;
  std::remove(file.c_str());
  ASSERT_TRUE(RunWhilePumping([&] {
    TSocketClient c;
    if (!c.Connect(Port)) return;
    r.push_back(c.Query("HCOP:IMAG NORM;IMAG?"));
    r.push_back(c.Query("HCOP:IMAG INV;IMAG?"));
    r.push_back(c.Query("HCOP:PAIN GRAY;PAIN?"));
    r.push_back(c.Query("HCOP:PAIN BW;PAIN?"));
    r.push_back(c.Query("HCOP:DATE:STAM OFF;STAM?"));
    r.push_back(c.Query("HCOP:ABOR;:HCOP;:SYST:ERR?", 30000));
  }));
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], "NORM");
  EXPECT_EQ(r[1], "INV");
  EXPECT_EQ(r[2], "GRAY");
  EXPECT_EQ(r[3], "BW");
  EXPECT_EQ(r[4], "0");
  EXPECT_EQ(r[5], "0, No error");
  std::ifstream in(file, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
}

// The program ends while a client waits for a sweep or a trigger state
// (the analyzer stalled, so that only the end ends the wait): a person
// closes the main window (the shutdown routine runs at once), or another
// client sends "SYST:TERM" (the end a signal asks: every wait returns, and
// the shutdown routine runs once the loops have). Neither the stopped
// sweep nor the state the shutdown leaves is a result. The "*OPC?" behind the command is not
// answered, the client's next lines, received before the end, read why,
// and no later "*OPC?", "*OPC" or "*WAI" of the client says that the work
// completed.
enum class TEndRoad { WindowClose, TerminateFromAnotherClient };

const char* const kSingleEnded = "-200, The program is ending: the single sweep was stopped before it completed";

class ScpiEndDuringAWait : public ScpiTriggerProgram {
 protected:
  // The first count lines the client reads after sending text in one go,
  // the program ended by road once the client's command waits.
  std::vector<std::string> LinesAfterTheEnd(TEndRoad road, const std::string& text, size_t count) {
    if (!Modules->Rig()) return {"<no rig>"};
    Modules->Rig()->SetMeasureStall(0, true);
    TClient other;
    QTimer ender;
    QObject::connect(&ender, &QTimer::timeout, [&] {
      TDeviceFramework* server = Gpib->Server();
      if (!server || server->SessionCount() != 1 || !server->Sessions()[0]->Dispatching()) return;
      ender.stop();
      if (road == TEndRoad::WindowClose) {
        MainFrm->close();
      } else {
        other.Write("SYST:TERM\n*IDN?\n");
        OtherLines = other.Lines();
      }
    });
    ender.start(1);
    std::vector<std::string> lines;
    RunWhilePumping([&] {
      TSocketClient c;
      if (!c.Connect(Port) || !c.Send(text)) return;
      std::string line;
      while (lines.size() < count && c.ReadLine(line, 30000)) lines.push_back(line);
    });
    Modules->Rig()->SetMeasureStall(0, false);
    // The loops have returned: the program entry runs the rest of the end.
    if (road == TEndRoad::TerminateFromAnotherClient) EndAfterTheLoops();
    return lines;
  }
  // What the client that sent "SYST:TERM" read.
  std::vector<std::string> OtherLines;
};

std::string RoadName(TEndRoad road) {
  return road == TEndRoad::WindowClose ? "WindowClose" : "TerminateFromAnotherClient";
}

void PrintTo(TEndRoad road, std::ostream* os) { *os << RoadName(road); }

class ScpiWaitAtTheEnd : public ScpiEndDuringAWait, public ::testing::WithParamInterface<TEndRoad> {
 protected:
  std::string FirstLineAfterTheEnd(const std::string& command) {
    const std::vector<std::string> lines = LinesAfterTheEnd(GetParam(), command + ";*OPC?\nSYST:ERR?\n", 1);
    return lines.empty() ? "<no reply>" : lines[0];
  }
};

TEST_P(ScpiWaitAtTheEnd, AnEndDuringASingleSweepIsNoCompletedSweep) {
  const std::string identity = Connect().Query("*IDN?");
  BusSourceWaiting();
  EXPECT_EQ(FirstLineAfterTheEnd("TRIG:SING"), kSingleEnded);
  EXPECT_TRUE(MainFrm->FShuttingDown);
  EXPECT_EQ(MainFrm->GetRangeView(0), nullptr);
  if (GetParam() == TEndRoad::TerminateFromAnotherClient) {
    EXPECT_EQ(OtherLines, std::vector<std::string>{identity})
        << "the client that ends the program reads the replies of its later lines";
  }
}

// A query behind a cut wait reads what it can: at the end another client
// asked for, the channels are there while the lines received run; a close
// of the window has run the shutdown routine first, and the query says
// that the end is why, no wrong channel index.
TEST_P(ScpiWaitAtTheEnd, AQueryBehindACutWaitReadsWhatItCanOrSaysTheEndIsWhy) {
  const std::string start = Connect().Query("SENS1:FREQ:STAR?");
  BusSourceWaiting();
  const std::string text = "TRIG:SING\nSENS1:FREQ:STAR?\nSYST:ERR?\nSYST:ERR?\n";
  if (GetParam() == TEndRoad::WindowClose) {
    EXPECT_EQ(LinesAfterTheEnd(GetParam(), text, 2),
              (std::vector<std::string>{kSingleEnded, "-200, The program is ending: the channels are closed; "
                                                      "SENSe:FREQuency:STARt? was not answered"}));
  } else {
    EXPECT_EQ(LinesAfterTheEnd(GetParam(), text, 3), (std::vector<std::string>{start, kSingleEnded, "0, No error"}));
  }
  EXPECT_TRUE(MainFrm->FShuttingDown);
}

// The sweep waits for its bus trigger; HOLD, which the client waits for,
// comes only as the shutdown stops everything.
TEST_P(ScpiWaitAtTheEnd, TheHoldTheShutdownLeavesIsNotTheStateWaitedFor) {
  BusSourceWaiting();
  EXPECT_EQ(FirstLineAfterTheEnd("TRIG:WAIT HOLD"),
            "-200, The program is ending: the wait for the trigger state HOLD ended before the state came");
  EXPECT_TRUE(MainFrm->FShuttingDown);
}

// MEAS, which the client waits for, never comes: the sweep waits for a
// bus trigger nobody sends. The units behind the wait do not run, and a
// "*OPC?" on a line of its own behind it is refused as the wait was.
TEST_P(ScpiWaitAtTheEnd, AWaitForAStateThatNeverComesEndsWithTheProgram) {
  BusSourceWaiting();
  const std::string ended =
      "-200, The program is ending: the wait for the trigger state MEAS ended before the state came";
  EXPECT_EQ(LinesAfterTheEnd(GetParam(), "TRIG:WAIT MEAS;*IDN?\nSYST:ERR?\n*OPC?\nSYST:ERR?\n", 2),
            (std::vector<std::string>{ended, ended}));
  EXPECT_TRUE(MainFrm->FShuttingDown);
}

// The client's own triggered sweep, held measuring, which its wait for
// WAIT waits for: the shutdown stops it, and the end is what the client
// reads, no stop by the window.
TEST_P(ScpiWaitAtTheEnd, AnEndDuringAWaitForTheClientsOwnSweepIsNoCompletedSweep) {
  BusSourceWaiting();
  EXPECT_EQ(FirstLineAfterTheEnd("*TRG;:TRIG:WAIT WAIT"),
            "-200, The program is ending: the wait for the trigger state WAIT ended before the state came");
  EXPECT_TRUE(MainFrm->FShuttingDown);
}

// Lines received before the end that would act on the instrument (a state
// saved over a file of the user's, a setting) act on nothing once the end
// has begun, and say so: the channels are gone, and a state written now
// would hold none of them.
TEST_P(ScpiWaitAtTheEnd, ALineReceivedBeforeTheEndActsOnNothingAndSaysSo) {
  BusSourceWaiting();
  const std::string folder = ovra::platform::GetProgramFolder() + "State/";
  ovra::platform::ForceDirectories(folder);
  const std::string path = folder + "mine.cfg";
  {
    std::ofstream f(path, std::ios::binary);
    f << "the user's own state\n";
  }
  const std::vector<std::string> lines = LinesAfterTheEnd(
      GetParam(), "TRIG:SING\nMMEM:STOR:STAT \"mine.cfg\"\nSYST:ERR?\nSYST:ERR?\nSENS1:FREQ:STAR 2E8;*IDN?\nSYST:ERR?\n",
      3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       kSingleEnded, "-200, The program is ending: MMEMory:STORe:STATe was not carried out",
                       "-200, The program is ending: SENSe:FREQuency:STARt was not carried out"}));
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "the user's own state\n");
}

INSTANTIATE_TEST_SUITE_P(Roads, ScpiWaitAtTheEnd,
                         ::testing::Values(TEndRoad::WindowClose, TEndRoad::TerminateFromAnotherClient),
                         [](const ::testing::TestParamInfo<TEndRoad>& info) { return RoadName(info.param); });

// A script's write of "TRIG:SING", then its query: the lines behind the
// sweep that ask whether it completed are refused with the sweep's error.
struct TLaterLines {
  const char* Name;
  const char* Lines;
  std::vector<std::string> Read;
};

const TLaterLines kLaterLines[] = {
    {"OpcQuery", "*OPC?\nSYST:ERR?\nSYST:ERR?\n", {kSingleEnded, kSingleEnded}},
    // The message ends at the refused "*WAI": its query does not run.
    {"Wai", "*WAI;*IDN?\nSYST:ERR?\nSYST:ERR?\n", {kSingleEnded, kSingleEnded}},
    // No operation-complete bit (1): only the execution error's (16).
    {"Opc", "*OPC\n*ESR?\nSYST:ERR?\nSYST:ERR?\nSYST:ERR?\n", {"16", kSingleEnded, kSingleEnded, "0, No error"}},
};

void PrintTo(const TLaterLines& later, std::ostream* os) { *os << later.Name; }

class ScpiLaterLinesAtTheEnd : public ScpiEndDuringAWait,
                               public ::testing::WithParamInterface<std::tuple<TEndRoad, TLaterLines>> {};

TEST_P(ScpiLaterLinesAtTheEnd, NoLaterLineSaysThatTheSweepCompleted) {
  const auto& [road, later] = GetParam();
  BusSourceWaiting();
  EXPECT_EQ(LinesAfterTheEnd(road, std::string("TRIG:SING\n") + later.Lines, later.Read.size()), later.Read);
  EXPECT_TRUE(MainFrm->FShuttingDown);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ScpiLaterLinesAtTheEnd,
    ::testing::Combine(::testing::Values(TEndRoad::WindowClose, TEndRoad::TerminateFromAnotherClient),
                       ::testing::ValuesIn(kLaterLines)),
    [](const ::testing::TestParamInfo<std::tuple<TEndRoad, TLaterLines>>& info) {
      return RoadName(std::get<0>(info.param)) + std::get<1>(info.param).Name;
    });
