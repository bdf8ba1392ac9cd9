// The MMEMory and DISPlay objects on the running program (simulated
// analyzer, program folder in a temporary folder) through the in-process
// client: where files go and that they read back, the refusals and what
// they leave untouched, and the display settings with the objects'
// stored indexes.
#include <QHostAddress>
#include <QTcpSocket>

#include <filesystem>
#include <string>
#include <vector>

#include "AutomationProgramSupport.h"
#include "SCPI/DeviceFramework.h"
#include "SCPI/RemoteChannelSteps.h"
#include "app/ChannelStoreDM.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "core/FixtParam.h"
#include "display/DrawingPlane.h"
#include "display/RangeViewFrame.h"
#include "display/ViewPropertiesDM.h"
#include "platform/Paths.h"
#include "platform/qt/Timers.h"
#include "support/TempDir.h"
#include "trace/MarkersUnit.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "trace/MemoryList.h"

using namespace tlb_test;
using namespace ovra::tlb;
using ovra::test::ReadFileBytes;
using ovra::test::WriteFileBytes;

namespace {

HRESULT ErrorOf(uint32_t number) { return MakeResult(0x80040200u + number); }
// A file that is not there: an execution error named "File name not found".
const HRESULT kFileNotFound = ErrorOf(200);

TVariant Numbers(std::vector<double> v) { return TVariant::Array(TSafeArray::FromDoubles(v)); }
TVariant Text(const std::string& s) { return TVariant::Text(s); }

std::vector<double> DoublesOf(const TResult& r) {
  std::vector<double> out;
  const TSafeArray* a = r.Value.RawArray();
  if (!a || a->Dims() != 1 || a->LowerBound(0) != 0) return out;
  for (size_t i = 0; i < a->ElementCount(); ++i) {
    double d = 0;
    VariantToDouble(a->ElementAt(i), d);
    out.push_back(d);
  }
  return out;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class AutomationFileObjects : public AutomationProgramTest {
 protected:
  void SetUp() override {
    AutomationProgramTest::SetUp();
    Memory = Root.Child("MMEMory");
    Load = Memory.Child("LOAD");
    Store = Memory.Child("STORe");
  }
  void TearDown() override {
    Memory = Load = Store = TObject();
    AutomationProgramTest::TearDown();
  }
  TMeasurement& Trace() { return *RemoteSteps::ActiveTrace(0); }
  TObject Memory, Load, Store;
};

using AutomationDisplayObjects = AutomationProgramTest;

// The program on two analyzers, so that a channel holds a two-port.
class AutomationTwoPortFiles : public AutomationFileObjects {
 protected:
  void SetUp() override {
    WriteAnalyzers(2);
    AutomationFileObjects::SetUp();
  }
};

}  // namespace

// A two-port stored and loaded through the automation members keeps its
// ports in place: the file's port 1 is the source port, as the readers
// take it, and the column order is S11, S21, S12, S22.
TEST_F(AutomationTwoPortFiles, TwoPortTouchstoneRoundTripKeepsThePortsInPlace) {
  ASSERT_TRUE(BusSourceWaiting());
  TMultyRange* r = MainFrm->GetActiveRange();
  ASSERT_TRUE(r->HasPath(1, 0));
  const int n = r->Count();
  // Pair (i, j) is received at port i from source port j; all four differ.
  auto value = [](int i, int j, int k) { return TComplex{0.1 * (1 + i + 2 * j), 0.002 * k - 0.07 * (i - j)}; };
  auto fill = [&](auto&& v) {
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) r->SetCorrectedData(i, j, k, v(i, j, k));
  };
  fill(value);
  TObject snp = Store.Child("SNP");
  ASSERT_EQ(snp.Child("TYPE").Put("S2P", Numbers({1, 2})).Hr, S_OK);
  ASSERT_EQ(snp.Put("FORMat", Text("RI")).Hr, S_OK);
  ASSERT_EQ(snp.Put("DATA", Text("two")).Hr, S_OK);
  TFixtParam file;
  ASSERT_TRUE(file.LoadS2P(dir_.File("Touchstone/two.s2p")));
  ASSERT_EQ(file.GetPointCount(), n);
  auto near = [](TComplex a, TComplex b) { return std::abs(a.re - b.re) < 1e-9 && std::abs(a.im - b.im) < 1e-9; };
  for (int k = 0; k < n; ++k) {
    const size_t q = static_cast<size_t>(k);
    EXPECT_TRUE(near(file.S11[q], value(0, 0, k))) << k;
    EXPECT_TRUE(near(file.S21[q], value(1, 0, k))) << k;
    EXPECT_TRUE(near(file.S12[q], value(0, 1, k))) << k;
    EXPECT_TRUE(near(file.S22[q], value(1, 1, k))) << k;
  }
  fill([](int, int, int) { return TComplex{0.5, 0.5}; });
  ASSERT_EQ(Load.Child("SNP").Put("DATA", Text("Touchstone/two.s2p")).Hr, S_OK);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_TRUE(near(r->GetCorrectedData(i, j, k), value(i, j, k))) << i << j << k;
}

