// Every command that names a port checks it against the instrument with the
// one check and its words: on a program of one analyzer, a port 2 (or 3,
// 9, 0) in a trace parameter, a method's port list, a standard, an error
// term's pair, a PORT# suffix or a module's analyzer port is refused with
// "-222, Data out of range: the program has no port 2 (it has port 1
// only)", a refused query sends no line, and nothing the command names
// changes.
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SCPI/RemoteCalibrationSteps.h"
#include "SCPI/RemoteSystemSteps.h"
#include "ScpiProgramSupport.h"
#include "app/MainForm.h"
#include "app/WaitFormUnit.h"
#include "calibration/CalibratorDM.h"
#include "channel/Range.h"
#include "display/RangeViewFrame.h"
#include "display/TraceLinks.h"
#include "engine/ScannerUnit.h"
#include "hardware/DeviceDM.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"

using namespace scpi_test;

namespace {

class ScpiPortCheck : public ScpiProgramTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("System"));
    ovra::test::WriteFileBytes(dir_.File("System/Setup.dat"), "[Common]\r\nModelIndex=0\r\nAnalyzerCount=1\r\n");
    ScpiProgramTest::SetUp();
    View = MainFrm->GetRangeView(0);
    R = View->GetRange();
    Store = View->GetCalibr();
    Trace = GetMeasureList(View->Traces())->GetItem(0);
    ASSERT_TRUE(R && Store && Trace);
    R->SetPointCount(3);
  }
  std::vector<std::string> TakeErrors(TClient& c) {
    auto e = c.Errors();
    c.Session->ClearErrorQueue();
    return e;
  }
  // What the commands below could change, in one text.
  std::string Snapshot() const {
    std::string s = Trace->GetParameterName() + "|" + std::to_string(Trace->SPort) + "|";
    s.append(reinterpret_cast<const char*>(Store->CollectMethod), sizeof Store->CollectMethod);
    s.append(reinterpret_cast<const char*>(Store->Measured), sizeof Store->Measured);
    s += "|" + std::to_string(Store->WrittenTerms.size()) + "|" + std::to_string(Store->CurrentRow) + "," +
         std::to_string(Store->CurrentColumn) + "|";
    for (int p = 0; p < 16; ++p)
      s += std::to_string(R->GetExtensionTime(p)) + "," + std::to_string(R->GetPortMultiplier(p)) + "," +
           std::to_string(R->GetPortZ0(p)) + "," + R->GetEmbedFile(p) + "," +
           std::to_string(R->GetDeembedEnabled(p)) + "," + std::to_string(R->GetEmbedEnabled(p)) + ";";
    s += std::to_string(R->ExtSelectPort) + "|" + std::to_string(R->FOMAdjPort) + "|" +
         std::to_string(MainFrm->SPort) + "," + std::to_string(MainFrm->RPort) + "|";
    if (TScanner* scanner = GetScanner())
      for (int p = 0; p < 16; ++p) s += std::to_string(scanner->GetRefOffsetHz(p)) + ",";
    return s;
  }
  TRangeView* View = nullptr;
  TMultyRange* R = nullptr;
  TCalibr* Store = nullptr;
  TMeasurement* Trace = nullptr;
};

std::string NoPort(int port) {
  return "-222, Data out of range: the program has no port " + std::to_string(port) + " (it has port 1 only)";
}

