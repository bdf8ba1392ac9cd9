// The automation tree on the running program (simulated analyzers), driven
// by an in-process client: application objects, the root's children with
// their index checks, children outliving parents, the status, trigger,
// initiate, output, IEEE 488.2 and hard-copy objects, the refusal of calls
// once the shutdown routine has begun, and the end of a server started by
// a client: it ends the wait after the last use.
#include <QEventLoop>
#include <QTimer>
#include <QHostAddress>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

#include <strings.h>

#include <fstream>

#include "AutomationProgramSupport.h"
#include "SCPI/DeviceFramework.h"
#include "app/ProgramUse.h"
#include "display/RangeViewFrame.h"
#include "hardware/DeviceDM.h"
#include "platform/Clock.h"
#include "platform/Waits.h"
#include "support/LoopbackPort.h"

using namespace tlb_test;
using namespace ovra::tlb;

namespace {

int32_t IndexOf(const TObject& o, int slot) {
  return o ? static_cast<TAutomationObject*>(o.D.Get())->Index(slot) : -99;
}

const HRESULT kChannelError = MakeResult(0x800402C9u);
const HRESULT kSuffixError = MakeResult(0x80040272u);

}  // namespace

TEST_F(AutomationProgramTest, ApplicationObjects) {
  ASSERT_NE(::Device, nullptr);
  EXPECT_EQ(App.Get("NAME").Text(), ::Device->IdentityString());
  EXPECT_EQ(App.Get("SERial").Text(), ::Device->GetSerialText(0));
  const TResult ready = App.Get("Ready");
  ASSERT_EQ(ready.Value.Type(), VT_BOOL);
  EXPECT_EQ(ready.Value.RawBool(), 1) << "true is 1, not -1";
  // Application: the same object with one more reference.
  const TResult self = App.Get("Application");
  ASSERT_EQ(self.Hr, S_OK);
  EXPECT_EQ(self.Value.RawDispatch(), App.D.Get());
  EXPECT_EQ(App.Interface(), "IArvel");

  HRESULT hr = S_OK;
  TObject ovra = CreateApplication(kOvraProgId, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(ovra.Interface(), "IOvra");
  EXPECT_EQ(ovra.Get("NAME").Text(), ::Device->IdentityString());
  EXPECT_EQ(ovra.Get("SERial").Hr, DISP_E_UNKNOWNNAME) << "IOvra has no SERial";
  EXPECT_EQ(ovra.Child("SCPI").Interface(), "ISCPI");
  // Dalmir and Fenno have no name and no class object.
  for (const char* name : {"Dalmir.Application", "Fenno.Application"}) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(name, &clsid), CO_E_CLASSSTRING) << name;
  }
  for (const char* iface : {"IDalmir", "IFenno"}) {
    TComPtr<IDispatch> d;
    EXPECT_EQ(CreateInstance(FindInterface(iface)->Clsid(), nullptr, IID_IDispatch, d.OutVoid()), REGDB_E_CLASSNOTREG);
  }
}

