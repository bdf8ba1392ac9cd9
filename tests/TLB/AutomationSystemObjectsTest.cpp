// The SYSTem, SERVice and DEVices objects on the running program
// (simulated analyzers) through the in-process client: what each member
// reads and sets, the refusals with their numbers, and the fake local
// clock that stands in for the computer's.
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "AutomationProgramSupport.h"
#include "SCPI/DeviceFramework.h"
#include "SCPI/RemoteChannelSteps.h"
#include "SCPI/ScpiSessionSupport.h"
#include "SCPI/ScpiSocketClient.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "platform/LocalClock.h"
#include "platform/usbsim/SimRig.h"
#include "trace/MeasureList.h"

using namespace tlb_test;
using namespace ovra::tlb;

namespace {

// Failure codes are the base 0x80040200 plus a decimal error number, so ErrorOf(200) is 0x800402C8
// and ErrorOf(220) is 0x800402DC. The tests below pass the error number and never the finished
// code.
HRESULT ErrorOf(uint32_t number) { return MakeResult(0x80040200u + number); }

TVariant Numbers(std::vector<double> v) { return TVariant::Array(TSafeArray::FromDoubles(v)); }

// The doubles of an array result.
std::vector<double> DoublesOf(const TResult& r) {
  std::vector<double> out;
  const TSafeArray* a = r.Value.RawArray();
  // Insists on a one-dimensional array that starts at 0. Any other result, a scalar or a failed
  // read included, comes back as an empty vector, which cannot equal the three numbers expected
  // for a date or a time, so the caller's comparison fails without reading through a null array.
  if (!a || a->Dims() != 1 || a->LowerBound(0) != 0) return out;
  for (size_t i = 0; i < a->ElementCount(); ++i) {
    double d = 0;
    VariantToDouble(a->ElementAt(i), d);
    out.push_back(d);
  }
  return out;
}

// Keeps the SYSTem object at hand for its tests. It is fetched from Root, so it can be taken only
// after the base set-up, and it is given up before the base tear-down.
class AutomationSystemObjects : public AutomationProgramTest {
 protected:
  void SetUp() override {
    AutomationProgramTest::SetUp();
    System = Root.Child("SYSTem");
  }
  void TearDown() override {
    // Assigning an empty object drops the reference first, so the fixture no longer holds a SYSTem
    // object while the base class takes the program down.
    System = TObject();
    AutomationProgramTest::TearDown();
  }
  TObject System;
};

}  // namespace

TEST_F(AutomationSystemObjects, DateAndTimeGoThroughTheLocalClock) {
  ovra::platform::FakeLocalClock clock({2024, 5, 6, 7, 8, 9});
  // The scope is declared after the clock it points to and is therefore destroyed before it, so
  // the fake is still alive for as long as it is installed.
  ovra::platform::ScopedLocalClock scope(&clock);
  EXPECT_EQ(DoublesOf(System.Get("DATE")), (std::vector<double>{2024, 5, 6}));
  EXPECT_EQ(DoublesOf(System.Get("TIME")), (std::vector<double>{7, 8, 9}));

  // 2028 is a leap year, so 29 February exists and the fraction decides the case: 29.9 cut to 29
  // is a valid date, while rounding to 30 would name a day that February does not have.
  ASSERT_EQ(System.Put("DATE", Numbers({2028, 2, 29.9})).Hr, S_OK);
  EXPECT_EQ(clock.Value.Year, 2028);
  EXPECT_EQ(clock.Value.Day, 29) << "truncated toward zero";
  EXPECT_EQ(clock.Value.Hour, 7) << "the date keeps the time of day";
  ASSERT_EQ(System.Put("TIME", Numbers({23, 59, 58})).Hr, S_OK);
  EXPECT_EQ(clock.Value.Day, 29) << "the time keeps the date";
  EXPECT_EQ(clock.Value.Second, 58);

  // Refusals leave the clock alone.
  const int32_t sets = clock.SetCount;
  // Two kinds of refusal. Error 220 is for a value of the wrong shape: four numbers, two numbers,
  // or a scalar in place of the array. Error 222 is for three numbers that name no real date or
  // time, such as 29 February 2023, month 13, hour 24, minute 60 or second -1.
  struct Case {
    const char* member;
    TVariant value;
    HRESULT hr;
  } const cases[] = {
      {"DATE", Numbers({2024, 1, 1, 0}), ErrorOf(220)},
      {"DATE", Numbers({2024, 1}), ErrorOf(220)},
      {"DATE", TVariant::Double(2024), ErrorOf(220)},
      {"DATE", Numbers({2023, 2, 29}), ErrorOf(222)},
      {"DATE", Numbers({2024, 13, 1}), ErrorOf(222)},
      {"TIME", Numbers({24, 0, 0}), ErrorOf(222)},
      {"TIME", Numbers({0, 60, 0}), ErrorOf(222)},
      {"TIME", Numbers({0, 0, -1}), ErrorOf(222)},
  };
  for (const auto& c : cases) {
    const TResult r = System.Put(c.member, c.value);
    EXPECT_EQ(r.Hr, c.hr) << c.member;
  }
  EXPECT_EQ(System.Put("DATE", Numbers({2024, 1, 1, 0})).Description(), "Parameter error");
  // SetCount is compared with the value taken before the table ran, so a set that happened to
  // write the same time again would show up too.
  EXPECT_EQ(clock.SetCount, sets) << "nothing reached the clock";
  // A refusal by the system.
  clock.Refusal = EPERM;
  EXPECT_EQ(System.Put("TIME", Numbers({1, 2, 3})).Hr, ErrorOf(200));
  // The hour is still 23 from the 23:59:58 set earlier, not the 1 of the refused put. A refusal by
  // the system is reported as 200, apart from the 220 and 222 given for bad arguments.
  EXPECT_EQ(clock.Value.Hour, 23);
}