TEST_F(AutomationFileObjects, StateFilesAndTheSaveType) {
  TMultyRange* r = MainFrm->GetRangeView(0)->GetRange();
  r->SetPointCount(51);
  ASSERT_EQ(Store.Put("STATe", Text("probe")).Hr, S_OK);
  EXPECT_TRUE(Exists(dir_.File("State/probe.cfg")));
  r->SetPointCount(11);
  ASSERT_EQ(Load.Put("STATe", Text("probe")).Hr, S_OK);
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetRange()->Count(), 51);
  // A missing file and a name outside the tree change nothing.
  MainFrm->GetRangeView(0)->GetRange()->SetPointCount(21);
  const TResult missing = Load.Put("STATe", Text("missing"));
  EXPECT_EQ(missing.Hr, kFileNotFound);
  EXPECT_EQ(missing.Description(), "File name not found");
  EXPECT_EQ(Load.Put("STATe", Text("../probe")).Hr, ErrorOf(224));
  EXPECT_EQ(Store.Put("STATe", Text("/tmp/probe")).Hr, ErrorOf(224));
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetRange()->Count(), 21);
  // Critical memory use: nothing is written, and the call says why.
  MainFrm->MemoryUsage = [] { return uint64_t{900} << 20; };
  const TResult critical = Store.Put("STATe", Text("big"));
  MainFrm->MemoryUsage = nullptr;
  EXPECT_EQ(critical.Hr, ErrorOf(310));
  EXPECT_EQ(critical.Description(), "Critical memory consumption, unable to save state: the program holds 900 MiB "
                                    "of private memory, a state is saved below 851 MiB");
  EXPECT_FALSE(Exists(dir_.File("State/big.cfg")));

  ASSERT_EQ(Store.Put("STYPe", Text("cstate")).Hr, S_OK);
  EXPECT_EQ(MainFrm->SaveType, 1);
  EXPECT_EQ(Store.Get("STYPe").Text(), "CST");
  const TResult st = Store.Put("STYPe", Text("st"));
  EXPECT_EQ(st.Hr, ErrorOf(205));
  EXPECT_EQ(st.Description(), "Invalid save type specifier");
  EXPECT_EQ(MainFrm->SaveType, 1);

  // Channel slots by letter in any case; other texts and empty slots are
  // refused saying why.
  TObject slots = Store.Child("CHANnel");
  const TResult empty = Load.Child("CHANnel").Put("STATe", Text("B"));
  EXPECT_EQ(empty.Hr, ErrorOf(200));
  EXPECT_EQ(empty.Description(), "Execution error: channel slot B is empty");
  ASSERT_EQ(slots.Put("STATe", Text("b")).Hr, S_OK);
  ASSERT_NE(ChannelStore, nullptr);
  EXPECT_TRUE(ChannelStore->HasState(1));
  const TResult other = slots.Put("STATe", Text("E"));
  EXPECT_EQ(other.Hr, ErrorOf(224));
  EXPECT_EQ(other.Description(), "Illegal parameter value: \"E\" is none of A, B, C, D");
  MainFrm->GetRangeView(0)->GetRange()->SetPointCount(31);
  ASSERT_EQ(Load.Child("CHANnel").Put("STATe", Text("B")).Hr, S_OK);
  EXPECT_EQ(MainFrm->GetRangeView(0)->GetRange()->Count(), 21);
  ASSERT_EQ(slots.Call("CLEar").Hr, S_OK);
  EXPECT_FALSE(ChannelStore->HasState(1));
}

// A state and a channel slot that name a fixture network whose file is
// gone load the rest, and the call that loaded them fails saying what was
// left out (256, as the text road numbers a missing file; the rest is
// loaded). An SCPI client connected meanwhile hears nothing of it, and
// neither does the status bar.
TEST_F(AutomationFileObjects, ALoadThatLeavesOutAMissingNetworkFailsItsCallSayingWhatAndLoadsTheRest) {
  std::filesystem::create_directories(dir_.File("FixtureSim"));
  const std::string network = dir_.File("FixtureSim/net.s2p");
  WriteFileBytes(network, "# MHz S RI R 50\r\n1 0.1 0 0.9 0 0.9 0 0.1 0\r\n10000 0.1 0 0.9 0 0.9 0 0.1 0\r\n");
  TMultyRange* r = MainFrm->GetRangeView(0)->GetRange();
  TSingleRange& port = *r->Ports[0];
  port.LoadDeembedFile(network);
  port.DeembEnabled = true;
  r->SetPointCount(51);
  ASSERT_EQ(Store.Put("STATe", Text("st")).Hr, S_OK);
  ASSERT_EQ(Store.Child("CHANnel").Put("STATe", Text("A")).Hr, S_OK);
  std::filesystem::remove(network);

  TGPIB* gpib = GetGpib();
  ASSERT_NE(gpib, nullptr);
  gpib->SetSocketPort(0);
  gpib->SetSocketEnabled(true);
  ASSERT_TRUE(gpib->IsSocketEnabled());
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, gpib->Server()->ServerPort());
  ASSERT_TRUE(client.waitForConnected(10000));
  ASSERT_TRUE(Until([&] { return gpib->Server()->SessionCount() == 1; }));
  auto query = [&](const char* message) {
    client.write(message);
    if (!Until([&] { return client.canReadLine(); })) return std::string("<no reply>");
    return client.readLine().trimmed().toStdString();
  };

  const std::string said =
      "Channel 1, port 1: de-embedding network \"" + network + "\" cannot be read, so de-embedding is off";
  r->SetPointCount(11);
  const TResult state = Load.Put("STATe", Text("st"));
  EXPECT_EQ(state.Hr, ErrorOf(256));
  EXPECT_EQ(state.Description(), "The state is loaded; " + said);
  EXPECT_EQ(r->Count(), 51);
  EXPECT_EQ(port.DeembFile, "");
  EXPECT_FALSE(port.DeembEnabled);

  r->SetPointCount(11);
  const TResult slot = Load.Child("CHANnel").Put("STATe", Text("a"));
  EXPECT_EQ(slot.Hr, ErrorOf(256));
  EXPECT_EQ(slot.Description(), "The channel state is recalled; " + said);
  EXPECT_EQ(r->Count(), 51);

  EXPECT_EQ(query("SYST:ERR?\n"), "0, No error");
  const auto* message = MainFrm->Panel("pnMessage");
  EXPECT_FALSE(message->Visible() && message->Caption().find("network") != std::string::npos) << message->Caption();
  // A load that finds everything succeeds.
  ASSERT_EQ(Store.Put("STATe", Text("whole")).Hr, S_OK);
  EXPECT_EQ(Load.Put("STATe", Text("whole")).Hr, S_OK);
  client.disconnectFromHost();
  gpib->SetSocketEnabled(false);
}

