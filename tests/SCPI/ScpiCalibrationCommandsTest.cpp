// The calibration acquisition and correction commands on the running
// program (two simulated analyzers): collection methods and the current
// pair, one-port and full two-port calibrations that read the simulated
// devices back, SAVE and CLEar, user correction, the calibration kind of a
// trace and the error terms.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "ScpiCalibrationSupport.h"
#include "SCPI/RemoteCalibrationSteps.h"
#include "SCPI/RemoteFileSteps.h"
#include "SCPI/ScpiFormat.h"
#include "core/EAbort.h"
#include "core/MemoryStream.h"
#include "trace/MeasureList.h"
#include "trace/Measurement.h"
#include "display/TraceLinks.h"

using namespace scpi_test;
using ovra::usbsim::TSimRlc;
using ovra::usbsim::TSimThru;

namespace {

using ScpiCalibration = ScpiCalibrationTest;

// An instrument of sixteen analyzers configured: every port 1..16 is one of
// the program's (whether its analyzer is connected or not), so that the
// method commands can be seen to mark every pair.
class ScpiCalibrationSixteenPorts : public ScpiProgramTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.File("System"));
    ovra::test::WriteFileBytes(dir_.File("System/Setup.dat"), "[Common]\r\nModelIndex=0\r\nAnalyzerCount=16\r\n");
    ScpiProgramTest::SetUp();
    Store = MainFrm->GetRangeView(0)->GetCalibr();
    ASSERT_NE(Store, nullptr);
  }
  std::vector<std::string> TakeErrors(TClient& c) {
    auto e = c.Errors();
    c.Session->ClearErrorQueue();
    return e;
  }
  TCalibr* Store = nullptr;
};

TEST_F(ScpiCalibrationSixteenPorts, MethodCommandsMarkPairsAndTheCurrentPair) {
  TClient& c = Connect();
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "NONE") << "a new channel";
  const struct {
    const char* Command;
    const char* Type;  // METHod:TYPE? afterwards
    int Row, Column;   // the current pair afterwards (0-based)
    std::vector<std::array<int, 3>> Marks;  // receiver, source, method
  } kCases[] = {
      {"SENS1:CORR:COLL:METH:OPEN 2", "RESPO", 1, 1, {{1, 1, 2}}},
      {"SENS1:CORR:COLL:METH:RESP:SHOR 3", "RESPS", 2, 2, {{2, 2, 3}}},
      {"SENS1:CORR:COLL:METH:SOLT1 16", "SOLT1", 15, 15, {{15, 15, 4}}},
      {"SENS1:CORR:COLL:METH:THRU 2,1", "RESST", 1, 0, {{1, 0, 7}}},
      {"SENS1:CORR:COLL:METH:ERES 2,1", "F1ST", 1, 0, {{0, 0, 4}, {1, 0, 8}}},
      {"SENS1:CORR:COLL:METH:SOLT2 1,3", "F2ST", 0, 2, {{2, 2, 4}, {2, 0, 9}, {0, 0, 4}, {0, 2, 9}}},
      // The coefficient branch stores the same.
      {"SENS1:CORR:COEF:METH:ERES 1,4", "F1ST", 0, 3, {{3, 3, 4}, {0, 3, 8}}},
      {"SENS1:CORR:COEF:METH:OPEN 5", "RESPO", 4, 4, {{4, 4, 2}}},
      {"SENS1:CORR:COEF:METH:RESP:SHOR 6", "RESPS", 5, 5, {{5, 5, 3}}},
      {"SENS1:CORR:COEF:METH:THRU 7,8", "RESST", 6, 7, {{6, 7, 7}}},
      {"SENS1:CORR:COEF:METH:SOLT1 9", "SOLT1", 8, 8, {{8, 8, 4}}},
      // Port numbers are read as unsigned numbers: a minus sign is dropped.
      {"SENS1:CORR:COLL:METH:SOLT1 -12", "SOLT1", 11, 11, {{11, 11, 4}}},
      {"SENS1:CORR:COLL:METH:THRU -13,14", "RESST", 12, 13, {{12, 13, 7}}},
      {"SENS1:CORR:COEF:METH:SOLT2 10,11", "F2ST", 9, 10, {{10, 10, 4}, {10, 9, 9}, {9, 9, 4}, {9, 10, 9}}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Command);
    c.Write(std::string(k.Command) + "\n");
    EXPECT_TRUE(TakeErrors(c).empty());
    EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), k.Type);
    EXPECT_EQ(Store->CurrentRow, k.Row);
    EXPECT_EQ(Store->CurrentColumn, k.Column);
    for (const auto& m : k.Marks) EXPECT_EQ(Store->CollectMethod[m[0]][m[1]], m[2]) << m[0] << "," << m[1];
  }
  // Ports outside 1..16 (the receiver tested first) and equal ports change
  // nothing: neither a method nor the current pair; each says why.
  const struct {
    const char* Command;
    const char* Error;
  } kBad[] = {
      {"SENS1:CORR:COLL:METH:SOLT1 17", "-222, Data out of range: a port is one of 1 to 16 (17 given)"},
      {"SENS1:CORR:COLL:METH:SOLT1 0", "-222, Data out of range: a port is one of 1 to 16 (0 given)"},
      {"SENS1:CORR:COLL:METH:SOLT1 -17", "-222, Data out of range: a port is one of 1 to 16 (17 given)"},
      {"SENS1:CORR:COLL:METH:SOLT2 -2,2", "-220, Parameter error: a pair takes two different ports (2 given twice)"},
      {"SENS1:CORR:COLL:METH:SOLT2 1,1", "-220, Parameter error: a pair takes two different ports (1 given twice)"},
      {"SENS1:CORR:COLL:METH:SOLT2 17,17", "-222, Data out of range: a port is one of 1 to 16 (17 given)"},
      {"SENS1:CORR:COLL:METH:ERES 2,0", "-222, Data out of range: a port is one of 1 to 16 (0 given)"},
      {"SENS1:CORR:COEF:METH:THRU 17,1", "-222, Data out of range: a port is one of 1 to 16 (17 given)"},
      {"SENS1:CORR:COEF:METH:THRU 2,2", "-220, Parameter error: a pair takes two different ports (2 given twice)"},
      {"SENS1:CORR:COLL:METH:OPEN X", "-104, Data type error"},
      {"SENS1:CORR:COLL:METH:THRU 1", "-109, Missing parameter"},
      {"SENS2:CORR:COLL:METH:OPEN 1", "201, Invalid channel index"},
  };
  int32_t before[16][16];
  std::memcpy(before, Store->CollectMethod, sizeof before);
  for (const auto& k : kBad) {
    SCOPED_TRACE(k.Command);
    c.Write(std::string(k.Command) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
    EXPECT_EQ(std::memcmp(before, Store->CollectMethod, sizeof before), 0);
    EXPECT_EQ(Store->CurrentRow, 9);
    EXPECT_EQ(Store->CurrentColumn, 10);
  }
}