TEST_F(AutomationProgramTest, TheRootsChildrenAndTheirIndexChecks) {
  ASSERT_EQ(MainFrm->ChannelCount, 1);
  struct Case {
    const char* member;
    std::vector<TVariant> args;
    HRESULT hr;
    const char* iface;
    int32_t first;
  };
  const Case cases[] = {
      {"CALCulate", {}, S_OK, "ISCPI_CALCulate", 0},
      {"CALCulate", {TVariant::Long(1)}, S_OK, "ISCPI_CALCulate", 0},
      {"CALCulate", {TVariant::Long(0)}, kChannelError, nullptr, 0},
      {"CALCulate", {TVariant::Long(2)}, kChannelError, nullptr, 0},
      {"DISPlay", {}, S_OK, "ISCPI_DISPlay", 0},
      {"IEEE4882", {}, S_OK, "ISCPI_IEEE4882", 0},
      {"INITiate", {TVariant::Long(1)}, S_OK, "ISCPI_INITiate", 0},
      {"INITiate", {TVariant::Long(-1)}, kChannelError, nullptr, 0},
      {"MMEMory", {}, S_OK, "ISCPI_MMEMory", 0},
      {"SENSe", {}, S_OK, "ISCPI_SENSe", 0},
      {"SENSe", {TVariant::Long(2)}, kChannelError, nullptr, 0},
      {"SOURce", {TVariant::Double(1.2)}, S_OK, "ISCPI_SOURce", 0},
      {"SOURce", {TVariant::Long(17)}, kChannelError, nullptr, 0},
      {"SYSTem", {}, S_OK, "ISCPI_SYSTem", 0},
      {"TRIGger", {}, S_OK, "ISCPI_TRIGger", 0},
      {"STATus", {}, S_OK, "ISCPI_STATus", 0},
      {"OUTPut", {}, S_OK, "ISCPI_OUTPut", 0},
      {"HCOPy", {}, S_OK, "ISCPI_HCOPy", 0},
      {"SERVice", {}, S_OK, "ISCPI_SERVice", 0},
      {"EVENts", {}, S_OK, "ISCPI_EVENts", 0},
      {"DEVices", {}, S_OK, "ISCPI_DEVices", 0},
  };
  for (const auto& c : cases) {
    const TResult r = Root.Get(c.member, c.args);
    EXPECT_EQ(r.Hr, c.hr) << c.member;
    if (c.hr == S_OK) {
      TObject child(r.Value);
      EXPECT_EQ(child.Interface(), c.iface) << c.member;
      EXPECT_EQ(IndexOf(child, 0), c.first) << c.member;
    } else {
      ASSERT_NE(r.Error, nullptr) << c.member;
      EXPECT_EQ(r.Error->Description, "Channel index out of range") << c.member;
      EXPECT_EQ(r.Error->Iid, FindInterface("ISCPI")->Guid());
      EXPECT_EQ(r.Error->Source, "") << "the tree's classes name no source";
      EXPECT_EQ(r.Value.Type(), VT_EMPTY) << c.member << ": no object made";
    }
  }
  // Every call makes a new object; the checks follow the layout of the
  // moment of the call.
  MainFrm->SetChannelLayout(4);
  ASSERT_EQ(MainFrm->ChannelCount, 4);
  TObject a = Root.Child("SENSe", {TVariant::Long(2)});
  TObject b = Root.Child("SENSe", {TVariant::Long(2)});
  EXPECT_NE(a.D.Get(), b.D.Get());
  EXPECT_EQ(IndexOf(a, 0), 1);
  EXPECT_EQ(IndexOf(Root.Child("SENSe", {TVariant::Long(4)}), 0), 3);
  EXPECT_EQ(Root.Get("SENSe", {TVariant::Long(5)}).Hr, kChannelError);

  // Deeper checks.
  struct Deep {
    const char* what;
    std::function<TResult()> call;
    HRESULT hr;
    const char* text;
  };
  const Deep deep[] = {
      {"STAN 5",
       [&] { return Root.Child("SENSe").Child("CORRection").Child("COLLect").Child("CKIT").Get("STAN", {TVariant::Long(5)}); },
       kSuffixError, "Header suffix out of range"},
      {"SERVice CHANnel 0", [&] { return Root.Child("SERVice").Get("CHANnel", {TVariant::Long(0)}); }, kSuffixError,
       "Header suffix out of range"},
      {"TRACe 2 of one", [&] { return Root.Child("CALCulate").Get("TRACe", {TVariant::Long(2)}); },
       MakeResult(0x800402CAu), "Trace index out of range"},
      {"MARKer 17", [&] { return Root.Child("CALCulate").Child("SELected").Get("MARKer", {TVariant::Long(17)}); },
       MakeResult(0x800402CBu), "Marker index out of range"},
      {"WINDow 5", [&] { return Root.Child("DISPlay").Get("WINDow", {TVariant::Long(5)}); }, kChannelError,
       "Channel index out of range"},
      {"SNP TRACe without Tr", [&] { return Root.Child("MMEMory").Child("LOAD").Child("SNP").Get("TRACe"); },
       DISP_E_PARAMNOTOPTIONAL, nullptr},
      {"EXTernal", [&] { return Root.Child("TRIGger").Child("SEQuence").Get("EXTernal"); }, MakeResult(0x800402C8u),
       "Execution error"},
  };
  for (const auto& d : deep) {
    const TResult r = d.call();
    EXPECT_EQ(r.Hr, d.hr) << d.what;
    if (d.text) {
      EXPECT_EQ(r.Description(), d.text) << d.what;
    }
  }
  // The marker and the standard land in their slots; STAN keeps no channel.
  TObject marker = Root.Child("CALCulate", {TVariant::Long(3)}).Child("SELected").Child("MARKer", {TVariant::Long(16)});
  EXPECT_EQ(IndexOf(marker, 0), 2);
  EXPECT_EQ(IndexOf(marker, 1), 15);
  TObject stan = Root.Child("SENSe", {TVariant::Long(3)})
                     .Child("CORRection")
                     .Child("COLLect")
                     .Child("CKIT")
                     .Child("STAN", {TVariant::Long(4)});
  EXPECT_EQ(IndexOf(stan, 0), 3);
  EXPECT_EQ(IndexOf(stan, 1), 0);
}

TEST_F(AutomationProgramTest, ChildrenOutliveTheirParents) {
  const int32_t liveBefore = TAutomationObject::LiveObjects();
  TObject operation;
  {
    TObject status = Root.Child("STATus");
    operation = status.Child("OPERation");
  }
  Root = TObject();
  App = TObject();
  EXPECT_EQ(TAutomationObject::LiveObjects(), liveBefore - 1) << "the application and root gone, the child kept";
  EXPECT_EQ(operation.Put("ENABle", TVariant::Long(16)).Hr, S_OK);
  EXPECT_EQ(operation.Get("ENABle").Long(), 16);
  operation = TObject();
  EXPECT_EQ(ServerLockCount(), 0) << "every object gone";
}