TEST_F(AutomationFileObjects, CalibrationKitAndTableFiles) {
  TRangeView* v = MainFrm->GetActiveRangeView();
  // Without a calibration nothing is stored, and the client hears so.
  v->ClearCalibration();
  const TResult none = Store.Put("CALibration", Text("none"));
  EXPECT_EQ(none.Hr, DISP_E_EXCEPTION) << "the save reports in the other form";
  EXPECT_NE(none.Description().find("no calibration"), std::string::npos) << none.Description();
  EXPECT_FALSE(Exists(dir_.File("State/none.cal")));
  // A one-port calibration of port 1 in the active channel.
  TCalibr* cal = v->GetCalibr();
  ASSERT_NE(cal, nullptr);
  cal->Frequencies.clear();
  for (int i = 0; i < v->GetRange()->Count(); ++i) cal->Frequencies.push_back(100.0 + i);
  cal->CalType[0][0] = kCalSOLT1;
  cal->NewCorrection(0, 0, kCalSOLT1);
  ASSERT_EQ(Store.Put("CALibration", Text("cal1")).Hr, S_OK);
  EXPECT_TRUE(Exists(dir_.File("State/cal1.cal")));
  v->ClearCalibration();
  EXPECT_EQ(Load.Put("CALibration", Text("cal1")).Hr, S_OK);
  EXPECT_EQ(v->GetCalibr()->CalType[0][0], kCalSOLT1);
  EXPECT_EQ(Load.Put("CALibration", Text("none")).Hr, kFileNotFound);
  // A whole file without a calibration (a header, no block) recalls
  // nothing, says so, and leaves the channel's calibration.
  std::string header(1032, '\0');
  header[0] = 2;
  header[4] = 1;
  WriteFileBytes(dir_.File("State/empty.cal"), header);
  const TResult empty = Load.Put("CALibration", Text("empty"));
  EXPECT_NE(empty.Hr, S_OK);
  EXPECT_EQ(empty.Description(), "\"" + dir_.File("State/empty.cal") + "\" holds no usable calibration.");
  EXPECT_EQ(v->GetCalibr()->CalType[0][0], kCalSOLT1);
  EXPECT_NE(v->GetCalibr()->GetCalRange(0, 0), nullptr);
  // A name out of the program folder is refused saying so, on the load and
  // the save alike, as the text road says it.
  const TResult outside = Store.Put("CALibration", Text("../cal1"));
  EXPECT_EQ(outside.Hr, DISP_E_EXCEPTION) << "the save reports in the other form";
  EXPECT_EQ(outside.Description(), "Illegal parameter value: the name leads outside the program folder");
  const TResult outsideLoad = Load.Put("CALibration", Text("../cal1"));
  EXPECT_EQ(outsideLoad.Hr, ErrorOf(224));
  EXPECT_EQ(outsideLoad.Description(), "Illegal parameter value: the name leads outside the program folder");

  EXPECT_EQ(Store.Put("CKIT", Text("kit"), {TVariant::Long(0)}).Hr, ErrorOf(114));
  ASSERT_EQ(Store.Put("CKIT", Text("kit"), {TVariant::Long(1)}).Hr, S_OK);
  EXPECT_TRUE(Exists(dir_.File("CalKit/kit.ckd")));
  EXPECT_EQ(Load.Put("CKIT", Text("kit"), {TVariant::Long(1)}).Hr, S_OK);
  EXPECT_EQ(Load.Put("CKIT", Text("nokit"), {TVariant::Long(1)}).Hr, kFileNotFound);

  ASSERT_EQ(Store.Put("LIMit", Text("l")).Hr, S_OK);
  ASSERT_EQ(Store.Put("RLIMit", Text("r")).Hr, S_OK);
  ASSERT_EQ(Store.Put("SEGMent", Text("s")).Hr, S_OK);
  ASSERT_EQ(Store.Put("FDATa", Text("d")).Hr, S_OK);
  EXPECT_TRUE(Exists(dir_.File("Limit/l.lim")));
  EXPECT_TRUE(Exists(dir_.File("Limit/r.rlm")));
  EXPECT_TRUE(Exists(dir_.File("Segment/s.seg")));
  EXPECT_TRUE(Exists(dir_.File("CSV/d.csv")));
  // The loaders take the name as given.
  EXPECT_EQ(Load.Put("LIMit", Text("Limit/l.lim")).Hr, S_OK);
  EXPECT_EQ(Load.Put("RLIMit", Text("Limit/r.rlm")).Hr, S_OK);
  EXPECT_EQ(Load.Put("SEGMent", Text("Segment/s.seg")).Hr, S_OK);
  for (const char* m : {"LIMit", "RLIMit", "SEGMent"}) EXPECT_EQ(Load.Put(m, Text("l")).Hr, kFileNotFound) << m;
  // The program keeps no power-loss tables: STORe's member is taken and
  // writes nothing (LOAD's reads a memory trace as its text twin does).
  EXPECT_EQ(Store.Put("PLOSs", Text("x"), {TVariant::Long(1)}).Hr, S_OK);
  EXPECT_FALSE(Exists(dir_.File("x")));
}