TEST_F(ScpiPortCheck, EveryCommandThatNamesAPortTheInstrumentLacksIsRefusedWithTheSameWords) {
  TClient& c = Connect();
  const std::string three = "1,2,3,4,5,6";  // a sweep of the channel's three points
  const struct {
    std::string Command;
    int Port;
  } kCases[] = {
      // The measured parameter and the source port of a trace.
      {"CALC1:PAR1:DEF S33", 3},
      {"CALC1:PAR1:DEF S99", 9},
      {"CALC1:PAR1:DEF S12", 2},
      {"CALC1:PAR1:DEF 'S1.12'", 12},
      {"CALC1:PAR1:DEF S10", 0},
      {"CALC1:PAR1:SPOR 2", 2},
      // The collection methods, both branches, one port and pairs.
      {"SENS1:CORR:COLL:METH:SOLT1 3", 3},
      {"SENS1:CORR:COLL:METH:OPEN 2", 2},
      {"SENS1:CORR:COLL:METH:RESP:SHOR 2", 2},
      {"SENS1:CORR:COLL:METH:THRU 2,1", 2},
      {"SENS1:CORR:COLL:METH:ERES 1,2", 2},
      {"SENS1:CORR:COLL:METH:SOLT2 1,3", 3},
      {"SENS1:CORR:COEF:METH:SOLT1 2", 2},
      {"SENS1:CORR:COEF:METH:SOLT2 2,1", 2},
      // The standards: measured, written, read, and the isolation.
      {"SENS1:CORR:COLL:OPEN 3", 3},
      {"SENS1:CORR:COLL:ACQ:SHOR 2", 2},
      {"SENS1:CORR:COLL:THRU 2,1", 2},
      {"SENS1:CORR:COLL:ISOL 1,2", 2},
      {"SENS1:CORR:COLL:DATA:OPEN 2," + three, 2},
      {"SENS1:CORR:COLL:DATA:LOAD? 2", 2},
      {"SENS1:CORR:COLL:DATA:THRU:TRAN 2,1," + three, 2},
      {"SENS1:CORR:COLL:DATA:THRU:MATC? 1,2", 2},
      {"SENS1:CORR:COLL:DATA:ISOL? 2,1", 2},
      // Error terms.
      {"SENS1:CORR:COEF ER,3,3," + three, 3},
      {"SENS1:CORR:COEF ET,2,1," + three, 2},
      {"SENS1:CORR:COEF? ES,2,2", 2},
      // Port extension.
      {"SENS1:CORR:EXT:PORT2:TIME 1NS", 2},
      {"SENS1:CORR:EXT:PORT2:LOSS2 3", 2},
      {"SENS1:CORR:EXT:PORT2:INCL1 ON", 2},
      {"SENS1:CORR:EXT:PORT2:FREQ1?", 2},
      // Frequency offset.
      {"SENS1:OFFS:PORT2:MULT 2", 2},
      {"SENS1:OFFS:PORT3:STAR?", 3},
      {"SENS1:OFFS:ADJ:PORT 2", 2},
      // Port power correction.
      {"SOUR1:POW:PORT2:CORR ON", 2},
      {"SOUR1:POW:PORT2:CORR?", 2},
      {"SOUR1:POW:PORT2:CORR:COLL", 2},
      // The fixture simulator.
      {"CALC1:FSIM:SEND:DEEM:PORT2:STAT ON", 2},
      {"CALC1:FSIM:SEND:DEEM:PORT2:STAT?", 2},
      {"CALC1:FSIM:SEND:PMC:PORT2:USER:FIL 'fix'", 2},
      {"CALC1:FSIM:SEND:ZCON:PORT2:Z0 75", 2},
      {"CALC1:FSIM:SEND:ZCON:PORT2:Z0?", 2},
      // The automatic calibration module's analyzer ports.
      {"SENS1:CORR:COLL:ECAL:SOLT1 2", 2},
      {"SENS1:CORR:COLL:ECAL:SOLT2 2,1", 2},
      {"SENS1:CORR:COLL:ECAL:CHEC:EXEC 1,2", 2},
      {"SENS:CORR:COLL:ECAL:ORI:EXEC 1,2", 2},
      {"SENS:CORR:COLL:ECAL:PATH 2,1", 2},
      {"SENS:CORR:COLL:ECAL:PATH? 2", 2},
      // Touchstone files and the analyzers' reference offsets.
      {"MMEM:STOR:SNP:TYPE:S1P 2", 2},
      {"MMEM:STOR:SNP:TYPE:S2P 1,2", 2},
      {"DEV:REF:PORT2:OFFS 100", 2},
      {"DEV:REF:PORT2:OFFS?", 2},
  };
  const std::string before = Snapshot();
  const size_t lines = c.Lines().size();
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Command);
    c.Write(k.Command + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{NoPort(k.Port)});
    EXPECT_EQ(Snapshot(), before) << "nothing changed";
  }
  EXPECT_EQ(c.Lines().size(), lines) << "no refused query answered";
  // Port 1 is the instrument's: the same commands take it.
  for (const char* taken : {"CALC1:PAR1:DEF S11", "CALC1:PAR1:SPOR 1", "SENS1:CORR:COLL:METH:SOLT1 1",
                            "SENS1:CORR:EXT:PORT1:TIME 1NS", "CALC1:FSIM:SEND:ZCON:PORT1:Z0 75",
                            "DEV:REF:PORT1:OFFS 100"}) {
    SCOPED_TRACE(taken);
    c.Write(std::string(taken) + "\n");
    EXPECT_TRUE(TakeErrors(c).empty());
  }
}