TEST_F(AutomationProgramTest, StatusObjectsReadAndSetTheSharedRegisters) {
  TGPIB* gpib = GetGpib();
  ASSERT_NE(gpib, nullptr);
  TObject status = Root.Child("STATus");
  TObject oper = status.Child("OPERation");
  EXPECT_EQ(oper.Put("ENABle", TVariant::Long(65535)).Hr, S_OK);
  EXPECT_EQ(oper.Get("ENABle").Long(), -1) << "bit 15 reads negative";
  EXPECT_EQ(gpib->GetOperationRegister()->GetEnable(), 0xFFFF);
  EXPECT_EQ(oper.Put("PTRansition", TVariant::Long(70000)).Hr, S_OK);
  EXPECT_EQ(gpib->GetOperationRegister()->GetPTransition(), 4464) << "the low 16 bits";
  // The condition follows the sweep: continuous internal sweeping measures.
  EXPECT_TRUE(Until([&] { return (oper.Get("CONDition").Long() & 0x10) != 0; }));

  TObject limit = status.Child("QUEStionable").Child("LIMit");
  // Channel 3 works with a one-channel layout; 15 fails in every member.
  TObject ch3 = limit.Child("CHANnel", {TVariant::Long(3)});
  EXPECT_EQ(ch3.Put("PTRansition", TVariant::Long(8)).Hr, S_OK);
  EXPECT_EQ(gpib->GetLimitChannelRegister(2)->GetPTransition(), 8);
  TObject ch15 = limit.Child("CHANnel", {TVariant::Long(15)});
  for (const char* m : {"CONDition", "EVENt", "ENABle", "NTRansition", "PTRansition"}) {
    const TResult r = ch15.Get(m);
    EXPECT_EQ(r.Hr, kChannelError) << m;
    EXPECT_EQ(r.Description(), "Channel index out of range") << m;
  }
  EXPECT_EQ(ch15.Put("ENABle", TVariant::Long(1)).Hr, kChannelError);
  EXPECT_EQ(limit.Child("CHANnel", {TVariant::Long(0)}).Get("EVENt").Hr, kChannelError);
  TObject ripple14 = status.Child("QUEStionable").Child("RLIMit").Child("CHANnel", {TVariant::Long(14)});
  EXPECT_EQ(ripple14.Put("ENABle", TVariant::Long(2)).Hr, S_OK);
  EXPECT_EQ(gpib->GetRippleChannelRegister(13)->GetEnable(), 2);

  // An event latched by the measuring bit stays through reads and PRESet;
  // CLS clears it and keeps the enable masks and conditions.
  EXPECT_TRUE(Until([&] { return (oper.Get("EVENt").Long() & 0x10) != 0; }));
  EXPECT_EQ(oper.Get("EVENt").Long() & 0x10, 0x10);
  EXPECT_EQ(status.Call("PRESet").Hr, S_OK);
  EXPECT_EQ(oper.Get("EVENt").Long() & 0x10, 0x10);
  EXPECT_EQ(oper.Get("ENABle").Long(), 0) << "PRESet clears the enables";
  EXPECT_EQ(oper.Get("PTRansition").Long(), -1);
  EXPECT_EQ(oper.Put("ENABle", TVariant::Long(0x30)).Hr, S_OK);
  // Hold: nothing moves the conditions while the events are cleared.
  GetScanner()->SetTriggerMode(0);
  const int32_t condition = oper.Get("CONDition").Long();
  EXPECT_EQ(Root.Child("IEEE4882").Call("CLS").Hr, S_OK);
  EXPECT_EQ(oper.Get("EVENt").Long(), 0);
  EXPECT_EQ(oper.Get("ENABle").Long(), 0x30);
  EXPECT_EQ(oper.Get("CONDition").Long(), condition);
}

TEST(AutomationWithoutModules, MissingRegistersFailWith302) {
  ASSERT_EQ(GetGpib(), nullptr);
  TComPtr<IDispatch> root;
  ASSERT_EQ(TAutomationObject::CreateAs(*FindInterface("ISCPI"), {0, 0, 0}, nullptr, IID_IDispatch, root.OutVoid()),
            S_OK);
  TObject status = TObject(root).Child("STATus");
  const TResult r = status.Child("OPERation").Get("CONDition");
  EXPECT_EQ(r.Hr, MakeResult(0x8004032Eu));
  EXPECT_EQ(r.Description(), "Status Reporting System Creation Error");
  EXPECT_EQ(status.Child("QUEStionable").Child("LIMit").Child("CHANnel").Put("ENABle", TVariant::Long(1)).Hr,
            MakeResult(0x8004032Eu));
  EXPECT_EQ(status.Call("PRESet").Hr, S_OK) << "nothing to preset";
}