TEST_F(ScpiCalibration, OnePortCalibrationReadsTheDeviceBack) {
  TClient& c = Connect();
  c.Write("SENS1:CORR:COLL:METH:SOLT1 1\n");
  EXPECT_TRUE(AcquireOnePort(c, 1).empty());
  for (int k : {kStdShort, kStdOpen, kStdLoad}) EXPECT_TRUE(Store->IsStandardMeasured(k, 0, 0)) << k;
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "SOLT1");
  c.Write("SENS1:CORR:COLL:SAVE\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "NONE") << "SAVE resets the method";
  EXPECT_EQ(Store->CalType[0][0], kCalSOLT1);
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE1?"), "SOLT1,1,1");

  // A known device measured through the correction.
  const TSimRlc dut(30.0, 8e-9, 2e-12, false);
  Terminate(0, std::make_shared<TSimRlc>(dut));
  FreshSweeps();
  EXPECT_LT(ReflectionError(0, dut), 1e-4);

  // The error terms of the pair, always in ASCII.
  c.Write("FORM:DATA REAL\n");
  const std::vector<double> es = Numbers(c.Query("SENS1:CORR:COEF? ES,1,1"));
  ASSERT_EQ(es.size(), static_cast<size_t>(2 * Points));
  const TCalRange* block = Store->GetCalRange(0, 0);
  ASSERT_NE(block, nullptr);
  for (int32_t k = 0; k < Points; k += 10) {
    EXPECT_NEAR(es[2 * k], block->Points[k].Term3.re, 1e-9 * (1 + std::fabs(es[2 * k])));
    EXPECT_NEAR(es[2 * k + 1], block->Points[k].Term3.im, 1e-9 * (1 + std::fabs(es[2 * k + 1])));
  }
  const std::vector<double> er = Numbers(c.Query("SENS1:CORR:COEF? ER,1,1"));
  ASSERT_EQ(er.size(), es.size());
  EXPECT_EQ(Numbers(c.Query("SENS1:CORR:COEF? ER,-1,-1")), er) << "-1 names port 1";
  EXPECT_NEAR(er[0], block->Points[0].Term1.re, 1e-9 * (1 + std::fabs(er[0])));
  // An uncorrected pair answers nothing, and says why.
  const size_t lines = c.Lines().size();
  c.Write("SENS1:CORR:COEF? ES,2,2\n");
  EXPECT_EQ(c.Lines().size(), lines);
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"403, Query ignored: port 2 carries no correction and no ES of it is written"});

  // Correction off is instrument-wide; the kind then reads NONE.
  c.Write("SENS1:CORR:STAT OFF\n");
  EXPECT_EQ(c.Query("SENS1:CORR:STAT?"), "0");
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE?"), "NONE,1,1");
  c.Write("SENS1:CORR:STAT ON\n");
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE?"), "SOLT1,1,1");
  // CLEar discards the channel's calibration.
  c.Write("SENS1:CORR:CLE\n");
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE1?"), "NONE,1,1");
  EXPECT_EQ(Store->GetCalRange(0, 0), nullptr);
  EXPECT_TRUE(TakeErrors(c).empty());
}