// The twin of TYPE:S2P on a program of two ports: a port the program
// lacks is refused with the reason, as one port twice is, and the ports
// stay as they were.
TEST_F(AutomationTwoPortFiles, TouchstonePortsTheProgramLacksAreRefusedSayingWhy) {
  TObject type = Store.Child("SNP").Child("TYPE");
  ASSERT_EQ(type.Put("S2P", Numbers({2.9, 1})).Hr, S_OK);
  EXPECT_EQ(MainFrm->TouchType, 1);
  ASSERT_EQ(type.Put("S1P", TVariant::Long(2)).Hr, S_OK);
  EXPECT_EQ(MainFrm->TouchType, 0);
  EXPECT_EQ(DoublesOf(type.Get("S2P")), (std::vector<double>{2, 1}));
  // Port 2 for one-port files after the pair 1,2: the pair 2,2 cannot be
  // saved, and its read says so instead of answering it.
  ASSERT_EQ(type.Put("S2P", Numbers({1, 2})).Hr, S_OK);
  ASSERT_EQ(type.Put("S1P", TVariant::Long(2)).Hr, S_OK);
  const TResult twice = type.Get("S2P");
  EXPECT_EQ(twice.Hr, ErrorOf(222));
  EXPECT_EQ(twice.Description(), "Data out of range: a two-port file of ports 2,2 cannot be saved: the two ports of a "
                                 "two-port Touchstone file must differ (port 2 given twice)");
  ASSERT_EQ(type.Put("S2P", Numbers({2, 1})).Hr, S_OK);
  struct {
    std::vector<double> Ports;
    const char* Reason;
  } const kCases[] = {
      {{1, 3}, "Data out of range: the program has no port 3 (it has ports 1 to 2)"},
      {{3, 1}, "Data out of range: the program has no port 3 (it has ports 1 to 2)"},
      {{0, 1}, "Data out of range: a Touchstone port is one of 1 to 16 (0 given)"},
      {{2, 2.5}, "Data out of range: the two ports of a two-port Touchstone file must differ (port 2 given twice)"},
  };
  for (const auto& k : kCases) {
    const TResult r = type.Put("S2P", Numbers(k.Ports));
    EXPECT_EQ(r.Hr, ErrorOf(222)) << k.Reason;
    EXPECT_EQ(r.Description(), k.Reason);
  }
  const TResult third = type.Put("S1P", TVariant::Long(3));
  EXPECT_EQ(third.Hr, ErrorOf(222));
  EXPECT_EQ(third.Description(), "Data out of range: the program has no port 3 (it has ports 1 to 2)");
  EXPECT_EQ(DoublesOf(type.Get("S2P")), (std::vector<double>{2, 1}));
  EXPECT_EQ(MainFrm->TouchType, 1);
}