TEST_F(AutomationProgramTest, InitiateTriggerAndOutput) {
  TScanner* s = GetScanner();
  TObject init = Root.Child("INITiate");
  TObject seq = Root.Child("TRIGger").Child("SEQuence");
  ASSERT_EQ(s->FTriggerMode, 2);
  EXPECT_EQ(init.Get("CONTinuous").Value.RawBool(), 1);
  const TResult ignored = init.Call("IMMediate");
  EXPECT_EQ(ignored.Hr, MakeResult(0x800402D5u));
  EXPECT_EQ(ignored.Description(), "Init ignored");
  EXPECT_EQ(init.Put("CONTinuous", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_EQ(s->FTriggerMode, 0);
  EXPECT_EQ(seq.Get("STATe").Text(), "HOLD");
  const int sweeps = Sweeps;
  EXPECT_EQ(init.Call("IMMediate").Hr, S_OK);
  EXPECT_EQ(s->FTriggerMode, 1) << "one sweep";
  EXPECT_TRUE(Until([&] { return Sweeps > sweeps && s->GetSweepState() == 0; }));
  EXPECT_EQ(init.Put("CONTinuous", TVariant::Long(-1)).Hr, S_OK);
  EXPECT_EQ(s->FTriggerMode, 2);

  // Sources: any text beginning with a known one, refusals keep the source.
  EXPECT_EQ(seq.Put("SOURce", TVariant::Text("bus")).Hr, S_OK);
  EXPECT_EQ(seq.Get("SOURce").Text(), "BUS");
  const TResult manual = seq.Put("SOURce", TVariant::Text("MANual"));
  EXPECT_EQ(manual.Hr, MakeResult(0x800402CDu));
  EXPECT_EQ(manual.Description(), "Invalid trigger source specifier");
  EXPECT_EQ(seq.Get("SOURce").Text(), "BUS");
  EXPECT_EQ(seq.Put("SOURce", TVariant::Text("Internal")).Hr, S_OK);
  EXPECT_EQ(seq.Get("SOURce").Text(), "INT");
  // The internal source never waits.
  const TResult imm = seq.Call("IMMediate");
  EXPECT_EQ(imm.Hr, MakeResult(0x800402D3u));
  EXPECT_EQ(imm.Description(), "Trigger system is not in the trigger wait state");
  EXPECT_EQ(seq.Call("SINGle").Hr, MakeResult(0x800402D3u));
  // POINt is the trigger event of the external input: on each point (any
  // nonzero value) or on the sweep; a change restarts the sweep.
  ASSERT_EQ(s->FTriggerEvent, 0);
  EXPECT_EQ(seq.Get("POINt").Value.RawBool(), 0);
  EXPECT_EQ(seq.Put("POINt", TVariant::Bool(-1)).Hr, S_OK);
  EXPECT_EQ(s->FTriggerEvent, 1);
  EXPECT_EQ(seq.Get("POINt").Value.RawBool(), 1);
  EXPECT_EQ(seq.Put("POINt", TVariant::Long(0)).Hr, S_OK);
  EXPECT_EQ(s->FTriggerEvent, 0);
  EXPECT_EQ(seq.Get("POINt").Value.RawBool(), 0);

  TObject output = Root.Child("OUTPut");
  EXPECT_EQ(output.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_TRUE(s->GetRFOff());
  EXPECT_EQ(output.Get("STATe").Value.RawBool(), 0);
  EXPECT_EQ(output.Put("STATe", TVariant::Long(2)).Hr, S_OK);
  EXPECT_FALSE(s->GetRFOff());
  EXPECT_EQ(output.Get("STATe").Value.RawBool(), 1);

  // ABORt: continuous mode restarts, single mode falls to hold.
  EXPECT_EQ(Root.Call("ABORt").Hr, S_OK);
  EXPECT_EQ(s->FTriggerMode, 2);
  EXPECT_TRUE(Until([&] { return s->GetSweepState() == 2; }));
  s->SetTriggerMode(0);
  s->SetTriggerMode(1);
  EXPECT_EQ(Root.Call("ABORt").Hr, S_OK);
  EXPECT_EQ(s->FTriggerMode, 0);
  EXPECT_EQ(s->GetSweepState(), 0);
}

// SINGle with the bus source: the call returns after the sweep; other calls
// (here a timer reading the state through its own object) run inside it.
TEST_F(AutomationProgramTest, SingleWaitsForItsSweepWhileOthersAreServed) {
  ASSERT_TRUE(BusSourceWaiting());
  TObject seq = Root.Child("TRIGger").Child("SEQuence");
  TObject reader = Root.Child("TRIGger").Child("SEQuence");
  std::vector<std::string> seen;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] { seen.push_back(reader.Get("STATe").Text()); });
  probe.start(0);
  const int sweeps = Sweeps;
  const TResult r = seq.Call("SINGle");
  probe.stop();
  EXPECT_EQ(r.Hr, S_OK);
  EXPECT_GT(Sweeps, sweeps) << "returns after its sweep";
  // The probe runs only in the event loop, which SINGle's wait alone ran.
  ASSERT_FALSE(seen.empty()) << "another call was served during the wait";
  for (const auto& state : seen) EXPECT_TRUE(state == "MEAS" || state == "WAIT" || state == "HOLD") << state;
  // Continuous mode with the bus source waits again.
  EXPECT_TRUE(Until([] { return GetScanner()->GetSweepState() == 1; }));
  // *TRG twin: with the bus source a waiting sweep starts.
  EXPECT_EQ(Root.Child("IEEE4882").Call("TRG").Hr, S_OK);
  EXPECT_EQ(GetScanner()->GetSweepState(), 2);
  // Measuring, the sweep takes no trigger: the call says so rather than
  // letting the client believe a sweep of its own runs.
  const TResult again = Root.Child("IEEE4882").Call("TRG");
  EXPECT_EQ(again.Hr, MakeResult(0x800402D3u));
  EXPECT_EQ(again.Description(), "Trigger ignored");
}

TEST_F(AutomationProgramTest, Ieee4882AndHardCopy) {
  TObject ieee = Root.Child("IEEE4882");
  EXPECT_EQ(ieee.Get("IDN").Text(), ::Device->IdentityString());
  EXPECT_EQ(ieee.Call("WAI").Hr, S_OK);
  EXPECT_EQ(ieee.Call("RST").Hr, S_OK);
  EXPECT_EQ(GetScanner()->FTriggerMode, 0) << "reset leaves the instrument in hold";

  TObject hcopy = Root.Child("HCOPy");
  // A text that begins with none of the names is refused naming them, and
  // the setting stays.
  struct Text {
    const char* member;
    const char* put;
    const char* get;
    const char* names;  // null: taken
  };
  const Text texts[] = {{"IMAGe", "invert", "INV", nullptr},       {"IMAGe", "xyz", "INV", "NORM, INV"},
                        {"IMAGe", "Normal", "NORM", nullptr},      {"PAINt", "gray", "GRAY", nullptr},
                        {"PAINt", "purple", "GRAY", "COL, GRAY, BW"}, {"PAINt", "bw", "BW", nullptr},
                        {"PAINt", "COLor", "COL", nullptr}};
  for (const auto& t : texts) {
    const TResult r = hcopy.Put(t.member, TVariant::Text(t.put));
    EXPECT_EQ(r.Hr, t.names ? MakeResult(0x80040200u + 224) : S_OK) << t.put;
    if (t.names) { EXPECT_EQ(r.Description(), "Illegal parameter value: \"" + std::string(t.put) + "\" is none of " + t.names); }
    EXPECT_EQ(hcopy.Get(t.member).Text(), t.get) << t.put;
  }
  TObject date = hcopy.Child("DATE");
  EXPECT_EQ(date.Put("STAMp", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_FALSE(MainFrm->PrintTime);
  EXPECT_EQ(date.Get("STAMp").Value.RawBool(), 0);
  EXPECT_EQ(hcopy.Call("ABORt").Hr, S_OK);
  EXPECT_EQ(hcopy.Call("IMMediate").Hr, S_OK);
  EXPECT_TRUE(std::ifstream(MainFrm->PrintFileName).good()) << "the page went to its file";

  // The recorder of the active channel window: whole texts, any case.
  TObject rec = hcopy.Child("RECorder");
  TRangeView* view = MainFrm->GetActiveRangeView();
  struct Rec {
    const char* member;
    const char* put;
    const char* get;
    int* field;
    int value;
  };
  const Rec recs[] = {{"TYPE", "s2p", "S2P", &view->RecorderType, 2},   {"TYPE", "s2", "S2P", &view->RecorderType, 2},
                      {"TYPE", "CSV", "CSV", &view->RecorderType, 0},   {"FORMat", "db", "DB", &view->RecorderFormat, 2},
                      {"FORMat", "RIX", "DB", &view->RecorderFormat, 2}, {"UNIT", "khz", "KHZ", &view->RecorderUnit, 1},
                      {"UNIT", "GHZ", "GHZ", &view->RecorderUnit, 3}};
  for (const auto& r : recs) {
    // A text that is none of the names is refused naming them (these
    // members answer every failure with DISP_E_EXCEPTION).
    const bool named = strcasecmp(r.put, r.get) == 0;
    const TResult put = rec.Put(r.member, TVariant::Text(r.put));
    EXPECT_EQ(put.Hr, named ? S_OK : DISP_E_EXCEPTION) << r.put;
    if (!named) { EXPECT_NE(put.Description().find("\"" + std::string(r.put) + "\" is none of "), std::string::npos); }
    EXPECT_EQ(rec.Get(r.member).Text(), r.get) << r.put;
    EXPECT_EQ(*r.field, r.value) << r.put;
  }
  view->RecorderUnit = 7;
  EXPECT_EQ(rec.Get("UNIT").Text(), "") << "a number outside the row";
  EXPECT_EQ(rec.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_TRUE(view->RecorderState);
  EXPECT_EQ(rec.Get("STATe").Value.RawBool(), 1);
  view->RecorderState = false;
}

// A recorder that switched itself off at a sweep failed no call of the
// client's: the next read of its state raises the reason once (as the
// recorder's members fail: DISP_E_EXCEPTION with the error information);
// the reads after it answer off, and switching it anew drops a reason not
// read.
TEST_F(AutomationProgramTest, ARecorderThatStoppedAtASweepRaisesTheReasonAtTheNextReadOfItsState) {
  TObject rec = Root.Child("HCOPy").Child("RECorder");
  TRangeView* view = MainFrm->GetActiveRangeView();
  ASSERT_TRUE(SweepsMore(1));
  ASSERT_EQ(rec.Put("TYPE", TVariant::Text("S2P")).Hr, S_OK);
  ASSERT_EQ(rec.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  GetScanner()->SetTriggerMode(1);
  ASSERT_TRUE(Until([&] { return !view->RecorderState; }));
  const TResult first = rec.Get("STATe");
  EXPECT_EQ(first.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(first.Description(),
            "Recording failed on channel 1: a two-port file needs a second port: the active trace measures port 1 "
            "only and the channel has 1 port");
  const TResult then = rec.Get("STATe");
  EXPECT_EQ(then.Hr, S_OK);
  EXPECT_EQ(then.Value.RawBool(), 0);
  // Refused again, then switched off before the read: nothing to raise.
  ASSERT_EQ(rec.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  view->RecordSweep();
  ASSERT_FALSE(view->RecorderState);
  ASSERT_EQ(rec.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_EQ(rec.Get("STATe").Hr, S_OK);
  // Refused, then switched on at the window and recording CSV files, then
  // off there: the old reason no longer holds.
  ASSERT_EQ(rec.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  view->RecordSweep();
  ASSERT_FALSE(view->RecorderState);
  view->RecorderState = true;
  view->RecorderType = 0;
  view->RecordSweep();
  ASSERT_TRUE(view->RecorderState);
  view->RecorderState = false;
  const TResult off = rec.Get("STATe");
  EXPECT_EQ(off.Hr, S_OK) << off.Description();
  EXPECT_EQ(off.Value.RawBool(), 0);
}

// Once the shutdown routine has begun a member that acts is refused with
// the end's words and touches nothing; one that reads reads what it can.
TEST_F(AutomationProgramTest, AfterTheShutdownBeganAMemberThatActsIsRefusedOneThatReadsReads) {
  TObject output = Root.Child("OUTPut");
  TObject seq = Root.Child("TRIGger").Child("SEQuence");
  ASSERT_FALSE(GetScanner()->GetRFOff());
  MainFrm->Shutdown();
  const TResult put = output.Put("STATe", TVariant::Bool(0));
  EXPECT_EQ(put.Hr, MakeResult(0x800402C8u));
  EXPECT_EQ(put.Description(), "The program is ending: OUTPut.STATe was not carried out");
  EXPECT_EQ(seq.Call("SINGle").Description(), "The program is ending: TRIGger.SEQuence.SINGle was not carried out");
  EXPECT_FALSE(GetScanner()->GetRFOff()) << "no model object touched";
  for (const TResult& r : {output.Get("STATe"), Root.Get("SENSe"), App.Get("NAME")})
    EXPECT_EQ(r.Hr, S_OK) << r.Description();
  ovra::tlb::SetAutomationShutdown(false);
}

// The error source of the application objects is their ProgID.
TEST_F(AutomationProgramTest, ApplicationObjectsNameTheirSource) {
  TDevice* const device = ::Device;
  ::Device = nullptr;
  const TResult r = App.Get("NAME");
  ::Device = device;
  ASSERT_NE(r.Error, nullptr);
  EXPECT_EQ(r.Error->Source, kArvelProgId);
  EXPECT_EQ(r.Error->Iid, FindInterface("IArvel")->Guid());
}

// The life of a program started by a client, on the fake clock: the looks
// run once a simulated second, and the end they give is delivered from the
// event loop after them.
class ClientStartedProgramTest : public AutomationProgramTest {
 protected:
  void SetUp() override {
    AutomationProgramTest::SetUp();
    Root = TObject();
    App = TObject();
    Server.End();
    Options.UseBus = false;
    Options.Quit = [this] { ++Quits; };
  }
  void TearDown() override {
    SetProgramStarted(true);
    ovra::tlb::SetAutomationShutdown(false);
    AutomationProgramTest::TearDown();
  }
  // One simulated second: the clock moves on, the look falls due, and what
  // it posted is delivered.
  void RunSecond() {
    Clock.AdvanceMs(1000);
    ovra::platform::FireDueTimers();
    QCoreApplication::sendPostedEvents();
  }
  void RunSeconds(int n) {
    for (int i = 0; i < n; ++i) RunSecond();
  }
  // A key pressed at the main window: a person's use.
  void Key() {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(MainFrm, &e);
  }
  // The SCPI socket on at a port nobody listens on now.
  static void EnableSocketOnAFreePort(TGPIB& gpib) {
    const uint16_t port = ovra::test::FreePort();
    ASSERT_NE(port, 0);
    gpib.SetSocketPort(port);
    gpib.SetSocketEnabled(true);
    ASSERT_TRUE(gpib.IsSocketEnabled());
  }
  static constexpr int kWaitS = static_cast<int>(kClientWaitMs / 1000);
  ovra::tlb::TAutomationServer::TOptions Options;
  int Quits = 0;
};

TEST_F(ClientStartedProgramTest, OnlyAServerStartedByAClientEndsTheWaitAfterTheLastRelease) {
  // Started by hand: nobody ends it.
  ASSERT_TRUE(Server.Initialize("ovra", Options));
  {
    TObject app = CreateApplication(kOvraProgId);
  }
  EXPECT_EQ(ServerLockCount(), 0);
  RunSeconds(60);
  EXPECT_EQ(Quits, 0) << "started by hand: the program keeps running";
  Server.End();

  ASSERT_TRUE(Server.Initialize("ovra -automation", Options));
  EXPECT_TRUE(Server.StartedByClient());
  TObject app = CreateApplication(kOvraProgId);
  TObject child = app.Child("SCPI").Child("STATus");
  app = TObject();
  RunSeconds(60);
  EXPECT_EQ(Quits, 0) << "a child still lives";
  child = TObject();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Quits, 0) << "the release is use: the wait begins";
  RunSeconds(kWaitS);
  EXPECT_EQ(Quits, 0);
  RunSecond();
  EXPECT_EQ(Quits, 1) << "the wait after the last release ends it";
}

// A client that leaves while the program it started starts up never
// reaches it (the bus passes no call on from a sender that has gone): the
// program ends the wait after its start.
TEST_F(ClientStartedProgramTest, AServerThatNoClientComesToEndsTheWaitAfterItsStart) {
  // The main window's delayed start-up has not run yet.
  SetProgramStarted(false);
  ASSERT_TRUE(Server.Initialize("ovra /Automation", Options));
  RunSeconds(60);
  EXPECT_EQ(Quits, 0) << "the time before the start does not count";
  SetProgramStarted(true);
  RunSeconds(kWaitS);
  EXPECT_EQ(Quits, 0);
  RunSecond();
  EXPECT_EQ(Quits, 1);
  // Still running (here the quit only counts): the quit reached a loop
  // before the application's own; the next look decides again.
  RunSecond();
  EXPECT_EQ(Quits, 2);
  // The shutdown routine has begun: no more quits, and none delivered.
  Clock.AdvanceMs(1000);
  ovra::platform::FireDueTimers();
  Server.BeginShutdown();
  QCoreApplication::sendPostedEvents();
  RunSeconds(60);
  EXPECT_EQ(Quits, 2);
}

// The first object released before the start, then an SCPI client drives
// the program with its connection open (a script that starts the program
// through the bus and works over the socket): the program stays, however
// long the client pauses, and ends the wait after the close. A quit that
// did not end the program is taken back by use that comes after it.
TEST_F(ClientStartedProgramTest, AReleaseBeforeTheStartLeavesTheProgramToTheScpiClientThatUsesIt) {
  TGPIB* gpib = GetGpib();
  ASSERT_NE(gpib, nullptr);
  ASSERT_NO_FATAL_FAILURE(EnableSocketOnAFreePort(*gpib));
  SetProgramStarted(false);
  ASSERT_TRUE(Server.Initialize("ovra /Automation", Options));
  CreateApplication(kOvraProgId);
  RunSecond();
  EXPECT_EQ(Quits, 0) << "released before the start";
  SetProgramStarted(true);
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, gpib->GetSocketPort());
  ASSERT_TRUE(client.waitForConnected(10000));
  ASSERT_TRUE(Until([&] { return gpib->Server()->SessionCount() == 1; }));
  // A command every 3 s, then an operator's pause of a minute, then more.
  for (int second = 1; second <= 100; ++second) {
    RunSecond();
    if (second % 3 == 0 && (second < 20 || second > 80)) {
      client.write("*IDN?\n");
      ASSERT_TRUE(Until([&] { return client.canReadLine(); }));
      EXPECT_EQ(client.readLine().count(','), 3);
    }
  }
  EXPECT_EQ(Quits, 0) << "the connection is open";
  client.disconnectFromHost();
  ASSERT_TRUE(Until([&] { return gpib->Server()->SessionCount() == 0; }));
  RunSeconds(kWaitS);
  EXPECT_EQ(Quits, 0);
  RunSecond();
  EXPECT_EQ(Quits, 1) << "the wait after the close ends it";
  // The quit reached no loop of the application: a person's key, before
  // the next look, takes it back; the next quit comes the wait after it.
  Key();
  RunSeconds(kWaitS);
  EXPECT_EQ(Quits, 1) << "taken back";
  RunSecond();
  EXPECT_EQ(Quits, 2);
  // Decided at a look, given from the loop: a use between them takes the
  // end back before it is given.
  Clock.AdvanceMs(1000);
  ovra::platform::FireDueTimers();
  Key();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Quits, 2) << "taken back before it was given";
  RunSeconds(kWaitS - 1);
  EXPECT_EQ(Quits, 2);
  RunSecond();
  EXPECT_EQ(Quits, 3);
  gpib->SetSocketEnabled(false);
}

// The end is never given inside a loop that runs within the application's
// own (a wait that pumps events, a modal box): the look after it gives it.
TEST_F(ClientStartedProgramTest, TheEndWaitsForALoopInsideTheApplicationsOwn) {
  ASSERT_TRUE(Server.Initialize("ovra /Automation", Options));
  RunSeconds(kWaitS);
  ASSERT_EQ(Quits, 0);
  QEventLoop application;
  int innerQuits = -1;
  QTimer::singleShot(0, &application, [&] {
    // The look falls due inside the application's loop, its end is
    // delivered inside a loop within it.
    Clock.AdvanceMs(1000);
    ovra::platform::FireDueTimers();
    QEventLoop inner;
    QMetaObject::invokeMethod(&inner, [&] { inner.quit(); }, Qt::QueuedConnection);
    inner.exec();
    innerQuits = Quits;
    // Back in the application's loop: the next look gives it there.
    Clock.AdvanceMs(1000);
    ovra::platform::FireDueTimers();
    QMetaObject::invokeMethod(&application, [&] { application.quit(); }, Qt::QueuedConnection);
  });
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &application, [&] { application.quit(); });
  bound.start(30000);
  application.exec();
  EXPECT_EQ(innerQuits, 0) << "not inside the inner loop";
  EXPECT_EQ(Quits, 1) << "given in the application's loop";
}

// The program's own pump (the power meter's wait, the calibration module's
// procedures, the scanner's sync, a sweep wait) runs events without a loop
// of its own. An end given inside it would stop the application's loop
// under the wait, and every modal box opened afterwards would close at once
// as if cancelled. Here the real quit ends the application's loop: the end
// decided while the wait pumps waits until it has returned, and a box
// opened after the wait stays until it is answered.
TEST_F(ClientStartedProgramTest, AnEndDecidedInsideAPumpedWaitWaitsUntilTheWaitReturns) {
  Options.Quit = nullptr;
  ASSERT_TRUE(Server.Initialize("ovra /Automation", Options));
  RunSeconds(kWaitS);
  int boxAnswer = 0;
  bool inLoopAfterWait = false;
  QTimer::singleShot(0, QCoreApplication::instance(), [&] {
    // Two simulated seconds of a wait through the program's pump: the looks
    // fall due inside it, the ends they give are delivered inside it.
    for (int i = 0; i < 8; ++i) {
      Clock.AdvanceMs(250);
      ovra::platform::FireDueTimers();
      ovra::platform::PumpEvents(0);
    }
    // A box after the wait: it is answered 7.
    QEventLoop box;
    QMetaObject::invokeMethod(&box, [&] { box.exit(7); }, Qt::QueuedConnection);
    boxAnswer = box.exec();
    inLoopAfterWait = true;
    // Back in the application's loop: the next look ends it.
    Clock.AdvanceMs(1000);
    ovra::platform::FireDueTimers();
  });
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  bound.start(30000);
  const int ended = QCoreApplication::exec();
  EXPECT_TRUE(inLoopAfterWait);
  EXPECT_EQ(boxAnswer, 7) << "the box after the wait closed at once: the end was given inside the wait";
  EXPECT_EQ(ended, 0) << "the end given in the application's loop (99: none came)";
}

// Work that waits on a stack of its own (an acquisition begun inside a
// client's wait, say, whose clients have since left) goes on at the
// loop's turns once no wait runs: the end that falls due meanwhile waits
// until it has finished, and the next look gives it then.
TEST_F(ClientStartedProgramTest, TheEndWaitsForWorkThatGoesOnAtTheLoopsTurns) {
  using namespace ovra::platform;
  ASSERT_TRUE(Server.Initialize("ovra /Automation", Options));
  bool settled = false;
  std::shared_ptr<TWaitWork> work;
  {
    // Begun inside a running wait: on a stack of its own.
    const TRunningWait running;
    work = RunWork([&] { Await([&settled] { return settled; }); });
  }
  ASSERT_NE(work, nullptr);
  ASSERT_FALSE(work->Finished());
  ASSERT_EQ(WaitsRunning(), 0);
  RunSeconds(kWaitS + 2);
  EXPECT_EQ(Quits, 0) << "ended while work went on";
  settled = true;
  StepWaitWorks();
  ASSERT_TRUE(work->Finished());
  RunSecond();
  EXPECT_EQ(Quits, 1) << "the end given at the first look after the work had finished";
}

// A program started by a client runs while it is used: by a client holding
// an object, by an SCPI connection that is open (however silent), by a
// command that runs, by a person at its windows. It ends kClientWaitMs
// after the last of its start, a release, a connection's close, a
// command's end and a person's input.
TEST_F(ClientStartedProgramTest, RunsWhileSomebodyUsesItAndEndsTheWaitAfterTheLastUse) {
  TGPIB* gpib = GetGpib();
  ASSERT_NE(gpib, nullptr);
  ASSERT_NO_FATAL_FAILURE(EnableSocketOnAFreePort(*gpib));
  const quint16 port = gpib->GetSocketPort();
  auto sessions = [&] { return gpib->Server()->SessionCount(); };
  std::unique_ptr<QTcpSocket> client;
  auto connect = [&] {
    client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client->waitForConnected(10000));
    ASSERT_TRUE(Until([&] { return sessions() == 1; }));
  };
  auto disconnect = [&] {
    if (!client) return;
    client->disconnectFromHost();
    client.reset();
    ASSERT_TRUE(Until([&] { return sessions() == 0; }));
  };
  // The client's process ends without closing: the kernel resets the
  // connection.
  auto reset = [&] {
    if (!client) return;
    client->abort();
    client.reset();
    ASSERT_TRUE(Until([&] { return sessions() == 0; }));
  };
  auto query = [&] {
    client->write("*IDN?\n");
    ASSERT_TRUE(Until([&] { return client->canReadLine(); }));
    EXPECT_EQ(client->readLine().count(','), 3);
  };
  QWidget window;
  auto click = [&] {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &e);
  };
  std::unique_ptr<TProgramUseScope> running;
  // Every 3 s up to second 27.
  auto every3s = [](int second) { return second % 3 == 0 && second < 30; };
  // An SCPI client connected at 1 s, sending "*IDN?" at the seconds sends
  // picks, leaving at leaveAt (closing, or reset when reset is set).
  auto scpiClient = [&](std::function<bool(int)> sends, int leaveAt, bool resets = false) {
    return [&, sends, leaveAt, resets](int s) {
      if (s == 1) connect();
      if (sends(s)) query();
      if (s == leaveAt) resets ? reset() : disconnect();
    };
  };
  auto never = [](int) { return false; };
  struct TUse {
    const char* What;
    bool HoldsObject;
    int ReleaseAt;  // the second of the release of the client's object
    std::function<void(int second)> At;
    int EndsAt;  // the second at which the program ends
  };
  const TUse uses[] = {
      {"nothing at all: the wait after the start", false, 0, [](int) {}, 1 + kWaitS},
      {"an SCPI client sending a command every 3 s, then leaving at 30 s", false, 0, scpiClient(every3s, 30), 40},
      {"an SCPI client connected and silent until 40 s", false, 0, scpiClient(never, 40), 50},
      {"an SCPI client killed at 35 s after a command at 3 s", false, 0,
       scpiClient([](int s) { return s == 3; }, 35, true), 45},
      {"an SCPI client connecting for each command every 3 s", false, 0,
       [&](int s) {
         if (!every3s(s)) return;
         connect();
         query();
         disconnect();
       },
       37},
      {"a person pressing a key every 3 s", false, 0, [&](int s) { if (every3s(s)) Key(); }, 37},
      {"a person clicking every 3 s", false, 0, [&](int s) { if (every3s(s)) click(); }, 37},
      {"an object released at 15 s, nothing else", true, 15, [](int) {}, 25},
      {"an object released at 2 s before the first SCPI command, a pause from 9 s to 40 s, leaving at 45 s", true,
       2, scpiClient([](int s) { return s == 3 || s == 6 || s == 9 || s == 40; }, 45), 55},
      {"an object released at 15 s in the middle of SCPI commands every 3 s, leaving at 30 s", true, 15,
       scpiClient(every3s, 30), 40},
      {"an object released at 50 s, 20 s after an SCPI client left", true, 50, scpiClient(every3s, 30), 60},
      {"an object released at 15 s, a person pressing a key every 3 s", true, 15, [&](int s) { if (every3s(s)) Key(); },
       37},
      {"an object released at 15 s, a command running from 5 s to 40 s", true, 15,
       [&](int s) {
         if (s == 5) running = std::make_unique<TProgramUseScope>();
         if (s == 40) running.reset();
       },
       50},
  };
  for (const TUse& u : uses) {
    SCOPED_TRACE(u.What);
    Quits = 0;
    ASSERT_TRUE(Server.Initialize("ovra /Automation", Options));
    TObject app;
    if (u.HoldsObject) app = CreateApplication(kOvraProgId);
    // The look of the first second sees the start.
    int endedAt = -1;
    for (int second = 1; second <= 80 && endedAt < 0; ++second) {
      Clock.AdvanceMs(1000);
      u.At(second);
      if (second == u.ReleaseAt) app = TObject();
      ovra::platform::FireDueTimers();
      QCoreApplication::sendPostedEvents();
      if (Quits > 0 && endedAt < 0) endedAt = second;
    }
    EXPECT_EQ(Quits, 1) << "ended once";
    EXPECT_EQ(endedAt, u.EndsAt);
    disconnect();
    running.reset();
    Server.End();
  }
  gpib->SetSocketEnabled(false);
}