TEST_F(ScpiCalibration, FullTwoPortCalibrationReadsALineBack) {
  TClient& c = Connect();
  // Traces of all four parameters, so that the channel drives both ports.
  c.Write("CALC1:PAR:COUN 4;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S21;:CALC1:PAR3:DEF S12;:CALC1:PAR4:DEF S22\n");
  c.Write("SENS1:CORR:COLL:METH:SOLT2 1,2\n");
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "F2ST");
  EXPECT_TRUE(AcquireOnePort(c, 1).empty());
  EXPECT_TRUE(AcquireOnePort(c, 2).empty());
  JoinPorts(std::make_shared<TSimThru>(0.0, 0.0));
  // Receiver first: 2,1 measures with port 1 as the source.
  c.Write("SENS1:CORR:COLL:ACQ:THRU 2,1\n");
  EXPECT_TRUE(Store->IsStandardMeasured(kStdThru, 1, 0));
  EXPECT_FALSE(Store->IsStandardMeasured(kStdThru, 0, 1));
  c.Write("SENS1:CORR:COLL:ACQ:THRU 1,2\n");
  EXPECT_TRUE(Store->IsStandardMeasured(kStdThru, 0, 1));
  c.Write("SENS1:CORR:COLL:ACQ:THRU 1,1\n");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"-220, Parameter error: a pair takes two different ports (1 given twice)"});
  c.Write("SENS1:CORR:COLL:SAVE\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "NONE");
  for (const auto& p : {std::array<int, 2>{1, 0}, {0, 1}}) EXPECT_EQ(Store->CalType[p[0]][p[1]], kCalF2ST);
  for (int p : {0, 1}) EXPECT_EQ(Store->CalType[p][p], kCalSOLT1);
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE2?"), "F2ST,2,1");
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE3?"), "F2ST,1,2");

  // A lossy line between the ports, and terminations read back.
  ExpectLineAndTerminationReadBack();
  // The error terms of a two-port pair: ET, the load match EL the
  // correction uses, and the isolation EX, none measured (zeros).
  const TCalRange* block = Store->GetCalRange(1, 0);
  const auto et = Numbers(c.Query("SENS1:CORR:COEF? ET,2,1"));
  ASSERT_EQ(et.size(), static_cast<size_t>(2 * Points));
  EXPECT_NEAR(et[0], block->Points[0].Term1.re, 1e-8);
  const auto el = Numbers(c.Query("SENS1:CORR:COEF? EL,2,1"));
  ASSERT_EQ(el.size(), et.size());
  for (int32_t k = 0; k < Points; k += 10) {
    EXPECT_GT(CAbs(block->Points[k].Term2), 1e-3) << "the analyzers' load match is not small";
    EXPECT_NEAR(el[2 * k], block->Points[k].Term2.re, 1e-9);
    EXPECT_NEAR(el[2 * k + 1], block->Points[k].Term2.im, 1e-9);
  }
  const auto ex = Numbers(c.Query("SENS1:CORR:COEF? EX,2,1"));
  EXPECT_EQ(ex.size(), et.size());
  EXPECT_TRUE(std::all_of(ex.begin(), ex.end(), [](double x) { return x == 0.0; }));
  EXPECT_TRUE(TakeErrors(c).empty());
}