// A state that names a port the instrument lacks (saved on more analyzers)
// loads as it was saved: the trace keeps its parameter and reads no data;
// nothing is refused, and the command that would set it now is.
TEST_F(ScpiPortCheck, AStateNamingAPortTheInstrumentLacksLoadsAsSavedAndReadsNoData) {
  TClient& c = Connect();
  Trace->SetParameterName("S21");  // as a state of two analyzers holds it
  c.Write("MMEM:STOR 'twoports'\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  Trace->SetParameterName("S11");
  c.Write("MMEM:LOAD 'twoports'\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  TMeasurement* t = GetMeasureList(MainFrm->GetRangeView(0)->Traces())->GetItem(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(c.Query("CALC1:PAR1:DEF?"), "S21");
  ASSERT_TRUE(SweepsMore(2));
  const std::string data = c.Query("CALC1:DATA:FDAT?");
  size_t values = 0, from = 0;
  while (from < data.size()) {
    size_t comma = data.find(',', from);
    if (comma == std::string::npos) comma = data.size();
    // Log magnitude: the value, and 0 beside it.
    if (values % 2 == 0) {
      EXPECT_EQ(data.substr(from, comma - from), "+9.910000000E+37") << values;
    }
    ++values;
    from = comma + 1;
  }
  EXPECT_EQ(values, 2u * static_cast<size_t>(t->PointCount()));
  c.Write("CALC1:PAR1:DEF S21\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{NoPort(2)});
}

// A port of a configured analyzer that is not connected is one of the
// program's: the check takes it, and what needs the analyzer itself says
// that it is not connected (before, a bare "Invalid argument in method
// Calibrate").
class ScpiPortCheckUnconnected : public ScpiPortCheck {};

TEST_F(ScpiPortCheckUnconnected, AStandardOfAPortWhoseAnalyzerIsNotConnectedSaysSo) {
  // Two analyzers configured, one connected (the default rig).
  TClient& c = Connect();
  ::Device->AnalyzerCount = 2;
  ASSERT_EQ(RemoteSteps::ProgramPortCount(), 2);
  c.Write("SENS1:CORR:COLL:METH:SOLT1 2;:SENS1:CORR:COLL:OPEN 2\n");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"-200, Execution error: the analyzer of port 2 is not connected"});
  EXPECT_FALSE(Store->IsStandardMeasured(kStdOpen, 1, 1));
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "SOLT1") << "the method of a port of the program is taken";
}

// A rig of two analyzers on a program configured for three: port 3 is one
// of the program's, its analyzer is still looked for, and a standard of it
// says that it is not connected instead of failing as a measurement.
class ScpiPortCheckThirdAnalyzerMissing : public ScpiProgramTest {
 protected:
  void SetUp() override {
    WriteAnalyzers(2);
    ovra::test::WriteFileBytes(dir_.File("System/Setup.dat"), "[Common]\r\nModelIndex=0\r\nAnalyzerCount=3\r\n");
    ScpiProgramTest::SetUp();
  }
};