TEST_F(AutomationFileObjects, TouchstoneSettingsFilesAndMemoryTraces) {
  TObject snp = Store.Child("SNP");
  ASSERT_EQ(snp.Put("FORMat", Text("db")).Hr, S_OK);
  EXPECT_EQ(MainFrm->TouchFormat, 2);
  EXPECT_EQ(snp.Put("FORMat", Text("XX")).Hr, S_OK) << "ignored without an error";
  EXPECT_EQ(snp.Get("FORMat").Text(), "DB");
  MainFrm->TouchFormat = 7;
  EXPECT_EQ(snp.Get("FORMat").Text(), "");
  MainFrm->TouchFormat = 0;

  TObject type = snp.Child("TYPE");
  EXPECT_EQ(type.Put("S2P", Numbers({1, 2, 3})).Hr, ErrorOf(220)) << "exactly two numbers";
  EXPECT_EQ(type.Put("S2P", Numbers({1, 17})).Hr, ErrorOf(222));
  // One port twice (once truncated): refused with the reason.
  const TResult same = type.Put("S2P", Numbers({2, 2.5}));
  EXPECT_EQ(same.Hr, ErrorOf(222));
  EXPECT_NE(same.Description().find("must differ"), std::string::npos) << same.Description();
  // A program of one port has no second port for a two-port file.
  const TResult lacking = type.Put("S2P", Numbers({2.9, 1}));
  EXPECT_EQ(lacking.Hr, ErrorOf(222));
  EXPECT_EQ(lacking.Description(), "Data out of range: the program has no port 2 (it has port 1 only)");
  EXPECT_EQ(MainFrm->TouchType, 0);
  ASSERT_EQ(type.Put("S1P", TVariant::Long(1)).Hr, S_OK);
  EXPECT_EQ(type.Get("S1P").Long(), 1);
  // Nor can a two-port file be saved there: the pair's read says why.
  const TResult pair = type.Get("S2P");
  EXPECT_EQ(pair.Hr, ErrorOf(222));
  EXPECT_EQ(pair.Description(), "Data out of range: a two-port file of ports 1,2 cannot be saved: the program has "
                                "no port 2 (it has port 1 only)");
  const TResult outside = type.Put("S1P", TVariant::Long(0));
  EXPECT_EQ(outside.Hr, ErrorOf(222));
  EXPECT_EQ(outside.Description(), "Data out of range: a Touchstone port is one of 1 to 16 (0 given)");
  EXPECT_EQ(type.Put("S1P", TVariant::Long(2)).Hr, ErrorOf(222));
  EXPECT_EQ(type.Get("S1P").Long(), 1);

  // A one-port file of port 1, read back as a memory trace and as the
  // pair's measured data.
  ASSERT_TRUE(SweepsMore(1));
  ASSERT_EQ(type.Put("S1P", TVariant::Long(1)).Hr, S_OK);
  ASSERT_EQ(snp.Put("DATA", Text("m")).Hr, S_OK);
  ASSERT_TRUE(Exists(dir_.File("Touchstone/m.s1p")));
  TObject snpLoad = Load.Child("SNP");
  EXPECT_EQ(snpLoad.Get("TRACe", {TVariant::Long(0)}).Hr, ErrorOf(202));
  EXPECT_NE(snpLoad.Get("TRACe").Hr, S_OK) << "Tr is not optional";
  TObject trace = snpLoad.Child("TRACe", {TVariant::Long(1)});
  ASSERT_EQ(trace.Put("MEMory", Text("Touchstone/m.s1p")).Hr, S_OK);
  ASSERT_EQ(Trace().MemoryList->Count(), 1);
  const auto* first = Trace().MemoryList->GetActive();
  WriteFileBytes(dir_.File("bad.s1p"), "# MHz S RI R 50\n1 2\nnot a number\n");
  EXPECT_EQ(trace.Put("MEMory", Text("bad.s1p")).Hr, ErrorOf(200));
  EXPECT_EQ(trace.Put("MEMory", Text("missing.s1p")).Hr, ErrorOf(200));
  EXPECT_EQ(Trace().MemoryList->GetActive(), first) << "the old memory stays";
  // LOAD's PLOSs member reads the memory trace of trace Pt of the active
  // channel, as its text twin MMEMory:LOAD:PLOSs# does.
  Trace().MemoryList->Clear();
  ASSERT_EQ(Trace().MemoryList->Count(), 0);
  EXPECT_EQ(Load.Put("PLOSs", Text("Touchstone/m.s1p"), {TVariant::Long(1)}).Hr, S_OK);
  EXPECT_EQ(Trace().MemoryList->Count(), 1);
  for (int32_t pt : {0, 2}) EXPECT_EQ(Load.Put("PLOSs", Text("Touchstone/m.s1p"), {TVariant::Long(pt)}).Hr, ErrorOf(202)) << pt;
  EXPECT_EQ(Load.Put("PLOSs", Text("missing.s1p"), {TVariant::Long(1)}).Hr, ErrorOf(200));
  EXPECT_EQ(Trace().MemoryList->Count(), 1);

  EXPECT_EQ(snpLoad.Put("DATA", Text("Touchstone/m.s1p")).Hr, S_OK);
  // A refused file is named with the reason.
  const TResult bad = snpLoad.Put("DATA", Text("bad.s1p"));
  EXPECT_EQ(bad.Hr, ErrorOf(200));
  EXPECT_NE(bad.Description().find("bad.s1p"), std::string::npos) << bad.Description();
  EXPECT_NE(bad.Description().find("Invalid Touchstone File Format!"), std::string::npos) << bad.Description();
  WriteFileBytes(dir_.File("short.s1p"), "# MHz S RI R 50\n1 2 3\n");
  const TResult one = snpLoad.Put("DATA", Text("short.s1p"));
  EXPECT_EQ(one.Hr, ErrorOf(200));
  EXPECT_NE(one.Description().find("short.s1p"), std::string::npos) << one.Description();
  const TResult missing = snpLoad.Put("DATA", Text("missing.s1p"));
  EXPECT_EQ(missing.Hr, ErrorOf(200));
  EXPECT_NE(missing.Description().find("missing.s1p"), std::string::npos) << missing.Description();
  EXPECT_EQ(snpLoad.Put("DATA", Text("../m.s1p")).Hr, ErrorOf(224));
}