TEST_F(ScpiCalibration, SaveWithoutItsStandardsClearAndTheAcceptedCommands) {
  TClient& c = Connect();
  // SAVE without a method says so and computes nothing.
  c.Write("SENS1:CORR:COLL:SAVE\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, No calibration method is selected: nothing was computed"});
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "NONE");
  EXPECT_EQ(Store->GetCalRange(0, 0), nullptr);
  // An OPEN response of port 1, which the refused SAVE below must keep.
  Terminate(0, ovra::usbsim::SimOpen());
  c.Write("SENS1:CORR:COLL:METH:OPEN 1;:SENS1:CORR:COLL:ACQ:OPEN 1;:SENS1:CORR:COLL:SAVE\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(Store->CalType[0][0], kCalRespOpen);
  const TCalRange* response = Store->GetCalRange(0, 0);
  // SOLT1 with the LOAD missing: -200 naming it; nothing changes, the rest
  // of the line runs, and the method stays for the LOAD still to come.
  c.Write("SENS1:CORR:COLL:METH:SOLT1 1\n");
  Terminate(0, ovra::usbsim::SimShort());
  c.Write("SENS1:CORR:COLL:ACQ:SHOR 1\n");
  Terminate(0, ovra::usbsim::SimOpen());
  c.Write("SENS1:CORR:COLL:ACQ:OPEN 1\n");
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:SAVE;:SENS1:CORR:COLL:METH:TYPE?"), "SOLT1");
  EXPECT_EQ(TakeErrors(c),
            std::vector<std::string>{"-200, SOLT1 calibration not computed, standards missing: LOAD 1"});
  EXPECT_EQ(Store->CalType[0][0], kCalRespOpen);
  EXPECT_EQ(Store->GetCalRange(0, 0), response);
  EXPECT_TRUE(Store->IsStandardMeasured(kStdShort, 0, 0));
  EXPECT_TRUE(Store->IsStandardMeasured(kStdOpen, 0, 0));
  // The LOAD measured, the same SAVE computes.
  Terminate(0, ovra::usbsim::SimLoad());
  c.Write("SENS1:CORR:COLL:ACQ:LOAD 1;:SENS1:CORR:COLL:SAVE\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(Store->CalType[0][0], kCalSOLT1);
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "NONE");
  // The SAVE of either branch names what the current pair's method lacks
  // (port 1's standards went with the computation); a second SAVE has no
  // method left.
  const struct {
    const char* Commands;
    const char* Error;
  } kMissing[] = {
      {"SENS1:CORR:COLL:METH:SOLT2 1,2;:SENS1:CORR:COLL:SAVE",
       "-200, F2ST calibration not computed, standards missing: SHORT 2, OPEN 2, LOAD 2, THRU 1,2, SHORT 1, OPEN 1, "
       "LOAD 1, THRU 2,1"},
      {"SENS1:CORR:COEF:METH:ERES 2,1;:SENS1:CORR:COEF:SAVE",
       "-200, F1ST calibration not computed, standards missing: SHORT 1, OPEN 1, LOAD 1, THRU 2,1"},
      {"SENS1:CORR:COLL:METH:THRU 2,1;:SENS1:CORR:COLL:SAVE",
       "-200, RESST calibration not computed, standards missing: THRU 2,1"},
      {"SENS1:CORR:COLL:METH:RESP:SHOR 2;:SENS1:CORR:COEF:SAVE",
       "-200, RESPS calibration not computed, standards missing: SHORT 2"},
  };
  for (const auto& k : kMissing) {
    SCOPED_TRACE(k.Commands);
    c.Write(std::string(k.Commands) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
  }
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "RESPS") << "a refused SAVE keeps the method";
  EXPECT_EQ(Store->CalType[0][0], kCalSOLT1);
  for (const auto& p : {std::array<int, 2>{1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(Store->CalType[p[0]][p[1]], kCalNone);
  Terminate(0, ovra::usbsim::SimOpen());
  c.Write("SENS1:CORR:COLL:METH:OPEN 1;:SENS1:CORR:COLL:ACQ:OPEN 1;:SENS1:CORR:COEF:SAVE\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  EXPECT_EQ(Store->CalType[0][0], kCalRespOpen);
  c.Write("SENS1:CORR:COEF:SAVE\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, No calibration method is selected: nothing was computed"});
  EXPECT_EQ(Store->CalType[0][0], kCalRespOpen);

  // CLEar discards the measured standards of the current pair only.
  c.Write("SENS1:CORR:COLL:METH:SOLT1 1\n");
  AcquireOnePort(c, 1);
  AcquireOnePort(c, 2);
  c.Write("SENS1:CORR:COLL:METH:SOLT1 2;:SENS1:CORR:COLL:CLE\n");
  EXPECT_FALSE(Store->IsStandardMeasured(kStdShort, 1, 1));
  EXPECT_TRUE(Store->IsStandardMeasured(kStdShort, 0, 0));
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:METH:TYPE?"), "SOLT1") << "the method stays";

  // Accepted and checked, changing nothing: what the program keeps none of.
  const size_t lines = c.Lines().size();
  for (const char* accepted : {"SENS1:CORR:COLL:ACQ:ISOL 1,2", "SENS1:CORR:COLL:DATA:ISOL 2,1,1,2",
                               "SENS1:CORR:REC1:COLL:ACQ 1", "SENS1:CORR:REC2 ON"}) {
    SCOPED_TRACE(accepted);
    c.Write(std::string(accepted) + "\n");
    EXPECT_TRUE(TakeErrors(c).empty());
  }
  EXPECT_EQ(c.Lines().size(), lines);
  EXPECT_TRUE(Store->IsStandardMeasured(kStdOpen, 0, 0));
  EXPECT_EQ(c.Query("SENS1:CORR:REC1:STAT?"), "0");
  EXPECT_EQ(c.Query("SENS1:CORR:REC5?"), "0");
  // The isolation data query has nothing to answer and says why.
  c.Write("SENS1:CORR:COLL:DATA:ISOL? 2,1\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"403, Query ignored: no isolation standard is measured"});
  c.Write("SENS2:CORR:COLL:DATA:OPEN? 1\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"201, Invalid channel index"});
  c.Write("SENS1:CORR:COLL:DATA:LOAD? X\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-104, Data type error"});

  // The scalar calibration always fails; so does the information query.
  for (const char* scalar : {"SENS1:CORR:OFFS:CLE", "SENS1:CORR:OFFS:COLL:LOAD 1,2", "SENS1:CORR:OFFS:COLL:PMET 1,2,3",
                             "SENS1:CORR:OFFS:COLL:SAVE", "SENS1:CORR:OFFS:COLL:METH:SMIX2 1,2",
                             "SENS1:CORR:INF? 1,2"}) {
    SCOPED_TRACE(scalar);
    c.Write(std::string(scalar) + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, Execution error"});
  }
}

// The measured standard sweeps travel both ways over the text road: a sweep
// read back after an acquisition, a sweep written in and read back, the
// pair's and the point count's refusals, and a standard not measured.
TEST_F(ScpiCalibration, StandardSweepsAreReadAndWritten) {
  TClient& c = Connect();
  // An OPEN of port 2 measured on the simulator: its query answers the
  // sweep the store holds, two numbers a point.
  Terminate(1, ovra::usbsim::SimOpen());
  c.Write("SENS1:CORR:COLL:METH:SOLT1 2;:SENS1:CORR:COLL:ACQ:OPEN 2\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  ASSERT_TRUE(Store->IsStandardMeasured(kStdOpen, 1, 1));
  std::vector<double> stored;
  ASSERT_EQ(RemoteSteps::StandardSweepToList(*Store, kStdOpen, 1, 1, stored), 0);
  ASSERT_EQ(stored.size(), 2u * static_cast<size_t>(R->Count()));
  const std::string open = c.Query("SENS1:CORR:COLL:DATA:OPEN? 2");
  std::vector<double> read;
  for (size_t from = 0; from < open.size();) {
    size_t comma = open.find(',', from);
    if (comma == std::string::npos) comma = open.size();
    read.push_back(std::stod(open.substr(from, comma - from)));
    from = comma + 1;
  }
  ASSERT_EQ(read.size(), stored.size());
  for (size_t i = 0; i < read.size(); ++i) EXPECT_NEAR(read[i], stored[i], 1e-9 * (1 + std::fabs(stored[i]))) << i;

  // A sweep written in for the THRU of receiver 1 and source 2, read back
  // in ASCII and as a block of reals.
  std::string list;
  std::vector<double> values;
  for (int32_t i = 0; i < R->Count(); ++i) {
    values.push_back(0.5 + i * 1e-3);
    values.push_back(-0.25 * i);
  }
  for (double& v : values) {
    // The numbers as the text carries them.
    list += (list.empty() ? "" : ",") + FormatRealText(v);
    v = std::stod(FormatRealText(v));
  }
  c.Write("SENS1:CORR:COLL:DATA:THRU:TRAN 1,2," + list + "\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  EXPECT_TRUE(Store->IsStandardMeasured(kStdThru, 0, 1));
  EXPECT_EQ(c.Query("SENS1:CORR:COLL:DATA:THRU:TRAN? 1,2"), list);
  c.Write("FORM:DATA REAL;:SENS1:CORR:COLL:DATA:THRU:TRAN? 1,2;:FORM:DATA ASC\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  const std::string& sent = c.Connection.Sent;
  const size_t bytes = values.size() * 8;
  ASSERT_GE(sent.size(), bytes + 1);
  std::vector<double> block(values.size());
  std::memcpy(block.data(), sent.data() + sent.size() - bytes - 1, bytes);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(block[i], values[i], 1e-15) << i;
  c.Write("SENS1:CORR:COLL:DATA:THRU:MATC 1,2," + list + "\n");
  EXPECT_TRUE(Store->IsStandardMeasured(kStdThruMatch, 0, 1));

  // Refusals change nothing: a pair of one port, a port outside 1..16, a
  // sweep of another length, a range item; a standard not measured is no
  // answer, and the client hears why.
  const struct {
    std::string Message;
    const char* Error;
  } kCases[] = {
      {"SENS1:CORR:COLL:DATA:THRU:TRAN 2,2," + list,
       "-220, Parameter error: a pair takes two different ports (2 given twice)"},
      {"SENS1:CORR:COLL:DATA:THRU:TRAN? 1,1", "-220, Parameter error: a pair takes two different ports (1 given twice)"},
      {"SENS1:CORR:COLL:DATA:OPEN 17," + list, "-222, Data out of range: a port is one of 1 to 16 (17 given)"},
      {"SENS1:CORR:COLL:DATA:OPEN? 0", "-222, Data out of range: a port is one of 1 to 16 (0 given)"},
      // A port of the numbers the commands take that the instrument lacks.
      {"SENS1:CORR:COLL:DATA:OPEN 3," + list, "-222, Data out of range: the program has no port 3 (it has ports 1 to 2)"},
      {"SENS1:CORR:COLL:DATA:OPEN 2,1,2,3,4",
       "-222, Data out of range: 2 values given (4 numbers), the channel has 51 points"},
      {"SENS1:CORR:COLL:DATA:OPEN 2," + list + ",0.5",
       "-222, Data out of range: 103 numbers given, an odd count: each of the channel's 51 points takes a real and "
       "an imaginary part"},
      {"SENS1:CORR:COLL:DATA:OPEN 2,1,2:3,4", "-220, Parameter error"},
      {"SENS1:CORR:COLL:DATA:SHOR? 2", "403, Query ignored: the SHORT of port 2 is not measured"},
      {"SENS1:CORR:COLL:DATA:THRU:MATC? 2,1", "403, Query ignored: the THRU match of ports 2,1 is not measured"},
      {"SENS2:CORR:COLL:DATA:LOAD 1," + list, "201, Invalid channel index"},
  };
  const size_t lines = c.Lines().size();
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.Message.substr(0, 60));
    c.Write(k.Message + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
  }
  EXPECT_EQ(c.Lines().size(), lines) << "no reply to a refused query";
  std::vector<double> still;
  ASSERT_EQ(RemoteSteps::StandardSweepToList(*Store, kStdOpen, 1, 1, still), 0);
  EXPECT_EQ(still, stored) << "the OPEN of port 2 is as it was measured";
  EXPECT_FALSE(Store->IsStandardMeasured(kStdShort, 2, 2));
  EXPECT_FALSE(Store->IsStandardMeasured(kStdLoad, 0, 0));
}

// A calibration file holds a calibration: a SAVE that was refused, or a
// computation that lacked a standard, leaves nothing to store, and a file
// without a calibration recalls nothing; the file steps the remote roads
// share say so and change nothing.
TEST_F(ScpiCalibration, CalibrationFilesHoldACalibrationOrAreRefused) {
  TClient& c = Connect();
  // The step's EAbort text, or "" when it succeeded.
  auto refusal = [](const std::function<int32_t()>& step) -> std::string {
    try {
      EXPECT_EQ(step(), 0);
    } catch (const EAbort& e) {
      EXPECT_EQ(e.ErrorNumber, 200);
      return e.what();
    }
    return "";
  };
  const std::string saved = dir_.File("State/failed.cal");
  const std::string notWritten = "The channel has no calibration to save: \"" + saved + "\" was not written.";
  c.Write("SENS1:CORR:COLL:METH:SOLT1 1;:SENS1:CORR:COLL:SAVE\n");
  ASSERT_EQ(TakeErrors(c).size(), 1u);
  EXPECT_EQ(refusal([] { return RemoteSteps::SaveCalibrationFile("failed"); }), notWritten);
  Store->ComputeCorrection(0, 0, kCalSOLT1);
  ASSERT_NE(Store->GetCalRange(0, 0), nullptr);
  EXPECT_EQ(refusal([] { return RemoteSteps::SaveCalibrationFile("failed"); }), notWritten);
  EXPECT_FALSE(std::filesystem::exists(saved));

  // Files without a calibration: a header without blocks, and the file an
  // earlier program wrote for a pair left without one (a block of kind 0).
  TCalibr neutral;
  neutral.Frequencies = {100.0, 200.0, 300.0};
  neutral.NewCorrection(0, 0, kCalNone);
  TMemoryStream block;
  neutral.WritePairBlock(0, 0, block);
  std::string header(1032, '\0');
  header[0] = 2;
  header[4] = 1;
  std::string withBlock = header;
  const int32_t size = static_cast<int32_t>(block.Bytes().size());
  std::memcpy(withBlock.data() + 8, &size, 4);
  withBlock.append(block.Bytes().begin(), block.Bytes().end());
  // The channel's calibration that must stay.
  Store->ClearPair(0, 0);
  Store->Frequencies = {100.0, 200.0};
  Store->CalType[1][1] = kCalSOLT1;
  const TCalRange* kept = Store->NewCorrection(1, 1, kCalSOLT1);
  for (const auto& file : {std::pair<std::string, std::string>{"empty", header}, {"neutral", withBlock}}) {
    const std::string& name = file.first;
    SCOPED_TRACE(name);
    const std::string path = dir_.File("State/" + name + ".cal");
    ovra::test::WriteFileBytes(path, file.second);
    EXPECT_EQ(refusal([&] { return RemoteSteps::LoadCalibrationFile(name); }),
              "\"" + path + "\" holds no usable calibration.");
    EXPECT_EQ(Store->GetCalRange(0, 0), nullptr);
    EXPECT_EQ(Store->GetCalRange(1, 1), kept);
    EXPECT_EQ(Store->CalType[1][1], kCalSOLT1);
  }
  // A calibration saves and recalls.
  EXPECT_EQ(refusal([] { return RemoteSteps::SaveCalibrationFile("good"); }), "");
  EXPECT_EQ(refusal([] { return RemoteSteps::LoadCalibrationFile("good"); }), "");
  EXPECT_EQ(Store->CalType[1][1], kCalSOLT1);
}

// A term is taken only as a real and an imaginary part for each of the
// channel's points: any other count is refused naming both counts, and
// nothing is kept (neither the coefficient table nor the pair's term). A
// term taken fills the table, one item per point.
TEST_F(ScpiCalibration, CoefficientsTakeATermOfTheChannelsPointCountOnly) {
  TClient& c = Connect();
  ASSERT_EQ(Points, 51);
  auto list = [](int n, int from = 1) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(from + i);
    return out;
  };
  // A term of every kind of pair, at the channel's count.
  c.Write("SENS1:CORR:COEF ET,2,1," + list(2 * Points) + "\n");
  c.Write("SENS1:CORR:COEF ES,2,2," + list(2 * Points, 1000) + "\n");
  ASSERT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(Store->Coefficients.size(), static_cast<size_t>(Points));
  const TExItems_v1 table = Store->Coefficients;
  const std::string et = c.Query("SENS1:CORR:COEF? ET,2,1"), es = c.Query("SENS1:CORR:COEF? ES,2,2");

  const struct {
    std::string Command;
    std::string Error;
  } kOther[] = {
      {"SENS1:CORR:COEF ET,2,1," + list(2 * Points + 4, 7),
       "-222, Data out of range: 53 values given (106 numbers), the channel has 51 points"},
      {"SENS1:CORR:COEF ES,2,2," + list(2 * Points - 2, 7),
       "-222, Data out of range: 50 values given (100 numbers), the channel has 51 points"},
      {"SENS1:CORR:COEF ER,1,1," + list(2 * Points + 1, 7),
       "-222, Data out of range: 103 numbers given, an odd count: each of the channel's 51 points takes a real and "
       "an imaginary part"},
      {"SENS1:CORR:COEF ES,2,2," + list(2 * Points - 1, 7),
       "-222, Data out of range: 101 numbers given, an odd count: each of the channel's 51 points takes a real and "
       "an imaginary part"},
      {"SENS1:CORR:COEF EL,1,2,0.5",
       "-222, Data out of range: 1 number given, an odd count: each of the channel's 51 points takes a real and an "
       "imaginary part"},
      {"SENS1:CORR:COEF EX,1,2,1,2", "-222, Data out of range: 1 value given (2 numbers), the channel has 51 points"},
      {"SENS1:CORR:COEF ET,2,1,1,2:3," + list(2 * Points - 2), "-220, Parameter error"},
      // A pair the term does not belong to, and a port the instrument
      // lacks: each says why.
      {"SENS1:CORR:COEF ES,1,2," + list(2 * Points),
       "-220, Parameter error: ES is a term of one port, named twice (1,2 given)"},
      {"SENS1:CORR:COEF ER,2,1," + list(2 * Points),
       "-220, Parameter error: ER is a term of one port, named twice (2,1 given)"},
      {"SENS1:CORR:COEF ET,1,1," + list(2 * Points),
       "-220, Parameter error: ET is a term of two different ports (1,1 given)"},
      {"SENS1:CORR:COEF ER,1,3," + list(2 * Points),
       "-222, Data out of range: the program has no port 3 (it has ports 1 to 2)"},
      {"SENS1:CORR:COEF ES,3,3," + list(2 * Points),
       "-222, Data out of range: the program has no port 3 (it has ports 1 to 2)"},
      {"SENS1:CORR:COEF ER,17,17," + list(2 * Points), "-114, Header suffix out of range"},
      {"SENS1:CORR:COEF ER,1,0," + list(2 * Points), "-114, Header suffix out of range"},
      {"SENS1:CORR:COEF? EX,1,1", "-220, Parameter error: EX is a term of two different ports (1,1 given)"},
      {"SENS1:CORR:COEF? ES,3,3", "-222, Data out of range: the program has no port 3 (it has ports 1 to 2)"},
      {"SENS1:CORR:COEF? ER,0,0", "-114, Header suffix out of range"},
      {"SENS1:CORR:COEF XY,1,1,1,2", "-104, Data type error"},
  };
  for (const auto& k : kOther) {
    SCOPED_TRACE(k.Command.substr(0, 40));
    c.Write(k.Command + "\n");
    EXPECT_EQ(TakeErrors(c), std::vector<std::string>{k.Error});
    EXPECT_EQ(Store->WrittenTerms.size(), 2u);
    ASSERT_EQ(Store->Coefficients.size(), table.size());
    EXPECT_EQ(std::memcmp(Store->Coefficients.data(), table.data(), table.size() * sizeof(ExItems_v1)), 0);
  }
  EXPECT_EQ(c.Query("SENS1:CORR:COEF? ET,2,1"), et) << "the term written before stays";
  EXPECT_EQ(c.Query("SENS1:CORR:COEF? ES,2,2"), es);
  c.Write("SENS1:CORR:COEF:METH:SOLT1 1;:SENS1:CORR:COEF:SAVE\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"-200, SOLT1 calibration not computed, standards missing: "
                                                    "SHORT 1, OPEN 1, LOAD 1"})
      << "nothing of ER 1,1 was kept";

  // The table: the frequencies of the channel's points, each term in its
  // slot (EL and EX write the frequencies only), the other slots as they
  // were.
  c.Write("SENS1:CORR:COEF ER,1,1," + list(2 * Points, 5000) + "\n");
  c.Write("SENS1:CORR:COEF EL,1,2," + list(2 * Points, 9000) + "\n");
  EXPECT_TRUE(TakeErrors(c).empty());
  ASSERT_EQ(Store->Coefficients.size(), static_cast<size_t>(Points));
  for (size_t i = 0; i < static_cast<size_t>(Points); ++i) {
    const ExItems_v1& item = Store->Coefficients[i];
    const double k = 2.0 * static_cast<double>(i);
    EXPECT_DOUBLE_EQ(item.Frequency, R->Points[i].Frequency);
    EXPECT_EQ(item.Terms[0][0], (TComplex{5000 + k, 5001 + k})) << "ER";
    EXPECT_EQ(item.Terms[0][1], (TComplex{})) << "ED never written";
    EXPECT_EQ(item.Terms[0][2], (TComplex{1000 + k, 1001 + k})) << "ES";
    EXPECT_EQ(item.Terms[1][0], (TComplex{1 + k, 2 + k})) << "ET";
  }
  // Each is kept for its own pair and term; nothing of it corrects.
  EXPECT_EQ(Store->WrittenTerms.size(), 4u);
  EXPECT_EQ(Store->WrittenErrorTerm(TErrorTermName::EL, 0, 1)->Values[1], (TComplex{9002, 9003}));
  EXPECT_EQ(Store->WrittenErrorTerm(TErrorTermName::EL, 0, 1)->Frequencies[1], R->Points[1].Frequency);
  EXPECT_EQ(Store->GetCalRange(0, 0), nullptr);
}

TEST_F(ScpiCalibration, CorrectionStateIsInstrumentWideAndTraceKinds) {
  TClient& c = Connect();
  MainFrm->SetChannelLayout(1);
  ASSERT_EQ(MainFrm->ChannelCount, 2);
  c.Write("SENS1:CORR:STAT OFF\n");
  EXPECT_TRUE(Calibrator->CorrectionOff());
  EXPECT_EQ(c.Query("SENS2:CORR:STAT?"), "0");
  c.Write("SENS2:CORR:STAT ON\n");
  EXPECT_EQ(c.Query("SENS1:CORR:STAT?"), "1");
  MainFrm->SetChannelLayout(0);
  ASSERT_EQ(MainFrm->ChannelCount, 1);
  c.Write("SENS2:CORR:STAT OFF\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"201, Invalid channel index"});
  EXPECT_FALSE(Calibrator->CorrectionOff());
  // TYPE#? names a trace of the channel.
  c.Write("CALC1:PAR:COUN 2;:CALC1:PAR2:DEF S21\n");
  EXPECT_EQ(c.Query("SENS1:CORR:TYPE2?"), "NONE,2,1");
  c.Write("SENS1:CORR:TYPE3?\n");
  EXPECT_EQ(TakeErrors(c), std::vector<std::string>{"202, Invalid trace index"});
}

}  // namespace