TEST_F(AutomationSystemObjects, SwitchesOfTheInstrument) {
  TScanner* s = GetScanner();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(Calibrator, nullptr);
  TObject correction = System.Child("CORRection");
  ASSERT_EQ(correction.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  // The member and the calibrator's flag have opposite senses: putting false into STATe turns
  // SystemCorrectionOff() on.
  EXPECT_TRUE(Calibrator->SystemCorrectionOff());
  EXPECT_EQ(correction.Get("STATe").Value.RawBool(), 0);
  // -1 is the automation form of true (VARIANT_TRUE). The read below gives 1 and not -1, so a
  // client that compares the answer with -1 would miss it.
  ASSERT_EQ(correction.Put("STATe", TVariant::Bool(-1)).Hr, S_OK);
  EXPECT_FALSE(Calibrator->SystemCorrectionOff());
  EXPECT_EQ(correction.Get("STATe").Value.RawBool(), 1) << "true is 1";

  TObject ripple = System.Child("ARIPple");
  ASSERT_EQ(ripple.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  // Inverted in the same way: ripple STATe false means that the scanner bypasses the ripple step.
  EXPECT_TRUE(s->GetBypassRipple());
  EXPECT_EQ(ripple.Get("STATe").Value.RawBool(), 0);
  // 2 is neither 1 nor VARIANT_TRUE, yet it switches the function on: a nonzero value counts as
  // true.
  ASSERT_EQ(ripple.Put("STATe", TVariant::Bool(2)).Hr, S_OK);
  EXPECT_FALSE(s->GetBypassRipple());

  // The beeper answers and does nothing.
  for (const char* which : {"COMPlete", "WARNing"}) {
    TObject b = System.Child("BEEPer").Child(which);
    EXPECT_EQ(b.Call("IMMediate").Hr, S_OK);
    EXPECT_EQ(b.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
    // Reads 0 straight after a successful put of true, so the state put is not kept.
    EXPECT_EQ(b.Get("STATe").Value.RawBool(), 0);
  }

  // Temperatures by slot as given; a slot the scanner does not have is a
  // port error.
  TObject temperature = System.Child("TEMPerature");
  // Slots count from 0 here, unlike the DEVices members, whose port 1 is the scanner's index 0.
  // With the argument left out, the next line reads slot 1 and not slot 0.
  EXPECT_EQ(temperature.Get("SENSor", {TVariant::Long(0)}).Double(), s->GetTemperature(0));
  EXPECT_EQ(temperature.Get("SENSor").Double(), 0.0) << "slot 1 has no analyzer";
  const TResult bad = temperature.Get("SENSor", {TVariant::Long(16)});
  // The text is the one DEVices gives for a bad port, but the code differs: plain DISP_E_EXCEPTION
  // here, ErrorOf(201) there.
  EXPECT_EQ(bad.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(bad.Description(), "Port index out of range");

  // Remote states and the window.
  ASSERT_EQ(System.Call("RWLock").Hr, S_OK);
  // The three calls leave three different values in FRemoteState: 2 for RWLock, 1 for REMote and 0
  // for LOCal. LOCal comes last, so the window ends in the local state.
  EXPECT_EQ(MainFrm->FRemoteState, 2);
  ASSERT_EQ(System.Call("REMote").Hr, S_OK);
  EXPECT_EQ(MainFrm->FRemoteState, 1);
  ASSERT_EQ(System.Call("LOCal").Hr, S_OK);
  EXPECT_EQ(MainFrm->FRemoteState, 0);
  ASSERT_EQ(System.Call("SHOW").Hr, S_OK);
  ASSERT_EQ(System.Call("HIDE").Hr, S_OK);
}

TEST_F(AutomationSystemObjects, StandbyStopsTheSweepAndLeavesItStopped) {
  TScanner* s = GetScanner();
  // Shows that the sweep runs before standby. Without this, a rig that never swept would also pass
  // the last check of the test.
  ASSERT_TRUE(SweepsMore(1));
  EXPECT_EQ(System.Get("STANdby").Value.RawBool(), 0);
  ASSERT_EQ(System.Put("STANdby", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_TRUE(s->FStandby);
  EXPECT_EQ(System.Get("STANdby").Value.RawBool(), 1);
  ASSERT_EQ(System.Put("STANdby", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_FALSE(s->FStandby);
  EXPECT_FALSE(SweepsMore(1)) << "the sweep is not started again";
}

TEST_F(AutomationSystemObjects, PresetRestoresTheLayout) {
  // Starts from a layout other than 0, so that the 0 found afterwards is the work of PRESet.
  MainFrm->SetChannelLayout(3);
  ASSERT_EQ(System.Call("PRESet").Hr, S_OK);
  EXPECT_EQ(MainFrm->ChannelLayout, 0);
}

TEST_F(AutomationSystemObjects, ServiceCapacitiesAndActiveChannelAndTrace) {
  TObject service = Root.Child("SERVice");
  // Channels count from 1, so 0 is refused. The upper bound is the number of channels now shown:
  // once the layout has two, 3 is refused as well, although COUNt below reports 16.
  EXPECT_EQ(service.Get("CHANnel", {TVariant::Long(0)}).Hr, ErrorOf(114));
  EXPECT_EQ(service.Get("CHANnel", {TVariant::Long(0)}).Description(), "Header suffix out of range");
  MainFrm->SetChannelLayout(1);  // two channels
  ASSERT_EQ(MainFrm->ChannelCount, 2);
  EXPECT_EQ(service.Get("CHANnel", {TVariant::Long(3)}).Hr, ErrorOf(114));
  TRangeView* second = MainFrm->GetRangeView(1);
  ASSERT_NE(second, nullptr);
  RemoteSteps::SetTraceCount(*RemoteSteps::ChannelTraces(1), 3);
  // Trace indices inside the program start at 0 and on the bus at 1: index 2 of the second view is
  // read back as trace 3.
  second->Traces().SetActive(2);
  TObject channel = service.Child("CHANnel", {TVariant::Long(2)});
  EXPECT_EQ(channel.Child("TRACe").Get("ACTive").Long(), 3);
  // With no argument CHANnel means channel 1, which is view 0, so this answer must not be affected
  // by the trace made active in the second view.
  EXPECT_EQ(service.Child("CHANnel").Child("TRACe").Get("ACTive").Long(),
            MainFrm->GetRangeView(0)->Traces().ActiveIndex() + 1);
  MainFrm->SetActiveView(1);
  EXPECT_EQ(service.Child("CHANnel").Get("ACTive").Long(), 2) << "whatever channel the object holds";
  EXPECT_EQ(channel.Get("COUNt").Long(), 16);
  EXPECT_EQ(channel.Child("TRACe").Get("COUNt").Long(), 16);
  EXPECT_EQ(service.Child("PORT").Get("COUNt").Long(), 1);
  TObject sweep = service.Child("SWEep");
  EXPECT_EQ(sweep.Get("POINts").Long(), ::Device->MaxPoints);
  // The bus value is a million times what the device function returns, the step from MHz to Hz.
  EXPECT_EQ(sweep.Child("FREQuency").Get("MAXimum").Double(), GetDeviceMaxFrequency() * 1e6);
  EXPECT_EQ(sweep.Child("FREQuency").Get("MINimum").Double(), GetDeviceMinFrequency() * 1e6);
}

TEST_F(AutomationSystemObjects, DeviceChainMembersAndTheirPortChecks) {
  TScanner* s = GetScanner();
  TObject devices = Root.Child("DEVices");
  EXPECT_EQ(devices.Get("COUNt").Long(), s->FSlotCount);
  // A refused move is not reported; a number outside 1..15 is.
  EXPECT_EQ(devices.Call("MOVUp", {TVariant::Long(1)}).Hr, S_OK);
  EXPECT_EQ(devices.Call("MOVDown", {TVariant::Long(1)}).Hr, S_OK);
  // The nearest numbers on either side of the accepted range 1..15.
  for (int32_t n : {0, 16}) {
    for (const char* m : {"MOVUp", "MOVDown"}) {
      const TResult r = devices.Call(m, {TVariant::Long(n)});
      EXPECT_EQ(r.Hr, ErrorOf(201)) << m << " " << n;
      EXPECT_EQ(r.Description(), "Port index out of range");
    }
  }
  const TResult serial = devices.Get("SERial", {TVariant::Long(1)});
  ASSERT_EQ(serial.Hr, S_OK);
  EXPECT_EQ(serial.Value.Type(), VT_UI4);
  // The type check above rules out a serial sent as text. The cast makes the comparison unsigned,
  // so a serial with its top bit set still compares equal.
  EXPECT_EQ(static_cast<uint32_t>(serial.Long()), s->GetDeviceSerial(0)) << "a number, not text";
  EXPECT_EQ(devices.Get("SERial", {TVariant::Long(0)}).Hr, ErrorOf(201));
  EXPECT_EQ(devices.Get("Ready", {TVariant::Long(1)}).Value.RawBool(), s->IsDeviceConnected(0) ? 1 : 0);
  EXPECT_EQ(devices.Get("Ready", {TVariant::Long(17)}).Hr, ErrorOf(201));

  TObject reference = devices.Child("REFerence");
  ASSERT_EQ(reference.Put("OFFSet", TVariant::Double(125), {TVariant::Long(1)}).Hr, S_OK);
  // The test does not ask for exactly 125: the scanner must have taken up some offset, and the bus
  // must then read the value that the scanner holds.
  EXPECT_NE(s->GetRefOffsetHz(0), 0.0);
  EXPECT_EQ(reference.Get("OFFSet", {TVariant::Long(1)}).Double(), s->GetRefOffsetHz(0));
  EXPECT_EQ(reference.Put("OFFSet", TVariant::Double(1), {TVariant::Long(17)}).Hr, ErrorOf(201));
  EXPECT_EQ(reference.Get("OFFSet", {TVariant::Long(0)}).Hr, ErrorOf(201));

  TObject adjust = reference.Child("ADJust");
  struct {
    int32_t put, get;
  } const periods[] = {{25, 30}, {0, 0}, {299, 300}, {599, 300}, {600, 0}, {-500, 0}, {6, 3}};
  for (const auto& p : periods) {
    ASSERT_EQ(adjust.Put("PERiod", TVariant::Long(p.put)).Hr, S_OK);
    EXPECT_EQ(adjust.Get("PERiod").Long(), p.get) << p.put;
  }

  TObject sync = devices.Child("SYNChronization");
  // The method name is taken without regard to case, as "usbsync" and "Free" show, and is read
  // back in one fixed short form, USB or FREE.
  ASSERT_EQ(sync.Put("METHod", TVariant::Text("usbsync")).Hr, S_OK);
  EXPECT_EQ(sync.Get("METHod").Text(), "USB");
  ASSERT_EQ(sync.Put("METHod", TVariant::Text("Free")).Hr, S_OK);
  EXPECT_EQ(sync.Get("METHod").Text(), "FREE");
  const TResult bad = sync.Put("METHod", TVariant::Text("none"));
  EXPECT_EQ(bad.Hr, ErrorOf(224));
  EXPECT_EQ(bad.Description(), "Illegal parameter value");
  EXPECT_EQ(sync.Get("METHod").Text(), "FREE");
  // This model's analyzers have no trigger link: refused saying so.
  ASSERT_EQ(TScanner::ModelKind(), 0);
  const TResult trigger = sync.Put("METHod", TVariant::Text("TRIGger"));
  // Error 200 and not 224: TRIGger is a known method that this model cannot carry out, whereas
  // "none" is no method at all. Both refusals leave FREE in place.
  EXPECT_EQ(trigger.Hr, ErrorOf(200));
  EXPECT_EQ(trigger.Description(),
            "Execution error: the analyzers of this model have no trigger link; they synchronize over USB");
  EXPECT_EQ(sync.Get("METHod").Text(), "FREE");
}

// TERMinate ends the program from every state, as a signal does: also
// before the channel windows exist (in a box of the start-up, say), where
// the window refuses a close. A call that succeeds has ended the program.
TEST_F(AutomationSystemObjects, TerminateBeforeTheChannelWindowsExistEndsTheProgram) {
  bool shutdownRan = false;
  // The hook records whether the shutdown has begun. It captures a local by reference, so it must
  // be cleared before the test returns.
  MainFrm->OnShutdownStep = [&](const std::string&) { shutdownRan = true; };
  MainFrm->FStarted = false;  // as right after start
  ASSERT_EQ(System.Call("TERMinate").Hr, S_OK);
  EXPECT_TRUE(EndAsked());
  EXPECT_TRUE(ovra::platform::WaitsEnded()) << "a box of the start-up closes as by its answer that changes nothing";
  EXPECT_FALSE(shutdownRan) << "the shutdown waits for the loops to return";
  // The end has two stages. TERMinate marks the end as asked for and ends the waits; the shutdown
  // itself runs here, which is why the flag is still false above and true below.
  EndAfterTheLoops();
  EXPECT_TRUE(shutdownRan);
  EXPECT_TRUE(MainFrm->FShuttingDown);
  MainFrm->OnShutdownStep = nullptr;
  // Takes the automation's shutdown mark back, so that the end asked for here does not carry over
  // into later tests of the same process.
  ovra::tlb::SetAutomationShutdown(false);
}

// TERMinate while an SCPI client waits for a single sweep (the analyzer
// stalled, so that only the end ends the wait): the client is told why, as
// on every road to the end, and no later "*OPC?" of it says that the sweep
// completed.
TEST_F(AutomationSystemObjects, TerminateTellsAWaitingScpiClientWhyItsWaitEnded) {
  TGPIB* gpib = GetGpib();
  ASSERT_NE(gpib, nullptr);
  // Port 0 lets the system pick a free port, so the test cannot collide with a port in use. The
  // real number is therefore asked of the server once the socket is enabled.
  gpib->SetSocketPort(0);
  gpib->SetSocketEnabled(true);
  ASSERT_TRUE(gpib->IsSocketEnabled());
  const uint16_t port = gpib->Server()->ServerPort();
  ASSERT_TRUE(BusSourceWaiting());
  Modules->Rig()->SetMeasureStall(0, true);
  // Starts as a failure, so that the S_OK check at the end also proves that the timer reached the
  // call.
  HRESULT terminated = E_FAIL;
  QTimer ender;
  QObject::connect(&ender, &QTimer::timeout, [&] {
    TDeviceFramework* server = gpib->Server();
    // Holds back until the one client is connected and its session is inside a command. With the
    // analyzer stalled, that is the wait for the single sweep.
    if (!server || server->SessionCount() != 1 || !server->Sessions()[0]->Dispatching()) return;
    // Stopped before the call, so that TERMinate is sent once, even if events are handled while it
    // runs.
    ender.stop();
    terminated = System.Call("TERMinate").Hr;
  });
  ender.start(1);
  std::vector<std::string> lines;
  // The client's reads block, so they run while the event loop is pumped: the timer above needs
  // that loop to fire.
  scpi_test::RunWhilePumping([&] {
    scpi_test::TSocketClient c;
    if (!c.Connect(port) || !c.Send("TRIG:SING\n*OPC?\nSYST:ERR?\nSYST:ERR?\n")) return;
    std::string line;
    while (lines.size() < 2 && c.ReadLine(line, 30000)) lines.push_back(line);
  });
  Modules->Rig()->SetMeasureStall(0, false);
  EndAfterTheLoops();
  EXPECT_EQ(terminated, S_OK);
  const std::string ended = "-200, The program is ending: the single sweep was stopped before it completed";
  // Four commands, two lines. "*OPC?" gives no "1", which would have arrived first; both lines are
  // answers to SYST:ERR? and carry the same reason.
  EXPECT_EQ(lines, (std::vector<std::string>{ended, ended}));
  EXPECT_TRUE(MainFrm->FShuttingDown);
  ovra::tlb::SetAutomationShutdown(false);
}

// One rule for both roads at the end: a member and its text twin are
// refused alike or run alike, by the kind of the command.
TEST_F(AutomationSystemObjects, AtTheEndAMemberAndItsTextTwinAreJudgedAlike) {
  scpi_test::TClient text;
  TObject frequency = Root.Child("SENSe", {TVariant::Long(1)}).Child("FREQuency");
  TObject operation = Root.Child("STATus").Child("OPERation");
  // Brings the program to its end by ending the waits alone, without TERMinate. The objects above
  // were fetched before that.
  ovra::platform::EndWaits();
  struct TCase {
    const char* Line;
    TObject Object;
    const char* Member;
    TVariant Value;
    bool Refused;
  };
  // Each row pairs a text command with the member that does the same. The two that act on the
  // instrument, the start frequency and the output, are refused; the status enable mask is still
  // set.
  const TCase cases[] = {
      {"SENS1:FREQ:STAR 2E8", frequency, "STARt", TVariant::Double(2e8), true},
      {"OUTP OFF", Root.Child("OUTPut"), "STATe", TVariant::Bool(VARIANT_FALSE), true},
      {"STAT:OPER:ENAB 16", operation, "ENABle", TVariant::Long(16), false},
  };
  for (const TCase& c : cases) {
    // Empties the queue first, so that an error found after the write belongs to this line and not
    // to the row before.
    text.Session->ClearErrorQueue();
    text.Write(std::string(c.Line) + "\n");
    const TResult put = c.Object.Put(c.Member, c.Value);
    EXPECT_EQ(!text.Errors().empty(), c.Refused) << c.Line;
    EXPECT_EQ(put.Hr != S_OK, c.Refused) << c.Line << ": " << put.Description();
  }
  EXPECT_FALSE(GetScanner()->GetRFOff()) << "the output stays on";
  EXPECT_EQ(System.Call("TERMinate").Hr, S_OK) << "an end asked again runs";
}

// After TERMinate the members judge as the text commands do at the end:
// one that acts is refused with the end's words, one that reads reads what
// it can, and where the shutdown has closed the channels it says so.
TEST_F(AutomationSystemObjects, AfterTerminateAMemberThatActsIsRefusedOneThatReadsReads) {
  ASSERT_TRUE(MainFrm->FStarted);
  bool shutdownRan = false;
  MainFrm->OnShutdownStep = [&](const std::string&) { shutdownRan = true; };
  TObject frequency = Root.Child("SENSe", {TVariant::Long(1)}).Child("FREQuency");
  // Read before the end, so that the later read can show both that it still answers and that the
  // refused put of 2e8 changed nothing.
  const double start = frequency.Get("STARt").Double();
  ASSERT_EQ(System.Call("TERMinate").Hr, S_OK);
  EXPECT_FALSE(shutdownRan) << "the shutdown waits for the loops to return";
  const TResult put = frequency.Put("STARt", TVariant::Double(2e8));
  EXPECT_EQ(put.Hr, ErrorOf(200));
  EXPECT_EQ(put.Description(), "The program is ending: SENSe.FREQuency.STARt was not carried out");
  EXPECT_EQ(System.Put("STANdby", TVariant::Bool(VARIANT_TRUE)).Description(),
            "The program is ending: SYSTem.STANdby was not carried out");
  EXPECT_EQ(frequency.Get("STARt").Double(), start) << "a read still reads";
  EXPECT_EQ(System.Get("STANdby").Hr, S_OK);
  EndAfterTheLoops();
  EXPECT_TRUE(shutdownRan);
  // The same read that worked after TERMinate is refused here, because the shutdown has run in
  // between. The message tells the two refusals apart: a put "was not carried out", a read "was
  // not answered".
  const TResult closed = frequency.Get("STARt");
  EXPECT_EQ(closed.Hr, ErrorOf(200));
  EXPECT_EQ(closed.Description(), "The program is ending: the channels are closed; SENSe.FREQuency.STARt was not answered");
  MainFrm->OnShutdownStep = nullptr;
  ovra::tlb::SetAutomationShutdown(false);
}