TEST_F(AutomationFileObjects, CopyDeleteAndFolders) {
  WriteFileBytes(dir_.File("a.bin"), std::string("a\0b", 3));
  ASSERT_EQ(Memory.Put("MDIRectory", Text("f")).Hr, S_OK);
  ASSERT_EQ(Memory.Call("COPY", {Text("a.bin"), Text("f\\b.bin")}).Hr, S_OK);
  EXPECT_EQ(ReadFileBytes(dir_.File("f/b.bin")), std::string("a\0b", 3));
  ASSERT_EQ(Memory.Call("DELete", {Text("f/b.bin")}).Hr, S_OK);
  EXPECT_FALSE(Exists(dir_.File("f/b.bin")));
  EXPECT_EQ(Memory.Call("COPY", {Text("missing"), Text("x")}).Hr, kFileNotFound);
  EXPECT_EQ(Memory.Call("COPY", {Text("a.bin"), Text("nowhere/x")}).Hr, ErrorOf(200));
  EXPECT_EQ(Memory.Call("DELete", {Text("missing")}).Hr, kFileNotFound);
  EXPECT_EQ(Memory.Call("DELete", {Text("f")}).Hr, ErrorOf(200)) << "a folder is not deleted";
  // The folders above are made too: a program's own folder before its
  // first use, and a path of new folders.
  ASSERT_FALSE(Exists(dir_.File("State")));
  ASSERT_EQ(Memory.Put("MDIRectory", Text("State/ok1")).Hr, S_OK);
  ASSERT_EQ(Memory.Put("MDIRectory", Text("x\\y/z")).Hr, S_OK);
  EXPECT_TRUE(ovra::platform::DirectoryExists(dir_.File("State/ok1")));
  EXPECT_TRUE(ovra::platform::DirectoryExists(dir_.File("x/y/z")));
  // A folder that cannot be made says why: the system's reason, naming it.
  const TResult file = Memory.Put("MDIRectory", Text("a.bin"));
  EXPECT_EQ(file.Hr, ErrorOf(200));
  EXPECT_EQ(file.Description(), "Cannot make folder \"" + dir_.File("a.bin") + "\": File exists");
  const TResult below = Memory.Put("MDIRectory", Text("a.bin/sub/deeper"));
  EXPECT_EQ(below.Hr, ErrorOf(200));
  EXPECT_EQ(below.Description(), "Cannot make folder \"" + dir_.File("a.bin/sub") + "\": Not a directory");
  ovra::test::TempDir outside;
  WriteFileBytes(outside.File("o.bin"), "o");
  EXPECT_EQ(Memory.Call("COPY", {Text(outside.File("o.bin")), Text("o.bin")}).Hr, ErrorOf(224));
  EXPECT_EQ(Memory.Call("DELete", {Text("f/../../a.bin")}).Hr, ErrorOf(224));
  EXPECT_TRUE(Exists(dir_.File("a.bin")));
  EXPECT_EQ(Memory.Call("DELete", {Text(outside.File("o.bin"))}).Hr, ErrorOf(224));
  EXPECT_TRUE(Exists(outside.File("o.bin")));
  EXPECT_FALSE(Exists(dir_.File("o.bin")));
}

// A file name that holds a line end is refused by every file member, with
// the reason, before anything is read or written: a blank in its place
// would name another file.
TEST_F(AutomationFileObjects, FileNamesWithALineEndAreRefusedSayingWhy) {
  WriteFileBytes(dir_.File("a.bin"), "a");
  const std::string names[] = {"two\nlines", "two\r\nlines", "two\rlines", std::string("two\0lines", 9)};
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const struct {
      const char* What;
      TResult Result;
    } calls[] = {
        {"STORe.STATe", Store.Put("STATe", Text(name))},
        {"STORe.LIMit", Store.Put("LIMit", Text(name))},
        {"STORe.SNP.DATA", Store.Child("SNP").Put("DATA", Text(name))},
        {"LOAD.STATe", Load.Put("STATe", Text(name))},
        {"MDIRectory", Memory.Put("MDIRectory", Text(name))},
        {"COPY to", Memory.Call("COPY", {Text("a.bin"), Text(name)})},
        {"COPY from", Memory.Call("COPY", {Text(name), Text("b.bin")})},
    };
    for (const auto& c : calls) {
      EXPECT_EQ(c.Result.Hr, ErrorOf(224)) << c.What;
      EXPECT_NE(c.Result.Description().find("may not hold a line end"), std::string::npos)
          << c.What << ": " << c.Result.Description();
    }
  }
  // Nothing was written anywhere in the program folder but a.bin.
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path()))
    if (e.is_regular_file() && e.path().filename().string().find("two") != std::string::npos)
      written.push_back(e.path().string());
  EXPECT_EQ(written, std::vector<std::string>{});
  EXPECT_FALSE(Exists(dir_.File("b.bin")));
}