TEST_F(ScpiPortCheckThirdAnalyzerMissing, AStandardOfTheMissingAnalyzersPortSaysItIsNotConnected) {
  TScanner* scanner = GetScanner();
  ASSERT_TRUE(Until([&] { return scanner->IsSlotConnected(0) && scanner->IsSlotConnected(1); }));
  ASSERT_EQ(scanner->FSlotCount, 3) << "the third analyzer is configured";
  ASSERT_FALSE(scanner->IsSlotConnected(2));
  ASSERT_EQ(RemoteSteps::ProgramPortCount(), 3);
  TCalibr* store = MainFrm->GetRangeView(0)->GetCalibr();
  TClient& c = Connect();
  const struct {
    const char* Method;
    const char* Standard;
    int32_t Kind, Receiver, Source;
  } kCases[] = {
      {"SENS1:CORR:COLL:METH:SOLT1 3", "SENS1:CORR:COLL:OPEN 3", kStdOpen, 2, 2},
      {"SENS1:CORR:COLL:METH:SOLT2 1,3", "SENS1:CORR:COLL:THRU 3,1", kStdThru, 2, 0},
      {"SENS1:CORR:COLL:METH:SOLT2 1,3", "SENS1:CORR:COLL:THRU 1,3", kStdThru, 0, 2},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Standard);
    c.Write(std::string(k.Method) + "\n");
    EXPECT_TRUE(c.Errors().empty()) << "the method of a port of the program is taken";
    c.Write(std::string(k.Standard) + "\n");
    const auto errors = c.Errors();
    c.Session->ClearErrorQueue();
    EXPECT_EQ(errors, std::vector<std::string>{"-200, Execution error: the analyzer of port 3 is not connected"});
    EXPECT_FALSE(store->IsStandardMeasured(k.Kind, k.Receiver, k.Source)) << "nothing filed";
    EXPECT_FALSE(store->IsStandardMeasured(k.Kind, k.Source, k.Receiver)) << "nothing filed";
  }
}

// A standard of ports whose analyzers are connected cannot be measured
// either: the channel's sweep waits for the third analyzer. The refusal
// names it and says why, before anything is touched.
TEST_F(ScpiPortCheckThirdAnalyzerMissing, AStandardOfAConnectedPortNamesTheMissingAnalyzerTheSweepNeeds) {
  TScanner* scanner = GetScanner();
  ASSERT_TRUE(Until([&] { return scanner->IsSlotConnected(0) && scanner->IsSlotConnected(1); }));
  ASSERT_FALSE(scanner->IsSlotConnected(2));
  TCalibr* store = MainFrm->GetRangeView(0)->GetCalibr();
  TClient& c = Connect();
  const std::string said =
      "-200, Execution error: the analyzer of port 3 is not connected, and the channel's sweep needs every "
      "configured analyzer";
  // A measurement's wait that comes up is noted and cancelled: the refusal
  // comes before any.
  int waits = 0;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (!WaitFormInstance || !WaitFormInstance->IsModal()) return;
    ++waits;
    WaitFormInstance->Cancel();
  });
  guard.start(5);
  const struct {
    const char* Method;
    const char* Standard;
    int32_t Kind, Receiver, Source;
  } kCases[] = {
      {"SENS1:CORR:COLL:METH:SOLT1 1", "SENS1:CORR:COLL:OPEN 1", kStdOpen, 0, 0},
      {"SENS1:CORR:COLL:METH:SOLT1 2", "SENS1:CORR:COLL:ACQ:LOAD 2", kStdLoad, 1, 1},
      {"SENS1:CORR:COLL:METH:SOLT2 1,2", "SENS1:CORR:COLL:THRU 2,1", kStdThru, 1, 0},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Standard);
    c.Write(std::string(k.Method) + "\n");
    EXPECT_TRUE(c.Errors().empty());
    c.Write(std::string(k.Standard) + "\n");
    const auto errors = c.Errors();
    c.Session->ClearErrorQueue();
    EXPECT_EQ(errors, std::vector<std::string>{said});
    EXPECT_FALSE(store->IsStandardMeasured(k.Kind, k.Receiver, k.Source)) << "nothing filed";
  }
  EXPECT_EQ(waits, 0) << "no measurement was begun";
}

}  // namespace