TEST_F(AutomationDisplayObjects, WindowAndTraceObjectsKeepTheirIndexes) {
  TObject display = Root.Child("DISPlay");
  ASSERT_EQ(display.Put("SPLit", TVariant::Long(2)).Hr, S_OK);
  EXPECT_EQ(MainFrm->ChannelCount, 2);
  EXPECT_EQ(display.Get("SPLit").Long(), 2);
  EXPECT_EQ(display.Get("WINDow", {TVariant::Long(0)}).Hr, ErrorOf(201));
  EXPECT_EQ(display.Get("WINDow", {TVariant::Long(3)}).Hr, ErrorOf(201));
  TObject window = display.Child("WINDow", {TVariant::Long(2)});
  ASSERT_EQ(window.Call("ACTivate").Hr, S_OK);
  EXPECT_EQ(MainFrm->ActiveViewIndex, 1);
  TRangeView* v = MainFrm->GetRangeView(1);
  ASSERT_EQ(window.Put("SPLit", TVariant::Long(3)).Hr, S_OK);
  EXPECT_EQ(v->TraceLayout, 2);
  EXPECT_EQ(window.Get("SPLit").Long(), 3);
  ASSERT_EQ(window.Put("SPLit", TVariant::Long(INT32_MIN)).Hr, S_OK);
  EXPECT_EQ(v->TraceLayout, 0) << "computed signed, clamped by the model";

  TObject divisions = window.Child("Y").Child("SCALe");
  ASSERT_EQ(divisions.Put("DIVisions", TVariant::Long(-5)).Hr, S_OK);
  EXPECT_EQ(v->Divisions, 4);
  ASSERT_EQ(divisions.Put("DIVisions", TVariant::Long(13)).Hr, S_OK);
  EXPECT_EQ(divisions.Get("DIVisions").Long(), 12);

  TObject title = window.Child("TITLe");
  ASSERT_EQ(title.Put("DATA", Text("Filter 'A'")).Hr, S_OK);
  ASSERT_EQ(title.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_EQ(v->MeasCaption, "Filter 'A'");
  EXPECT_TRUE(v->ShowCaption);
  EXPECT_EQ(title.Get("DATA").Text(), "Filter 'A'");
  TObject x = window.Child("X");
  EXPECT_EQ(x.Put("SPACing", Text("LOG")).Hr, S_OK);
  EXPECT_EQ(x.Get("SPACing").Text(), "LINear");
  TObject align = window.Child("ANNotation").Child("MARKer").Child("ALIGn");
  ASSERT_EQ(align.Put("TYPE", Text("vertical")).Hr, S_OK);
  EXPECT_EQ(align.Get("TYPE").Text(), "VERT");
  const TResult diagonal = align.Put("TYPE", Text("diagonal"));
  EXPECT_EQ(diagonal.Hr, ErrorOf(224));
  EXPECT_EQ(diagonal.Description(), "Illegal parameter value: \"diagonal\" is none of VERT, HOR, NONE");
  ASSERT_FALSE(v->Traces().MarkerCouple());
  const TResult across = align.Put("TYPE", Text("HORizontal"));
  EXPECT_EQ(across.Hr, ErrorOf(200));
  EXPECT_EQ(across.Description(),
            "Execution error: the read-outs line up horizontally only while the markers are coupled");
  EXPECT_EQ(align.Get("TYPE").Text(), "VERT");
  TObject single = window.Child("ANNotation").Child("MARKer").Child("SINGle");
  ASSERT_EQ(single.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_TRUE(v->OneMeasurementMarkers);
  ASSERT_EQ(window.Child("SWEEp").Put("MAXimized", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_TRUE(v->SweepMaximizedOnly);
  ASSERT_EQ(window.Put("MAXimize", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_TRUE(v->SubViewMaximized);
  ASSERT_EQ(display.Put("MAXimize", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_FALSE(MainFrm->ViewMaximized);

  // A trace object acts on its trace, and on the first trace once the
  // channel has fewer.
  TMeasureList* traces = RemoteSteps::ChannelTraces(1);
  RemoteSteps::SetTraceCount(*traces, 3);
  EXPECT_EQ(window.Get("TRACe", {TVariant::Long(4)}).Hr, ErrorOf(202));
  TObject third = window.Child("TRACe", {TVariant::Long(3)});
  TObject scale = third.Child("Y").Child("SCALe");
  ASSERT_EQ(scale.Put("RPOSition", TVariant::Long(-3)).Hr, S_OK);
  EXPECT_EQ(traces->GetItem(2)->GetRefPosition(), 0);
  ASSERT_EQ(scale.Put("RPOSition", TVariant::Long(2)).Hr, S_OK);
  EXPECT_EQ(traces->GetItem(2)->GetRefPosition(), 2);
  EXPECT_EQ(scale.Get("RPOSition").Long(), 2);
  ASSERT_EQ(scale.Put("RLEVel", TVariant::Double(-10)).Hr, S_OK);
  EXPECT_DOUBLE_EQ(scale.Get("RLEVel").Double(), traces->GetItem(2)->ValueToRemote(traces->GetItem(2)->GetRefValue()));
  EXPECT_EQ(scale.Call("AUTO").Hr, S_OK);
  ASSERT_EQ(third.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_EQ(traces->GetItem(2)->TraceDisplay, 3);
  EXPECT_EQ(third.Get("STATe").Value.RawBool(), 0);
  // No memory to show yet: refused saying so, and the display stays.
  const TResult nothing = third.Child("MEMory").Put("STATe", TVariant::Bool(1));
  EXPECT_EQ(nothing.Hr, ErrorOf(200));
  EXPECT_EQ(nothing.Description(), "Execution error: the trace has no memory to show");
  EXPECT_EQ(traces->GetItem(2)->TraceDisplay, 3);
  RemoteSteps::MemorizeTrace(*traces->GetItem(2));
  ASSERT_EQ(third.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  ASSERT_EQ(third.Child("MEMory").Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_EQ(traces->GetItem(2)->TraceDisplay, 1);
  TObject readout = third.Child("ANNotation").Child("MARKer");
  ASSERT_EQ(readout.Put("MEMory", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_FALSE(traces->GetItem(2)->MarkerList->EnableMemoryValue) << "does what its text twin does";
  EXPECT_EQ(readout.Get("MEMory").Value.RawBool(), 0);
  TObject position = readout.Child("POSition");
  ASSERT_EQ(position.Put("X", TVariant::Double(150)).Hr, S_OK);
  EXPECT_EQ(position.Get("X").Double(), 100.0);
  ASSERT_EQ(position.Put("Y", TVariant::Double(25)).Hr, S_OK);
  EXPECT_EQ(traces->GetItem(2)->MarkerList->YPosition, 25.0);

  RemoteSteps::SetTraceCount(*traces, 1);
  ASSERT_EQ(scale.Put("RPOSition", TVariant::Long(5)).Hr, S_OK);
  EXPECT_EQ(traces->GetItem(0)->GetRefPosition(), 5) << "the first trace stands in";
}

TEST_F(AutomationDisplayObjects, ColoursInversionAndAnnotation) {
  ASSERT_NE(ViewProperties, nullptr);
  TObject display = Root.Child("DISPlay");
  TObject color = display.Child("COLor");
  EXPECT_EQ(color.Put("BACK", Numbers({1, 2})).Hr, ErrorOf(220));
  EXPECT_EQ(color.Put("BACK", TVariant::Long(3)).Hr, ErrorOf(220));
  ASSERT_EQ(color.Put("BACK", Numbers({10, 20, 30})).Hr, S_OK);
  EXPECT_EQ(DoublesOf(color.Get("BACK")), (std::vector<double>{10, 20, 30}));
  ASSERT_EQ(color.Put("GRATicule", Numbers({300, -1, 1e12})).Hr, S_OK);
  EXPECT_EQ(DoublesOf(color.Get("GRATicule")), (std::vector<double>{44, 255, 255}))
      << "saturated, then the low eight bits";
  ASSERT_EQ(display.Put("IMAGe", Text("inverse")).Hr, S_OK);
  EXPECT_TRUE(ViewProperties->InverseColor);
  EXPECT_EQ(display.Get("IMAGe").Text(), "INV");
  EXPECT_EQ(DoublesOf(color.Get("BACK")), (std::vector<double>{245, 235, 225}));
  const TResult bright = display.Put("IMAGe", Text("bright"));
  EXPECT_EQ(bright.Hr, ErrorOf(224));
  EXPECT_EQ(bright.Description(), "Illegal parameter value: \"bright\" is none of NORM, INV");
  EXPECT_TRUE(ViewProperties->InverseColor) << "other texts change nothing";
  ASSERT_EQ(display.Put("IMAGe", Text("Normal")).Hr, S_OK);
  EXPECT_FALSE(ViewProperties->InverseColor);

  EXPECT_EQ(color.Get("TRACe", {TVariant::Long(0)}).Hr, ErrorOf(202));
  EXPECT_EQ(color.Get("TRACe", {TVariant::Long(17)}).Hr, ErrorOf(202));
  TObject sixteen = color.Child("TRACe", {TVariant::Long(16)});
  ASSERT_EQ(sixteen.Put("DATA", Numbers({1, 2, 3})).Hr, S_OK);
  ASSERT_EQ(sixteen.Put("MEMory", Numbers({4, 5, 6})).Hr, S_OK);
  EXPECT_EQ(ViewProperties->GetMainColor(15), 1u + 2u * 256 + 3u * 65536);
  EXPECT_EQ(ViewProperties->GetAuxColor(15), 4u + 5u * 256 + 6u * 65536);
  EXPECT_EQ(DoublesOf(sixteen.Get("MEMory")), (std::vector<double>{4, 5, 6}));
  ASSERT_EQ(color.Call("RESet").Hr, S_OK);
  EXPECT_NE(ViewProperties->GetMainColor(15), 1u + 2u * 256 + 3u * 65536);

  TObject frequency = display.Child("ANNotation").Child("FREQuency");
  ASSERT_EQ(frequency.Put("STATe", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_TRUE(MainFrm->DisableFrequencyLabel);
  EXPECT_EQ(frequency.Get("STATe").Value.RawBool(), 0);
  ASSERT_EQ(frequency.Put("STATe", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_FALSE(MainFrm->DisableFrequencyLabel);

  ASSERT_EQ(display.Put("FSIGn", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_TRUE(MainFrm->GetActiveMeasurement()->ShowFailSign);
  EXPECT_EQ(display.Get("FSIGn").Value.RawBool(), 1);
}

TEST_F(AutomationDisplayObjects, EnableSwitchesRepaintsAndUpdateIsThrottled) {
  TObject display = Root.Child("DISPlay");
  ASSERT_EQ(display.Put("ENABle", TVariant::Bool(0)).Hr, S_OK);
  EXPECT_FALSE(ViewProperties->EnableUpdate) << "does what its text twin does";
  EXPECT_EQ(display.Get("ENABle").Value.RawBool(), 0);
  TDrawingPlane* plane = MainFrm->GetRangeView(0)->DrawingPlane();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const uint64_t before = plane->PaintCount();
  ASSERT_EQ(display.Child("UPDate_").Call("IMMediate").Hr, S_OK);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(plane->PaintCount(), before) << "no repaint while repaints are off";
  ASSERT_EQ(display.Put("ENABle", TVariant::Bool(1)).Hr, S_OK);
  EXPECT_TRUE(ViewProperties->EnableUpdate);
  Clock.AdvanceMs(100);
  ASSERT_EQ(display.Child("UPDate_").Call("IMMediate").Hr, S_OK);
  EXPECT_TRUE(Until([&] {
    Clock.AdvanceMs(50);
    ovra::platform::FireDueTimers();
    return plane->PaintCount() > before;
  }));
}
